// The order of the frames of a movie on the workers of the frame search:
// the frames' predicted costs, the frames that are the same as an earlier
// one, and the frames by cost (take_place and worker_order,
// recognition/frame_order.h, are built on them).
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "geometry/point.h"
#include "stability/options.h"

namespace recognition::detail {

// The errors of the value layer end the search of a frame (in a worker,
// and where a frame's contacts are counted), not its caller: a handler of
// them that throws this.
struct WorkerFailure {};
inline void worker_error(std::string_view, std::string_view) { throw WorkerFailure{}; }

// The predicted cost of each frame of the movie.
std::vector<std::size_t> frame_costs(const caldrakit::PolygonMovie& movie, const marlib::SearchSwitches& switches);

// For each frame, the last frame before it with the same polygons bit for
// bit, or -1.
std::vector<long> earlier_same_frames(const caldrakit::PolygonMovie& movie);

// The frames from `first` on, those of the highest cost first, alike ones
// in frame order.
std::vector<std::size_t> order_by_cost(const std::vector<std::size_t>& costs, std::size_t first);

}  // namespace recognition::detail
