/*
 * Writes log entries to standard error, one line each, and brings Qt messages of one category into
 * the same log through Route, leaving the others to the handler installed before.
 */
#include "appserver/serverlog.h"

#include <QDateTime>
#include <QMutex>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace appserver {

void ServerLog(const QString& line, TLogLevel level) {
    static QMutex mutex;
    // systemd names the journal's stream in JOURNAL_STREAM when the error output goes there.
    static const bool journal = std::getenv("JOURNAL_STREAM") != nullptr;
    QString text = line;
    text.replace(u'\r', u' ').replace(u'\n', u' ');
    // The journal reads the number in angle brackets as the priority and stamps the time itself.
    const QByteArray out = journal ? (u'<' + QString::number(int(level)) + u'>' + text).toUtf8()
                                   : (QDateTime::currentDateTime().toString(Qt::ISODateWithMs) + u' ' + text).toUtf8();
    // Keeps the lines of different threads from mixing.
    QMutexLocker lock(&mutex);
    std::fprintf(stderr, "%s\n", out.constData());
    std::fflush(stderr);
}

namespace {

QtMessageHandler gPrevious = nullptr;

void Route(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (context.category && std::strcmp(context.category, "varnek.listener") == 0)
        return ServerLog(message, type == QtCriticalMsg || type == QtFatalMsg ? TLogLevel::Error : TLogLevel::Warning);
    if (gPrevious) gPrevious(type, context, message);
}

}  // namespace

void LogListenerHere() {
    // Installing twice would make gPrevious point to Route, which would then call itself without
    // end.
    static const bool once = [] {
        gPrevious = qInstallMessageHandler(Route);
        return true;
    }();
    (void)once;
}

}  // namespace appserver
