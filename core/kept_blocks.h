// Blocks of memory kept per thread for the next user: a table or store of
// a megabyte made afresh for every frame would be mapped anew and zeroed
// page by page by the kernel.
//
// What a thread keeps is bounded: at most kept_blocks_per_user blocks for
// one kind of user, and kept_blocks_bytes bytes (the blocks' own capacity)
// over all kinds; a block past either bound, or a small one, is freed at
// once.  Everything a
// thread keeps can be given back with release_kept_blocks, which a program
// under a heap limit calls when the heap runs out.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace caldrakit {

// The bounds of what one thread keeps.  A block below kept_block_min_bytes
// is not kept: the C library hands out such blocks from its heap, cheaply,
// and a small block kept there would pin the heap's end (so that memory
// given back would not shrink it).
constexpr std::size_t kept_blocks_per_user = 8;
constexpr std::size_t kept_blocks_bytes = std::size_t(48) << 20;
constexpr std::size_t kept_block_min_bytes = std::size_t(128) << 10;

namespace detail {
// Set when a thread's kept blocks are destroyed.  A bool needs no
// destructor, so an object destroyed after them (one held by a
// thread-local made before them, or by a global at exit) can still read it
// and keep its block to itself.
inline thread_local bool kept_blocks_gone = false;

// The thread's lists of kept blocks, one per kind of user, for the bound
// over all of them and for giving them back.
struct KeptListBase {
  virtual std::size_t bytes() const = 0;
  virtual void release() = 0;
  KeptListBase* next = nullptr;
};
inline thread_local KeptListBase* kept_lists = nullptr;
}  // namespace detail

// The bytes the thread keeps in all its lists.
inline std::size_t kept_block_bytes() {
  std::size_t total = 0;
  if (detail::kept_blocks_gone) return 0;
  for (const detail::KeptListBase* l = detail::kept_lists; l; l = l->next) total += l->bytes();
  return total;
}

// Frees every block the thread keeps; whether there was any.  It allocates
// nothing, so it may run where the heap is spent.
inline bool release_kept_blocks() {
  if (detail::kept_blocks_gone) return false;
  bool any = false;
  for (detail::KeptListBase* l = detail::kept_lists; l; l = l->next) {
    if (l->bytes() > 0) any = true;
    l->release();
  }
  return any;
}

// The blocks of one kind of user.  Room for the bounded number of blocks is
// made when the list is, so keeping a block never allocates.
template <class T>
class KeptList : public detail::KeptListBase {
 public:
  using Block = std::vector<T>;
  KeptList() {
    blocks_.reserve(kept_blocks_per_user);
    next = detail::kept_lists;
    detail::kept_lists = this;
  }
  KeptList(const KeptList&) = delete;
  KeptList& operator=(const KeptList&) = delete;
  ~KeptList() {
    for (detail::KeptListBase** l = &detail::kept_lists; *l; l = &(*l)->next)
      if (*l == this) {
        *l = next;
        break;
      }
  }

  bool empty() const { return blocks_.empty(); }
  std::size_t size() const { return blocks_.size(); }
  Block& back() { return blocks_.back(); }
  void pop_back() { blocks_.pop_back(); }
  Block& operator[](std::size_t k) { return blocks_[k]; }
  typename std::vector<Block>::iterator begin() { return blocks_.begin(); }
  typename std::vector<Block>::iterator end() { return blocks_.end(); }
  void erase(typename std::vector<Block>::iterator at) { blocks_.erase(at); }
  // Keeps the block, or frees it when the list is full or the thread keeps
  // as much as it may.
  void push_back(Block&& block) {
    const std::size_t b = block.capacity() * sizeof(T);
    if (b < kept_block_min_bytes || blocks_.size() >= kept_blocks_per_user ||
        kept_block_bytes() + b > kept_blocks_bytes) {
      Block().swap(block);
      return;
    }
    blocks_.push_back(std::move(block));
  }
  // Whether a block of `bytes` more would be kept.
  bool room_for(std::size_t bytes) const {
    return blocks_.size() < kept_blocks_per_user && kept_block_bytes() + bytes <= kept_blocks_bytes;
  }

  std::size_t bytes() const override {
    std::size_t total = 0;
    for (const Block& b : blocks_) total += b.capacity() * sizeof(T);
    return total;
  }
  void release() override {
    // Emptied in place: the list's own room stays, so no allocation follows.
    for (Block& b : blocks_) Block().swap(b);
    blocks_.clear();
  }

 private:
  std::vector<Block> blocks_;
};

// The blocks kept for one kind of user (Tag), or null once the thread's
// blocks are gone.
template <class Tag, class T>
KeptList<T>* kept_blocks() {
  struct Kept {
    KeptList<T> blocks;
    ~Kept() { detail::kept_blocks_gone = true; }
  };
  if (detail::kept_blocks_gone) return nullptr;
  thread_local Kept kept;
  return &kept.blocks;
}

}  // namespace caldrakit
