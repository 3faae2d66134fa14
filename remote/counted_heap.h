// The bytes a program holds from operator new, counted as they are taken
// and given back, for the compute server's heap limit.
//
// The counting operator new and delete of remote/counted_heap.cc replace
// the C++ library's in every program that links this module (a program
// that defines its own, as the memory benchmarks do, keeps its own).  Until
// start_counting_heap is called they only take from malloc and give back
// to free, as the library's do; from then on each block's size is added to
// the count when it is handed out and taken off when it is freed, and an
// allocation that would take the count past the ceiling first asks the
// function given to start_counting_heap, which returns only when the
// allocation may go ahead.
//
// What is counted is what the program's values and containers hold, the
// allocator's own bookkeeping left out; memory the allocator has reserved
// and not handed out, static data and blocks taken with malloc directly
// (lp_solve's working storage) are not.  The count is meant for a program
// with one thread, as the server is.
#pragma once

#include <cstddef>
#include <cstdint>

namespace marlib {

// Called with the size of an allocation that would pass the ceiling; it
// returns when the allocation may be made, and otherwise does not return.
using HeapCeilingReached = void (*)(std::size_t bytes);

// Starts counting, with the ceiling at `ceiling` bytes of the count.
// Blocks handed out before are not counted, and taken off when freed.
void start_counting_heap(std::int64_t ceiling, HeapCeilingReached reached);

// Whether the count has been started.
bool counting_heap_p();

// The count: bytes handed out since counting started less bytes given back
// (blocks handed out before counting started and given back since make it
// smaller, and it may go below zero).
std::int64_t counted_heap_bytes();

// Moves the ceiling.
void set_heap_ceiling(std::int64_t ceiling);

}  // namespace marlib
