#include "stability/frame_stability.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

#include "core/hash.h"
#include "core/kept_blocks.h"
#include "stability/pairs.h"
#include "stability/relations.h"
#include "stability/rows.h"
#include "stability/stable.h"

namespace marlib {

using caldrakit::kept_blocks;

namespace {

KinematicModel model_of(const BoolVector& pairs, const BoolVector& ji, const BoolVector& jj, const BoolVector& jw,
                        const BoolVector& g, int n) {
  KinematicModel m;
  m.same_layer_p.assign(std::size_t(n), BoolVector(std::size_t(n), 0));
  std::size_t k = 0;
  for (int a = 0; a < n; ++a)
    for (int b = a + 1; b < n; ++b) m.same_layer_p[std::size_t(a)][std::size_t(b)] = pairs[k++];
  m.joint_i_p = ji;
  m.joint_j_p = jj;
  m.joint_w_p = jw;
  m.ground_p = g;
  return m;
}

void append(LpMatrix& to, const double* rows, int count) {
  to.a.insert(to.a.end(), rows, rows + std::size_t(count) * std::size_t(to.cols));
  to.rows += count;
}

// The stores of a frame grow to a megabyte or so; those of frames gone are
// kept (a few per thread) for the next.
struct FrameStores;
// A store of a frame gone, its elements kept too (with their own stores),
// to be reused.
template <class T>
void take_store_whole(std::vector<T>& store) {
  auto* kept = kept_blocks<FrameStores, T>();
  if (!kept || kept->empty()) return;
  store = std::move(kept->back());
  kept->pop_back();
}
// A store of a frame gone, emptied.
template <class T>
void take_store(std::vector<T>& store) {
  take_store_whole(store);
  store.clear();
}
template <class T>
void give_store(std::vector<T>& store) {
  auto* kept = kept_blocks<FrameStores, T>();
  if (kept && kept->size() < 8 && store.capacity() > 0) kept->push_back(std::move(store));
}

}  // namespace

namespace {
// The verdicts kept by the frames searched before on this thread, given to
// the next frame searched under the same options (those that could change
// what lp_solve answers or what is kept), one frame at a time: a frame made
// while another is searched keeps verdicts of its own.  What a frame
// leaves is carried over only up to kCarriedBytes, so that a thread between
// frames holds little; past that it is let go.
constexpr std::size_t kCarriedBytes = std::size_t(16) << 20;
// Between frames the verdicts are among the blocks the thread keeps, so
// that giving those back (release_kept_blocks, as a server does before each
// request and when its heap runs out) lets them go too.
struct CarriedVerdicts : caldrakit::KeptByThread {
  std::unique_ptr<ProgramVerdicts> verdicts;
  VerdictOptions options;  // those the verdicts were kept under
  bool taken = false;  // by a frame being searched

