/*
 * Checks that AllocateLargeBlock hands back zeroed, writable memory at every size, and that blocks
 * at or above kLargeBlockFrom start on a kHugePage boundary. When the kernel has transparent huge
 * pages switched on, it also checks that the kernel has the mapping marked for huge pages.
 * MappingFlags and KernelHasHugePages read the kernel's view of the process for that check. A
 * second test runs TLargeBlockAllocator inside std::vector through copy, swap and a shrinking
 * assign.
 */
#include "platform/core/largeblock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The flags the kernel keeps for the mapping that holds Address ("hg": asked for huge pages).
std::string MappingFlags(const void* Address) {
  const auto A = reinterpret_cast<uintptr_t>(Address);
  std::ifstream Maps("/proc/self/smaps");
  std::string Line;
  bool Inside = false;
  while (std::getline(Maps, Line)) {
    uintptr_t From = 0, To = 0;
    char Dash = 0;
    std::istringstream Range(Line);
    // Range headers read as "from-to" in hex. A field line such as "Anonymous:" also parses a hex
    // "A", so the Dash check is what keeps it from being taken as a range.
    if (Range >> std::hex >> From >> Dash >> To && Dash == '-') {
      Inside = From <= A && A < To;
      continue;
    }
    // Only the VmFlags line of the range that holds A counts. If no range matches, the function
    // falls through to an empty string.
    if (Inside && Line.rfind("VmFlags:", 0) == 0) return Line;
  }
  return std::string();
}

bool KernelHasHugePages() {
  std::ifstream Mode("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string Text;
  std::getline(Mode, Text);
  // The file shows the selected mode in brackets. A missing file gives empty text, and a selected
  // "[never]" also reports no huge pages, so the flag check is skipped.
  return !Text.empty() && Text.find("[never]") == std::string::npos;
}

TEST(LargeBlock, EverySizeIsZeroedWritableAndABigOneIsWholeAlignedHugePages) {
  const struct {
    size_t Size;
    bool Large;
  } Cases[] = {{1, false},
               {4096, false},
               {vx::kLargeBlockFrom - 1, false},
               {vx::kLargeBlockFrom, true},
               {800 * 600 * 2, true},  // a full-screen surface of 16-bit pixels
               {800 * 600 * 4, true},
               {vx::kHugePage + 1, true}};
  // A zero size yields null, and freeing null with size zero must be accepted.
  EXPECT_EQ(vx::AllocateLargeBlock(0), nullptr);
  vx::FreeLargeBlock(nullptr, 0);
  // The cases sit on both sides of kLargeBlockFrom. kHugePage + 1 needs a second huge page.
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Size);
    auto* P = static_cast<uint8_t*>(vx::AllocateLargeBlock(C.Size));
    ASSERT_NE(P, nullptr);
    // First, middle and last bytes must all read zero before anything is written.
    EXPECT_EQ(P[0], 0);
    EXPECT_EQ(P[C.Size / 2], 0);
    EXPECT_EQ(P[C.Size - 1], 0);
    // Writing both ends proves the whole requested range is mapped writable.
    P[0] = P[C.Size - 1] = 0xA5;
    if (C.Large) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(P) % vx::kHugePage, 0u);
      if (KernelHasHugePages()) {
        // The leading blank matches "hg" as a separate flag. Streaming the line prints the flags
        // actually found on failure.
        EXPECT_NE(MappingFlags(P).find(" hg"), std::string::npos) << MappingFlags(P);
      }
    }
    vx::FreeLargeBlock(P, C.Size);
  }
}

TEST(LargeBlock, AContainerOfPixelsCopiesAndSwapsLikeAnyOther) {
  using TPixels = std::vector<uint8_t, vx::TLargeBlockAllocator<uint8_t>>;
  TPixels A(800 * 600 * 2, 7), B(100, 9);
  A.back() = 1;
  TPixels C = A;
  EXPECT_EQ(C.size(), A.size());
  EXPECT_EQ(C.back(), 1);
  // The copy must get its own storage, not share A's block.
  EXPECT_NE(C.data(), A.data());
  // After the swap each container owns the other's block, so B now holds the large one ending in
  // 1.
  std::swap(A, B);
  EXPECT_EQ(A.size(), 100u);
  EXPECT_EQ(B.back(), 1);
  B.assign(10, 3);  // from a large block back to a small one
  EXPECT_EQ(B.size(), 10u);
}

}  // namespace
