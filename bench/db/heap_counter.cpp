// Counts the heap in use: malloc and its relatives forward to the C library's own entry
// points and add or take away the usable size of each block.
#include "heap_counter.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <malloc.h>

extern "C" {
// The allocation functions defined below forward to these glibc entry points and keep two shared
// atomics, bytes in use and their peak. A block is measured with malloc_usable_size, not the size
// asked for, so that free, which is given no size, can take away what was added.
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace {

std::atomic<int64_t> gInUse{0}, gPeak{0};

void Added(void* p) {
    if (!p) return;
    const int64_t now = gInUse.fetch_add(int64_t(malloc_usable_size(p)), std::memory_order_relaxed) +
                        int64_t(malloc_usable_size(p));
    // A failed exchange reloads peak: with now 500 and peak 400, another thread storing 600 ends
    // the loop.
    int64_t peak = gPeak.load(std::memory_order_relaxed);
    while (now > peak && !gPeak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

void Removed(void* p) {
    if (p) gInUse.fetch_sub(int64_t(malloc_usable_size(p)), std::memory_order_relaxed);
}

}  // namespace

namespace benchratio {
int64_t HeapInUse() { return gInUse.load(); }
int64_t HeapPeak() { return gPeak.load(); }
void ResetHeapPeak() { gPeak.store(gInUse.load()); }
}  // namespace benchratio

extern "C" {

void* malloc(size_t n) {
    void* p = __libc_malloc(n);
    Added(p);
    return p;
}

void* calloc(size_t n, size_t size) {
    void* p = __libc_calloc(n, size);
    Added(p);
    return p;
}

void* realloc(void* old, size_t n) {
    // Measured first, because a successful realloc may release the old block.
    const int64_t before = old ? int64_t(malloc_usable_size(old)) : 0;
    void* p = __libc_realloc(old, n);
    if (!p) {
        // With n above 0, null means failure and the old block still lives, so the count stays.
        if (old && n == 0) gInUse.fetch_sub(before, std::memory_order_relaxed);  // freed
        return p;
    }
    gInUse.fetch_sub(before, std::memory_order_relaxed);
    Added(p);
    return p;
}

void free(void* p) {
    // The size can be read only while the block is still allocated.
    Removed(p);
    __libc_free(p);
}

void* memalign(size_t align, size_t n) {
    void* p = __libc_memalign(align, n);
    Added(p);
    return p;
}

void* aligned_alloc(size_t align, size_t n) { return memalign(align, n); }

int posix_memalign(void** out, size_t align, size_t n) {
    void* p = memalign(align, n);
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}

}  // extern "C"
