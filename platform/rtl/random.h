#pragma once
// The process-wide random generator.
#include <cstdint>

namespace rtl {

/// 0 <= result < Range (0 when Range <= 0).
int32_t Random(int32_t Range);
/// 0 <= result < 1.
double Random();
/// Reseed from the clock.
void Randomize();
/// Reseed with a fixed value (tests).
void RandSeed(uint32_t Seed);

} // namespace rtl
