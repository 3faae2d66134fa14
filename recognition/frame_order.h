// The order in which the workers of the frame search take the frames of a
// movie (recognition/frame_search.h searches them).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "geometry/point.h"
#include "stability/options.h"

namespace recognition {

// The frames from `first` on in the order the workers take them: those
// whose search is predicted costliest first (the cost grows steeply with a
// frame's contacts), so that the longest searches do not start last and
// leave the other workers idle at the end; among frames alike, in frame
// order.  A frame whose contacts cannot be found counts as cheapest; finding
// them prints nothing and ends nothing, whatever *panic?* says.
std::vector<std::size_t> worker_order(const caldrakit::PolygonMovie& movie, std::size_t first,
                                      const marlib::SearchSwitches& switches);

// The place in `order` (the frames of a movie in worker_order, `places` of
// them) of the frame a worker takes next, which it marks in `taken` (the
// places taken, shared by the workers); `places` when every place has been
// taken.  `last` is the place of the frame the worker searched before
// (`places` for none); `costs` are the frames' predicted costs (their
// contacts).  The frames are taken costliest first, and those predicted
// long one at a time in order; but a frame's search takes less when the
// frame searched before it on the same worker was much like it (the
// verdicts carried from frame to frame, stability/frame_stability.h), and
// frames alike in cost are often a stretch of the movie where little
// moves.  So a worker goes on with the frame after its last one while that
// is alike in cost and not taken, and a worker between stretches starts
// one where no other worker is to go: at the start of the longest stretch
// not taken of the first frames alike in cost left, or, when a worker
// searches the frame just before that stretch, in its middle.
std::size_t take_place(std::atomic<std::uint8_t>* taken, const std::uint64_t* order, std::size_t places,
                       const std::vector<std::size_t>& costs, std::size_t last);

// The contacts from which a frame's search may take seconds (on dense
// random frames of 5 objects, 8 contacts take 40-100 ms, 19 take 2-5 s; of
// 6 objects, 23 to 27 contacts take one to three minutes).
constexpr std::size_t long_frame_contacts = 10;

}  // namespace recognition
