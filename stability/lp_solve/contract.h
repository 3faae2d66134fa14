// What the replacements of lp_solve's internals in this folder rely on and
// what they must give back: the contract between lp_solve's archive and
// heap.h, quick.h and images.h.
//
// Release.  lp_solve 5.5.2.5 as Debian's liblpsolve55-dev 5.5.2.5-2 builds
// it, the static archive whose SHA-256 digest stability/CMakeLists.txt
// records (lp_solve_checked_sha256).  The configure routes that archive
// alone: it renames its calls with archive.cmake (every renaming checked
// with nm) and links the copy.  An archive of another digest, another
// version string in the archive or the header, a library that is not a
// static archive, or a build with a sanitizer of the heap, is linked as it
// is, with a configure warning (or note, for the sanitizer); the
// replacements are then never called, and each test of them skips.
// lp_solve_path () says which path this build runs; the benchmarks print
// it in their context line.
//
// The calls renamed in the copy (archive.cmake), each to a routine of
// quick.h or heap.h: malloc, calloc, realloc and free (every object of the
// archive) to lp_heap_*; auto_scale (presolve) to lp_quick_auto_scale;
// roundToPrecision (matrix, problem) to lp_quick_round_to_precision;
// timeNow (problem, simplex, presolve, LUSOL driver) to lp_quick_time_now;
// unload_BLAS (problem, LUSOL) to lp_quick_unload_BLAS; REPORT_modelinfo
// (presolve) to lp_quick_report_modelinfo; pow (matrix, problem) to
// lp_quick_pow; mat_create and inc_matcol_space (problem), createUndoLadder
// (branch and bound, presolve), mat_computemax and mat_checkcounts
// (presolve) to lp_quick_mat_create, lp_quick_inc_matcol_space,
// lp_quick_create_undo_ladder, lp_quick_mat_computemax and
// lp_quick_mat_checkcounts.
//
// lp_solve's structures read or written directly, as 5.5.2.5's headers lay
// them out (lp_lib.h, lp_matrix.h): of lprec, columns, rows, sum,
// sum_alloc, columns_scaled, scaling_used, scalemode, scalelimit, scalars,
// matA, orig_obj, row_type, int_vars, do_presolve, model_is_valid,
// epsmachine, epsprimal, infinite, spx_trace and verbose; of MATrec, lp,
// rows, columns, rows_alloc, columns_alloc, mat_alloc, col_end,
// col_mat_colnr, col_mat_rownr, col_mat_value, row_end, row_end_valid,
// is_roworder, colmax, rowmax, infnorm, dynrange and epsvalue; of DeltaVrec,
// lp, activelevel and tracker; and lp_solve's global hBLAS (myblas.c, not
// declared by its headers: below) and mustinitBLAS (the same).  make_lp's whole output is replayed by
// images.h, so every field it writes is relied on to be written alike
// every time, which images.h checks as it records (two makes alike).
// contract.cc records the offsets of those fields of lprec, MATrec and
// DeltaVrec (and the sizes of the records) as the checked archive has them
// on x86_64, and a routed build against a header laid out otherwise fails
// to compile; the configure checks with nm that the routed copy calls every
// replacement heap.h and quick.h declare (routed_calls.cmake), so that a
// renaming dropped from archive.cmake fails it.
//
// Load-bearing state, all per thread unless said: the heap's region (its
// start, top, count of blocks held, each block's two-word header, the
// problems made and not deleted, whether the region was free at the first
// of them); the table of the problems alive (quick.h): each problem the
// driver made, with the switches of the options it was made with (its own
// heap, the quick routines, the BLAS cut) and whether it said it is
// mirrored, and the problems made without the driver that said they are
// mirrored; the switches in hand (quick.h, LpSolveInHand: the innermost
// one held, else the last problem the driver made of those alive, else
// the defaults of StabilityOptions{}), which the driver holds as the
// switches of the problem it makes, fills, solves or deletes, and which
// the allocation calls and the routines lp_solve calls without its
// problem read as two flags, worked out again whenever that changes (a
// routine called with its problem reads the problem's record); the
// images by size (their count
// of makes, region top, block count and BLAS handle, which must be the
// region's and lp_solve's when an image is written back); the remembered
// logs and powers of quick.cc (by the bits of their arguments); and,
// process-wide, lp_solve's hBLAS and the program's own handle kept there,
// set once lp_solve's mustinitBLAS says its built-in routines are in,
// which the cut reads and writes under a lock of its own (images.cc); the
// problems the driver made on each thread, as the other threads look them
// up (quick.h: a problem is deleted on the thread that made it, or the
// deletion fails with an error).
//
// What each replacement gives back, bit for bit where a number is given:
//   - lp_heap_*: blocks 16-byte aligned and apart, calloc's zeroed, realloc
//     keeping the contents; lp_solve reads nothing of a block it has not
//     written, so where a block is never changes a number it computes.
//   - lp_quick_auto_scale: every scale factor and scaled entry, and the
//     value returned, that auto_scale gives; any problem it does not take
//     (another mode, scaled already, integer columns) goes to auto_scale.
//   - lp_quick_round_to_precision, lp_quick_pow: roundToPrecision's and the
//     C library's pow's results, on every input.
//   - lp_quick_mat_create, lp_quick_inc_matcol_space,
//     lp_quick_create_undo_ladder: the blocks lp_solve's routines make, of
//     the same sizes, in the same order, with the same contents;
//     lp_quick_mat_computemax the maxima of mat_computemax;
//     lp_quick_mat_checkcounts 0 where presolve reads no count.
//   - lp_quick_time_now (0), lp_quick_report_modelinfo (nothing, below
//     NORMAL) and lp_quick_unload_BLAS (the own handle kept) change what
//     lp_solve only stamps or reports, never a solve's course.
//   - lp_quick_fill_mirrored_rows: the problem lp_solve's row entry leaves,
//     its records word for word and its arrays entry for entry.
//   - A problem from an image: every block where make_lp puts it, holding
//     what make_lp writes, the heap's top and count as make_lp leaves them.
//
// How that is checked: the tests of stability/test compare each routine
// with lp_solve's own, in the same binary (lp_solve_quick_test, the
// routines and the rounding over edge cases and the stability programs;
// lp_fill_test, the fills and images against row entry and make_lp, field
// by field and solve for solve, and each size's image written over a
// poisoned region against make_lp's own output; lp_solve_heap_test); the
// link tests plant a dropped renaming and a swapped header (LpSolveLink.*);
// the check mode
// (StabilityOptions::check_shortcuts) solves every program again with
// lp_solve's own routines, which must end alike (status, objective bit for
// bit, iterations); the model search's differential tests compare its
// models and output with the frozen earlier search's
// (models/test/search_differential_test); and under valgrind's memcheck,
// which the heap tells of its blocks, the tests of the heap, the images,
// the fills and the frame's stability test find no fault
// (StabilityMemcheck.*, and the probes that plant one of each kind).
#pragma once

// lp_solve's handle of its external BLAS library, null while it runs on its
// built-in routines, and whether those are still to be installed
// (myblas.c; its headers do not declare them).
extern "C" void* hBLAS;
extern "C" unsigned char mustinitBLAS;

namespace marlib {

// A line that says which path this build runs lp_solve's calls on and
// why: "routed: lp_solve 5.5.2.5, archive sha256 ..." or "as it is: <the
// configure's reason>".
const char* lp_solve_path();

}  // namespace marlib
