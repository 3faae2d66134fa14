// A scene of one frame, the home of FrameScene: the frame's contacts,
// tolby?, crossings and the pairs its joints block, and the joints of a
// question as masks; the same-layer values of the scene (the lists of
// a_same_layer_eve and a_same_layer_daughter, made once per set of blocked
// pairs and vector, each value with its pair mask and the position of its
// program); and the verdicts the scene keeps (per program of the shared
// stability test while the program verdicts are on, per model otherwise,
// and the answers of stable_under_some_eve).
#include "models/frame_scene.h"

#include <algorithm>
#include <string>
#include <utility>

#include "models/relations.h"
#include "stability/contacts.h"
#include "stability/lp.h"
#include "stability/pairs.h"
#include "stability/rows.h"
#include "stability/stable.h"

namespace marlib {

namespace {
// Each value to c in order, up to the first that stops the search.
Flow each_value(const std::vector<BoolVector>& values, VectorCont c) {
  for (const BoolVector& v : values)
    if (c(v) == Flow::Stop) return Flow::Stop;
  return Flow::Fail;
}
}  // namespace

KinematicModel make_kinematic_model(BoolMatrix same_layer, BoolVector joint_i, BoolVector joint_j,
                                    BoolVector joint_w, BoolVector ground) {
  KinematicModel m;
  m.same_layer_p = std::move(same_layer);
  m.joint_i_p = std::move(joint_i);
  m.joint_j_p = std::move(joint_j);
  m.joint_w_p = std::move(joint_w);
  m.ground_p = std::move(ground);
  return m;
}

namespace {
// Ground, three joint flags per contact, same-layer pairs.
std::size_t verdict_bits(int objects, std::size_t contacts) {
  return std::size_t(objects) + 3 * contacts + pair_count(objects);
}
}  // namespace

FrameScene::FrameScene(const PolygonFrame& polygons, const StabilityOptions& options, PolygonStabilityTest test)
    : options_(options),
      objects_(int(polygons.size())),
      polygons_(polygons),
      contacts_(all_contacts(polygons, options.switches.epsilon2, options.switches.fast)),

