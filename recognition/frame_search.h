// Where the frames of a movie are searched for their models: here, one
// frame after another or on worker processes, or on the compute servers.
// Whichever searches, the model lists, the per-frame model cache and what
// the search prints ("Inverting failed" and its program) come out as the
// search of one frame after another here gives them, in frame order.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "core/value.h"
#include "geometry/point.h"
#include "models/circumscription.h"
#include "recognition/frame_order.h"
#include "recognition/worker_hooks.h"
#include "stability/lp.h"
#include "stability/options.h"

namespace recognition {

using marlib::ModelList;
using marlib::MovieModels;

// Told of each frame once it and every frame before it are searched, in
// frame order: the frame and its model list.  It may end the search by
// unwinding; the workers are then stopped, and the frames after it are left
// unsearched.
using FrameDone = std::function<void(std::size_t frame, const ModelList& models)>;

class FrameSearch {
 public:
  // The search's options, copied: what its stability tests are asked
  // under here, and what the steps after it on the same movie take.
  explicit FrameSearch(const marlib::StabilityOptions& options) : options_(options) {}
  virtual ~FrameSearch() = default;
  const marlib::StabilityOptions& options() const { return options_; }
  // The model list of every frame of the movie.
  virtual MovieModels search(const caldrakit::PolygonMovie& movie, const FrameDone& done = {}) = 0;
  // What the last search counted of lp_solve (stability/lp.h), wherever its
  // frames were searched: the sum of frame_statistics().  Of a search that
  // unwound, the frames searched until then.
  const marlib::LpStatistics& statistics() const { return statistics_; }
  // The same per frame of the movie: what this process counted for the
  // frame (its look in the per-frame model cache, or its search here) and,
  // for a frame a worker searched, what the worker counted in that search.
  // A frame the same as an earlier one that the workers searched once
  // counts the search with the earlier frame; a frame whose search in a
  // worker failed counts its search here alone.  Empty for a search on the
  // compute servers: what they count is theirs, and statistics() holds
  // what this process counted in the search (the frames it searched
  // itself once no server was left).
  const std::vector<marlib::LpStatistics>& frame_statistics() const { return frame_statistics_; }
  // The per-frame model cache the last search left, for a search that
  // keeps one (LocalFrameSearch); null for one that keeps none.
  virtual const marlib::ModelCache* model_cache() const { return nullptr; }

 protected:
  // A new search's record, of `frames` frames and nothing counted.
  void start_statistics(std::size_t frames);
  // Counted for the frame, or (count_whole) for no frame in particular.
  void count(std::size_t frame, const marlib::LpStatistics& counted);
  void count_whole(const marlib::LpStatistics& counted) { statistics_ += counted; }

 private:
  marlib::StabilityOptions options_;
  marlib::LpStatistics statistics_;
  std::vector<marlib::LpStatistics> frame_statistics_;
};

// The search here, through a per-frame model cache of its own (emptied
// first, used when its options' cache switch is on).  With more than one worker, the frames are searched
// on that many processes forked from this one, each taking a frame not yet
// taken (take_place: by the order of worker_order, in stretches of
// frames alike) as it finishes one; this process takes each frame's
// list in order, looks in the cache for it as the search of one frame after
// another would, and prints what the worker's search printed.  A frame a
// worker could not search (it ran out of its share of memory, stopped with
// an error or died) is searched here in its turn, so that an error is the
// one the search of one frame after another gives there.  Memory that runs
// out for the search of a frame here ends the program with status 1 and a
// line naming the frame, as a failed system call does.  A worker that
// ends or stops unasked (it is then ended) is said so on standard error,
// one line naming the worker, its frame and how it went, and that frame
// too is searched here.
class LocalFrameSearch : public FrameSearch {
 public:
  // The frames are searched in this process, one after another, until they
  // have taken alone_seconds (0: workers from the first frame), or sooner,
  // once a frame has been searched, when the rest at their mean time would
  // take longer; then on the workers.  A movie with a frame of
  // long_frame_contacts contacts or more is searched on the workers from
  // its first frame.
  LocalFrameSearch(const marlib::StabilityOptions& options, std::size_t workers, double alone_seconds = 0.25);
  MovieModels search(const caldrakit::PolygonMovie& movie, const FrameDone& done = {}) override;
  std::size_t workers() const { return workers_; }
  // Of the last search, the frames searched in this process because no
  // worker could search them (none when it ran no workers).
  std::size_t frames_searched_here() const { return searched_here_; }
  // Of the last search, the frames searched in this process before the
  // workers took the rest (all of them when it ran no workers).
  std::size_t frames_searched_first() const { return searched_first_; }
  // The search's own model cache, emptied when a search starts.
  const marlib::ModelCache* model_cache() const override { return &cache_; }
  // For the tests of workers that end or stop (recognition/worker_hooks.h).
  using WorkerHooks = recognition::WorkerHooks;
  using FrameTaken = WorkerHooks::FrameTaken;
  using FrameStarting = WorkerHooks::FrameStarting;
  void set_worker_hooks(WorkerHooks hooks) { hooks_ = std::move(hooks); }

 private:
  std::size_t workers_;
  double alone_seconds_;
  std::size_t searched_here_ = 0;
  std::size_t searched_first_ = 0;
  marlib::ModelCache cache_;
  WorkerHooks hooks_;
  // The search, `at` the frame it searches or waits for.
  MovieModels search_frames(const caldrakit::PolygonMovie& movie, const FrameDone& done, std::size_t& at);
};

// The search on the compute servers: one SIMPLIFIED-MINIMAL-POLYGON-
// KINEMATIC-MODELS request per frame, all sent first; `done` is told of
// the frames once every reply has come.  Each server, and this process
// for the frames it searches once no server is left, searches under its
// own process-wide options, as every request it answers.
class ServerFrameSearch : public FrameSearch {
 public:
  using FrameSearch::FrameSearch;
  MovieModels search(const caldrakit::PolygonMovie& movie, const FrameDone& done = {}) override;
};

// The workers a search here runs on: the machine's cores (those this
// process may run on), fewer when CALDRA_WORKERS gives a smaller positive
// number, and no more than the memory free allows at a gigabyte each (what
// the machine has free, or less within the memory limit of the process's
// control group); at least one.
std::size_t local_workers();

// The search of the program, under these options: on the servers when
// there are any, else here on local_workers().
std::unique_ptr<FrameSearch> frame_search(const caldrakit::Value& servers, const marlib::StabilityOptions& options);

}  // namespace recognition
