// A frozen copy of the model search as it stood before the search was made
// faster: the same relations, scene, memo and searches, in their own
// namespace.  Only the differential test and the benchmark use it, to hold
// the search to the very models, order and output it had.  Leave it as it
// is when the search changes.

#include "models/test/reference/frame_scene.h"

#include <utility>

#include "models/test/reference/relations.h"
#include "stability/contacts.h"
#include "stability/stable.h"

namespace marlib::reference {

// Under the default options, which change no verdict.
PolygonStabilityTest polygon_stability_test = [](const PolygonFrame& polygons, const ContactList& contacts,
                                                 const KinematicModel& m) {
  return polygon_stable_p(polygons, contacts, m, StabilityOptions{});
};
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
      contacts_(all_contacts(polygons, epsilon2, marlib::fast_p)),
      tolby_(polygons.empty() ? BoolVector{} : tolby_p(polygons)),
      cross_memo_(polygons.size() * polygons.size(), -1) {
  cross_fn_ = [this](int j, int i) { return polygons_cross_p(polygons_[j], polygons_[i], epsilon1, marlib::epsilon2); };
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
// are equal: the lengths, then every flag as one bit.  Small scenes give
// keys short enough to live inside the string.
std::string verdict_key(const KinematicModel& m) {
  std::string key;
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
  length(m.ground_p.size());
  length(m.joint_i_p.size());
  length(m.same_layer_p.size());
  for (char g : m.ground_p) bit(g);
  for (std::size_t k = 0; k < m.joint_i_p.size(); ++k) {
    bit(m.joint_i_p[k]);
    bit(k < m.joint_j_p.size() && m.joint_j_p[k]);
    bit(k < m.joint_w_p.size() && m.joint_w_p[k]);
  }
  for (const auto& row : m.same_layer_p) {
    if (row.size() != m.same_layer_p.size()) return std::string();  // not square: never kept
    for (char e : row) bit(e);
  }
  if (bits) key.push_back(char(byte));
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
  if (key.empty() || m.segment_model || m.joint_j_p.size() != m.joint_i_p.size() ||
      m.joint_w_p.size() != m.joint_i_p.size()) {
    ++tests_;
    ++search_statistics.stability_tests;
    return stable_fn_(m);
  }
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

}  // namespace marlib::reference
