// The commands that work on the captured movie and on the live tracker.
#include "ostrel/commands.h"

#include <cmath>

#include "capture/table_movies.h"
#include "core/error.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/printer.h"
#include "core/random.h"
#include "images/video.h"
#include "models/parameters.h"
#include "ostrel/app.h"
#include "ostrel/capture.h"
#include "ostrel/colour_classes.h"
#include "ostrel/grabber.h"
#include "ostrel/refusals.h"
#include "ostrel/renderer.h"
#include "ostrel/stored_video.h"
#include "recognition/road.h"
#include "remote/client.h"
#include "toolkit/bindings.h"
#include "toolkit/display.h"
#include "toolkit/event_loop.h"
#include "toolkit/keys.h"
#include "toolkit/panes.h"

namespace ostrel {

using namespace caldrakit;

namespace {

void redraw_all() {
  redraw_buttons();
  redraw_display_pane();
}

// The model index i counts within one frame's models, so it goes back to 0 with each change of
// frame; the old index could lie past the new frame's last model.
void go_to(int frame) {
  t = frame;
  i = 0;
  redraw_all();
}

// Gives 0 both without models and for a frame past the end of the list, so callers need no
// separate test before they index.
std::size_t models_of_frame(const Analysis& analysis) {
  if (!analysis.models || std::size_t(t) >= analysis.models->size()) return 0;
  return (*analysis.models)[std::size_t(t)].size();
}

}  // namespace

void help_with_grabber_off_command() {
  // The viewfinder stays off once the listing is closed.
  grabber->turn_off();
  help_command();
}

void previous_model_command(const Analysis& analysis) {
  message("");
  require_movie_mode();
  if (models_of_frame(analysis) == 0) refuse("No models");
  if (i == 0) refuse("First model");
  --i;
  redraw_display_pane();
}

void next_model_command(const Analysis& analysis) {
  message("");
  require_movie_mode();
  if (models_of_frame(analysis) == 0) refuse("No models");
  // The subtraction cannot wrap below zero, because a frame without models was refused just above.
  if (std::size_t(i) == models_of_frame(analysis) - 1) refuse("Last model");
  ++i;
  redraw_display_pane();
}

void set_first_command() {
  message("");
  require_movie_mode();
  first_frame = t;
  // Keeps first_frame <= last_frame by moving the other end along: with the range 2 to 5 and t at
  // 8, the range becomes 8 to 8. set_last_command does the same downwards.
  last_frame = std::max(last_frame, t);
  redraw_buttons();
}

void set_last_command() {
  message("");
  require_movie_mode();
  last_frame = t;
  first_frame = std::min(first_frame, t);
  redraw_buttons();
}

void go_to_first_command() {
  message("");
  require_movie_mode();
  // On the first frame already, nothing is done, so the model being shown stays selected; go_to
  // would set i back to 0.
  if (first_frame != t) go_to(first_frame);
}

void go_to_last_command() {
  message("");
  require_movie_mode();
  if (last_frame != t) go_to(last_frame);
}

void toggle_colour_command(int c) {
  colour_classes[std::size_t(c)].enabled = !colour_classes[std::size_t(c)].enabled;
  redraw_buttons();
  push_colour(Colour(c));
}

void play_command(const Analysis& analysis) {
  message("");
  require_movie_mode();
  // The pause between frames in microseconds, rounded to the nearest: a frame_rate of 30 gives
  // 33333. The time taken to draw comes on top of it.
  const long pause = long(std::floor(1000000.0 / frame_rate + 0.5));
  // Both ends of the range are played, and t is left alone, so the redraw after the loop brings
  // back the frame that was shown before.
  for (int k = 0; k <= last_frame - first_frame; ++k) {
    show_frame(analysis, first_frame + k);
    {
      XlibGuard guard;
      XFlush(display_);
    }
    usleep(pause);
  }
  redraw_display_pane();
}

void beginning_command() {
  message("");
  require_movie_mode();
  if (t != 0) go_to(0);
}

void decrement_t_command() {
  message("");
  require_movie_mode();
  if (t == 0) refuse("At beginning of movie");
  go_to(t - 1);
}

void increment_t_command() {
  message("");
  require_movie_mode();
  // The index of the last frame is end itself, not one past it, so a movie has end + 1 frames.
  if (t == end) refuse("At end of movie");
  go_to(t + 1);
}

void end_command() {
  message("");
  require_movie_mode();
  if (t != end) go_to(end);
}

void save_command(const Analysis& analysis) {
  message("");
  if (!pathname) refuse("No pathname");
  const PolygonMovie& movie = require_movie(analysis).polygons;
  FileNameErrorsShown shown;
  // Grabber slots are offset by start, while the polygon movie is indexed from 0; both upper
  // bounds are one past the last frame. With start 10 and the range 2 to 4, the video takes slots
  // 12 to 14 and the polygons frames 2 to 4.
  frames_to_video_file(start + first_frame, start + last_frame + 1, replace_extension(*pathname, "Jpeg"), "Jpeg");
  PolygonMovie range(movie.begin() + first_frame, movie.begin() + last_frame + 1);
  write_object_to_file(polygon_movie_to_value(range), replace_extension(*pathname, "polygon-movie"));
}

void models_command(Analysis& analysis) {
  message("");
  require_movie_mode();
  const PolygonMovie& movie = require_movie(analysis).polygons;
  // The search callback moves t from frame to frame to show its progress, so the user's frame is
  // kept here and restored at the end.
  const int remembered = t;
  std::unique_ptr<recognition::FrameSearch> search =
      recognition::frame_search(marlib::servers, marlib::current_options());
  if (null_p(marlib::servers)) {
    // Each frame's models are shown as soon as it and the frames before it
    // are searched.
    analysis.models.emplace(std::size_t(end + 1));
    // The callback stores a frame's candidates before it redraws, as the display reads them
    // through analysis.models. These are all the models found; the chosen ones replace them after
    // the search.
    recognition::MovieModels models = search->search(movie, [&](std::size_t f, const recognition::ModelList& ms) {
      const PolygonFrame& frame = movie[f];
      (*analysis.models)[f] = ms;
      t = int(f);
      i = 0;
      redraw_all();
      std::size_t vertices = 0;
      // Sums the corners over the frame's polygons: one model for two polygons of 4 and 3 points
      // reads "1 model 2 polygons 7 vertices".
      for (const Polygon& p : frame) vertices += p.size();
      message(format_to_string("~s model~a ~s polygon~a ~s vertices",
                               {Value(long(ms.size())), Value(ms.size() == 1 ? "" : "s"), Value(long(frame.size())),
                                Value(frame.size() == 1 ? "" : "s"), Value(long(vertices))}));
    });
    message("");
    // The console's cache holds what the search's own cache holds.
    if (const marlib::ModelCache* cache = search->model_cache()) marlib::kinematic_models_cache = *cache;
    analysis.models = recognition::chosen_models(models, search->options().switches);
  } else {
    ServerErrorsShown shown;
    // With servers there is no callback, so no frame is shown until the chosen models of the whole
    // movie are back.
    analysis.models = recognition::movie_models(movie, *search);
  }
  t = remembered;
  i = 0;
  redraw_all();
}

void events_command(Analysis& analysis) {
  message("");
  require_movie_mode();
  if (!analysis.models) models_command(analysis);
  // The old listing goes before the new one is worked out, so an error on the way cannot leave
  // events of earlier models on show.
  events.clear();
  ServerErrorsShown shown;
  const recognition::Movie& movie = require_movie(analysis);
  events = recognition::movie_events(movie.polygons, movie.colours, *analysis.models, marlib::current_options(),
                                     marlib::current_event_switches());
  redraw_display_pane();
}

void track_command() {
  message("");
  redraw_display_pane();
  mode = Mode::TRACK;
  redraw_buttons();
  grabber->turn_off();
  grabber->turn_on_polygon_tracker(0, 1, 5400, true);
}

void track_and_view_command() {
  message("");
  redraw_display_pane();
  mode = Mode::TRACK_AND_VIEWFINDER;
  redraw_buttons();
  grabber->turn_on_viewfinder(1);
  grabber->turn_on_polygon_tracker(0, 1, 5400, true);
}

void viewfinder_command() {
  message("");
  redraw_display_pane();
  mode = Mode::VIEWFINDER;
  redraw_buttons();
  grabber->turn_on_viewfinder(1);
}

void classify_command(Analysis& analysis) {
  // A capture leaves the new movie without models, so events_command then runs models_command
  // before it can list the events.
  capture_command(analysis);
  events_command(analysis);
}

}  // namespace ostrel
