// A table from strings of flags of one fixed length to small numbers, held
// flat (no allocation per entry), for per-frame tables such as those of the
// stability test and the model search, where a model's relations packed bit
// by bit are the key.  Flags come as vectors of char, any byte not zero a
// true flag.  The table has no order of its own: it is only looked up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "core/hash.h"
#include "core/kept_blocks.h"

namespace caldrakit {

class FlagTable {
 public:
  explicit FlagTable(std::size_t bits) : words_(bits / 64 + 1) { clear_slots(16); }
  // A table with room for `expected` entries from the start.
  FlagTable(std::size_t bits, std::size_t expected) : words_(bits / 64 + 1) { clear_slots(slots_for(expected)); }
  ~FlagTable() { spare(std::move(slots_)); }
  FlagTable(const FlagTable&) = delete;
  FlagTable& operator=(const FlagTable&) = delete;

  std::size_t words() const { return words_; }
  std::size_t size() const { return size_; }

  // How many entries the last table of one use held, on this thread, as
  // the size to expect of the next table of that use with keys of as many
  // bits: the frames of a movie (or of a benchmark) come alike in a row,
  // and a table made that large at once is not rehashed on the way.
  class SizeHint {
   public:
    std::size_t expected(std::size_t bits) const { return bits == bits_ ? entries_ : 0; }
    void keep(std::size_t bits, const FlagTable& table) {
      bits_ = bits;
      entries_ = table.size() < (std::size_t(1) << 20) ? table.size() : std::size_t(1) << 20;
    }

   private:
    std::size_t bits_ = 0, entries_ = 0;
  };

  // The value kept for the key (words() words), or -1.
  std::int64_t find(const std::uint64_t* key) const {
    for (std::size_t s = hash(key) & mask_;; s = (s + 1) & mask_) {
      const std::uint64_t* slot = &slots_[s * (words_ + 1)];
      if (std::int64_t(slot[words_]) < 0) return -1;
      if (same(slot, key)) return std::int64_t(slot[words_]);
    }
  }
  // Keeps a value (not negative) for a key not in the table.
  void insert(const std::uint64_t* key, std::int64_t value) {
    if (2 * (size_ + 1) > mask_ + 1) grow();
    place(key, value);
    ++size_;
  }

  // The flags of a vector of at most 64 as one mask, element k as bit k.
  static std::uint64_t mask_of(const std::vector<char>& flags) {
    const char* d = flags.data();
    const std::size_t n = flags.size();
    std::uint64_t x = 0;
    if (n < 8) {
      // The bytes gathered into one word by loads of 4, 2 and 1 bytes.
      std::size_t at = 0;
      if (n & 4) {
        std::uint32_t t;
        std::memcpy(&t, d, 4);
        x = t;
        at = 4;
      }
      if (n & 2) {
        std::uint16_t t;
        std::memcpy(&t, d + at, 2);
        x |= std::uint64_t(t) << (8 * at);
        at += 2;
      }
      if (n & 1) x |= std::uint64_t(static_cast<unsigned char>(d[at])) << (8 * at);
      return byte_mask(x);
    }
    std::uint64_t mask = 0;
    std::size_t k = 0;
    for (; k + 8 <= n; k += 8) {
      std::memcpy(&x, d + k, 8);
      mask |= byte_mask(x) << k;
    }
    if (k < n) {
      // The last eight bytes, of which the first 8 - (n - k) are counted
      // already.
      std::memcpy(&x, d + n - 8, 8);
      mask |= (byte_mask(x) >> (8 - (n - k))) << k;
    }
    return mask;
  }
  // Byte i of a word not zero, as bit i.
  static std::uint64_t byte_mask(std::uint64_t x) {
    // The high bit of every byte that is not zero, then the eight bits
    // gathered into the top byte (byte i to bit 56 + i).
    std::uint64_t nonzero = (((x & 0x7F7F7F7F7F7F7F7FULL) + 0x7F7F7F7F7F7F7F7FULL) | x) & 0x8080808080808080ULL;
    return ((nonzero >> 7) * 0x0102040810204080ULL) >> 56;
  }
  // Puts the low `bits` bits of a mask into a key from bit `at` on; `key`
  // must be zeroed first.
  static void append(std::uint64_t* key, std::size_t& at, std::uint64_t mask, std::size_t bits) {
    if (bits == 0) return;
    key[at / 64] |= mask << (at % 64);
    if (at % 64 + bits > 64) key[at / 64 + 1] |= mask >> (64 - at % 64);
    at += bits;
  }

