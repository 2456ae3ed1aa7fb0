/*
 * Keeps one presence check per thread, which long work on that thread can ask whether to go on; a
 * scope object swaps checks and puts the previous one back.
 */
#include "remote/callpresence.h"

namespace remote {

namespace {
thread_local std::function<bool()> tPresent;
}

void SetClientPresence(std::function<bool()> present) { tPresent = std::move(present); }

bool ClientPresent() { return !tPresent || tPresent(); }

std::function<bool()> ClientPresenceCheck() { return tPresent; }

TClientPresenceScope::TClientPresenceScope(std::function<bool()> present) : FPrevious(std::move(tPresent)) {
    tPresent = std::move(present);
}

TClientPresenceScope::~TClientPresenceScope() { tPresent = std::move(FPrevious); }

} // namespace remote
