// The road from the tracker's frames to the events text in one place: the
// capture of a movie from what the tracker tracked, the models of every
// frame, the choice of one per frame, the relations and the events text.
// The programs call it for what they do: the off-line road runs all of it
// (run_road); the interactive program's Capture command captures
// (capture_movie) and its Models and Events commands take the steps after
// (road.h); the batch program, given a movie and its models, the relations
// and the events text (road.h).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "events/expression.h"
#include "recognition/captured_movie.h"
#include "recognition/command_line.h"
#include "recognition/frame_search.h"
#include "recognition/stretch.h"

namespace recognition {

// A movie captured from the tracker: the stretch of slots it was cut from
// (frame k of the movie is slot stretch.start + k, stretch.finish being
// the slot after its last) and the movie.
struct Capture {
  Stretch stretch{0, 0};
  Movie movie;
};

// The view of the tracker's tables: a slot's motion flag and object count
// (none before slot 0).  The counter, the sleep and the abort are the
// caller's to set.
TrackerView tracker_tables();

// Told of the stretch once its polygons have been read from the tracker's
// tables, before they are cleaned up: the live capture stops its grabber
// there, the off-line one reads on through its clip.
using Taken = std::function<void(const Stretch&)>;

// The capture of one movie from the tracker's view: the stretch the
// capture's waits decide on (wait_until_event), or `given`, for which the
// view is waited on until the tracker has tracked its last slot; the
// tracked polygons of its slots read from the tracker's tables at once,
// `taken` told; then every polygon's hull, one object order by the
// correspondence under the parameters, and the objects' colours.
Capture capture_movie(const TrackerView& view, const Parameters& parameters, const Taken& taken = {},
                      const Stretch* given = nullptr);

// The steps of the whole road, each told once it is done.
enum class Step { CAPTURE, MODELS, EVENTS };

// What the whole road tells as it goes.
struct RoadSteps {
  Taken taken;                              // as capture_movie tells it
  FrameDone done;                           // as the search tells each frame
  std::function<void(Step)> finished;       // each step once it is done
};

struct Road {
  Capture capture;
  MovieModels models;               // the chosen model of every frame
  std::vector<std::string> events;  // the events text, line by line
};

// The whole road: the capture (capture_movie), the models of every frame
// searched by `search` and the one chosen in each (movie_models), and the
// events text (movie_events, under the search's options and the event
// switches), which leaves the event primitives' movie, colours, models and
// tables the road's.
Road run_road(const TrackerView& view, const Parameters& parameters, FrameSearch& search,
              const marlib::EventSwitches& events, const RoadSteps& steps = {}, const Stretch* given = nullptr);

}  // namespace recognition
