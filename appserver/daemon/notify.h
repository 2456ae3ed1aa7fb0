#pragma once
// systemd's notification protocol, for a unit of Type=notify: datagrams such as "READY=1" or
// "WATCHDOG=1" sent to the socket named by NOTIFY_SOCKET (a path, or @name for the abstract
// namespace). Nothing is sent when the variable is not set (not started by systemd).

#include <chrono>
#include <string>

namespace daemonnotify {

/// Sends the state lines; false when there is no socket or the send failed.
bool Notify(const std::string& state);
/// Half the watchdog interval systemd asks for ($WATCHDOG_USEC, for this process), or zero
/// when there is no watchdog.
std::chrono::microseconds WatchdogPeriod();

}  // namespace daemonnotify
