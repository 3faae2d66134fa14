// The stability test of one frame put to many kinematic models, as the
// model search does: thousands of models of one frame, each differing from
// the last in a flag or two.
//
// Every answer is polygon_stable_p's for the same polygons, contacts and
// model, and so is everything written on the way (a failed basis inversion
// is reported at every test that meets it, as polygon_stable_p reports it).
// Only the work is shared:
//   - the rows of each same-layer pair, each joint and each grounded object
//     are made once per frame, by the row builders themselves, when a model
//     first needs them (so their panics come where polygon_stable_p's come);
//   - the elimination of the equality rows depends only on the joints and
//     the ground of a model, and transforms each inequality row on its own;
//     the transformed rows of each pair are kept per equality set, and a
//     model's presolved program is put together from them;
//   - lp_solve gets each distinct presolved program once, and only one of
//     the programs that it stores alike (ProgramVerdicts); a program
//     it gave up on (a failed inversion) is put to it again whenever it
//     comes back.  The verdicts are a function of the program alone, so
//     those of the frames searched before on the same thread, under the
//     same options, serve too (a frame of a movie often has programs of
//     the frame before: objects that did not move, or the same frame again).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/flag_table.h"
#include "stability/kinematic.h"
#include "stability/lp.h"
#include "stability/options.h"
#include "stability/program_verdicts.h"
#include "stability/rows.h"

namespace marlib {

using caldrakit::FlagTable;

class FrameStability {
 public:
  // The frame's polygons and its contact list (all_contacts), kept by copy;
  // the options are read here, once.
  FrameStability(const PolygonFrame& polygons, const ContactList& contacts, const StabilityOptions& options);

  ~FrameStability();
  FrameStability(const FrameStability&) = delete;
  FrameStability& operator=(const FrameStability&) = delete;

  // polygon_stable_p (polygons, contacts, model).
  bool stable(const KinematicModel& model);
  // The same for the model of these fields: the same-layer relation given
  // by its pairs above the diagonal in row order, (0,1), (0,2), ... .
  bool stable(const BoolVector& same_layer_pairs, const BoolVector& joint_i, const BoolVector& joint_j,
              const BoolVector& joint_w, const BoolVector& ground);
  // The fields of a model as masks (flag k as bit k), for vectors of at
  // most 64 flags.
  struct Masks {
    std::uint64_t pairs = 0, ji = 0, jj = 0, jw = 0, g = 0;
  };
  // The same, with the masks of those vectors already made.
  bool stable(const BoolVector& same_layer_pairs, const BoolVector& joint_i, const BoolVector& joint_j,
              const BoolVector& joint_w, const BoolVector& ground, const Masks& masks);
  // The same verdict, and whether lp_solve gave up on a program on the way
  // (a failed basis inversion, reported on standard output each time).
  struct Verdict {
    bool stable = false;
    bool gave_up = false;
  };
  Verdict verdict(const BoolVector& same_layer_pairs, const BoolVector& joint_i, const BoolVector& joint_j,
                  const BoolVector& joint_w, const BoolVector& ground, const Masks& masks);

  // The presolved program of a model of this frame, as presolve makes it
  // from polygon_stability_program (for tests).
  Presolved presolved(const KinematicModel& model);

  struct Counts {
    std::int64_t let_go = 0;       // times the eliminations were let go
    std::int64_t tests = 0;        // models tested
    std::int64_t eliminations = 0; // presolve calls
    std::int64_t solver_runs = 0;  // programs put to lp_solve
    std::int64_t solver_reuses = 0;  // programs answered by an earlier run
  };
  const Counts& counts() const { return counts_; }

  // For frames of at most 64 objects, contacts and pairs: the same-layer
  // pairs whose rows are made so far, as a mask (pair position k as bit k),
  // and those of them that add rows to a program.  A pair without rows
  // changes no program.
  std::uint64_t pairs_made() const { return pairs_made_; }
  std::uint64_t pairs_with_rows() const { return pairs_with_rows_; }

