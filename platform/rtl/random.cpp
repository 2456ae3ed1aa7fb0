/*
 * Shares one Mersenne Twister between threads, with gMutex held around each use because the engine
 * has no locking of its own. It starts from seed 0, so runs repeat the same sequence until
 * Randomize or RandSeed is called.
 */
#include "random.h"

#include <chrono>
#include <mutex>
#include <random>

namespace rtl {

namespace {
std::mutex gMutex;
std::mt19937& Engine() {
    static std::mt19937 e(0);
    return e;
}
} // namespace

int32_t Random(int32_t Range) {
    if (Range <= 0) return 0;
    std::lock_guard lock(gMutex);
    return std::uniform_int_distribution<int32_t>(0, Range - 1)(Engine());
}

double Random() {
    // 53 random bits over 2^53: never 1.0 (generate_canonical may round up to it).
    std::lock_guard lock(gMutex);
    // The shifts leave 27 and 26 bits, joined into one 53-bit number.
    const uint64_t high = Engine()() >> 5, low = Engine()() >> 6;
    return double((high << 26) | low) / 9007199254740992.0;
}

void Randomize() {
    auto t = std::chrono::high_resolution_clock::now().time_since_epoch().count();
    std::lock_guard lock(gMutex);
    Engine().seed(uint32_t(t) ^ uint32_t(uint64_t(t) >> 32));
}

void RandSeed(uint32_t Seed) {
    std::lock_guard lock(gMutex);
    Engine().seed(Seed);
}

} // namespace rtl
