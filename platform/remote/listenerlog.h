#pragma once
// The listener's lines for the server's log, in the category "varnek.listener": failed
// handshakes and reads, connections refused by their cause, handler exceptions. So a flood
// cannot fill the log, each cause writes at most one line a second; the next line it writes
// counts the ones left out meanwhile.
#include <QLoggingCategory>
#include <QString>
#include <chrono>

Q_DECLARE_LOGGING_CATEGORY(lcListener)

namespace remote {

/// Writes "Detail" for Cause unless Cause already wrote a line in the second before Now.
void ListenerLog(const char* Cause, const QString& Detail,
                 std::chrono::steady_clock::time_point Now = std::chrono::steady_clock::now());

}  // namespace remote
