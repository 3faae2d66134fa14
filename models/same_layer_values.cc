// The same-layer values of a scene: the lists of a_same_layer_eve and
// a_same_layer_daughter, made once per set of blocked pairs (and vector),
// each value with its pair mask and the position of its program.
#include <utility>

#include "models/detail/frame_scene.h"
#include "models/frame_scene.h"
#include "models/relations.h"
#include "stability/pairs.h"

namespace marlib {

// Adds one value to three lists that grow in step, so place d means the same vector in each. A
// vector of the wrong length gets mask 0 and index -2, and the short circuit keeps
// transitive_pairs from being asked about that mask. A fitting vector starts at -1 when
// transitive, else at -2. With 3 objects a fitting vector has 3 elements.
void FrameScene::keep_pair_value(PairValues& into, const BoolVector& v) const {
  const bool fits = v.size() == pair_count(objects_);
  into.values.push_back(v);
  into.masks.push_back(fits ? FlagTable::mask_of(v) : 0);
  into.indices.push_back(fits && transitive_pairs(into.masks.back()) ? -1 : -2);
}

// The list is keyed by blocked alone and the joint vectors are read only when it is missing, so
// blocked must be what blocked_pairs gives for these same vectors. The list is filled in a local
// and moved into eves_ when complete, so an exception in the generator leaves no partial list
// behind.
FrameScene::PairValues& FrameScene::same_layer_eves(std::uint64_t blocked, const BoolVector& ji,
                                                           const BoolVector& jj, const BoolVector& jw) const {
  auto found = eves_.find(blocked);
  if (found == eves_.end()) {
    PairValues eves;
    PairValues* into = &eves;
    auto keep = [this, into](const BoolVector& v) {
      keep_pair_value(*into, v);
      // Fail asks the generator for its next value, which is how one call collects the whole list.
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
  // Without a mask of blocked pairs there is no key to keep a list under, so the generator runs
  // afresh and hands its values straight to c.
  if (!blocked) {
    auto crossing = [this](int j, int i) { return crosses(j, i); };
    return a_polygon_same_layer_p_eve(crossing, contacts_, tolby_, ji, jj, jw, c);
  }
  return detail::each_value(same_layer_eves(*blocked, ji, jj, jw).values, c);
}

FrameScene::PairValues& FrameScene::same_layer_daughters(std::uint64_t blocked, const BoolVector& v,
                                                         const BoolVector& ji, const BoolVector& jj,
                                                         const BoolVector& jw) const {
  // The mask does not record how long v is, so callers let only vectors of pair_count(objects_)
  // elements in here; otherwise vectors of different lengths could share a key.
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
  return detail::each_value(same_layer_daughters(*blocked, v, ji, jj, jw).values, c);
}


FrameScene::PairValues* FrameScene::same_layer_eves_of(const Joints& q) const {
  return q.blocked ? &same_layer_eves(*q.blocked, *q.ji, *q.jj, *q.jw) : nullptr;
}

FrameScene::PairValues* FrameScene::same_layer_daughters_of(const Joints& q, const BoolVector& v) const {
  // Null in the same two cases in which a_same_layer_daughter goes round the kept lists; the
  // caller then has to generate the daughters itself.
  if (!q.blocked || v.size() != pair_count(objects_)) return nullptr;
  return &same_layer_daughters(*q.blocked, v, *q.ji, *q.jj, *q.jw);
}


}  // namespace marlib
