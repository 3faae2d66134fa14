// Tables keyed by an object's address: open addressing, so that a look-up
// is a few instructions.  The table holds no count of its keys: each entry
// holds its own key, so that the address stays the key's for as long as the
// entry lives.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/value.h"

namespace caldrakit::language_detail {

template <class Entry>
class AddressTable {
 public:
  Entry* find(const Object* o) const {
    if (count_ == 0) return nullptr;
    for (std::size_t i = home(o);; i = (i + 1) & mask_) {
      if (slots_[i].key == o) return slots_[i].entry;
      if (!slots_[i].key) return nullptr;
    }
  }
  // Adds the entry of o, which has none.
  void insert(const Object* o, Entry* entry) {
    if ((count_ + 1) * 2 > slots_.size()) grow();
    std::size_t i = home(o);
    while (slots_[i].key) i = (i + 1) & mask_;
    slots_[i] = Slot{o, entry};
    ++count_;
  }
  std::size_t size() const { return count_; }
  // Hands every entry to take and leaves the table empty.
  template <class Take>
  void clear(Take&& take) {
    for (Slot& s : slots_) {
      if (s.key) take(s.entry);
      s = Slot{};
    }
    count_ = 0;
  }
  // Takes out the entries that `unused` says of, each handed to take once
  // the table no longer holds it; the number taken out.
  template <class Unused, class Take>
  std::size_t remove_if(Unused&& unused, Take&& take) {
    std::vector<Entry*> out;
    std::vector<Slot> kept;
    for (const Slot& s : slots_) {
      if (!s.key) continue;
      if (unused(s.key, *s.entry)) out.push_back(s.entry);
      else kept.push_back(s);
    }
    if (out.empty()) return 0;
    for (Slot& s : slots_) s = Slot{};
    for (const Slot& s : kept) {
      std::size_t i = home(s.key);
      while (slots_[i].key) i = (i + 1) & mask_;
      slots_[i] = s;
    }
    count_ = kept.size();
    for (Entry* e : out) take(e);
    return out.size();
  }

 private:
  struct Slot {
    const Object* key = nullptr;
    Entry* entry = nullptr;
  };
  std::size_t home(const Object* o) const {
    return std::size_t((reinterpret_cast<std::uintptr_t>(o) >> 3) * 0x9E3779B97F4A7C15ull >> shift_);
  }
  void grow() {
    std::vector<Slot> old = std::move(slots_);
    const std::size_t size = old.empty() ? 1024 : old.size() * 2;
    slots_.assign(size, Slot{});
    mask_ = size - 1;
    shift_ = 64 - std::countr_zero(size);
    for (const Slot& s : old) {
      if (!s.key) continue;
      std::size_t i = home(s.key);
      while (slots_[i].key) i = (i + 1) & mask_;
      slots_[i] = s;
    }
  }
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  int shift_ = 64;
  std::size_t count_ = 0;
};

}  // namespace caldrakit::language_detail
