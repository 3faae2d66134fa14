// The masks and keys of the per-frame tables: a vector's flags as one mask,
// and masks put into a key, give the very bits the flags packed one by one
// give, whatever the non-zero bytes are and wherever a word ends.
#include "stability/flag_table.h"

#include <gtest/gtest.h>

#include <random>

namespace marlib {
namespace {

std::vector<std::uint64_t> packed(const std::vector<BoolVector>& fields, std::size_t words) {
  std::vector<std::uint64_t> key(words, 0);
  std::size_t at = 0;
  for (const BoolVector& f : fields) FlagTable::pack(key.data(), at, f);
  return key;
}

std::vector<std::uint64_t> appended(const std::vector<BoolVector>& fields, std::size_t words) {
  std::vector<std::uint64_t> key(words, 0);
  std::size_t at = 0;
  for (const BoolVector& f : fields) FlagTable::append(key.data(), at, FlagTable::mask_of(f), f.size());
  return key;
}

TEST(FlagTable, MasksAndAppendedKeysAreTheFlagsPackedOneByOne) {
  std::mt19937 rng(3);
  // Any non-zero byte is a true flag, the high bit alone included.
  const char values[] = {0, 1, 2, 0x7F, char(0x80), char(0xFF)};
  // Every length: short vectors are read in pieces of 4, 2 and 1 bytes,
  // longer ones by words and a last word that overlaps the one before.
  for (std::size_t length = 0; length <= 64; ++length) {
    for (int trial = 0; trial < 20; ++trial) {
      BoolVector v(length);
      for (char& x : v) x = values[rng() % 6];
      std::uint64_t expected = packed({v}, 2)[0];
      EXPECT_EQ(FlagTable::mask_of(v), expected) << "length " << length;
    }
  }
  // Fields of several lengths across word ends.
  for (int trial = 0; trial < 200; ++trial) {
    std::vector<BoolVector> fields;
    std::size_t bits = 0;
    for (int f = 0; f < 5; ++f) {
      BoolVector v(rng() % 40);
      for (char& x : v) x = char(rng() % 2);
      bits += v.size();
      fields.push_back(v);
    }
    std::size_t words = bits / 64 + 1;
    EXPECT_EQ(appended(fields, words), packed(fields, words));
  }
}

}  // namespace
}  // namespace marlib