 private:
  // The kept numbers live in flat stores of the frame (no allocation per
  // equality set, per pair or per program), reached by their offsets.
  struct Piece {
    std::size_t at = 0;  // into store_: rows x free columns, row-major
    int rows = -1;       // -1: not made
  };
  // What the elimination of one equality set gives.
  struct Elimination {
    int eliminated = 0;
    std::size_t c_at = 0;  // into store_: the objective over the free columns
    std::size_t pieces_at = 0;                 // into pieces_: one per pair position
    std::uint64_t pieces_made = 0;             // the pairs with a piece (small frames)
    bool has_steps = false;                    // the steps kept, to make the pieces of further pairs
    int steps = 0;                             // their number
    // into swaps_ (the exchanges, then the ends and the columns of the
    // steps' lists) and store_ (the pivot rows)
    std::size_t swaps_at = 0, pivots_at = 0;
    bool c_nonzero = false;                    // some objective entry is not zero
    // The joint prefix the steps begin with (into prefixes_), and its
    // number of steps; -1 when the steps were made whole.
    std::int64_t prefix = -1;
    int prefix_steps = 0;
  };
  Piece& piece(const Elimination& e, std::size_t p) { return pieces_[e.pieces_at + p]; }
  const double* objective_of(const Elimination& e) const { return store_.data() + e.c_at; }
  // The elimination of the equality set in key_, a new one without steps
  // (fresh) when the frame has none yet.
  Elimination& elimination_of_key(bool& fresh);
  void keep_c(Elimination& e, const double* c, std::size_t n);
  bool fits(const KinematicModel& m) const;
  // The eliminations of the equality sets, their steps and the pieces of
  // the pairs are let go once they take more than half of
  // options_.kept_elimination_bytes (their stores grow by doubling), to be
  // made again as the models need them (bit for bit the same: each is made
  // from the frame's rows alone).  Looked at after every test that added
  // to them: between two tests they take no more than that.
  bool bounded(bool answer) {
    if (grown_) [[unlikely]] {
      grown_ = false;
      if (elimination_bytes() > options_.kept_elimination_bytes / 2) let_go_eliminations();
    }
    return answer;
  }
  void let_go_eliminations();

 public:
  // The bytes those take now.
  std::size_t elimination_bytes() const {
    return (store_.size() + mid_store_.size()) * sizeof(double) + swaps_.size() * sizeof(int) +
           pieces_.size() * sizeof(Piece) + eliminations_.size() * sizeof(Elimination) +
           prefix_pieces_.size() * sizeof(std::int64_t) + mid_plain_.size() + prefix_bytes_;
  }

 private:
  // The relations as masks (frames of at most 64 objects, contacts and
  // pairs): the same answers as consistent, with less work.
  bool consistent_small(const BoolVector& pairs, const BoolVector& ji, const BoolVector& jj, const BoolVector& jw,
                        const BoolVector& g, const Masks& masks);
  void start_elimination(Elimination& e, const BoolVector& ji, const BoolVector& jj, const BoolVector& jw,
                         const BoolVector& g);
  void make_pieces(Elimination& e, std::uint64_t pairs);
  // The elimination of the joint rows of these joints (the first
  // joint_rows rows of scratch_b_ when first asked), kept per frame.
  std::size_t joint_prefix(const BoolVector& ji, const BoolVector& jj, const BoolVector& jw, int joint_rows);
  bool consistent(const BoolVector& pairs, const BoolVector& ji, const BoolVector& jj, const BoolVector& jw,
                  const BoolVector& g, Presolved* out);
  void make_rows(const BoolVector& pairs, const BoolVector& ji, const BoolVector& jj, const BoolVector& jw,
                 const BoolVector& g);
  LpMatrix inequalities(const BoolVector& pairs, const std::vector<int>* only) const;
  LpMatrix equalities(const BoolVector& ji, const BoolVector& jj, const BoolVector& jw, const BoolVector& g) const;
  void equalities_into(LpMatrix& b, const BoolVector& ji, const BoolVector& jj, const BoolVector& jw,
                       const BoolVector& g) const;
  void eliminate(Elimination& e, const BoolVector& pairs, const LpMatrix& b, bool fresh);
  bool needs_elimination(const Elimination& e, const BoolVector& pairs) const;
  void keep_objective(Elimination& e, Presolved& ps);
  // The answer to a presolved program: lp_solve's, or that of a program
  // lp_solve stores alike, answered before.
  bool solved_consistent(const Presolved& p);
  // Puts the program of the pairs `in` takes (true for a pair position the
  // model has) together in scratch_, from e's objective and pieces in
  // pair_order_: `rows` rows over the `cols` free columns.
  template <class In>
  void assemble(const Elimination& e, int rows, int cols, In in);
  // polygon_stable_p's verdict of a model that does not fit the frame.
  bool lp_stable(const KinematicModel& model);

