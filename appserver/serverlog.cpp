#include "appserver/serverlog.h"

#include <QDateTime>
#include <QMutex>
#include <cstdio>
#include <cstdlib>

namespace appserver {

void ServerLog(const QString& line, TLogLevel level) {
    static QMutex mutex;
    // systemd names the journal's stream in JOURNAL_STREAM when the error output goes there.
    static const bool journal = std::getenv("JOURNAL_STREAM") != nullptr;
    QString text = line;
    text.replace(u'\r', u' ').replace(u'\n', u' ');
    const QByteArray out = journal ? (u'<' + QString::number(int(level)) + u'>' + text).toUtf8()
                                   : (QDateTime::currentDateTime().toString(Qt::ISODateWithMs) + u' ' + text).toUtf8();
    QMutexLocker lock(&mutex);
    std::fprintf(stderr, "%s\n", out.constData());
    std::fflush(stderr);
}

}  // namespace appserver
