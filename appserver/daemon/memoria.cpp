#include "appserver/daemon/memoria.h"

#include "appserver/server.h"

#include <cstdlib>
#include <malloc.h>

namespace appserver {

namespace {
// Arenas for the calls served at once: enough that threads rarely wait on one another's
// arena, few enough that freed memory is shared instead of kept per thread.
constexpr int kArenas = 4;
}  // namespace

void BoundAllocatorArenas() {
    if (std::getenv("MALLOC_ARENA_MAX") == nullptr) mallopt(M_ARENA_MAX, kArenas);
}

TIdleTrim::TIdleTrim(int seconds) {
    FThread = std::thread([this, seconds] {
        unsigned long long seen = CallsServed();
        bool trimmed = true;
        std::unique_lock lock(FMutex);
        while (!FWake.wait_for(lock, std::chrono::seconds(seconds), [this] { return FStop; })) {
            const unsigned long long now = CallsServed();
            // Idle: no call began since the last look and none is running.
            if (now == seen && CallsRunning() == 0) {
                if (!trimmed) malloc_trim(0);
                trimmed = true;
            } else {
                trimmed = false;
            }
            seen = now;
        }
    });
}

TIdleTrim::~TIdleTrim() {
    {
        std::lock_guard lock(FMutex);
        FStop = true;
    }
    FWake.notify_all();
    FThread.join();
}

}  // namespace appserver
