// Blocks of memory kept per thread for the next user: a table or store of
// a megabyte made afresh for every frame would be mapped anew and zeroed
// page by page by the kernel.
#pragma once

#include <vector>

namespace marlib {

namespace detail {
// Set when a thread's kept blocks are destroyed.  A bool needs no
// destructor, so an object destroyed after them (one held by a
// thread-local made before them, or by a global at exit) can still read it
// and keep its block to itself.
inline thread_local bool kept_blocks_gone = false;
}  // namespace detail

// The blocks kept for one kind of user (Tag), or null once the thread's
// blocks are gone.
template <class Tag, class T>
std::vector<std::vector<T>>* kept_blocks() {
  struct Kept {
    std::vector<std::vector<T>> blocks;
    ~Kept() { detail::kept_blocks_gone = true; }
  };
  if (detail::kept_blocks_gone) return nullptr;
  thread_local Kept kept;
  return &kept.blocks;
}

}  // namespace marlib
