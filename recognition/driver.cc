/*
 * Takes a movie from the tracker's slots to its events text. run_road stores each step's result in
 * one Road, and the next step reads it there: captured polygons feed the model search, and the
 * models feed the events. The order is therefore fixed.
 */
#include "recognition/driver.h"

#include "capture/table_movies.h"
#include "capture/tracker_state.h"
#include "recognition/road.h"

namespace recognition {

TrackerView tracker_tables() {
  TrackerView view;
  // The sign test comes first, so a negative slot never reaches the tracker's tables.
  view.motion_p = [](int s) { return s >= 0 && marlib::get_motion_p(s); };
  view.object_count = [](int s) { return s >= 0 ? marlib::get_object_k(s) : 0; };
  return view;
}

Capture capture_movie(const TrackerView& view, const Parameters& parameters, const Taken& taken,
                      const Stretch* given) {
  Capture capture;
  if (given) {
    // As finish is one past the last slot, a stretch 10 to 15 waits until current_frame() reaches
    // 14. Unless on_abort unwinds, the wait goes on after it.
    while (view.current_frame() < given->finish - 1) {
      view.sleep(33333);
      if (view.abort_p()) view.on_abort();
    }
    capture.stretch = *given;
  } else {
    capture.stretch = wait_until_event(view);
  }
  const Stretch& s = capture.stretch;
  // Read at once: the live tracker goes on tracking into the slots after.
  caldrakit::Value tracked = marlib::get_polygon_movie(s.start, s.finish);
  if (taken) taken(s);
  capture.movie = captured_movie(tracked, s.start, parameters.correspondence);
  return capture;
}

Road run_road(const TrackerView& view, const Parameters& parameters, FrameSearch& search,
              const marlib::EventSwitches& events, const RoadSteps& steps, const Stretch* given) {
  auto finished = [&](Step step) {
    if (steps.finished) steps.finished(step);
  };
  Road road;
  road.capture = capture_movie(view, parameters, steps.taken, given);
  finished(Step::CAPTURE);
  const Movie& movie = road.capture.movie;
  road.models = movie_models(movie.polygons, search, steps.done);
  finished(Step::MODELS);
  road.events = movie_events(movie.polygons, movie.colours, road.models, search.options(), events);
  finished(Step::EVENTS);
  return road;
}

}  // namespace recognition
