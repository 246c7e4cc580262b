#include "LargePages.h"

#include <cstdint>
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
