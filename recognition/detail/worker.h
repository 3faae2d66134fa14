// A worker of the frame search: a process forked from the program, which
// takes frames from the table it shares with the program, searches them
// and sends what their search gave (recognition/detail/worker_protocol.h).
#pragma once

#include <cstddef>
#include <vector>

#include "geometry/point.h"
#include "recognition/detail/worker_protocol.h"
#include "recognition/worker_hooks.h"
#include "stability/options.h"

namespace recognition::detail {

// The worker, in the process just forked: its end of the socket, the
// table, the movie and the frames' predicted costs, the search's options
// (each frame is searched under them), the data limit it
// starts with (0: none set) and the memory it makes ready in huge pages
// before a frame predicted long; the tests' hook.  It never returns.
[[noreturn]] void worker_main(int fd, Shared& shared, const caldrakit::PolygonMovie& movie,
                              const std::vector<std::size_t>& costs, const marlib::StabilityOptions& options,
                              std::size_t data_bytes, std::size_t reserve, const WorkerHooks::FrameStarting& starting);

}  // namespace recognition::detail