  std::size_t bytes() const override { return verdicts && !taken ? verdicts->bytes() : 0; }
  void release() override {
    if (taken || !verdicts) return;
    verdicts->release();
    verdicts.reset();
  }
};
CarriedVerdicts& carried_verdicts() {
  thread_local CarriedVerdicts carried;
  return carried;
}
}  // namespace

namespace {
// The sizes the tables of the last frame reached.
struct FrameSizes {
  FlagTable::SizeHint eliminations, prefixes;
};
FrameSizes& frame_sizes() {
  thread_local FrameSizes sizes;
  return sizes;
}
}  // namespace

void forget_carried_verdicts() { carried_verdicts().release(); }

FrameStability::~FrameStability() {
  if (!own_verdicts_) {
    CarriedVerdicts& carried = carried_verdicts();
    carried.taken = false;
    if (carried.verdicts->bytes() > kCarriedBytes) carried.verdicts.reset();
  }
  frame_sizes().eliminations.keep(3 * contacts_.size() + polygons_.size(), *elimination_index_);
  frame_sizes().prefixes.keep(3 * contacts_.size(), *prefix_index_);
  give_store(store_);
  give_store(swaps_);
  give_store(pieces_);
  give_store(eliminations_);
  give_store(prefixes_);
  give_store(prefix_pieces_);
  give_store(mid_store_);
  give_store(mid_plain_);
}

FrameStability::FrameStability(const PolygonFrame& polygons, const ContactList& contacts,
                               const StabilityOptions& options)
    : options_(options),
      polygons_(polygons),
      frame_rows_(polygons_, options_.switches),
      contacts_(contacts),
      objects_(int(polygons.size())),
      columns_(3 * int(polygons.size())),
      elimination_index_(std::in_place, 3 * contacts.size() + polygons.size(),
                         frame_sizes().eliminations.expected(3 * contacts.size() + polygons.size())),
      key_(elimination_index_->words()),
      prefix_index_(std::in_place, 3 * contacts.size(), frame_sizes().prefixes.expected(3 * contacts.size())),
      prefix_key_(prefix_index_->words()) {
  CarriedVerdicts& carried = carried_verdicts();
  if (carried.taken) {
    own_verdicts_ = std::make_unique<ProgramVerdicts>(options.kept_program_bytes);
    verdicts_ = own_verdicts_.get();
  } else {
    if (!carried.verdicts || carried.options != options) {
      carried.verdicts.reset();
      carried.verdicts = std::make_unique<ProgramVerdicts>(options.kept_program_bytes);
      carried.options = options;
    }
    carried.taken = true;
    verdicts_ = carried.verdicts.get();
  }
  int n = objects_;
  // The same-layer rows are stated newest first: the pairs in the reverse of
  // the order they are made in, (0,1), (0,2), (1,2), (0,3), ...
  for (int b = 0; b < n; ++b)
    for (int a = 0; a < b; ++a) pair_order_.push_back(int(pair_position(a, b, n)));
  std::reverse(pair_order_.begin(), pair_order_.end());
  for (const Contact& k : contacts_)
    if (k.i < 0 || k.j <= k.i || k.j >= objects_) contacts_fit_ = false;
  small_ = n > 0 && n <= 64 && pair_count(n) <= 64 && contacts_.size() <= 64;
  pair_rows_.resize(pair_count(n));
  pair_rows_finite_.resize(pair_count(n), 0);
  pair_rows_plain_.resize(pair_count(n), 0);
  for (auto& rows : joint_rows_) rows.resize(contacts_.size());
  ground_rows_.resize(std::size_t(n));
  take_store(store_);
  take_store(swaps_);
  take_store(pieces_);
  take_store(eliminations_);
  take_store_whole(prefixes_);
  take_store(prefix_pieces_);
  take_store(mid_store_);
  take_store(mid_plain_);
}

template <class T>
std::size_t bytes_of(const std::vector<T>& v) {
  return v.size() * sizeof(T);
}

namespace {
std::size_t prefix_bytes(const EliminationPrefix& p) {
  return bytes_of(p.c) + bytes_of(p.steps.swap_with) + bytes_of(p.steps.pivots) +
         bytes_of(p.steps.nonzero_end) + bytes_of(p.steps.nonzero);
}
}  // namespace

void FrameStability::let_go_eliminations() {
  eliminations_.clear();
  elimination_index_.emplace(3 * contacts_.size() + polygons_.size(), eliminations_.capacity());
  store_.clear();
  swaps_.clear();
  pieces_.clear();
  prefixes_made_ = 0;  // their stores are written over, as a new frame's are
  prefix_bytes_ = 0;
  prefix_index_.emplace(3 * contacts_.size(), std::size_t(0));
  prefix_pieces_.clear();
  mid_store_.clear();
  mid_plain_.clear();
  ++counts_.let_go;
}

bool FrameStability::fits(const KinematicModel& m) const {
  std::size_t n = std::size_t(objects_), c = contacts_.size();
  if (objects_ == 0 || m.segment_model || m.ground_p.size() != n || m.joint_i_p.size() != c ||
      m.joint_j_p.size() != c || m.joint_w_p.size() != c || m.same_layer_p.size() != n)
    return false;
  for (const Contact& k : contacts_)
    if (k.i < 0 || k.j <= k.i || k.j >= objects_) return false;
  return square_matrix_p(m.same_layer_p) && boolean_upper_triangular_p(m.same_layer_p) &&
         upper_triangular_transitive_p(m.same_layer_p);
}

bool FrameStability::stable(const KinematicModel& model) {
  if (!fits(model)) return lp_stable(model);
  BoolVector pairs;
  pairs.reserve(pair_count(objects_));
  for (int a = 0; a < objects_; ++a)
    for (int b = a + 1; b < objects_; ++b) pairs.push_back(model.same_layer_p[std::size_t(a)][std::size_t(b)]);
  return stable(pairs, model.joint_i_p, model.joint_j_p, model.joint_w_p, model.ground_p);
}

bool FrameStability::stable(const BoolVector& pairs, const BoolVector& ji, const BoolVector& jj,
                            const BoolVector& jw, const BoolVector& g) {
  std::size_t c = contacts_.size();
  if (small_ && contacts_fit_ && pairs.size() == pair_count(objects_) && g.size() == std::size_t(objects_) &&
      ji.size() == c && jj.size() == c && jw.size() == c) {
    const Masks masks{FlagTable::mask_of(pairs), FlagTable::mask_of(ji), FlagTable::mask_of(jj), FlagTable::mask_of(jw),
                      FlagTable::mask_of(g)};
    if (transitive_pairs(masks.pairs, objects_)) return !bounded(consistent_small(pairs, ji, jj, jw, g, masks));
  }
  bool fit = objects_ > 0 && pairs.size() == pair_count(objects_) && g.size() == std::size_t(objects_) &&
             ji.size() == c && jj.size() == c && jw.size() == c && transitive_pairs(pairs, objects_);
  for (const Contact& k : contacts_)
    if (k.i < 0 || k.j <= k.i || k.j >= objects_) fit = false;
  if (!fit) {
    // Not a model this frame can have: polygon_stable_p says so in its own
    // words.
    std::size_t n = 0;
    while (pair_count(int(n)) < pairs.size()) ++n;
    return lp_stable(model_of(pairs, ji, jj, jw, g, int(n)));
  }
  return !bounded(consistent(pairs, ji, jj, jw, g, nullptr));
}

bool FrameStability::stable(const BoolVector& pairs, const BoolVector& ji, const BoolVector& jj, const BoolVector& jw,
                            const BoolVector& g, const Masks& masks) {
  std::size_t c = contacts_.size();
  if (small_ && contacts_fit_ && pairs.size() == pair_count(objects_) && g.size() == std::size_t(objects_) &&
      ji.size() == c && jj.size() == c && jw.size() == c && transitive_pairs(masks.pairs, objects_))
    return !bounded(consistent_small(pairs, ji, jj, jw, g, masks));
  return stable(pairs, ji, jj, jw, g);
}

FrameStability::Verdict FrameStability::verdict(const BoolVector& pairs, const BoolVector& ji, const BoolVector& jj,
                                                 const BoolVector& jw, const BoolVector& g, const Masks& masks) {
  gave_up_ = false;
  const bool answer = stable(pairs, ji, jj, jw, g, masks);
  return {answer, gave_up_};
}

// polygon_stable_p's verdict, made as it makes it.
bool FrameStability::lp_stable(const KinematicModel& model) {
  StabilityProgram p = polygon_stability_program(polygons_, contacts_, model, options_);
  LpAnswer answer = presolved_lp_answer(presolve(p.a, p.b, p.c), options_);
  gave_up_ |= answer.gave_up;
  return !answer.consistent;
}

Presolved FrameStability::presolved(const KinematicModel& model) {
  if (!fits(model)) {
    StabilityProgram p = polygon_stability_program(polygons_, contacts_, model, options_);
    return presolve(p.a, p.b, p.c);
  }
  BoolVector pairs;
  for (int a = 0; a < objects_; ++a)
    for (int b = a + 1; b < objects_; ++b) pairs.push_back(model.same_layer_p[std::size_t(a)][std::size_t(b)]);
  Presolved out;
  bounded(consistent(pairs, model.joint_i_p, model.joint_j_p, model.joint_w_p, model.ground_p, &out));
  return out;
}

// The rows a model needs and no earlier model needed, made in the order
// polygon_stable_p makes them: the same-layer pairs, then the i-, j- and
// w-joints by contact, then the ground.
void FrameStability::make_rows(const BoolVector& pairs, const BoolVector& ji, const BoolVector& jj,
                               const BoolVector& jw, const BoolVector& g) {
  int n = objects_;
  for (auto p = pair_order_.rbegin(); p != pair_order_.rend(); ++p) {
    std::size_t k = std::size_t(*p);
    if (!pairs[k] || pair_rows_[k]) continue;
    BoolMatrix one(std::size_t(n), BoolVector(std::size_t(n), 0));
    int a = 0, at = int(k);
    while (at >= n - 1 - a) {
      at -= n - 1 - a;
      ++a;
    }
    one[std::size_t(a)][std::size_t(a + 1 + at)] = 1;
    pair_rows_[k] = frame_rows_.same_layer(one);
    bool finite = true;
    for (double x : pair_rows_[k]->a) finite = finite && std::fabs(x) < 1e100;
    pair_rows_finite_[k] = finite;
    pair_rows_plain_[k] = plain_entries(pair_rows_[k]->a.data(), int(pair_rows_[k]->a.size()));
    if (k < 64 && pair_rows_[k]->rows > 0) pairs_with_rows_ |= std::uint64_t(1) << k;
  }
  const BoolVector* joints[3] = {&ji, &jj, &jw};
  using Builder = LpMatrix (FrameRows::*)(const ContactList&, const BoolVector&);
  const Builder builders[3] = {&FrameRows::joints_i, &FrameRows::joints_j, &FrameRows::joints_w};
  for (int kind = 0; kind < 3; ++kind)
    for (std::size_t k = 0; k < contacts_.size(); ++k) {
      if (!(*joints[kind])[k] || joint_rows_[kind][k]) continue;
      BoolVector one(contacts_.size(), 0);
      one[k] = 1;
      LpMatrix row = (frame_rows_.*builders[kind])(contacts_, one);
      equalities_plain_ = equalities_plain_ && plain_entries(row.a.data(), int(row.a.size()));
      joint_rows_[kind][k] = std::move(row.a);
    }
  for (std::size_t k = 0; k < std::size_t(n); ++k) {
    if (!g[k] || ground_rows_[k]) continue;
    BoolVector one(std::size_t(n), 0);
    one[k] = 1;
    ground_rows_[k] = frame_rows_.ground(one);
    equalities_plain_ = equalities_plain_ && plain_entries(ground_rows_[k]->a.data(), int(ground_rows_[k]->a.size()));
  }
  if (!objective_) objective_ = frame_rows_.dpe();
}

LpMatrix FrameStability::inequalities(const BoolVector& pairs, const std::vector<int>* only) const {
  LpMatrix a(0, columns_);
  for (int p : pair_order_) {
    if (!pairs[std::size_t(p)]) continue;
    if (only && std::find(only->begin(), only->end(), p) == only->end()) continue;
    const LpMatrix& rows = *pair_rows_[std::size_t(p)];
    append(a, rows.a.data(), rows.rows);
  }
  return a;
}

LpMatrix FrameStability::equalities(const BoolVector& ji, const BoolVector& jj, const BoolVector& jw,
                                    const BoolVector& g) const {
  LpMatrix b;
  equalities_into(b, ji, jj, jw, g);
  return b;
}

void FrameStability::equalities_into(LpMatrix& b, const BoolVector& ji, const BoolVector& jj, const BoolVector& jw,
                                     const BoolVector& g) const {
  const BoolVector* joints[3] = {&ji, &jj, &jw};
  int rows = 0;
  for (int kind = 0; kind < 3; ++kind)
    for (std::size_t k = 0; k < contacts_.size(); ++k) rows += (*joints[kind])[k] != 0;
  for (std::size_t k = 0; k < std::size_t(objects_); ++k)
    if (g[k]) rows += ground_rows_[k]->rows;
  b.rows = rows;
  b.cols = columns_;
  b.a.resize(std::size_t(rows) * std::size_t(columns_));
  double* to = b.a.data();
  const std::size_t row_bytes = std::size_t(columns_) * sizeof(double);
  for (int kind = 0; kind < 3; ++kind)
    for (std::size_t k = contacts_.size(); k-- > 0;)
      if ((*joints[kind])[k]) {
        std::memcpy(to, joint_rows_[kind][k]->data(), row_bytes);
        to += columns_;
      }
  for (std::size_t k = std::size_t(objects_); k-- > 0;)
    if (g[k] && ground_rows_[k]->rows > 0) {
      std::memcpy(to, ground_rows_[k]->a.data(), row_bytes * std::size_t(ground_rows_[k]->rows));
      to += std::size_t(ground_rows_[k]->rows) * std::size_t(columns_);
    }
}

// Presolve sees the rows of the pairs not yet transformed under this
// equality set; each inequality row comes out of the elimination on its
// own, so the rows are kept pair by pair.
bool FrameStability::needs_elimination(const Elimination& e, const BoolVector& pairs) const {
  for (int p : pair_order_)
    if (pairs[std::size_t(p)] && pieces_[e.pieces_at + std::size_t(p)].rows < 0) return true;
  return false;
}

// Along with the model's own pairs, the rows of every other pair made so far
// are transformed too (those of a later model under the same equality set
// are then at hand), as long as nothing in them could make presolve stop
// where the model's own program would not.
void FrameStability::eliminate(Elimination& e, const BoolVector& pairs, const LpMatrix& b, bool fresh) {
  grown_ = true;
  std::vector<int> needed;
  for (int p : pair_order_) {
    std::size_t k = std::size_t(p);
    if (piece(e, k).rows >= 0 || !pair_rows_[k]) continue;
    if (pairs[k] || pair_rows_finite_[k]) needed.push_back(p);
  }
  BoolVector all(pair_rows_.size(), 1);
  LpMatrix a = inequalities(all, &needed);
  Presolved ps = presolve(a, b, *objective_);
  ++counts_.eliminations;
  if (fresh) keep_objective(e, ps);
  int cols = ps.a.cols, row = 0;
  for (int p : needed) {
    Piece& made = piece(e, std::size_t(p));
    made.rows = pair_rows_[std::size_t(p)]->rows;
    made.at = store_.size();
    const double* from = ps.a.a.data() + std::size_t(row) * std::size_t(cols);
    store_.insert(store_.end(), from, from + std::size_t(made.rows) * std::size_t(cols));
    row += made.rows;
    if (p < 64) e.pieces_made |= std::uint64_t(1) << p;
  }
}

template <class In>
void FrameStability::assemble(const Elimination& e, int rows, int cols, In in) {
  scratch_.eliminated = e.eliminated;
  scratch_.c.assign(objective_of(e), objective_of(e) + cols);
  scratch_.a.rows = rows;
  scratch_.a.cols = cols;
  scratch_.a.a.clear();
  for (int p : pair_order_)
    if (in(p)) {
      const Piece& kept = piece(e, std::size_t(p));
      const double* from = store_.data() + kept.at;
      scratch_.a.a.insert(scratch_.a.a.end(), from, from + std::size_t(kept.rows) * std::size_t(cols));
    }
}

bool FrameStability::consistent(const BoolVector& pairs, const BoolVector& ji, const BoolVector& jj,
                                const BoolVector& jw, const BoolVector& g, Presolved* out) {
  ++counts_.tests;
  make_rows(pairs, ji, jj, jw, g);

  // The equality set as bits: the three joint vectors, then the ground.
  std::fill(key_.begin(), key_.end(), 0);
  std::size_t at = 0;
  FlagTable::pack(key_.data(), at, ji);
  FlagTable::pack(key_.data(), at, jj);
  FlagTable::pack(key_.data(), at, jw);
  FlagTable::pack(key_.data(), at, g);
  bool fresh;
  Elimination& e = elimination_of_key(fresh);
  if (fresh || needs_elimination(e, pairs)) eliminate(e, pairs, equalities(ji, jj, jw, g), fresh);

  int cols = columns_ - e.eliminated, rows = 0;
  for (int p : pair_order_)
    if (pairs[std::size_t(p)]) rows += piece(e, std::size_t(p)).rows;
  assemble(e, rows, cols, [&](int p) { return bool(pairs[std::size_t(p)]); });
  if (out) *out = scratch_;
  if (std::optional<bool> answer = presolved_answer(scratch_)) return *answer;

  return solved_consistent(scratch_);
}

// The program put together is presolve's of the model's rows, bit for bit.
// Equal programs may come from different pairs and equality sets, so the
// program itself is the key (ProgramVerdicts).  A program lp_solve gave up
// on is reported each time it is met, as polygon_stable_p would report it:
// it is never kept, so never answered from there.
bool FrameStability::solved_consistent(const Presolved& p) {
  const LpAnswer lp = presolved_lp_answer(p, options_, verdicts_);
  if (lp.source == LpAnswer::equal_program) {
    ++counts_.solver_reuses;
  } else {
    ++counts_.solver_runs;
  }
  gave_up_ |= lp.gave_up;
  return lp.consistent;
}

// The elimination of an equality set, kept step by step: the pieces of the
// pairs come later, as the models need them (bit for bit what presolve
// makes of them).
void FrameStability::start_elimination(Elimination& e, const BoolVector& ji, const BoolVector& jj,
                                       const BoolVector& jw, const BoolVector& g) {
  grown_ = true;
  // presolve's own elimination, on the scratch rows: no inequality rows, so
  // nothing but the objective and the steps to keep.
  equalities_into(scratch_b_, ji, jj, jw, g);
  ++counts_.eliminations;
  int k = -1;
  // The joint rows come first, one per joint: the equality sets of the
  // same joints share their steps (the ground rows then go on from them).
  const int joint_rows = ji.size() <= 64 ? __builtin_popcountll(FlagTable::mask_of(ji)) +
                                                __builtin_popcountll(FlagTable::mask_of(jj)) +
                                                __builtin_popcountll(FlagTable::mask_of(jw))
                                          : 0;
  if (joint_rows > 0) {
    const std::size_t prefix_index = joint_prefix(ji, jj, jw, joint_rows);
    const EliminationPrefix& prefix = prefixes_[prefix_index];
    if (prefix.clean) {
      const std::size_t at = std::size_t(joint_rows) * std::size_t(columns_);
      scratch_more_.rows = scratch_b_.rows - joint_rows;
      scratch_more_.cols = columns_;
      scratch_more_.a.assign(scratch_b_.a.begin() + std::ptrdiff_t(at), scratch_b_.a.end());
      // The prefix keeps its own steps: only those after them are kept
      // here.
      k = eliminate_after_prefix(prefix, scratch_more_, equalities_plain_, scratch_c_, &scratch_steps_, scratch_b_,
                                 true);
      // -1: the rows of the whole set are eliminated at once below.
      if (k < 0) {
        equalities_into(scratch_b_, ji, jj, jw, g);
      } else {
        e.prefix = std::int64_t(prefix_index);
        e.prefix_steps = prefix.k;
      }
    }
  }
  if (k < 0) {
    scratch_c_ = *objective_;
    scratch_none_.rows = 0;
    scratch_none_.cols = columns_;
    scratch_none_.a.clear();
    k = eliminate_equalities(scratch_none_, scratch_b_, scratch_c_, &scratch_steps_, equalities_plain_);
  }
  e.eliminated = k;
  keep_c(e, scratch_c_.data() + k, scratch_c_.size() - std::size_t(k));
  e.has_steps = true;
  e.steps = e.prefix_steps + int(scratch_steps_.swap_with.size());
  e.swaps_at = swaps_.size();
  swaps_.insert(swaps_.end(), scratch_steps_.swap_with.begin(), scratch_steps_.swap_with.end());
  swaps_.insert(swaps_.end(), scratch_steps_.nonzero_end.begin(), scratch_steps_.nonzero_end.end());
  swaps_.insert(swaps_.end(), scratch_steps_.nonzero.begin(), scratch_steps_.nonzero.end());
  e.pivots_at = store_.size();
  store_.insert(store_.end(), scratch_steps_.pivots.begin(), scratch_steps_.pivots.end());
}

std::size_t FrameStability::joint_prefix(const BoolVector& ji, const BoolVector& jj, const BoolVector& jw,
                                         int joint_rows) {
  const std::size_t c = contacts_.size();
  std::fill(prefix_key_.begin(), prefix_key_.end(), 0);
  std::size_t at = 0;
  FlagTable::append(prefix_key_.data(), at, FlagTable::mask_of(ji), c);
  FlagTable::append(prefix_key_.data(), at, FlagTable::mask_of(jj), c);
  FlagTable::append(prefix_key_.data(), at, FlagTable::mask_of(jw), c);
  std::int64_t index = prefix_index_->find(prefix_key_.data());
  if (index < 0) {
    // The joint rows are the first rows of the set's.
    // The prefixes of an earlier frame are written over, their stores
    // reused.
    index = std::int64_t(prefixes_made_++);
    if (std::size_t(index) == prefixes_.size()) prefixes_.emplace_back();
    EliminationPrefix& made = prefixes_[std::size_t(index)];
    scratch_more_.rows = joint_rows;
    scratch_more_.cols = columns_;
    scratch_more_.a.assign(scratch_b_.a.begin(), scratch_b_.a.begin() + std::ptrdiff_t(joint_rows) * columns_);
    eliminate_prefix(scratch_more_, *objective_, equalities_plain_, made);
    prefix_bytes_ += prefix_bytes(made);
    prefix_index_->insert(prefix_key_.data(), index);
    prefix_pieces_.resize(prefix_pieces_.size() + pair_rows_.size(), -1);
  }
  return std::size_t(index);
}

FrameStability::Elimination& FrameStability::elimination_of_key(bool& fresh) {
  std::int64_t index = elimination_index_->find(key_.data());
  fresh = index < 0;
  if (!fresh) return eliminations_[std::size_t(index)];
  elimination_index_->insert(key_.data(), std::int64_t(eliminations_.size()));
  grown_ = true;
  Elimination& e = eliminations_.emplace_back();
  e.pieces_at = pieces_.size();
  pieces_.resize(pieces_.size() + pair_rows_.size());
  return e;
}

void FrameStability::keep_c(Elimination& e, const double* c, std::size_t n) {
  e.c_at = store_.size();
  store_.insert(store_.end(), c, c + n);
  e.c_nonzero = false;
  for (std::size_t j = 0; j < n; ++j) e.c_nonzero = e.c_nonzero || c[j] != 0.0;
}

// What every program of an equality set shares: the eliminated columns and
// the objective.
void FrameStability::keep_objective(Elimination& e, Presolved& ps) {
  e.eliminated = ps.eliminated;
  keep_c(e, ps.c.data(), ps.c.size());
}

void FrameStability::make_pieces(Elimination& e, std::uint64_t pairs) {
  grown_ = true;
  const int cols = columns_ - e.eliminated;
  for (std::uint64_t m = pairs; m; m &= m - 1) {
    std::size_t p = std::size_t(__builtin_ctzll(m));
    const LpMatrix& rows = *pair_rows_[p];
    const std::size_t at = store_.size();
    store_.resize(at + std::size_t(rows.rows) * std::size_t(cols));
    // The store does not move while the rows go in.
    // The set's own steps (after those of its joint prefix, if any).
    const int own = e.steps - e.prefix_steps;
    const double* pivots = store_.data() + e.pivots_at;
    const int* swaps = swaps_.data() + e.swaps_at;
    const int* ends = swaps + own;
    const int* lists = swaps + 2 * own;
    if (e.prefix < 0) {
      for (int r = 0; r < rows.rows; ++r)
        eliminate_row(columns_, e.steps, swaps, pivots, ends, lists,
                      pair_rows_plain_[p] || plain_entries(rows.row(r), columns_), rows.row(r),
                      store_.data() + at + std::size_t(r) * std::size_t(cols));
    } else {
      // The rows through the steps of the joint prefix once per prefix,
      // then on through this set's own steps: eliminate_row in two parts.
      const std::size_t n = std::size_t(columns_);
      const EliminationSteps& first = prefixes_[std::size_t(e.prefix)].steps;
      std::int64_t& mid = prefix_pieces_[std::size_t(e.prefix) * pair_rows_.size() + p];
      if (mid < 0) {
        mid = std::int64_t(mid_plain_.size());
        mid_store_.resize(mid_store_.size() + std::size_t(rows.rows) * n);
        for (int r = 0; r < rows.rows; ++r) {
          double* x = mid_store_.data() + (std::size_t(mid) + std::size_t(r)) * n;
          std::memcpy(x, rows.row(r), n * sizeof(double));
          bool plain = pair_rows_plain_[p] || plain_entries(rows.row(r), columns_);
          eliminate_row_part(columns_, 0, e.prefix_steps, first.swap_with.data(), first.pivots.data(),
                             first.nonzero_end.data(), first.nonzero.data(), plain, x);
          mid_plain_.push_back(plain);
        }
      }
      scratch_x_.resize(n);
      double* x = scratch_x_.data();
      for (int r = 0; r < rows.rows; ++r) {
        const std::size_t row = std::size_t(mid) + std::size_t(r);
        std::memcpy(x, mid_store_.data() + row * n, n * sizeof(double));
        bool plain = mid_plain_[row] != 0;
        eliminate_row_steps(columns_, e.prefix_steps, e.steps, swaps, pivots, ends, lists, plain, x);
        double* out = store_.data() + at + std::size_t(r) * std::size_t(cols);
        for (int j = e.steps; j < columns_; ++j) out[j - e.steps] = x[j];
      }
    }
    Piece& made = piece(e, p);
    made.at = at;
    made.rows = rows.rows;
    e.pieces_made |= std::uint64_t(1) << p;
  }
}

bool FrameStability::consistent_small(const BoolVector& pairs, const BoolVector& ji, const BoolVector& jj,
                                      const BoolVector& jw, const BoolVector& g, const Masks& masks) {
  ++counts_.tests;
  const std::uint64_t pm = masks.pairs, im = masks.ji, jm = masks.jj, wm = masks.jw, gm = masks.g;
  if ((pm & ~pairs_made_) || (im & ~joints_made_[0]) || (jm & ~joints_made_[1]) || (wm & ~joints_made_[2]) ||
      (gm & ~ground_made_) || !objective_) {
    make_rows(pairs, ji, jj, jw, g);
    pairs_made_ |= pm;
    joints_made_[0] |= im;
    joints_made_[1] |= jm;
    joints_made_[2] |= wm;
    ground_made_ |= gm;
  }

  std::fill(key_.begin(), key_.end(), 0);
  const std::size_t c = contacts_.size();
  if (3 * c + std::size_t(objects_) <= 64) {
    key_[0] = im | jm << c | wm << (2 * c) | gm << (3 * c);
  } else {
    std::size_t at = 0;
    FlagTable::append(key_.data(), at, im, c);
    FlagTable::append(key_.data(), at, jm, c);
    FlagTable::append(key_.data(), at, wm, c);
    FlagTable::append(key_.data(), at, gm, std::size_t(objects_));
  }
  bool fresh;
  Elimination& e = elimination_of_key(fresh);
  // Rows of a pair that are not all finite go through presolve whole, with
  // the model's other pairs, so that its checks speak as they would for the
  // model's own program.
  bool finite = true;
  for (std::uint64_t m = pm; m; m &= m - 1) finite = finite && pair_rows_finite_[std::size_t(__builtin_ctzll(m))];
  if (!finite) {
    if (fresh || (pm & ~e.pieces_made)) eliminate(e, pairs, equalities(ji, jj, jw, g), fresh);
  } else if (fresh || !e.has_steps) {
    start_elimination(e, ji, jj, jw, g);
  }

  // The answers presolved_answer gives without the program: no rows left,
  // or no free column.
  int cols = columns_ - e.eliminated, rows = 0;
  for (std::uint64_t m = pm; m; m &= m - 1) rows += pair_rows_[std::size_t(__builtin_ctzll(m))]->rows;
  if (rows == 0) return e.c_nonzero;
  if (cols == 0) return false;
  if (pm & ~e.pieces_made) {
    if (!e.has_steps) start_elimination(e, ji, jj, jw, g);
    make_pieces(e, pm & ~e.pieces_made);
  }

  assemble(e, rows, cols, [pm](int p) { return bool(pm >> p & 1); });
  return solved_consistent(scratch_);
}

}  // namespace marlib