  // Packs flags into a key, from bit `at` on; `key` must be zeroed first.
  static void pack(std::uint64_t* key, std::size_t& at, const std::vector<char>& flags) {
    for (char f : flags) {
      if (f) key[at / 64] |= std::uint64_t(1) << (at % 64);
      ++at;
    }
  }

 private:
  std::uint64_t hash(const std::uint64_t* key) const {
    std::uint64_t h = 0x9e3779b97f4a7c15ULL;
    for (std::size_t w = 0; w < words_; ++w) h = mix_hash(h, key[w]);
    return h;
  }
  bool same(const std::uint64_t* slot, const std::uint64_t* key) const {
    for (std::size_t w = 0; w < words_; ++w)
      if (slot[w] != key[w]) return false;
    return true;
  }
  // A table of some ten thousand entries is a block of memory the allocator
  // maps afresh each time and the kernel then zeroes page by page; the
  // blocks of tables gone are kept (a few per thread) for the next tables.
  struct Spares;
  static void spare(std::vector<std::uint64_t>&& block) {
    auto* kept = kept_blocks<Spares, std::uint64_t>();
    if (!kept || block.capacity() < 1024) return;
    if (kept->size() < 4) {
      kept->push_back(std::move(block));
      return;
    }
    // A full list keeps the larger blocks, within the thread's bound.
    for (auto& k : *kept)
      if (k.capacity() < block.capacity() &&
          kept->room_for((block.capacity() - k.capacity()) * sizeof(std::uint64_t)))
        std::swap(k, block);
  }
  // The slots that hold `entries` without growing (16 at least).
  static std::size_t slots_for(std::size_t entries) {
    std::size_t count = 16;
    while (count < 2 * (entries + 1)) count *= 2;
    return count;
  }
  void clear_slots(std::size_t count) {
    mask_ = count - 1;
    std::size_t need = count * (words_ + 1);
    if (need >= 1024) {
      auto* kept = kept_blocks<Spares, std::uint64_t>();
      for (std::size_t k = 0; kept && k < kept->size(); ++k)
        if ((*kept)[k].capacity() >= need) {
          slots_ = std::move((*kept)[k]);
          kept->erase(kept->begin() + std::ptrdiff_t(k));
          break;
        }
    }
    slots_.assign(need, 0);
    for (std::size_t s = 0; s < count; ++s) slots_[s * (words_ + 1) + words_] = std::uint64_t(-1);
  }
  void place(const std::uint64_t* key, std::int64_t value) {
    std::size_t s = hash(key) & mask_;
    while (std::int64_t(slots_[s * (words_ + 1) + words_]) >= 0) s = (s + 1) & mask_;
    std::uint64_t* slot = &slots_[s * (words_ + 1)];
    for (std::size_t w = 0; w < words_; ++w) slot[w] = key[w];
    slot[words_] = std::uint64_t(value);
  }
  void grow() {
    std::vector<std::uint64_t> old = std::move(slots_);
    slots_.clear();
    std::size_t count = old.size() / (words_ + 1);
    clear_slots(2 * count);
    for (std::size_t s = 0; s < count; ++s) {
      const std::uint64_t* slot = &old[s * (words_ + 1)];
      if (std::int64_t(slot[words_]) >= 0) place(slot, std::int64_t(slot[words_]));
    }
    spare(std::move(old));
  }

  std::size_t words_;
  std::size_t mask_ = 0;
  std::size_t size_ = 0;
  std::vector<std::uint64_t> slots_;  // per slot: the key's words, then the value (-1: empty)
};

}  // namespace caldrakit
