// lp_solve's verdicts on the programs of one frame, each program kept
// once.
//
// A program comes back again and again while a frame is searched: the
// same rows in the same order under the same objective, from other
// same-layer pairs or another set of joints, or with entries that differ
// only below what lp_solve keeps of them (lp_solve_stored_entry, lp_stored.h), so
// that lp_solve stores it as it stored the first.  To lp_solve that is the
// same program, and a solve depends on nothing else, so its status is the
// same: the verdict kept is given again.  No verdict is ever inferred for a
// program lp_solve would not store alike.
//
// A failed inversion is never kept: it is reported again at every meeting.
// A solve stopped by the iteration bound is decided from the program's own
// numbers, so that verdict is given again only to an equal program.  What a frame keeps is
// bounded (StabilityOptions::kept_program_bytes): past the bound every
// program kept is let go and the store starts again, so a program met
// after that is solved again, with the same answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "stability/presolve.h"

namespace marlib {

class ProgramVerdicts {
 public:
  explicit ProgramVerdicts(std::size_t bound_bytes);
  ~ProgramVerdicts();
  ProgramVerdicts(const ProgramVerdicts&) = delete;
  ProgramVerdicts& operator=(const ProgramVerdicts&) = delete;

  struct Found {
    bool consistent = false;
    bool equal = false;  // the program kept is p bit for bit
    // Whether this is the first time an equal program is found for it
    // (for the check mode, which asks lp_solve once per kept program).
    bool first_equal = false;
  };
  // The verdict kept for a program that lp_solve stores as it would store
  // p, if any.  It remembers p's key for a keep that follows.
  std::optional<Found> find(const Presolved& p);
  // p's verdict, p being the program of the last find (which found none);
  // equal_only: given again only to a program equal to p bit for bit.
  void keep(const Presolved& p, bool consistent, bool equal_only = false);

  std::size_t size() const { return kept_.size(); }
  // Frees every program kept, keeping no block for later and allocating
  // nothing (for a heap that has run out); the store may then only be
  // destroyed.
  void release();

  // lp_solve_stored_entry and lp_solve_stored_objective (lp_stored.h),
  // by the rounding the routed archive uses (lp_stored_entry_with), without
  // the logarithm and power of lp_solve's own.
  static double stored_entry(double v);
  static double stored_objective(double v);
  // The bytes the programs kept take, and how many times they were let go.
  std::size_t bytes() const;
  long let_go() const { return let_go_; }

 private:
  struct Kept {
    int rows, cols;
    const double* at;   // in a chunk: the objective, then the rows
    std::int64_t next;  // the next program of the same slot, or -1
    std::int64_t bits_next;  // the same by the hash of the bits
    std::uint64_t key, bits;
    bool consistent;
    bool equal_only;
    bool equal_found;
  };
  // A hash of the entries as lp_solve stores them (stored_entry), so that
  // programs it stores alike fall together; a match is then compared entry
  // by entry.
  static std::uint64_t stored_key(const Presolved& p);
  // A hash of the entries' bits, which finds the programs equal to one bit
  // for bit (most programs met again are) without the rounding.
  static std::uint64_t bits_key(const Presolved& p);
  std::size_t slot(std::uint64_t key) const { return std::size_t(key) & (heads_.size() - 1); }
  void clear();
  void grow();
  // Room for n entries in a chunk, or null when n alone passes the bound.
  double* room(std::size_t n);

  std::size_t bound_;
  std::vector<std::int64_t> heads_;  // per slot the last program kept there, -1 for none
  std::vector<std::int64_t> bits_heads_;  // the same by the hash of the bits
  std::vector<Kept> kept_;
  // The entries, in chunks that never grow (so that the entries do not
  // move): chunks_[0, used_) hold entries, the others are empty.
  std::vector<std::vector<double>> chunks_;
  std::size_t used_ = 0;
  std::size_t chunk_bytes_ = 0;  // the capacity of all the chunks
  std::uint64_t last_key_ = 0, last_bits_ = 0;
  long let_go_ = 0;
};

}  // namespace marlib
