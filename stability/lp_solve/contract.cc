#include "stability/lp_solve/contract.h"

#include "stability/lp_solve/heap.h"

#ifndef CALDRA_LP_SOLVE_PATH
#define CALDRA_LP_SOLVE_PATH "as it is"
#endif

namespace marlib {

bool lp_solve_routed_p() { return lp_solve_heap_linked_p(); }

const char* lp_solve_path() { return CALDRA_LP_SOLVE_PATH; }

}  // namespace marlib
