/*
 * Reads the service manager's environment variables afresh on each call and keeps no state between
 * calls. One function sends a datagram over a socket it opens and closes itself; the other derives
 * a keep-alive period.
 */
#include "appserver/daemon/notify.h"

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace daemonnotify {

bool Notify(const std::string& state) {
    const char* path = std::getenv("NOTIFY_SOCKET");
    if (!path || !*path) return false;
    sockaddr_un at{};
    at.sun_family = AF_UNIX;
    const size_t length = std::strlen(path);
    if ((path[0] != '/' && path[0] != '@') || length >= sizeof at.sun_path) return false;
    std::memcpy(at.sun_path, path, length);
    if (path[0] == '@') at.sun_path[0] = '\0';  // the abstract namespace
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // The exact length matters for an abstract name, where trailing zero bytes would count as part
    // of it: "@abc" gives the offset plus 4.
    const auto size = socklen_t(offsetof(sockaddr_un, sun_path) + length);
    const bool sent = sendto(fd, state.data(), state.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&at), size) ==
                      ssize_t(state.size());
    close(fd);
    return sent;
}

std::chrono::microseconds WatchdogPeriod() {
    const char* usec = std::getenv("WATCHDOG_USEC");
    const char* pid = std::getenv("WATCHDOG_PID");
    if (!usec) return {};
    if (pid && std::strtol(pid, nullptr, 10) != long(getpid())) return {};
    const long long v = std::strtoll(usec, nullptr, 10);
    // 30000000 gives 15 seconds; negative or non-numeric text gives zero.
    return std::chrono::microseconds(v > 0 ? v / 2 : 0);
}

}  // namespace daemonnotify
