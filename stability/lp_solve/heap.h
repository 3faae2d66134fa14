// lp_solve's own heap.
//
// Every stability question makes, fills, solves and deletes one lp_solve
// problem, and lp_solve makes a hundred and more calls to malloc, calloc,
// realloc and free for it, most of its blocks grown by realloc.  The build
// links a copy of lp_solve's archive whose malloc, calloc, realloc and free
// are renamed to the lp_heap_ functions below (a build without
// CALDRA_LP_SOLVE_ROUTED, such as the sanitizer build, or against another
// archive than the one checked, links the archive as it is: contract.h),
// and those take lp_solve's blocks from a heap of their own, one per
// thread: a region of address space handed out from its
// start, a block freed at the top given back at once, and the whole region
// free again as soon as lp_solve has freed its last block, which it does
// when the problem is deleted.  So each problem reuses the memory of the
// one before, without the C library's bookkeeping.  What lp_solve computes
// does not depend on where its blocks are: it reads nothing of a block it
// has not written (memcheck finds no such read on the search's programs),
// and a block from calloc is zeroed here as the C library zeroes it.
//
// A block that does not fit in the region comes from the C library, and
// free and realloc hand a block back to the C library when it is not in
// the region (lp_solve also frees the copies strdup makes there).  A
// problem is made and deleted on one thread, so each thread's blocks go
// back to its own region.
#pragma once

#include <cstddef>

extern "C" {
void* lp_heap_malloc(std::size_t size);
void* lp_heap_calloc(std::size_t count, std::size_t size);
void* lp_heap_realloc(void* block, std::size_t size);
void lp_heap_free(void* block);
}

namespace marlib {

// Whether a block lp_solve asks for comes from its own heap (the default)
// or, off, from the C library, as without the renaming, is the own_heap
// switch of the problem in hand on this thread as the block is asked for
// (quick.h, LpSolveSwitches and LpSolveInHand): while the driver makes a
// problem, the one being made; while it fills, solves or deletes one, that
// one; otherwise the last it made that is not yet deleted; with none, the
// default.  A block given keeps going back where it came from, whatever
// is in hand when it is freed or grown.

// lp_solve loses a block now and then: LUSOL's list of singular columns,
// grown when a factorization finds one, is never freed.  One such block
// would keep the region from being free again, and every later problem
// would be given memory above it, touched afresh, until the region is
// full.  So the driver says when it makes a problem and when it has deleted
// it: once the last problem made on the thread is deleted, what lp_solve
// still holds in the region is lost to it, and the region is free again
// (unless some block was held there before the first of those problems was
// made, which is then left alone).
void lp_solve_heap_problem_made();
void lp_solve_heap_problem_deleted();

// Memory that runs out inside lp_solve.  lp_solve checks most of what it
// allocates and gives up its call (make_lp's null, a resize's FALSE, a
// solve's NOMEMORY), but goes on past a few blocks unchecked, and a call
// that gives up may have written nothing of what it was to make.  So each
// thread's heap holds a reserve of the C library's (lp_solve_heap_reserve
// bytes, address space only until lp_solve's blocks use it): the first
// block the C library refuses lets it go and is asked for again, which
// leaves lp_solve room to finish its call, and every refusal is counted.
// The driver (lp.cc) reads the count around each call it makes of
// lp_solve and takes a call during which it grew as one memory ran out
// in, whatever the call returned.  Before each problem the driver takes
// the reserve again where it was let go, and maps the region where it is
// not mapped yet: false where, the heap on, either is not to be had, so
// that lp_solve would run on what the C library has left, and memory has
// run out.
long lp_solve_heap_refusals();
bool lp_solve_heap_take_reserve();
extern const std::size_t lp_solve_heap_reserve;

// Whether this build renames lp_solve's allocation calls.
bool lp_solve_heap_linked_p();

// This thread's heap: the bytes of the region in use, from its start to the
// top of its last block (0 once every block is freed), and how many of its
// blocks are not yet freed.
std::size_t lp_solve_heap_top();
long lp_solve_heap_blocks();

// For an image of what lp_solve leaves in the region (lp.cc): its start
// (null until a block first came from it); whether it is empty, its
// blocks coming from it (the heap on, the region there and not given up),
// with no block held; how many blocks of the heap on this thread came
// from the C library, the region not taking them; and, on an empty
// region, the bytes in use and the blocks held set as an image left them.
char* lp_solve_heap_base();
bool lp_solve_heap_empty_p();
long lp_solve_heap_blocks_elsewhere();
void lp_solve_heap_restore(std::size_t top, long blocks);

// Whether the program runs under valgrind's memcheck, which is then told
// of the region's blocks as of an allocator's (lp_solve/heap.cc); and,
// for the images, which read and write the region whole, headers and
// blocks freed included, memcheck's reports held back (on) or given
// again (off) on this thread.  lp_solve_heap_restore then tells memcheck
// of the blocks an image leaves held.
bool lp_solve_heap_watched_p();
void lp_solve_heap_unchecked(bool on);
// Under memcheck, the n bytes at p taken as written.
void lp_solve_heap_written(const void* p, std::size_t n);

// The size of each thread's region (or less, where that much address space
// is not to be had: lp_solve/heap.cc).
extern const std::size_t lp_solve_heap_capacity;

}  // namespace marlib
