// The workers of the frame search, as the program sees them: started,
// watched and ended, their frames' results taken in frame order.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "geometry/point.h"
#include "recognition/detail/worker_protocol.h"
#include "recognition/worker_hooks.h"
#include "stability/options.h"

namespace recognition::detail {

// Told of each frame in order, with what a worker's search of it gave, or
// nullopt when no worker could search it.
using TakeFrame = std::function<void(std::size_t frame, std::optional<Searched>& searched)>;

// The frames of `movie` from `first` on searched on `count` workers, which
// take the frames of `order` (frames whose `same` is themselves, by cost:
// worker_order) in that order; a frame whose `same` is another frame is
// given what that frame's search gave.  The costs are the frames' predicted
// costs (frame_costs), the options those of the search, the hooks the
// tests'.
void search_on_workers(std::size_t count, const caldrakit::PolygonMovie& movie, const std::vector<std::size_t>& costs,
                       const std::vector<std::size_t>& order, std::size_t first, const std::vector<std::size_t>& same,
                       const marlib::StabilityOptions& options, const WorkerHooks& hooks, const TakeFrame& take);

}  // namespace recognition::detail
