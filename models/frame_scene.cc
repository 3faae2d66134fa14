#include "models/frame_scene.h"

#include <algorithm>
#include <utility>

#include "models/relations.h"
#include "stability/contacts.h"
#include "stability/stable.h"

namespace marlib {

PolygonStabilityTest polygon_stability_test = polygon_stable_p;
bool stability_memo_p = true;
SearchStatistics search_statistics;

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
std::size_t pairs_of(int objects) { return objects > 0 ? std::size_t(objects) * std::size_t(objects - 1) / 2 : 0; }
// Ground, three joint flags per contact, same-layer pairs.
std::size_t verdict_bits(int objects, std::size_t contacts) {
  return std::size_t(objects) + 3 * contacts + pairs_of(objects);
}
}  // namespace

FrameScene::FrameScene(const PolygonFrame& polygons)
    : objects_(int(polygons.size())),
      polygons_(polygons),
      contacts_(all_contacts(polygons, epsilon2)),
      tolby_(polygons.empty() ? BoolVector{} : tolby_p(polygons)),
      cross_memo_(polygons.size() * polygons.size(), -1),
      verdict_table_(verdict_bits(objects_, contacts_.size())),
      flags_(verdict_table_.words()) {
  cross_fn_ = [this](int j, int i) { return polygons_cross_p(polygons_[j], polygons_[i], epsilon1); };
  index_contacts();
  using Test = bool (*)(const PolygonFrame&, const ContactList&, const KinematicModel&);
  const Test* test = polygon_stability_test.target<Test>();
  if (test && *test == &polygon_stable_p && !polygons.empty())
    frame_ = std::make_unique<FrameStability>(polygons_, contacts_);
  stable_fn_ = [this](const KinematicModel& m) { return polygon_stability_test(polygons_, contacts_, m); };
}

FrameScene::FrameScene(int objects, ContactList contacts, BoolVector tolby, CrossFn crosses,
                       StableFn stable)
    : objects_(objects),
      contacts_(std::move(contacts)),
      tolby_(std::move(tolby)),
      cross_fn_(std::move(crosses)),
      stable_fn_(std::move(stable)),
      cross_memo_(std::size_t(objects) * std::size_t(objects), -1),
      verdict_table_(verdict_bits(objects_, contacts_.size())),
      flags_(verdict_table_.words()) {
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
  std::size_t pairs = n > 0 ? std::size_t(n) * std::size_t(n - 1) / 2 : 0;
  if (pairs > 64 || ji.size() != contacts_.size() || jj.size() != ji.size() || jw.size() != ji.size())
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

namespace {
Flow each(const std::vector<BoolVector>& values, VectorCont c) {
  for (const BoolVector& v : values)
    if (c(v) == Flow::Stop) return Flow::Stop;
  return Flow::Fail;
}
}  // namespace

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
  return each(*joined_eves_, c);
}

Flow FrameScene::a_same_layer_eve(const BoolVector& ji, const BoolVector& jj, const BoolVector& jw,
                                  VectorCont c) const {
  auto crossing = [this](int j, int i) { return crosses(j, i); };
  std::optional<std::uint64_t> blocked = blocked_pairs(ji, jj, jw);
  if (!blocked) return a_polygon_same_layer_p_eve(crossing, contacts_, tolby_, ji, jj, jw, c);
  auto found = eves_.find(*blocked);
  if (found == eves_.end()) {
    std::vector<BoolVector> eves;
    std::vector<BoolVector>* into = &eves;
    auto keep = [into](const BoolVector& v) {
      into->push_back(v);
      return Flow::Fail;
    };
    a_polygon_same_layer_p_eve(crossing, contacts_, tolby_, ji, jj, jw, keep);
    found = eves_.emplace(*blocked, std::move(eves)).first;
  }
  return each(found->second, c);
}

Flow FrameScene::a_same_layer_daughter(const BoolVector& v, const BoolVector& ji, const BoolVector& jj,
                                       const BoolVector& jw, VectorCont c) const {
  auto crossing = [this](int j, int i) { return crosses(j, i); };
  std::optional<std::uint64_t> blocked = blocked_pairs(ji, jj, jw);
  if (!blocked || v.size() > 64) return a_polygon_same_layer_p_daughter(crossing, v, contacts_, ji, jj, jw, c);
  std::uint64_t mask = 0;
  for (std::size_t k = 0; k < v.size(); ++k)
    if (v[k]) mask |= std::uint64_t(1) << k;
  std::pair<std::uint64_t, std::uint64_t> key{*blocked, mask};
  auto found = daughters_.find(key);
  if (found == daughters_.end()) {
    std::vector<BoolVector> daughters;
    std::vector<BoolVector>* into = &daughters;
    auto keep = [into](const BoolVector& d) {
      into->push_back(d);
      return Flow::Fail;
    };
    a_polygon_same_layer_p_daughter(crossing, v, contacts_, ji, jj, jw, keep);
    found = daughters_.emplace(key, std::move(daughters)).first;
  }
  return each(found->second, c);
}

bool FrameScene::crosses(int j, int i) const {
  signed char& known = cross_memo_[std::size_t(j) * objects_ + i];
  if (known < 0) known = cross_fn_(j, i) ? 1 : 0;
  return known;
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
  if (!stability_memo_p || jj.size() != ji.size() || jw.size() != ji.size()) return ask(pairs, ji, jj, jw, g);
  if (g.size() == std::size_t(objects_) && ji.size() == contacts_.size() && pairs.size() == pairs_of(objects_)) {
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
    std::int64_t known = verdict_table_.find(flags_.data());
    if (known >= 0) {
      ++search_statistics.memo_hits;
      return known != 0;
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
    return found->second;
  }
  bool verdict = ask(pairs, ji, jj, jw, g);
  verdicts_.emplace(key_, verdict);
  return verdict;
}

}  // namespace marlib
