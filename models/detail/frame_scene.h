// What the files of FrameScene share.
#pragma once

#include <vector>

#include "models/frame_scene.h"

namespace marlib::detail {

// Each value to c in order, up to the first that stops the search.
inline Flow each_value(const std::vector<BoolVector>& values, VectorCont c) {
  for (const BoolVector& v : values)
    if (c(v) == Flow::Stop) return Flow::Stop;
  return Flow::Fail;
}

}  // namespace marlib::detail
