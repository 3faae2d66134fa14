// The switches of the stability test and of the model search, in one
// record: what is routed inside lp_solve, the verdicts a search keeps and
// reuses, and the check mode.  A search takes the record once, when it
// starts (FrameScene and FrameStability each keep a copy), so that nothing
// it does depends on a switch changed while it runs, and two searches may
// run with records of their own.
//
// The library takes its options as a parameter, handed down with the work
// from the caller that has them; nothing in it reads stability_options(),
// the process-wide record (the defaults below, and what the ostrel server
// sets), which is read only at the edges: the programs' command lines and
// parameters, the console's operations and bindings, the compute server's
// services, the benchmarks, and the tests of those.
#pragma once

#include <cstddef>
#include <string>

namespace marlib {

// The switches that could change what lp_solve answers a program or which
// of its verdicts are kept: verdicts kept under one record serve a search
// under another only where the two are equal here (frame_stability.h), and
// the comparison takes every field of this part by itself.  A switch that
// could do either belongs here; one that can do neither, in StabilityOptions
// below.
struct VerdictOptions {
  // lp_solve's verdict on a program is reused for a later program of the
  // frame (or of a later frame searched on the same thread under the same
  // options, see frame_stability.h) that lp_solve would store as it stored
  // that one (the same rows in
  // the same order, the same objective, entry for entry as lp_solve keeps
  // them): to lp_solve that is the same program.  Off, every program is put
  // to lp_solve.
  bool reuse = true;
  // What the verdicts reused above may keep of one frame's programs, in
  // bytes; past it the programs kept so far are let go and kept afresh
  // (a program let go is solved again when it comes back, which gives the
  // same answer).
  std::size_t kept_program_bytes = std::size_t(96) << 20;

  // The check mode of the shortcuts: every program answered without a
  // solve of its own -- by the answer of an equal program or of one
  // lp_solve stores alike, or from a verdict a search kept -- is put to
  // lp_solve as well, and the first answer that is not lp_solve's is handed
  // to check_failed (below) with the shortcut's name and the program in its
  // text form.  The default handler writes that on standard error and ends
  // the run (exit status 255).
  bool check_shortcuts = false;

  // Two fixed costs of every lp_solve problem cut, neither changing an
  // answer: lp_solve's blocks come from its own heap (lp_solve/heap.h,
  // where the build links it), and make_lp is kept from searching for an
  // external BLAS library at every problem.
  bool own_heap = true;
  bool blas_search_cut = true;
  // lp_solve's scaling, its rounding of the entries it is given and the
  // rest of the routines the build routes (its clock, its BLAS handle, its
  // report of the model, the growth of its arrays), done by the quicker
  // routines with the same numbers (lp_solve/quick.h, where the build links
  // them), and the problems' rows put straight into lp_solve's matrix as
  // its row entry would leave them (lp_quick_fill_mirrored_rows); off, by
  // lp_solve's own.
  bool quick_scaling = true;
  // The iteration bound of every solve when positive (for tests); 0: the
  // bound lp_solve_iteration_bound gives a problem of its size.
  long iteration_limit = 0;

  bool operator==(const VerdictOptions&) const = default;
};

// The tolerances and switches of the search itself: the values of the
// console's *epsilon1*, *epsilon2*, *fast?*, *movak2001-bug?*, *cheap?*,
// *cache?*, *twice?* and *new-temporal-circumscription-cost?*, taken once
// when a search or a listing starts (current_options in
// models/parameters.h, current_stability_options below) and handed down
// with the rest of its options.  The globals are what the console and the
// command lines read and write; nothing below them reads the globals, so
// a switch set while a search runs changes nothing in it.  (They change the
// programs put to lp_solve, not lp_solve's answer to a program, so the
// verdicts kept by program need not compare them.)
struct SearchSwitches {
  double epsilon1 = 7.0;       // everything about objects on one layer
  double epsilon2 = 3.0;       // contacts and joints
  bool fast = false;           // at most one contact per object pair
  bool movak2001_bug = false;  // the old sign of the segment orientation
  // The frame search is the cheap search (which needs fast).
  bool cheap = false;
  // forward_simplified_minimal_polygon_kinematic_models reuses the model
  // list of an earlier frame whose every model still fits.
  bool cache = false;
  // Circumscription first filters every frame by a temporal pass.
  bool twice = false;
  // The harmonic path cost of the temporal circumscription.
  bool new_temporal_circumscription_cost = false;

  bool operator==(const SearchSwitches&) const = default;
};

struct StabilityOptions : VerdictOptions {
  SearchSwitches switches;

  // A scene keeps the verdicts it has seen (per program of its frame, per
  // model, per set of joints and ground); the searches return the same
  // models in the same order either way, with fewer linear programs.
  bool memo = true;
  // What the eliminations a frame keeps may take, in bytes (the steps of
  // each set of joints and ground and the pairs' rows as they leave them):
  // past it they are let go and made again as the models need them, bit
  // for bit the same.  Making them again costs about what keeping them
  // saves: the search of a dense frame takes no longer under this bound
  // than under one eight times larger, and holds much less.
  std::size_t kept_elimination_bytes = std::size_t(16) << 20;
  // polygon_stable_p keeps the rows of the last frame it was asked about.
  bool frame_cache = true;
  // Where the check mode hands a shortcut's answer that is not lp_solve's
  // (check_shortcuts above); null: the default handler.
  void (*check_failed)(const std::string& what) = nullptr;

  // Two records of the options are not compared whole: the carried
  // verdicts compare their VerdictOptions part, and nothing reads the rest
  // as a whole (a comparison through the base would leave it out unseen).
  bool operator==(const StabilityOptions&) const = delete;
};

StabilityOptions& stability_options();

// The process-wide record with the stability test's four switches
// (epsilon1, epsilon2, fast, movak2001_bug) as their globals hold them now,
// the model search's at their defaults: for the stability test's own
// operations at the console.  A search takes current_options()
// (models/parameters.h), which holds all of them.
StabilityOptions current_stability_options();

}  // namespace marlib
