#pragma once
// Fresh memory is handed over one small page at a time, on its first touch: a pass that fills tens of MB of
// it spends most of its time there. The arrays such passes fill are kept in large pages, handed over
// hundreds of small ones' worth at once.

#include <cstddef>
#include <new>
#include <utility>
#include <vector>

// Room for a block, in large pages where it is large (a hint: where they cannot be had, it is plain room).
void* largePageRoom(size_t bytes);
void releaseLargePageRoom(void* room, size_t bytes) noexcept;
// Asks for large pages for the whole ones within a block made elsewhere (a hint, as above).
void preferLargePages(void* room, size_t bytes) noexcept;
// Readies the calling thread's heap for about `bytes` of small allocations to come (a hint).
void growThreadHeap(size_t bytes) noexcept;

template <typename T> struct LargePageAllocator {
    using value_type = T;
    LargePageAllocator() = default;
    template <typename U> LargePageAllocator(const LargePageAllocator<U>&) noexcept {}
    T* allocate(size_t n) { return static_cast<T*>(largePageRoom(n * sizeof(T))); }
    void deallocate(T* room, size_t n) noexcept { releaseLargePageRoom(room, n * sizeof(T)); }
    template <typename U> bool operator==(const LargePageAllocator<U>&) const noexcept { return true; }
    // An element made without a value is left unwritten (for a plain type): such an array is filled by
    // whoever writes it, in parallel, not zeroed first.
    template <typename U> void construct(U* at) noexcept(noexcept(U())) { ::new (static_cast<void*>(at)) U; }
    template <typename U, typename... Args> void construct(U* at, Args&&... args) {
        ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
};

template <typename T> using LargePageVector = std::vector<T, LargePageAllocator<T>>;
