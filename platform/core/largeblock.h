// Memory for big pictures: a surface or image the size of the screen, whose rows a game frame
// touches a few tiles at a time, far apart. Given from ordinary 4 KB pages, each of those rows is
// on a page of its own, and the address translations alone cost more than the copying (ten times
// more on a virtual machine, where a translation walks two sets of tables). A block of at least
// kLargeBlockFrom bytes is therefore whole 2 MB pages, aligned and asked of the kernel as
// transparent huge pages; a few such pages hold every row. Where the kernel gives no huge pages
// the block is ordinary memory and works the same. Smaller blocks come from the ordinary heap.
#pragma once

#include <cstddef>
#include <new>

namespace vx {

// From the size of the smallest screen surface (800 x 600 of 16-bit pixels, 937.5 KB) up: a
// smaller picture would hold a whole huge page for less than half of it.
constexpr size_t kLargeBlockFrom = 896 * 1024;
constexpr size_t kHugePage = 2 * 1024 * 1024;

// Zero-filled memory of Size bytes; nullptr only when Size is 0. Throws std::bad_alloc.
void* AllocateLargeBlock(size_t Size);
// Frees what AllocateLargeBlock gave for the same Size.
void FreeLargeBlock(void* Block, size_t Size) noexcept;

// An allocator for containers of pixels.
template <class T>
struct TLargeBlockAllocator {
  using value_type = T;
  TLargeBlockAllocator() = default;
  template <class U>
  TLargeBlockAllocator(const TLargeBlockAllocator<U>&) noexcept {}
  T* allocate(size_t N) { return static_cast<T*>(AllocateLargeBlock(N * sizeof(T))); }
  void deallocate(T* P, size_t N) noexcept { FreeLargeBlock(P, N * sizeof(T)); }
  template <class U>
  bool operator==(const TLargeBlockAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace vx
