// The switches of the problem in hand on this thread (quick.h,
// LpSolveInHand), as the routines lp_solve calls without its problem read
// them at every call: its allocation calls (heap.cc) and the quick
// routines (quick.cc).  quick.cc alone writes them, whenever the problem in
// hand changes.
#pragma once

namespace marlib::lp_in_hand {

extern thread_local constinit bool own_heap;
extern thread_local constinit bool quick_routines;

}  // namespace marlib::lp_in_hand
