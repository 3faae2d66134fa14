// The masks and keys of the per-frame tables: a vector's flags as one mask,
// and masks put into a key, give the very bits the flags packed one by one
// give, whatever the non-zero bytes are and wherever a word ends.
#include "core/flag_table.h"

#include <gtest/gtest.h>

#include <random>

namespace caldrakit {
namespace {

using BoolVector = std::vector<char>;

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

// A table made with room for its entries, or too little, or far too much,
// finds what a table grown from the smallest finds.
TEST(FlagTable, RoomMadeAtOnceFindsTheSame) {
  std::mt19937_64 rng(5);
  for (std::size_t bits : {std::size_t(10), std::size_t(64), std::size_t(130)}) {
    const std::size_t words = bits / 64 + 1;
    std::vector<std::vector<std::uint64_t>> keys;
    for (int k = 0; k < 3000; ++k) {
      std::vector<std::uint64_t> key(words);
      for (std::size_t w = 0; w < words; ++w) {
        const std::size_t left = bits - 64 * w;
        key[w] = left >= 64 ? rng() : rng() & ((std::uint64_t(1) << left) - 1);
      }
      keys.push_back(key);
    }
    for (std::size_t expected : {std::size_t(0), std::size_t(100), std::size_t(3000), std::size_t(70000)}) {
      FlagTable grown(bits), made(bits, expected);
      for (std::size_t k = 0; k < keys.size(); ++k) {
        if (grown.find(keys[k].data()) >= 0) continue;  // a key drawn twice
        EXPECT_LT(made.find(keys[k].data()), 0) << bits << " " << expected << " " << k;
        grown.insert(keys[k].data(), std::int64_t(k));
        made.insert(keys[k].data(), std::int64_t(k));
      }
      EXPECT_EQ(made.size(), grown.size());
      for (std::size_t k = 0; k < keys.size(); ++k)
        ASSERT_EQ(made.find(keys[k].data()), grown.find(keys[k].data())) << bits << " " << expected << " " << k;
      std::vector<std::uint64_t> absent(words, 0);
      absent[0] = 1;  // drawn or not, both tables say the same
      EXPECT_EQ(made.find(absent.data()), grown.find(absent.data()));
    }
  }
}

// The size kept from one table is the size to expect of the next only for
// keys of as many bits.
TEST(FlagTable, SizeHintIsForKeysOfTheSameLength) {
  FlagTable table(20);
  std::uint64_t key[1];
  for (std::uint64_t k = 0; k < 300; ++k) {
    key[0] = k;
    table.insert(key, 1);
  }
  FlagTable::SizeHint hint;
  EXPECT_EQ(hint.expected(20), 0u);
  hint.keep(20, table);
  EXPECT_EQ(hint.expected(20), 300u);
  EXPECT_EQ(hint.expected(21), 0u);
}

}  // namespace
}  // namespace caldrakit
