// The Capture command: two bells, the tracker with capture, the waits for
// one event, and the captured stretch turned into the movie under
// analysis.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "capture/correspondence.h"
#include "capture/table_movies.h"
#include "capture/tracker.h"
#include "core/error.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/random.h"
#include "events/primitives.h"
#include "images/pixel_stats.h"
#include "models/parameters.h"
#include "ostrel/app.h"
#include "ostrel/capture.h"
#include "ostrel/commands.h"
#include "ostrel/grabber.h"
#include "ostrel/segmentation.h"
#include "toolkit/display.h"
#include "toolkit/event_loop.h"
#include "toolkit/panes.h"
#include "toolkit/regions.h"

namespace ostrel {

using namespace caldrakit;

namespace {

void bell() {
  XlibGuard guard;
  XBell(display_, 100);
  XFlush(display_);
}

TrackerView live_tracker() {
  TrackerView v;
  v.current_frame = [] { return grabber->current_frame(); };
  v.motion_p = [](int s) { return s >= 0 && marlib::get_motion_p(s); };
  v.object_count = [](int s) { return s >= 0 ? marlib::get_object_k(s) : 0; };
  v.sleep = [](long us) { grabber->interruptible_usleep(us); };
  v.abort_p = [] { return caldrakit::abort_p(); };
  v.on_abort = [] {
    // The frame store already holds frames of this capture: the kept movie
    // no longer matches it.
    polygon_movie_p = false;
    marlib::polygon_movie.clear();
    mode = Mode::VIEWFINDER;
    redraw_buttons();
    grabber->turn_on_viewfinder(1);
    caldrakit::abort();
  };
  return v;
}

}  // namespace

void write_scratch_copy(const Value& movie, const std::string& target) {
  // A private name in the same directory, renamed over the target: a link
  // planted under the target's name is replaced, never followed.
  std::string pattern = target + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = ::mkstemp(name.data());
  if (fd < 0) system_failure("Cannot make the scratch copy " + target);
  ::close(fd);
  std::string scratch(name.data());
  write_object_to_file(movie, scratch);
  if (::rename(scratch.c_str(), target.c_str()) != 0) {
    int e = errno;
    ::unlink(scratch.c_str());
    errno = e;
    system_failure("Cannot rename the scratch copy to " + target);
  }
}

Value object_colours(const Value& hulled, int first_slot, const Value& movie) {
  static const char* const names[5] = {"MOVING", "RED", "GREEN", "BLUE", "YELLOW"};
  // The per-frame table of (hulled polygon, code).
  std::vector<std::vector<std::pair<Value, int>>> table;
  for (std::size_t f = 0; f < vector_length(hulled); ++f) {
    std::vector<std::pair<Value, int>> entries;
    const Value& frame = vector_ref(hulled, long(f));
    for (std::size_t k = 0; k < vector_length(frame); ++k)
      entries.push_back({vector_ref(frame, long(k)), marlib::get_object_colour(first_slot + int(f), int(k))});
    table.push_back(std::move(entries));
  }
  std::vector<Value> colours;
  const std::size_t frames = vector_length(movie);
  const std::size_t objects = frames ? length(vector_ref(movie, 0)) : 0;
  for (std::size_t k = 0; k < objects; ++k) {
    std::vector<Value> codes;
    for (std::size_t f = 0; f < frames; ++f) {
      Value p = vector_ref(movie, long(f));
      for (std::size_t n = 0; n < k; ++n) p = cdr(p);
      for (const auto& [polygon, code] : table[f])
        if (equal_p(polygon, car(p))) {
          codes.push_back(Value(code));
          break;
        }
    }
    Value code = marlib::mode(list_from(codes));
    long c = integer_value(code);
    colours.push_back(c >= 0 && c < 5 ? intern(names[c]) : code);
  }
  return make_vector(std::move(colours));
}

CapturedMovie captured_movie(const Value& P, int first_slot) {
  // Hulls, then one object order over the whole movie.
  Value A = marlib::convex_hull_of_polygon_movie(P);
  std::vector<Value> frames;
  for (const Value& f : vector_elements(A)) {
    std::vector<Value> polygons;
    for (const Value& p : vector_elements(f)) polygons.push_back(list_from(vector_elements(p)));
    frames.push_back(list_from(polygons));
  }
  Value corresponded = marlib::polygon_correspondence(
      make_vector(std::move(frames)), int(number_value(fill)), number_value(x_weight), number_value(y_weight),
      number_value(a_weight), number_value(correspondence_threshold));
  std::vector<Value> movie;
  for (const Value& f : vector_elements(corresponded)) {
    std::vector<Value> polygons;
    for (Value p = f; pair_p(p); p = cdr(p)) {
      std::vector<Value> points;
      for (Value q = car(p); pair_p(q); q = cdr(q)) points.push_back(car(q));
      polygons.push_back(make_vector(std::move(points)));
    }
    movie.push_back(list_from(polygons));
  }
  Value movie_value = make_vector(std::move(movie));
  // The movie with its objects' colours.
  return {movie_value, object_colours(A, first_slot, movie_value)};
}

void capture_command() {
  // Start afresh: no message, models or events.
  message("");
  kinematic_models_p = false;
  marlib::kinematic_models.clear();
  events.clear();
  redraw_display_pane();
  // Capture mode, the viewfinder on.
  mode = Mode::CAPTURE;
  redraw_buttons();
  grabber->turn_on_viewfinder(1);
  // Five seconds to get ready, then two bells.
  grabber->interruptible_usleep(5000000);
  bell();
  grabber->interruptible_usleep(300000);
  bell();
  // Track and capture until an event has come and gone.
  grabber->turn_on_polygon_tracker_with_capturing(0, 1, 5400, true);
  Stretch s = wait_until_event(live_tracker());
  start = s.start;
  finish = s.finish;
  Value P = marlib::get_polygon_movie(start, finish);
  // The grabber off, and a bell.
  grabber->turn_off();
  bell();
  // The captured stretch, cleaned up, becomes the movie.
  CapturedMovie captured = captured_movie(P, start);
  marlib::colours = captured.colours;
  marlib::polygon_movie = polygon_movie_from_value(captured.movie);
  polygon_movie_p = true;
  // Play from the first frame, over the whole movie.
  t = 0;
  i = 0;
  end = int(marlib::polygon_movie.size()) - 1;
  first_frame = 0;
  last_frame = end;
  // Show the movie with its polygons.
  mode = Mode::MOVIE_AND_POLYGONS;
  redraw_display_pane();
  redraw_buttons();
  // A scratch copy of the movie.
  write_scratch_copy(captured.movie, default_extension(tmp("saved"), "polygon-movie"));
}

}  // namespace ostrel
