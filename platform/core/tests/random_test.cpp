/*
 * Checks the global generator behind Random and RandomFloat. A given RandSeed reproduces the same
 * sequence, and results stay in range and spread evenly. SetRandomSource can replace the
 * generator, and its draws are clamped into range. Every test writes RandSeed and reads it back,
 * since the seed is shared global state.
 */
#include "platform/core/random.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(Random, SeedRepeatsTheSequenceAndStaysInRange) {
  RandSeed = 12345;
  std::vector<int> first;
  for (int i = 0; i < 50; ++i) first.push_back(Random(100));
  RandSeed = 12345;
  for (int i = 0; i < 50; ++i) EXPECT_EQ(Random(100), first[static_cast<std::size_t>(i)]);
  // The generator's recurrence: seed * 134775813 + 1, result = high part of seed * range.
  RandSeed = 0;
  EXPECT_EQ(Random(1000), 0);  // seed becomes 1: 1 * 1000 >> 32 = 0
  EXPECT_EQ(RandSeed, 1u);
  // Seed 1 becomes 1 * 134775813 + 1 = 134775814. Its high part times 65536 is 134775814 >> 16 =
  // 2056.
  EXPECT_EQ(Random(1 << 16), static_cast<int>((uint64_t{134775814} << 16) >> 32));
  int counts[3] = {};
  for (int i = 0; i < 3000; ++i) {
    const int r = Random(3);
    ASSERT_GE(r, 0);
    ASSERT_LT(r, 3);
    ++counts[r];
  }
  // With 3000 draws each bucket expects 1000, so over 800 rules out a heavily skewed bucket.
  for (int c : counts) EXPECT_GT(c, 800);
  // A range of zero yields zero.
  EXPECT_EQ(Random(0), 0);
  for (int i = 0; i < 100; ++i) {
    const double f = RandomFloat();
    ASSERT_GE(f, 0.0);
    ASSERT_LT(f, 1.0);
  }
}

TEST(Random, RandomizeChangesTheSeed) {
  RandSeed = 7;
  Randomize();
  const uint32_t a = RandSeed;
  EXPECT_NE(a, 7u);
}

TEST(Random, AnInstalledSourceIsClampedAndRemovable) {
  // The lambda must not capture to convert to TRandomSource, so the value it returns lives in a
  // static.
  static int32_t next = 0;
  const TRandomSource old = SetRandomSource([](int32_t) { return next; });
  EXPECT_EQ(old, nullptr);
  // Draws outside 0..Range-1 are clamped: 10 of 10 gives 9, and -4 gives 0. A range of 0 still
  // gives 0.
  const struct { int32_t Drawn, Range, Expect; } cases[] = {{3, 10, 3}, {10, 10, 9}, {-4, 10, 0}, {7, 0, 0}};
  for (const auto& c : cases) {
    next = c.Drawn;
    EXPECT_EQ(Random(c.Range), c.Expect) << c.Drawn << " of " << c.Range;
  }
  next = 0x8000;
  // 0x8000 is half of 0x10000, and the result is 0.5.
  EXPECT_DOUBLE_EQ(RandomFloat(), 0.5);
  SetRandomSource(nullptr);
  // Removing the source returns to the seeded generator: seed 0 steps to 1, and 1 * 1000 >> 32 is
  // 0.
  RandSeed = 0;
  EXPECT_EQ(Random(1000), 0);  // the generator again
}

}  // namespace