  StabilityOptions options_;
  PolygonFrame polygons_;
  FrameRows frame_rows_;  // the row builders on polygons_
  ContactList contacts_;
  int objects_ = 0;
  int columns_ = 0;
  bool small_ = false;
  bool gave_up_ = false;  // lp_solve gave up on a program since verdict() began
  bool grown_ = false;    // the eliminations' stores grew since they were last looked at
  bool contacts_fit_ = true;  // every contact between two objects of the frame, i < j
  std::uint64_t pairs_made_ = 0, pairs_with_rows_ = 0, ground_made_ = 0, joints_made_[3] = {0, 0, 0};
  std::vector<int> pair_order_;  // pair positions in the order the rows are stated (last pair first)
  std::vector<std::optional<LpMatrix>> pair_rows_;  // per pair position
  std::vector<char> pair_rows_finite_;  // every entry finite and of moderate size
  std::vector<char> pair_rows_plain_;   // plain_entries of every row
  std::vector<std::optional<std::vector<double>>> joint_rows_[3];  // i, j, w per contact
  std::vector<std::optional<LpMatrix>> ground_rows_;  // per object
  bool equalities_plain_ = true;  // plain_entries of every joint and ground row made so far
  std::optional<std::vector<double>> objective_;
  std::optional<FlagTable> elimination_index_;  // joint and ground flags -> elimination
  std::vector<Elimination> eliminations_;
  std::vector<std::uint64_t> key_;  // scratch
  std::optional<FlagTable> prefix_index_;  // joint flags -> their elimination in prefixes_
  std::vector<std::uint64_t> prefix_key_;  // scratch
  std::vector<EliminationPrefix> prefixes_;  // the first prefixes_made_ of this frame
  std::size_t prefixes_made_ = 0;
  std::size_t prefix_bytes_ = 0;  // what those take (their entries)
  // The rows of each pair as the steps of a joint prefix leave them (all
  // columns), shared by the equality sets of those joints: per prefix and
  // pair position the first of them in mid_store_ (rows of columns_
  // entries) and mid_plain_, -1 until made.
  std::vector<std::int64_t> prefix_pieces_;
  std::vector<double> mid_store_;
  std::vector<char> mid_plain_;
  std::vector<double> scratch_x_;
  std::vector<double> store_;  // objectives, pieces and pivot rows of the eliminations
  std::vector<int> swaps_;     // the column exchanges and lists of the eliminations
  std::vector<Piece> pieces_;
  EliminationSteps scratch_steps_;
  // lp_solve's verdicts, by the programs as it stores them: those carried
  // over from the frames searched before on this thread (see
  // carried_verdicts in frame_stability.cc), or the frame's own.
  std::unique_ptr<ProgramVerdicts> own_verdicts_;
  ProgramVerdicts* verdicts_ = nullptr;
  Presolved scratch_;
  LpMatrix scratch_b_, scratch_none_;  // the equality rows of an elimination, and no inequality rows
  LpMatrix scratch_more_;  // some of the equality rows
  std::vector<double> scratch_c_;
  Counts counts_;
};

// Lets go of the verdicts the frames searched on this thread leave for the
// next one (for a benchmark that searches one frame again and again and
// means each search to be a frame's first).
void forget_carried_verdicts();

}  // namespace marlib