      cross_memo_(polygons.size() * polygons.size(), -1),
      verdict_table_(verdict_bits(objects_, contacts_.size())),
      flags_(verdict_table_.words()),
      joint_sets_(3 * contacts_.size() + std::size_t(objects_)),
      joint_key_(joint_sets_.words()),
      last_joint_key_(joint_sets_.words()),
      eve_answers_(3 * contacts_.size() + std::size_t(objects_)),
      eve_key_(eve_answers_.words()) {
  // The shapes are made once for the touching tests of tolby? and the
  // crossing tests asked later.
  shapes_ = std::make_unique<PolygonShapes>(polygons_, options_.switches.epsilon2);
  if (!polygons.empty()) tolby_ = tolby_p(*shapes_, options_.switches.epsilon1);
  const double layer_tolerance = options_.switches.epsilon1;
  cross_fn_ = [this, layer_tolerance](int j, int i) {
    return shapes_->cross_p(std::size_t(j), std::size_t(i), layer_tolerance);
  };
  index_contacts();
  test_ = std::move(test);
  if (test_.polygon_stable_p_answers() && !polygons.empty())
    frame_ = std::make_unique<FrameStability>(polygons_, contacts_, options_);
  bool contacts_fit = true;
  for (const Contact& k : contacts_)
    if (k.i < 0 || k.j <= k.i || k.j >= objects_) contacts_fit = false;
  programs_on_ = frame_ && contacts_fit && objects_ <= 64 && pair_count(objects_) <= 64 && contacts_.size() <= 64;
  if (programs_on_ && pair_count(objects_) <= 16) transitive_.assign(std::size_t(1) << pair_count(objects_), -1);
  stable_fn_ = [this](const KinematicModel& m) { return test_(polygons_, contacts_, m, options_); };
}

FrameScene::FrameScene(int objects, ContactList contacts, BoolVector tolby, CrossFn crosses,
                       StableFn stable, const StabilityOptions& options)
    : options_(options),
      objects_(objects),
      contacts_(std::move(contacts)),
      tolby_(std::move(tolby)),
      cross_fn_(std::move(crosses)),
      stable_fn_(std::move(stable)),
      cross_memo_(std::size_t(objects) * std::size_t(objects), -1),
      verdict_table_(verdict_bits(objects_, contacts_.size())),
      flags_(verdict_table_.words()),
      joint_sets_(0),
      eve_answers_(3 * contacts_.size() + std::size_t(objects_)),
      eve_key_(eve_answers_.words()) {
  index_contacts();
}

void FrameScene::index_contacts() {
  contact_pair_.clear();
  for (const Contact& c : contacts_) {
    int a = std::min(c.i, c.j), b = std::max(c.i, c.j);
    contact_pair_.push_back(a >= 0 && a < b && b < objects_ ? int(pair_position(a, b, objects_)) : -1);
  }
}

FrameScene::~FrameScene() = default;

std::optional<std::uint64_t> FrameScene::blocked_pairs(const BoolVector& ji, const BoolVector& jj,
                                                       const BoolVector& jw) const {
  int n = objects_;
  if (pair_count(n) > 64 || ji.size() != contacts_.size() || jj.size() != ji.size() || jw.size() != ji.size())
    return std::nullopt;
  if (!crossing_pairs_) {
    std::uint64_t m = 0;
    for (int j = 0; j < n; ++j)
      for (int i = j + 1; i < n; ++i)
        if (crosses(j, i)) m |= std::uint64_t(1) << pair_position(j, i, n);
    crossing_pairs_ = m;
  }
  std::uint64_t m = *crossing_pairs_;
  for (std::size_t k = 0; k < contacts_.size(); ++k)
    if ((ji[k] || jj[k] || jw[k]) && contact_pair_[k] >= 0) m |= std::uint64_t(1) << contact_pair_[k];
  return m;
}


Flow FrameScene::a_joined_eve(VectorCont c) const {
  if (!joined_eves_) {
    std::vector<BoolVector> eves;
    std::vector<BoolVector>* into = &eves;
    a_polygon_joined_p_eve(contacts_, [into](const BoolVector& v) {
      into->push_back(v);
      return Flow::Fail;
    });
    joined_eves_ = std::move(eves);
  }
  return each_value(*joined_eves_, c);
}


FrameScene::Joints FrameScene::joints(const BoolVector& ji, const BoolVector& jj, const BoolVector& jw,
                                      const BoolVector& g) const {
  Joints q;
  q.ji = &ji;
  q.jj = &jj;
  q.jw = &jw;
  q.g = &g;
  q.blocked = blocked_pairs(ji, jj, jw);
  // blocked_pairs() has checked the joints' lengths.
  q.fits = q.blocked && g.size() == std::size_t(objects_) && objects_ <= 64;
  if (q.fits) {
    q.im = FlagTable::mask_of(ji);
    q.jm = FlagTable::mask_of(jj);
    q.wm = FlagTable::mask_of(jw);
    q.gm = FlagTable::mask_of(g);
  }
  return q;
}

FrameScene::Joints FrameScene::with_ground(const Joints& q, const BoolVector& g) const {
  Joints r = q;
  r.g = &g;
  r.set = -1;
  r.fits = q.blocked && g.size() == std::size_t(objects_) && objects_ <= 64;
  r.gm = r.fits ? FlagTable::mask_of(g) : 0;
  if (r.fits && !q.fits) {
    r.im = FlagTable::mask_of(*q.ji);
    r.jm = FlagTable::mask_of(*q.jj);
    r.wm = FlagTable::mask_of(*q.jw);
  }
  return r;
}

bool FrameScene::crosses(int j, int i) const {
  signed char& known = cross_memo_[std::size_t(j) * objects_ + i];
  if (known < 0) known = cross_fn_(j, i) ? 1 : 0;
  return known;
}

// The same-layer values.

void FrameScene::keep_pair_value(PairValues& into, const BoolVector& v) const {
  const bool fits = v.size() == pair_count(objects_);
  into.values.push_back(v);
  into.masks.push_back(fits ? FlagTable::mask_of(v) : 0);
  into.indices.push_back(fits && transitive_pairs(into.masks.back()) ? -1 : -2);
}

FrameScene::PairValues& FrameScene::same_layer_eves(std::uint64_t blocked, const BoolVector& ji,
                                                           const BoolVector& jj, const BoolVector& jw) const {
  auto found = eves_.find(blocked);
  if (found == eves_.end()) {
    PairValues eves;
    PairValues* into = &eves;
    auto keep = [this, into](const BoolVector& v) {
      keep_pair_value(*into, v);
      return Flow::Fail;
    };
    auto crossing = [this](int j, int i) { return crosses(j, i); };
    a_polygon_same_layer_p_eve(crossing, contacts_, tolby_, ji, jj, jw, keep);
    found = eves_.emplace(blocked, std::move(eves)).first;
  }
  return found->second;
}

Flow FrameScene::a_same_layer_eve(const BoolVector& ji, const BoolVector& jj, const BoolVector& jw,
                                  VectorCont c) const {
  std::optional<std::uint64_t> blocked = blocked_pairs(ji, jj, jw);
  if (!blocked) {
    auto crossing = [this](int j, int i) { return crosses(j, i); };
    return a_polygon_same_layer_p_eve(crossing, contacts_, tolby_, ji, jj, jw, c);
  }
  return each_value(same_layer_eves(*blocked, ji, jj, jw).values, c);
}

FrameScene::PairValues& FrameScene::same_layer_daughters(std::uint64_t blocked, const BoolVector& v,
                                                         const BoolVector& ji, const BoolVector& jj,
                                                         const BoolVector& jw) const {
  std::pair<std::uint64_t, std::uint64_t> key{blocked, FlagTable::mask_of(v)};
  auto found = daughters_.find(key);
  if (found == daughters_.end()) {
    PairValues daughters;
    PairValues* into = &daughters;
    auto keep = [this, into](const BoolVector& v) {
      keep_pair_value(*into, v);
      return Flow::Fail;
    };
    auto crossing = [this](int j, int i) { return crosses(j, i); };
    a_polygon_same_layer_p_daughter(crossing, v, contacts_, ji, jj, jw, keep);
    found = daughters_.emplace(key, std::move(daughters)).first;
  }
  return found->second;
}

Flow FrameScene::a_same_layer_daughter(const BoolVector& v, const BoolVector& ji, const BoolVector& jj,
                                       const BoolVector& jw, VectorCont c) const {
  std::optional<std::uint64_t> blocked = blocked_pairs(ji, jj, jw);
  if (!blocked || v.size() != pair_count(objects_)) {
    auto crossing = [this](int j, int i) { return crosses(j, i); };
    return a_polygon_same_layer_p_daughter(crossing, v, contacts_, ji, jj, jw, c);
  }
  return each_value(same_layer_daughters(*blocked, v, ji, jj, jw).values, c);
}


FrameScene::PairValues* FrameScene::same_layer_eves_of(const Joints& q) const {
  return q.blocked ? &same_layer_eves(*q.blocked, *q.ji, *q.jj, *q.jw) : nullptr;
}

FrameScene::PairValues* FrameScene::same_layer_daughters_of(const Joints& q, const BoolVector& v) const {
  if (!q.blocked || v.size() != pair_count(objects_)) return nullptr;
  return &same_layer_daughters(*q.blocked, v, *q.ji, *q.jj, *q.jw);
}

// The verdicts kept.

SearchStatistics search_statistics;

std::uint8_t FrameScene::known_program(const Joints& q, std::size_t index) const {
  if (q.set < 0) q.set = std::int64_t(joint_set(q.im, q.jm, q.wm, q.gm));
  const std::vector<std::uint8_t>& verdicts = program_verdicts_[std::size_t(q.set)].verdicts();
  return index < verdicts.size() ? verdicts[index] : 0;
}


namespace {
// The model's fields as a key: the lengths, then every flag as one bit.
// Two models of one scene share a key only when they are equal.  Small
// scenes give keys short enough to live inside the string.
void verdict_key(std::string& key, const BoolVector& pairs, const BoolVector& ji, const BoolVector& jj,
                 const BoolVector& jw, const BoolVector& g) {
  key.clear();
  unsigned char byte = 0;
  int bits = 0;
  auto bit = [&](bool b) {
    byte = static_cast<unsigned char>(byte | (b ? 1 << bits : 0));
    if (++bits == 8) {
      key.push_back(char(byte));
      byte = 0;
      bits = 0;
    }
  };
  auto length = [&](std::size_t n) { key.push_back(char(n & 0xff)); key.push_back(char(n >> 8)); };
  length(g.size());
  length(ji.size());
  length(pairs.size());
  for (char x : g) bit(x);
  for (std::size_t k = 0; k < ji.size(); ++k) {
    bit(ji[k]);
    bit(jj[k]);
    bit(jw[k]);
  }
  for (char e : pairs) bit(e);
  if (bits) key.push_back(char(byte));
}

// A same-layer matrix the pair vector holds whole: square, nothing on or
// below the diagonal.
bool pairs_hold(const BoolMatrix& m) {
  for (std::size_t r = 0; r < m.size(); ++r) {
    if (m[r].size() != m.size()) return false;
    for (std::size_t c = 0; c <= r; ++c)
      if (m[r][c]) return false;
  }
  return true;
}
}  // namespace

bool FrameScene::stable_under_some_eve(const BoolVector& ji, const BoolVector& jj, const BoolVector& jw,
                                       const BoolVector& g) const {
  const std::size_t c = contacts_.size();
  if (!options_.memo || ji.size() != c || jj.size() != c || jw.size() != c || g.size() != std::size_t(objects_))
    return some_eve_stable(ji, jj, jw, &g, 1);
  std::fill(eve_key_.begin(), eve_key_.end(), 0);
  std::size_t at = 0;
  if (c <= 64 && objects_ <= 64) {
    // The bits pack() puts there, a field at a time.
    FlagTable::append(eve_key_.data(), at, FlagTable::mask_of(ji), c);
    FlagTable::append(eve_key_.data(), at, FlagTable::mask_of(jj), c);
    FlagTable::append(eve_key_.data(), at, FlagTable::mask_of(jw), c);
    FlagTable::append(eve_key_.data(), at, FlagTable::mask_of(g), std::size_t(objects_));
  } else {
    FlagTable::pack(eve_key_.data(), at, ji);
    FlagTable::pack(eve_key_.data(), at, jj);
    FlagTable::pack(eve_key_.data(), at, jw);
    FlagTable::pack(eve_key_.data(), at, g);
  }
  std::int64_t known = eve_answers_.find(eve_key_.data());
  if (known >= 0) return known != 0;
  bool answer = some_eve_stable(ji, jj, jw, &g, 1);
  // The search asks only stable(), which leaves this key alone.
  eve_answers_.insert(eve_key_.data(), answer ? 1 : 0);
  return answer;
}

// Each value of a_same_layer_eve put to stable() with each ground in turn,
// up to the first stable model.  While the program verdicts are on, a model
// whose program has a verdict of lp_solve's is answered
// here as program_verdict would answer it, a memo hit; every other model
// goes to stable() itself, which may make more rows or turn the program
// verdicts off, so that each model looks at the table as it stands.
bool FrameScene::some_eve_stable(const BoolVector& ji, const BoolVector& jj, const BoolVector& jw,
                                 const BoolVector* grounds, std::size_t count) const {
  if (count == 0) return false;
  const Joints first = joints(ji, jj, jw, grounds[0]);
  if (!first.blocked)
    return a_same_layer_eve(ji, jj, jw, [&](const BoolVector& e) {
             for (std::size_t d = 0; d < count; ++d)
               if (stable(e, ji, jj, jw, grounds[d])) return Flow::Stop;
             return Flow::Fail;
           }) == Flow::Stop;
  PairValues& eves = same_layer_eves(*first.blocked, ji, jj, jw);
  if (count == 1) {
    const std::size_t n = eves.values.size();
    for (std::size_t k = 0; k < n;) {
      if (first.fits && programs_on_ && options_.memo) {
        // A run of values whose programs are known unstable, looked up in
        // the block as it stands until a value needs stable() itself.
        if (first.set < 0) first.set = std::int64_t(joint_set(first.im, first.jm, first.wm, first.gm));
        const std::vector<std::uint8_t>& block = program_verdicts_[std::size_t(first.set)].verdicts();
        const std::uint8_t* verdicts = block.data();
        const std::size_t size = block.size();
        const std::size_t from = k;
        std::uint8_t known = 0;
        for (; k < n; ++k) {
          std::int32_t& index = eves.indices[k];
          if (index == -1 && !(eves.masks[k] & ~pairs_known_)) index = std::int32_t(program_index(eves.masks[k]));
          known = index >= 0 && std::size_t(index) < size ? verdicts[index] : 0;
          if (known != 2) break;
        }
        search_statistics.memo_hits += std::int64_t(k - from);
        if (options_.check_shortcuts)
          for (std::size_t r = from; r < k; ++r) checked("kept verdict", false, eves.values[r], ji, jj, jw, *first.g);
        if (k == n) return false;
        if (known == 1) {
          ++search_statistics.memo_hits;
          return checked("kept verdict", true, eves.values[k], ji, jj, jw, *first.g);
        }
      }
      if (stable(eves.values[k], ji, jj, jw, *first.g)) return true;
      ++k;
    }
    return false;
  }
  std::vector<Joints> qs{first};
  for (std::size_t d = 1; d < count; ++d) qs.push_back(with_ground(first, grounds[d]));
  for (std::size_t k = 0; k < eves.values.size(); ++k)
    for (const Joints& q : qs)
      if (stable(q, eves, k)) return true;
  return false;
}

bool FrameScene::stable_under_some_eve_of(const BoolVector& ji, const BoolVector& jj, const BoolVector& jw,
                                          const std::vector<BoolVector>& grounds) const {
  return some_eve_stable(ji, jj, jw, grounds.data(), grounds.size());
}

bool FrameScene::ask(const BoolVector& pairs, const BoolVector& ji, const BoolVector& jj, const BoolVector& jw,
                     const BoolVector& g) const {
  ++tests_;
  ++search_statistics.stability_tests;
  if (frame_) return frame_->stable(pairs, ji, jj, jw, g);
  return stable_fn_(make_kinematic_model(vector_to_upper_triangular_matrix(pairs), ji, jj, jw, g));
}

bool FrameScene::stable(const KinematicModel& m) const {
  if (m.segment_model || m.same_layer_p.empty() || !pairs_hold(m.same_layer_p) ||
      m.joint_j_p.size() != m.joint_i_p.size() || m.joint_w_p.size() != m.joint_i_p.size()) {
    ++tests_;
    ++search_statistics.stability_tests;
    return frame_ ? frame_->stable(m) : stable_fn_(m);
  }
  return stable(upper_triangular_matrix_to_vector(m.same_layer_p), m.joint_i_p, m.joint_j_p, m.joint_w_p,
                m.ground_p);
}

bool FrameScene::stable(const BoolVector& pairs, const BoolVector& ji, const BoolVector& jj,
                        const BoolVector& jw, const BoolVector& g) const {
  if (!options_.memo || jj.size() != ji.size() || jw.size() != ji.size()) return ask(pairs, ji, jj, jw, g);
  if (programs_on_ && g.size() == std::size_t(objects_) && ji.size() == contacts_.size() &&
      pairs.size() == pair_count(objects_))
    return program_verdict(pairs, ji, jj, jw, g);
  return model_verdict(pairs, ji, jj, jw, g);
}

// The verdicts kept are those of the very programs: lp_solve's (or
// presolve's own answer), for the program of one set of joints and ground
// and one set of pairs with rows, which is the same program bit for bit
// whichever model of those joints, ground and pairs asks.  A verdict is
// never carried to a program with more or fewer rows: lp_solve's answers
// need not follow from the motions the rows leave (it may call a program
// stable and two with more of its rows unstable), and its answer is the
// verdict.

bool FrameScene::transitive_pairs(std::uint64_t pm) const {
  if (transitive_.empty()) return marlib::transitive_pairs(pm, objects_);
  signed char& t = transitive_[pm];
  if (t < 0) t = marlib::transitive_pairs(pm, objects_) ? 1 : 0;
  return t != 0;
}

std::size_t FrameScene::joint_set(std::uint64_t im, std::uint64_t jm, std::uint64_t wm, std::uint64_t gm) const {
  const std::size_t c = contacts_.size();
  std::uint64_t* key = joint_key_.data();
  const std::size_t words = joint_key_.size();
  if (words == 1) {
    key[0] = im | jm << c | wm << (2 * c) | gm << (3 * c);
  } else {
    std::fill(joint_key_.begin(), joint_key_.end(), 0);
    std::size_t at = 0;
    FlagTable::append(key, at, im, c);
    FlagTable::append(key, at, jm, c);
    FlagTable::append(key, at, wm, c);
    FlagTable::append(key, at, gm, std::size_t(objects_));
  }
  if (last_joint_set_ < 0 || key[0] != last_joint_key_[0] ||
      (words > 1 && !std::equal(key + 1, key + words, last_joint_key_.data() + 1))) {
    std::int64_t set = joint_sets_.find(key);
    if (set < 0) {
      set = std::int64_t(program_verdicts_.size());
      program_verdicts_.emplace_back();
      joint_sets_.insert(key, set);
    }
    last_joint_set_ = set;
    std::copy(key, key + words, last_joint_key_.data());
  }
  return std::size_t(last_joint_set_);
}

// A model's verdict from the verdict of its program, asked once per program
// (and set of joints and ground).  What it answers is what the model memo
// below would answer, and the questions that reach lp_solve reach it in the
// same order: a model whose program is known would have been answered
// without lp_solve (the shared test keeps every program it solved), a model
// whose program is not known is asked, and the one kind of program the
// shared test puts to lp_solve again, one lp_solve gave up on (it says so
// on standard output each time), goes to the model memo, which asks once
// per model.
bool FrameScene::program_verdict(const BoolVector& pairs, const BoolVector& ji, const BoolVector& jj,
                                 const BoolVector& jw, const BoolVector& g) const {
  const std::uint64_t pm = FlagTable::mask_of(pairs);
  // Not a relation the shared test takes as one: its own words.
  if (!transitive_pairs(pm)) return model_verdict(pairs, ji, jj, jw, g);

  const FrameStability::Masks masks{pm, FlagTable::mask_of(ji), FlagTable::mask_of(jj), FlagTable::mask_of(jw),
                                    FlagTable::mask_of(g)};
  const std::size_t set = joint_set(masks.ji, masks.jj, masks.jw, masks.g);
  detail::ProgramBlock& block = program_verdicts_[set];
  using detail::ProgramBlock;
  constexpr std::uint8_t stable_program = ProgramBlock::stable, unstable_program = ProgramBlock::unstable,
                         given_up = ProgramBlock::given_up;

  if (!(pm & ~pairs_known_)) {
    std::size_t index = program_index(pm);
    std::uint8_t known = block.at(index);
    if (known == stable_program || known == unstable_program) {
      ++search_statistics.memo_hits;
      return checked("kept verdict", known == stable_program, pairs, ji, jj, jw, g);
    }
    if (known == given_up) return model_verdict(pairs, ji, jj, jw, g);
  }

  ++tests_;
  ++search_statistics.stability_tests;
  const FrameStability::Verdict asked = frame_->verdict(pairs, ji, jj, jw, g, masks);
  const bool verdict = asked.stable, gave_up = asked.gave_up;
  // The pairs whose rows were made by this question.
  const std::uint64_t made = frame_->pairs_made();
  for (std::uint64_t m = made & ~pairs_known_ & frame_->pairs_with_rows(); m; m &= m - 1) {
    index_bit_[__builtin_ctzll(m)] = static_cast<unsigned char>(index_bits_++);
    pairs_indexed_ |= m & -m;
  }
  pairs_known_ |= made;
  if ((pm & ~pairs_known_) || index_bits_ > 12) {
    // The rows of a pair not made, or more pairs with rows than a block
    // can hold: the model memo keeps this verdict, and every later one.
    programs_on_ = false;
    remember_model(pairs, ji, jj, jw, g, verdict);
    return verdict;
  }
  std::size_t index = program_index(pm);
  if (block.size() <= index) block.grow(std::size_t(1) << index_bits_);
  block.store(index, gave_up ? given_up : verdict ? stable_program : unstable_program);
  if (gave_up) remember_model(pairs, ji, jj, jw, g, verdict);
  return verdict;
}

bool FrameScene::checked(const char* shortcut, bool verdict, const BoolVector& pairs, const BoolVector& ji,
                         const BoolVector& jj, const BoolVector& jw, const BoolVector& g) const {
  if (options_.check_shortcuts && frame_) {
    // A model's kept verdict does not change: it is put to lp_solve once.
    std::string key;
    verdict_key(key, pairs, ji, jj, jw, g);
    if (!checked_models_.insert(key).second) return verdict;
    // The model's program made afresh, as polygon_stable_p makes it.
    KinematicModel m = make_kinematic_model(vector_to_upper_triangular_matrix(pairs), ji, jj, jw, g);
    StabilityProgram program = polygon_stability_program(polygons_, contacts_, m, options_);
    lp_check_shortcut(options_, shortcut, presolve(program.a, program.b, program.c), !verdict);
  }
  return verdict;
}

// The model's fields as the key of the model memo, into flags_.
void FrameScene::model_key(const BoolVector& pairs, const BoolVector& ji, const BoolVector& jj,
                           const BoolVector& jw, const BoolVector& g) const {
  std::fill(flags_.begin(), flags_.end(), 0);
  std::size_t at = 0;
  const std::size_t n = g.size(), c = ji.size();
  if (n + 3 * c + pairs.size() < 64) {
    // The same bits as packed one by one, in one word.
    flags_[0] = FlagTable::mask_of(g) | FlagTable::mask_of(ji) << n | FlagTable::mask_of(jj) << (n + c) |
                FlagTable::mask_of(jw) << (n + 2 * c) | FlagTable::mask_of(pairs) << (n + 3 * c);
  } else {
    FlagTable::pack(flags_.data(), at, g);
    FlagTable::pack(flags_.data(), at, ji);
    FlagTable::pack(flags_.data(), at, jj);
    FlagTable::pack(flags_.data(), at, jw);
    FlagTable::pack(flags_.data(), at, pairs);
  }
}

void FrameScene::remember_model(const BoolVector& pairs, const BoolVector& ji, const BoolVector& jj,
                                const BoolVector& jw, const BoolVector& g, bool verdict) const {
  model_key(pairs, ji, jj, jw, g);
  if (verdict_table_.find(flags_.data()) < 0) verdict_table_.insert(flags_.data(), verdict ? 1 : 0);
}

bool FrameScene::model_verdict(const BoolVector& pairs, const BoolVector& ji, const BoolVector& jj,
                               const BoolVector& jw, const BoolVector& g) const {
  if (g.size() == std::size_t(objects_) && ji.size() == contacts_.size() && pairs.size() == pair_count(objects_)) {
    model_key(pairs, ji, jj, jw, g);
    std::int64_t known = verdict_table_.find(flags_.data());
    if (known >= 0) {
      ++search_statistics.memo_hits;
      return checked("kept verdict", known != 0, pairs, ji, jj, jw, g);
    }
    bool verdict = ask(pairs, ji, jj, jw, g);
    // The scratch key is the same still: asking never reaches the memo.
    verdict_table_.insert(flags_.data(), verdict ? 1 : 0);
    return verdict;
  }
  verdict_key(key_, pairs, ji, jj, jw, g);
  auto found = verdicts_.find(key_);
  if (found != verdicts_.end()) {
    ++search_statistics.memo_hits;
    return checked("kept verdict", found->second, pairs, ji, jj, jw, g);
  }
  bool verdict = ask(pairs, ji, jj, jw, g);
  verdicts_.emplace(key_, verdict);
  return verdict;
}

}  // namespace marlib
