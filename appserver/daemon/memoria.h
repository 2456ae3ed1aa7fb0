#pragma once
// The daemon's memory between loads: glibc keeps what its threads freed in per-thread arenas
// and gives little of it back, so a daemon that served a burst stays at its peak. The arenas
// are bounded, and while no call is served for a while the freed memory is given back to the
// system (malloc_trim).
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace appserver {

/// Bounds the allocator's arenas; before any thread starts. MALLOC_ARENA_MAX, when set, wins.
void BoundAllocatorArenas();

/// Gives freed memory back every few seconds when no call ran since the last look.
class TIdleTrim {
public:
    explicit TIdleTrim(int seconds = 10);
    ~TIdleTrim();
    TIdleTrim(const TIdleTrim&) = delete;
    TIdleTrim& operator=(const TIdleTrim&) = delete;

private:
    std::mutex FMutex;
    std::condition_variable FWake;
    bool FStop = false;
    std::thread FThread;
};

}  // namespace appserver
