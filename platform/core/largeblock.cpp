#include "platform/core/largeblock.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

namespace vx {

namespace {
size_t WholePages(size_t Size) {
  return (Size + kHugePage - 1) / kHugePage * kHugePage;
}
}  // namespace

void* AllocateLargeBlock(size_t Size) {
  if (Size == 0) return nullptr;
  if (Size < kLargeBlockFrom) {
    void* P = std::calloc(1, Size);
    if (!P) throw std::bad_alloc();
    return P;
  }
  const size_t Length = WholePages(Size);
  // One huge page more than needed, so that an aligned start lies inside; the ends are given back.
  const size_t Mapped = Length + kHugePage;
  void* M = mmap(nullptr, Mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (M == MAP_FAILED) throw std::bad_alloc();
  const uintptr_t Start = reinterpret_cast<uintptr_t>(M);
  const uintptr_t Aligned = (Start + kHugePage - 1) / kHugePage * kHugePage;
  if (Aligned > Start) munmap(M, Aligned - Start);
  const uintptr_t End = Start + Mapped, UsedEnd = Aligned + Length;
  if (End > UsedEnd) munmap(reinterpret_cast<void*>(UsedEnd), End - UsedEnd);
  void* Block = reinterpret_cast<void*>(Aligned);
  // Only a hint: a kernel without transparent huge pages refuses it and the block stays usable.
  madvise(Block, Length, MADV_HUGEPAGE);
  return Block;
}

void FreeLargeBlock(void* Block, size_t Size) noexcept {
  if (!Block) return;
  if (Size < kLargeBlockFrom)
    std::free(Block);
  else
    munmap(Block, WholePages(Size));
}

}  // namespace vx
