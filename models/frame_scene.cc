#include "models/frame_scene.h"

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

FrameScene::FrameScene(const PolygonFrame& polygons)
    : objects_(int(polygons.size())),
      polygons_(polygons),
      contacts_(all_contacts(polygons, epsilon2)),
      tolby_(polygons.empty() ? BoolVector{} : tolby_p(polygons)),
      cross_memo_(polygons.size() * polygons.size(), -1) {
  cross_fn_ = [this](int j, int i) { return polygons_cross_p(polygons_[j], polygons_[i], epsilon1); };
  stable_fn_ = [this](const KinematicModel& m) { return polygon_stability_test(polygons_, contacts_, m); };
}

FrameScene::FrameScene(int objects, ContactList contacts, BoolVector tolby, CrossFn crosses,
                       StableFn stable)
    : objects_(objects),
      contacts_(std::move(contacts)),
      tolby_(std::move(tolby)),
      cross_fn_(std::move(crosses)),
      stable_fn_(std::move(stable)),
      cross_memo_(std::size_t(objects) * std::size_t(objects), -1) {}

bool FrameScene::crosses(int j, int i) const {
  signed char& known = cross_memo_[std::size_t(j) * objects_ + i];
  if (known < 0) known = cross_fn_(j, i) ? 1 : 0;
  return known;
}

namespace {
// Every field of the model, so that two models share a key only when they
// are equal.
std::string verdict_key(const KinematicModel& m) {
  std::string key;
  key.reserve(m.ground_p.size() + 3 * m.joint_i_p.size() + m.same_layer_p.size() * 8 + 8);
  key.append(m.ground_p.begin(), m.ground_p.end());
  key.push_back('|');
  key.append(m.joint_i_p.begin(), m.joint_i_p.end());
  key.push_back('|');
  key.append(m.joint_j_p.begin(), m.joint_j_p.end());
  key.push_back('|');
  key.append(m.joint_w_p.begin(), m.joint_w_p.end());
  for (const auto& row : m.same_layer_p) {
    key.push_back('|');
    key.append(row.begin(), row.end());
  }
  return key;
}
}  // namespace

bool FrameScene::stable(const KinematicModel& m) const {
  if (!stability_memo_p) {
    ++tests_;
    ++search_statistics.stability_tests;
    return stable_fn_(m);
  }
  std::string key = verdict_key(m);
  auto found = verdicts_.find(key);
  if (found != verdicts_.end()) {
    ++search_statistics.memo_hits;
    return found->second;
  }
  ++tests_;
  ++search_statistics.stability_tests;
  bool verdict = stable_fn_(m);
  verdicts_.emplace(std::move(key), verdict);
  return verdict;
}

}  // namespace marlib
