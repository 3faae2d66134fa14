// The verdicts a block of program verdicts infers against the scan in
// position order it stands for, over random blocks: stores of every kind,
// verdicts changed, blocks grown, stable subsets and unstable supersets at
// odds, positions inside and past the block.
#include <gtest/gtest.h>

#include <cstdint>

#include "models/detail/program_block.h"

namespace marlib {
namespace {

using detail::ProgramBlock;

TEST(ProgramBlock, ToldAsTheScanInPositionOrderFindsIt) {
  std::uint64_t seed = 4242;
  auto next = [&]() {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return unsigned(seed >> 33);
  };
  int both_kinds = 0, told = 0;
  for (int round = 0; round < 400; ++round) {
    ProgramBlock block;
    int bits = int(next() % 5);
    block.grow(std::size_t(1) << bits);
    for (int step = 0; step < 24; ++step) {
      if (bits < 9 && next() % 8 == 0) block.grow(std::size_t(1) << ++bits);
      // Mostly stable and unstable verdicts, now and then one given up or
      // forgotten, some of them over a verdict kept before.
      unsigned kind = next() % 10;
      std::uint8_t verdict = kind < 4 ? ProgramBlock::stable : kind < 8 ? ProgramBlock::unstable
                             : kind < 9 ? ProgramBlock::given_up : ProgramBlock::unknown;
      block.store(next() % block.size(), verdict);
      // Positions inside the block and past it, up to two bits more.
      for (std::size_t index = 0; index < 4 * block.size(); ++index) {
        std::uint8_t expected = ProgramBlock::first_told(block.verdicts(), index);
        ASSERT_EQ(block.told(index), expected) << "round " << round << ", step " << step << ", position " << index;
        told += expected != ProgramBlock::unknown;
        bool stable_below = false, unstable_above = false;
        for (std::size_t other = 0; other < block.size(); ++other) {
          stable_below |= block.at(other) == ProgramBlock::stable && (other & ~index) == 0;
          unstable_above |= block.at(other) == ProgramBlock::unstable && (index & ~other) == 0;
        }
        both_kinds += stable_below && unstable_above;
      }
    }
  }
  // The rounds met positions told by verdicts of both kinds.
  EXPECT_GT(both_kinds, 0);
  EXPECT_GT(told, 0);
}

TEST(ProgramBlock, EmptyAndGrownBlocks) {
  ProgramBlock block;
  EXPECT_EQ(block.told(5), ProgramBlock::unknown);
  EXPECT_EQ(block.at(5), ProgramBlock::unknown);
  block.grow(4);
  block.store(1, ProgramBlock::stable);  // pairs {0}
  block.store(2, ProgramBlock::unstable);  // pairs {1}
  EXPECT_EQ(block.told(3), ProgramBlock::stable);  // holds {0}
  EXPECT_EQ(block.told(0), ProgramBlock::unstable);  // within {1}
  EXPECT_EQ(block.told(6), ProgramBlock::unknown);  // past the block: {1, 2} holds no stable subset
  EXPECT_EQ(block.told(5), ProgramBlock::stable);  // past the block: {0, 2}
  block.grow(8);
  EXPECT_EQ(block.told(5), ProgramBlock::stable);
  EXPECT_EQ(block.at(5), ProgramBlock::unknown);
  // A verdict changed takes back what the old one told.
  block.store(1, ProgramBlock::given_up);
  EXPECT_EQ(block.told(3), ProgramBlock::unknown);
  EXPECT_EQ(block.told(0), ProgramBlock::unstable);
}

}  // namespace
}  // namespace marlib
