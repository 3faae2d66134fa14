// The Capture command: two bells, the tracker with capture, the waits for
// one event, and the captured stretch turned into the movie under
// analysis.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "core/error.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/random.h"
#include "images/pixel_stats.h"
#include "models/parameters.h"
#include "ostrel/app.h"
#include "ostrel/capture.h"
#include "ostrel/grabber.h"
#include "recognition/driver.h"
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

recognition::TrackerView live_tracker(Analysis& analysis) {
  recognition::TrackerView v = recognition::tracker_tables();
  v.current_frame = [] { return grabber->current_frame(); };
  v.sleep = [](long us) { grabber->interruptible_usleep(us); };
  v.abort_p = [] { return caldrakit::abort_p(); };
  v.on_abort = [&analysis] {
    // The frame store already holds frames of this capture: the kept movie
    // no longer matches it.
    analysis.movie.reset();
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

void capture_command(Analysis& analysis) {
  // Start afresh: no message, models or events.
  message("");
  analysis.models.reset();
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
  recognition::Capture c = recognition::capture_movie(
      live_tracker(analysis), recognition::settled_parameters(), [](const recognition::Stretch& s) {
        start = s.start;
        finish = s.finish;
        // A stretch of a second or less may be a first burst of motion
        // rather than the whole action: said on standard error.
        const std::string note = recognition::stretch_note(s);
        if (!note.empty()) std::fprintf(stderr, "ostrel: %s\n", note.c_str());
        // The grabber off, and a bell.
        grabber->turn_off();
        bell();
      });
  // The captured stretch, cleaned up, is the movie.
  analysis.movie = std::move(c.movie);
  const PolygonMovie& movie = analysis.movie->polygons;
  // Play from the first frame, over the whole movie.
  t = 0;
  i = 0;
  end = int(movie.size()) - 1;
  first_frame = 0;
  last_frame = end;
  // Show the movie with its polygons.
  mode = Mode::MOVIE_AND_POLYGONS;
  redraw_display_pane();
  redraw_buttons();
  // A scratch copy of the movie.
  write_scratch_copy(polygon_movie_to_value(movie), default_extension(tmp("saved"), "polygon-movie"));
}

}  // namespace ostrel
