// The scene's frame: its contacts, tolby?, crossings and the pairs its
// joints block, and the joints of a question as masks.
#include "models/frame_scene.h"

#include <algorithm>
#include <utility>

#include "models/detail/frame_scene.h"
#include "models/relations.h"
#include "stability/contacts.h"
#include "stability/pairs.h"
#include "stability/stable.h"

namespace marlib {

PolygonStabilityTest polygon_stability_test = polygon_stable_p;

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

FrameScene::FrameScene(const PolygonFrame& polygons)
    : objects_(int(polygons.size())),
      polygons_(polygons),
      contacts_(all_contacts(polygons, epsilon2)),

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
  shapes_ = std::make_unique<PolygonShapes>(polygons_);
  if (!polygons.empty()) tolby_ = tolby_p(*shapes_);
  cross_fn_ = [this](int j, int i) { return shapes_->cross_p(std::size_t(j), std::size_t(i), epsilon1); };
  index_contacts();
  if (polygon_stability_test.polygon_stable_p_answers() && !polygons.empty())
    frame_ = std::make_unique<FrameStability>(polygons_, contacts_);
  bool contacts_fit = true;
  for (const Contact& k : contacts_)
    if (k.i < 0 || k.j <= k.i || k.j >= objects_) contacts_fit = false;
  programs_on_ = frame_ && contacts_fit && objects_ <= 64 && pair_count(objects_) <= 64 && contacts_.size() <= 64;
  if (programs_on_ && pair_count(objects_) <= 16) transitive_.assign(std::size_t(1) << pair_count(objects_), -1);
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
  return detail::each_value(*joined_eves_, c);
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


}  // namespace marlib
