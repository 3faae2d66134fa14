// The echo pane's one-line editor and the selection of a region of the
// live image.
#include <algorithm>
#include <cctype>

#include "core/error.h"
#include "core/files.h"
#include "images/image_size.h"
#include "ostrel/app.h"
#include "ostrel/editing.h"
#include "ostrel/grabber.h"
#include "ostrel/refusals.h"
#include "ostrel/renderer.h"
#include "toolkit/display.h"
#include "toolkit/event_loop.h"
#include "toolkit/panes.h"
#include "toolkit/regions.h"

namespace ostrel {

using namespace caldrakit;

namespace {

bool word_char_p(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }
std::size_t pos() { return std::size_t(input_position); }
// An editing key that cannot act rings the bell and ends.
void unless(bool can) {
  if (!can) caldrakit::abort();
}

}  // namespace

void insert_character_command(unsigned char c) {
  input.insert(pos(), 1, char(c));
  ++input_position;
  redraw_echo_pane();
}

void beginning_of_line_command() {
  input_position = 0;
  redraw_echo_pane();
}

void backward_character_command() {
  unless(input_position > 0);
  --input_position;
  redraw_echo_pane();
}

void delete_character_command() {
  unless(pos() < input.size());
  input.erase(pos(), 1);
  redraw_echo_pane();
}

void end_of_line_command() {
  input_position = int(input.size());
  redraw_echo_pane();
}

void forward_character_command() {
  unless(pos() < input.size());
  ++input_position;
  redraw_echo_pane();
}

void kill_line_command() {
  unless(pos() < input.size());
  input.erase(pos());
  redraw_echo_pane();
}

void delete_backward_character_command() {
  unless(input_position > 0);
  input.erase(pos() - 1, 1);
  --input_position;
  redraw_echo_pane();
}

void backward_word_command() {
  unless(input_position > 0);
  --input_position;
  while (input_position > 0 && word_char_p(input[pos() - 1])) --input_position;
  redraw_echo_pane();
}

void delete_backward_word_command() {
  unless(input_position > 0);
  do {
    input.erase(pos() - 1, 1);
    --input_position;
  } while (input_position > 0 && word_char_p(input[pos() - 1]));
  redraw_echo_pane();
}

void forward_word_command() {
  unless(pos() < input.size());
  ++input_position;
  while (pos() < input.size() && word_char_p(input[pos()])) ++input_position;
  redraw_echo_pane();
}

void delete_word_command() {
  unless(pos() < input.size());
  do input.erase(pos(), 1);
  while (pos() < input.size() && word_char_p(input[pos()]));
  redraw_echo_pane();
}

void return_command() {
  transcript.push_front({TranscriptLine::Kind::USER, input});
  if (input.empty()) {
    pathname.reset();
  } else if (input == "-") {
    // "-" names standard output, which is no base for the program's files:
    // refused here, so that the movie is not lost with the program.
    refuse("Invalid pathname");
  } else if (strip_directory(strip_extension(strip_extension(input))).empty()) {
    // The commands strip an extension of the pathname once more (the
    // export's base, the extensions put in place of the last one): a name
    // with nothing before its extensions, such as ".rgby", would make every
    // file of theirs a hidden "-0-image.ppm", ".Jpeg" and the like.
    refuse("Invalid pathname");
  } else {
    pathname = strip_extension(input);
  }
  redraw_display_pane();
  input.clear();
  input_position = 0;
  redraw_transcript_pane();
  redraw_echo_pane();
}

void region_method(Analysis& analysis, int x, int y) {
  message("");
  if (mode != Mode::VIEWFINDER) refuse("Can only do this in viewfinder mode");
  grabber->turn_off();
  analysis.movie.reset();
  grabber->capture_frames(0, 1, 1);
  // Both corners stay inside the image, also for a release to the left of
  // or above the pane.
  auto clamp_x = [](int v) { return std::clamp(v, 0, marlib::width - 1); };
  auto clamp_y = [](int v) { return std::clamp(v, 0, marlib::height - 1); };
  x = clamp_x(x);
  y = clamp_y(y);
  auto [x2, y2] = tracking_pointer(false, false, [x, y, &clamp_x, &clamp_y, &analysis](int rx, int ry) {
    rx = clamp_x(rx);
    ry = clamp_y(ry);
    redraw(analysis);
    grabber->show_frame(0);
    XlibGuard guard;
    XSetForeground(display_, thin_gc, background.pixel);
    XDrawRectangle(display_, display_pane, thin_gc, std::min(x, rx), std::min(y, ry), unsigned(std::abs(rx - x)),
                   unsigned(std::abs(ry - y)));
    XSetForeground(display_, thin_gc, foreground.pixel);
  });
  point = ImagePoint{x, y};
  mark = ImagePoint{clamp_x(x2), clamp_y(y2)};
  grabber->turn_on_viewfinder(1);
  redraw_display_pane();
}

}  // namespace ostrel
