#pragma once
// Whether the client of the call this thread serves is still there. A listener that can tell
// (its peer closed the connection) sets a check for the duration of each call; a server's
// long work (a statement that reads for a long time) asks it now and then and stops when the
// client has gone. Without a check, as in-process, the client is always there.
#include <functional>

namespace remote {

/// Sets the check for the calls served on this thread from now on (empty: none).
void SetClientPresence(std::function<bool()> present);
/// False only when a check is set and says the client has gone.
bool ClientPresent();
/// The check set on this thread (empty: none), for a helper thread that watches the call.
std::function<bool()> ClientPresenceCheck();

/// Sets a check for one scope and restores the previous one at its end.
class TClientPresenceScope {
public:
    explicit TClientPresenceScope(std::function<bool()> present);
    ~TClientPresenceScope();
    TClientPresenceScope(const TClientPresenceScope&) = delete;
    TClientPresenceScope& operator=(const TClientPresenceScope&) = delete;

private:
    std::function<bool()> FPrevious;
};

} // namespace remote
