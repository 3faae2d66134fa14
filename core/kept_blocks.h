// Blocks of memory kept per thread for the next user: a table or store of
// a megabyte made afresh for every frame would be mapped anew and zeroed
// page by page by the kernel.
//
// What a thread keeps is bounded: at most kept_blocks_per_user blocks for
// one kind of user, and kept_blocks_bytes bytes (the blocks' own capacity)
// over all kinds; a block past either bound, or a small one, is freed at
// once.  Anything else a thread holds between uses can be kept alongside
// (KeptByThread).  Everything a thread keeps can be given back with
// release_kept_blocks, which a program under a heap limit calls when the
// heap runs out.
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
}  // namespace detail

std::size_t kept_block_bytes();
bool release_kept_blocks();

// What a thread keeps for its next users, its blocks and anything else it
// holds between uses: an object of a class derived from this one is linked
// into its thread's list while it lives, so that kept_block_bytes counts
// what it holds and release_kept_blocks lets that go.  It must be made,
// and destroyed, on the thread it is kept for (a thread_local, or a part of
// one).
class KeptByThread {
 public:
  // The bytes it holds now.
  virtual std::size_t bytes() const = 0;
  // Lets go of what it holds; it must allocate nothing, as it may run where
  // the heap is spent.
  virtual void release() = 0;

  KeptByThread(const KeptByThread&) = delete;
  KeptByThread& operator=(const KeptByThread&) = delete;

 protected:
  KeptByThread() : next_(first_) { first_ = this; }
  ~KeptByThread() {
    for (KeptByThread** l = &first_; *l; l = &(*l)->next_)
      if (*l == this) {
        *l = next_;
        break;
      }
  }

 private:
  friend std::size_t kept_block_bytes();
  friend bool release_kept_blocks();
  // The thread's list, newest first.
  static inline thread_local KeptByThread* first_ = nullptr;
  KeptByThread* next_;
};

// The bytes the thread keeps in all its lists.
inline std::size_t kept_block_bytes() {
  std::size_t total = 0;
  if (detail::kept_blocks_gone) return 0;
  for (const KeptByThread* l = KeptByThread::first_; l; l = l->next_) total += l->bytes();
  return total;
}

// Frees every block the thread keeps; whether there was any.  It allocates
// nothing, so it may run where the heap is spent.
inline bool release_kept_blocks() {
  if (detail::kept_blocks_gone) return false;
  bool any = false;
  for (KeptByThread* l = KeptByThread::first_; l; l = l->next_) {
    if (l->bytes() > 0) any = true;
    l->release();
  }
  return any;
}

// The blocks of one kind of user.  Room for the bounded number of blocks is
// made when the list is, so keeping a block never allocates.
template <class T>
class KeptList : public KeptByThread {
 public:
  using Block = std::vector<T>;
  KeptList() { blocks_.reserve(kept_blocks_per_user); }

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
