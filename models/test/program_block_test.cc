// A block of program verdicts: positions past the block are unknown, a
// grown block keeps its verdicts, and a verdict stored replaces the one
// kept.
#include <gtest/gtest.h>

#include "models/detail/program_block.h"

namespace marlib {
namespace {

using detail::ProgramBlock;

TEST(ProgramBlock, EmptyAndGrownBlocks) {
  ProgramBlock block;
  EXPECT_EQ(block.size(), 0u);
  EXPECT_EQ(block.at(5), ProgramBlock::unknown);
  block.grow(4);
  block.store(1, ProgramBlock::stable);
  block.store(2, ProgramBlock::unstable);
  EXPECT_EQ(block.at(1), ProgramBlock::stable);
  EXPECT_EQ(block.at(2), ProgramBlock::unstable);
  EXPECT_EQ(block.at(3), ProgramBlock::unknown);
  EXPECT_EQ(block.at(5), ProgramBlock::unknown);  // past the block
  block.grow(2);  // a block never shrinks
  EXPECT_EQ(block.size(), 4u);
  block.grow(8);
  EXPECT_EQ(block.size(), 8u);
  EXPECT_EQ(block.at(1), ProgramBlock::stable);
  EXPECT_EQ(block.at(2), ProgramBlock::unstable);
  EXPECT_EQ(block.at(5), ProgramBlock::unknown);
  block.store(1, ProgramBlock::given_up);
  EXPECT_EQ(block.at(1), ProgramBlock::given_up);
}

}  // namespace
}  // namespace marlib
