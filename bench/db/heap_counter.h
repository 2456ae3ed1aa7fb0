#pragma once
// Heap bytes in use in this process, counted by the allocator functions heap_counter.cpp
// puts in front of the C library's (Qt's strings and containers allocate through them too).
#include <cstdint>

namespace benchratio {

/// Bytes allocated and not yet freed.
int64_t HeapInUse();
/// The highest HeapInUse since the last ResetHeapPeak.
int64_t HeapPeak();
void ResetHeapPeak();

}  // namespace benchratio
