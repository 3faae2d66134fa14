// What a test of the frame search's workers may hook into them
// (LocalFrameSearch::set_worker_hooks).
#pragma once

#include <cstddef>
#include <functional>

namespace recognition {

// For the tests of workers that end or stop: `taken` is told, in the
// program, of each frame a worker says it has taken, with the worker's
// process id; `starting` is run in the worker, on each frame it has taken,
// before the frame's search.
struct WorkerHooks {
  using FrameTaken = std::function<void(long worker, std::size_t frame)>;
  using FrameStarting = std::function<void(std::size_t frame)>;
  FrameTaken taken;
  FrameStarting starting;
};

}  // namespace recognition
