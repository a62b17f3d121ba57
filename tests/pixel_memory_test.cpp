/*
 * Checks PixelMemory by filling blocks with a known byte and reading them back, so that memory
 * shared between two blocks or given up too early shows as a wrong byte. AllBytesAre does the
 * reading for single blocks, for many blocks at once and for threads. The last two kinds also call
 * StartNewPixelArena part-way, so that blocks from before and after the call are alive together.
 */
#include "imaging/pixel_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

namespace tilvex::test {
namespace {

bool AllBytesAre(const PixelMemory& block, uint8_t value) {
  return std::all_of(block.get(), block.get() + block.size(),
                     [value](uint8_t b) { return b == value; });
}

// Below the arena's threshold, in one shared mapping, and large enough for a mapping of its own.
class PixelMemorySizes : public ::testing::TestWithParam<size_t> {};

TEST_P(PixelMemorySizes, ABlockIsZeroedAlignedAndWholeWritable) {
  const size_t bytes = GetParam();
  // Written and freed first, so that a block handed out again would show old bytes.
  for (int round = 0; round < 2; ++round) {
    PixelMemory block = PixelMemory::Allocate(bytes);
    ASSERT_TRUE(block);
    EXPECT_EQ(block.size(), bytes);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block.get()) % 16, 0u);
    EXPECT_TRUE(AllBytesAre(block, 0));
    std::memset(block.get(), 0xA5, bytes);
    EXPECT_TRUE(AllBytesAre(block, 0xA5));
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, PixelMemorySizes,
                         ::testing::Values(size_t{1}, size_t{4095}, size_t{64} << 10,
                                           (size_t{3} << 20) + 12, size_t{70} << 20));

TEST(PixelMemory, NothingAskedForIsNothingGiven) {
  const PixelMemory block = PixelMemory::Allocate(0);
  EXPECT_FALSE(block);
  EXPECT_EQ(block.size(), 0u);
}

TEST(PixelMemory, BlocksKeepTheirBytesWhileOthersComeAndGo) {
  std::vector<PixelMemory> blocks;
  // 37 is odd, so i * 37 + 1 gives 60 different bytes modulo 256, and a write that lands in
  // another of these blocks changes its value.
  auto fill = [](size_t i) { return static_cast<uint8_t>(i * 37 + 1); };
  for (size_t i = 0; i < 60; ++i) {
    blocks.push_back(PixelMemory::Allocate((size_t{300} << 10) + i * 100));
    ASSERT_TRUE(blocks.back());
    std::memset(blocks.back().get(), fill(i), blocks.back().size());
    if (i == 30) StartNewPixelArena();
  }
  // Every other block goes, its pages back to the system; the neighbours share pages with it.
  for (size_t i = 0; i < blocks.size(); i += 2) blocks[i] = PixelMemory();
  StartNewPixelArena();
  std::vector<PixelMemory> later;
  for (int i = 0; i < 20; ++i) {
    later.push_back(PixelMemory::Allocate(size_t{500} << 10));
    std::memset(later.back().get(), 0xEE, later.back().size());
  }
  for (size_t i = 1; i < blocks.size(); i += 2) EXPECT_TRUE(AllBytesAre(blocks[i], fill(i))) << i;
}

TEST(PixelMemory, AMoveHandsTheBlockOver) {
  PixelMemory a = PixelMemory::Allocate(size_t{1} << 20);
  uint8_t* const bytes = a.get();
  bytes[0] = 7;
  PixelMemory b = std::move(a);
  EXPECT_FALSE(a);  // NOLINT(bugprone-use-after-move): the moved-from state is the point
  EXPECT_EQ(b.get(), bytes);
  EXPECT_EQ(b.get()[0], 7);
  PixelMemory c = PixelMemory::Allocate(100);
  // c already owns 100 bytes here, so this moves onto a live block; afterwards it must have the
  // pointer and the 1 MiB size that a began with.
  c = std::move(b);
  EXPECT_EQ(c.get(), bytes);
  EXPECT_EQ(c.size(), size_t{1} << 20);
}

TEST(PixelMemory, ThreadsAllocateAndFreeWithoutTreadingOnEachOther) {
  auto work = [](int seed) {
    std::vector<PixelMemory> kept;
    for (int i = 0; i < 150; ++i) {
      // Sizes run from 65536 to 465535 bytes and differ from thread to thread through seed.
      const size_t bytes =
          (size_t{64} << 10) + static_cast<size_t>((seed * 7919 + i * 104729) % 400000);
      PixelMemory block = PixelMemory::Allocate(bytes);
      // Returns a result instead of asserting, because GoogleTest's fatal assertions need a
      // function that returns void.
      if (!block || !AllBytesAre(block, 0)) return false;
      std::memset(block.get(), seed, bytes);
      if (i % 3 == 0) kept.push_back(std::move(block));
      if (i % 50 == 49) StartNewPixelArena();
    }
    return std::all_of(kept.begin(), kept.end(), [seed](const PixelMemory& b) {
      return AllBytesAre(b, static_cast<uint8_t>(seed));
    });
  };
  bool results[3] = {};
  std::vector<std::thread> threads;
  // t is copied because the loop goes on changing it. Each thread writes its own element, and the
  // results are read only after the joins.
  for (int t = 0; t < 3; ++t) threads.emplace_back([&, t] { results[t] = work(t + 1); });
  for (auto& thread : threads) thread.join();
  for (bool ok : results) EXPECT_TRUE(ok);
}

}  // namespace
}  // namespace tilvex::test
