#include "LargePages.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>

#if __has_include(<sys/mman.h>)
#include <sys/mman.h>
#endif

namespace {
constexpr size_t largePage = size_t(2) << 20;
// Below this a block takes plain room: a large page would be mostly empty.
constexpr size_t largeBlock = largePage / 2;
} // namespace

void* largePageRoom(size_t bytes) {
    if (bytes < largeBlock) return ::operator new(bytes);
    const size_t whole = (bytes + largePage - 1) / largePage * largePage;
    void* room = ::operator new(whole, std::align_val_t(largePage));
#ifdef MADV_HUGEPAGE
    madvise(room, whole, MADV_HUGEPAGE);
#endif
    return room;
}

void preferLargePages(void* room, size_t bytes) noexcept {
    const auto from = (reinterpret_cast<uintptr_t>(room) + largePage - 1) / largePage * largePage;
    const auto to = (reinterpret_cast<uintptr_t>(room) + bytes) / largePage * largePage;
#ifdef MADV_HUGEPAGE
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
    (void)from;
    (void)to;
#endif
}

void releaseLargePageRoom(void* room, size_t bytes) noexcept {
    if (bytes < largeBlock)
        ::operator delete(room);
    else
        ::operator delete(room, std::align_val_t(largePage));
}

void growThreadHeap(size_t bytes) noexcept {
    // The C library grows the heap of any thread but the first a small page at a time, each step a change of
    // the process's memory map that holds off every other thread's page faults meanwhile. Taken in large
    // blocks and given back, the heap stays grown, in large pages where they can be had, and what the thread
    // allocates next is handed over without such steps. Each block is under the size the library would map
    // apart instead.
    constexpr size_t block = size_t(120) << 10;
    constexpr size_t most = 512;
    void* blocks[most];
    const size_t count = std::min(bytes / block, most);
    size_t taken = 0;
    while (taken < count && (blocks[taken] = std::malloc(block)))
        ++taken;
    // The longest run of blocks one after the other, as the heap grew for them (the first may have come
    // from room freed earlier).
    const auto at = [&blocks](size_t i) { return reinterpret_cast<uintptr_t>(blocks[i]); };
    size_t runFrom = 0;
    size_t best = 0;
    size_t bestLength = 0;
    for (size_t i = 1; i <= taken; ++i) {
        if (i < taken && at(i) > at(i - 1) && at(i) - at(i - 1) <= block + 64) continue;
        if (i - runFrom > bestLength) {
            best = runFrom;
            bestLength = i - runFrom;
        }
        runFrom = i;
    }
    if (bestLength > 1) preferLargePages(blocks[best], at(best + bestLength - 1) + block - at(best));
    // In order: each joins the free one before it, and the last gives the whole back at once.
    for (size_t i = 0; i < taken; ++i)
        std::free(blocks[i]);
}
