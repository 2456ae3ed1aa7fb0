/*
 * Writes one time-stamped UTF-8 line to stderr under a mutex, so lines of different threads do not
 * mix.
 */
#include "appserver/serverlog.h"

#include <QDateTime>
#include <QMutex>
#include <cstdio>

namespace appserver {

void ServerLog(const QString& line) {
    static QMutex mutex;
    const QByteArray text = (QDateTime::currentDateTime().toString(Qt::ISODateWithMs) + u' ' + line).toUtf8();
    QMutexLocker lock(&mutex);
    std::fprintf(stderr, "%s\n", text.constData());
    std::fflush(stderr);
}

} // namespace appserver
