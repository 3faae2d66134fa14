#include "stability/lp_solve/contract.h"

#ifndef CALDRA_LP_SOLVE_PATH
#define CALDRA_LP_SOLVE_PATH "as it is"
#endif

// The fields of lp_solve's structures that the replacements read or write
// (contract.h), where the checked archive has them: their offsets as
// 5.5.2.5's headers lay them out on x86_64, which the archive's own
// accessors agree with (get_Ncolumns reads lprec at 1960, get_verbose at
// 2192, get_scalelimit at 2232...).  A header that lays them out otherwise
// than the archive routed was built with fails the build here instead of
// the replacements reading the wrong words.  The routed archive is the
// checked x86_64 one alone (its digest), so no other layout is recorded.
#ifdef CALDRA_LP_SOLVE_OWN_HEAP
#if !(defined(__x86_64__) && defined(__LP64__))
#error "lp_solve's layout is recorded for x86_64 alone: configure with -DCALDRA_LP_SOLVE_ROUTED=OFF"
#endif

#include <lpsolve/lp_lib.h>
#include <lpsolve/lp_matrix.h>

#include <cstddef>

#define CALDRA_LP_FIELD_AT(record, field, offset) \
  static_assert(offsetof(record, field) == (offset), \
                "lp_solve's " #record "." #field " is not where the checked release has it (contract.h)");

CALDRA_LP_FIELD_AT(lprec, sum, 1952)
CALDRA_LP_FIELD_AT(lprec, rows, 1956)
CALDRA_LP_FIELD_AT(lprec, columns, 1960)
CALDRA_LP_FIELD_AT(lprec, sum_alloc, 1976)
CALDRA_LP_FIELD_AT(lprec, model_is_valid, 1990)
CALDRA_LP_FIELD_AT(lprec, spx_trace, 1996)
CALDRA_LP_FIELD_AT(lprec, orig_obj, 2128)
CALDRA_LP_FIELD_AT(lprec, verbose, 2192)
CALDRA_LP_FIELD_AT(lprec, scalelimit, 2232)
CALDRA_LP_FIELD_AT(lprec, scalemode, 2240)
CALDRA_LP_FIELD_AT(lprec, do_presolve, 2252)
CALDRA_LP_FIELD_AT(lprec, int_vars, 2336)
CALDRA_LP_FIELD_AT(lprec, row_type, 2432)
CALDRA_LP_FIELD_AT(lprec, matA, 2480)
CALDRA_LP_FIELD_AT(lprec, scalars, 2536)
CALDRA_LP_FIELD_AT(lprec, scaling_used, 2544)
CALDRA_LP_FIELD_AT(lprec, columns_scaled, 2545)
CALDRA_LP_FIELD_AT(lprec, infinite, 2712)
CALDRA_LP_FIELD_AT(lprec, epsmachine, 2728)
CALDRA_LP_FIELD_AT(lprec, epsprimal, 2744)

CALDRA_LP_FIELD_AT(MATrec, lp, 0)
CALDRA_LP_FIELD_AT(MATrec, rows, 8)
CALDRA_LP_FIELD_AT(MATrec, columns, 12)
CALDRA_LP_FIELD_AT(MATrec, rows_alloc, 16)
CALDRA_LP_FIELD_AT(MATrec, columns_alloc, 20)
CALDRA_LP_FIELD_AT(MATrec, mat_alloc, 24)
CALDRA_LP_FIELD_AT(MATrec, col_mat_colnr, 32)
CALDRA_LP_FIELD_AT(MATrec, col_mat_rownr, 40)
CALDRA_LP_FIELD_AT(MATrec, col_mat_value, 48)
CALDRA_LP_FIELD_AT(MATrec, col_end, 56)
CALDRA_LP_FIELD_AT(MATrec, row_end, 80)
CALDRA_LP_FIELD_AT(MATrec, colmax, 96)
CALDRA_LP_FIELD_AT(MATrec, rowmax, 104)
CALDRA_LP_FIELD_AT(MATrec, epsvalue, 112)
CALDRA_LP_FIELD_AT(MATrec, infnorm, 120)
CALDRA_LP_FIELD_AT(MATrec, dynrange, 128)
CALDRA_LP_FIELD_AT(MATrec, row_end_valid, 136)
CALDRA_LP_FIELD_AT(MATrec, is_roworder, 137)

CALDRA_LP_FIELD_AT(DeltaVrec, lp, 0)
CALDRA_LP_FIELD_AT(DeltaVrec, activelevel, 8)
CALDRA_LP_FIELD_AT(DeltaVrec, tracker, 16)

#undef CALDRA_LP_FIELD_AT

// The matrix and the undo ladder are allocated by lp_quick_mat_create and
// lp_quick_create_undo_ladder at the archive's sizes.
static_assert(sizeof(MATrec) == 144, "lp_solve's MATrec is not of the checked release's size (contract.h)");
static_assert(sizeof(DeltaVrec) == 24, "lp_solve's DeltaVrec is not of the checked release's size (contract.h)");
static_assert(sizeof(lprec) == 3512, "lp_solve's lprec is not of the checked release's size (contract.h)");
#endif

namespace marlib {

const char* lp_solve_path() { return CALDRA_LP_SOLVE_PATH; }

}  // namespace marlib
