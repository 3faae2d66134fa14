/*
 * Reads a command line into options, then settles them into the globals that the model search, the
 * events, the layout and the tracker's colours use. The parse puts in the defaults first and
 * overwrites them option by option. Settling comes second, since it may replace options before it
 * copies them out, and it keeps the correspondence's numbers in one file-local value. The
 * accessors at the end read that value, so before any settling they give its initial numbers.
 */
#include "recognition/command_line.h"

#include <cmath>

#include "core/command_arguments.h"
#include "core/error.h"
#include "core/globals.h"
#include "events/allen.h"
#include "events/expression.h"
#include "events/series.h"
#include "images/image_size.h"
#include "models/parameters.h"
#include "recognition/colour_classes.h"

namespace recognition {

using namespace caldrakit;

namespace {

// The road's parameters of a command line without options.
Parameters settled{{5, 1.0, 1.0, 1.0, 0.15}};

}  // namespace

const char* const usage_format =
    "~a [-servers pathname] [-fps #] "
    "[[-640x480|-800x600|-1024x480|-1024x768|-1280x1024|-1600x1024|-1600x1200]] "
    "[-window-position x y] [-rgby pathname] [-fill #] [-x-weight #] [-y-weight #] [-a-weight #] "
    "[-correspondence-threshold #] [-cache] [[-fast|-cheap]] [-twice] "
    "[-new-temporal-circumscription-cost] [-new-indexing] [-event-definition-set-name type] "
    "[-delta #] [-fuzz #] [-movak2001]";

namespace {

// The position in this table is the screen size's index, so its rows must stay in step with
// layout_sizes.
constexpr const char* screen_sizes[7] = {"-640x480",   "-800x600",   "-1024x480", "-1024x768",
                                         "-1280x1024", "-1600x1024", "-1600x1200"};
// Each row is the screen less 10 in width and 250 in height: 800x600 gives 790 by 350.
constexpr int layout_sizes[7][2] = {{630, 230},  {790, 350},  {1014, 230}, {1014, 518},
                                    {1270, 774}, {1590, 774}, {1590, 950}};

}  // namespace

std::pair<int, int> layout_size(int screen_size) {
  // No size given (-1) takes row 5, the 1600x1024 screen, hence 1590 by 774. An index above 6
  // would read past the table.
  int k = screen_size < 0 ? 5 : screen_size;
  return {layout_sizes[k][0], layout_sizes[k][1]};
}

Options parse_command_line(const std::vector<std::string>& args) {
  CommandArguments p(args, usage_format, "ostrel");
  Options o;
  o.program_name = p.program_name;
  o.fps = Value(30.0);
  o.fill = Value(5);
  o.x_weight = Value(1.0);
  o.y_weight = Value(1.0);
  o.a_weight = Value(1.0);
  o.correspondence_threshold = Value(0.15);
  o.delta = Value(2);
  o.fuzz = Value(0);
  // Options that start with a default value need a flag of their own, since the value cannot tell
  // whether the option was given.
  bool servers = false, fps = false, position = false, rgby = false, fill = false, xw = false, yw = false,
       aw = false, threshold = false, set_name = false, delta = false, fuzz = false;
  // Each option may be given once.
  while (p.next < args.size()) {
    const std::string& a = args[p.next++];
    int size = -1;
    for (int k = 0; k < 7; ++k)
      if (a == screen_sizes[k]) size = k;
    if (a == "-servers") {
      p.once(servers);
      o.servers = p.argument();
    } else if (a == "-fps") {
      p.once(fps);
      o.fps = p.real_argument();
    } else if (size >= 0) {
      // A second screen size is refused even when it repeats the first.
      if (o.screen_size >= 0) p.fail();
      o.screen_size = size;
    } else if (a == "-window-position") {
      p.once(position);
      // Two statements, so that x is taken from the command line before y.
      Value x = p.integer_argument();
      Value y = p.integer_argument();
      o.window_position = {x, y};
    } else if (a == "-rgby") {
      p.once(rgby);
      o.rgby = p.argument();
    } else if (a == "-fill") {
      p.once(fill);
      o.fill = p.integer_argument();
    } else if (a == "-x-weight") {
      p.once(xw);
      o.x_weight = p.real_argument();
    } else if (a == "-y-weight") {
      p.once(yw);
      o.y_weight = p.real_argument();
    } else if (a == "-a-weight") {
      p.once(aw);
      o.a_weight = p.real_argument();
    } else if (a == "-correspondence-threshold") {
      p.once(threshold);
      o.correspondence_threshold = p.real_argument();
    } else if (a == "-cache") {
      // For a plain switch the option's own field also serves as the mark that it was given.
      p.once(o.cache);
    } else if (a == "-fast" || a == "-cheap") {
      // The two exclude each other, and this one test also refuses either of them given twice.
      if (o.fast || o.cheap) p.fail();
      (a == "-fast" ? o.fast : o.cheap) = true;
    } else if (a == "-twice") {
      p.once(o.twice);
    } else if (a == "-new-temporal-circumscription-cost") {
      p.once(o.new_temporal_circumscription_cost);
    } else if (a == "-new-indexing") {
      p.once(o.new_indexing);
    } else if (a == "-event-definition-set-name") {
      p.once(set_name);
      o.set_name = p.argument();
    } else if (a == "-delta") {
      p.once(delta);
      o.delta = p.integer_argument();  // a negative width makes every frame true
    } else if (a == "-fuzz") {
      p.once(fuzz);
      o.fuzz = p.non_negative_integer_argument();
    } else if (a == "-movak2001") {
      p.once(o.movak2001);
    } else {
      // "-usage" and anything else.
      p.fail();
    }
  }
  return o;
}

// Accepts a rate when 30 divided by it lies within 0.001 of a whole number: 10 gives 3 and passes,
// 20 gives 1.5 and fails, and 29.97 gives about 1.001001 and just fails.
bool integral_downsample_p(double rate) {
  // Written as a negation so that a NaN is refused along with zero and negative rates.
  if (!(rate > 0)) return false;
  double q = 30.0 / rate;
  return std::fabs(q - std::floor(q + 0.5)) < 0.001;
}

// Modifies the caller's options under -movak2001, but leaves the frame rate, screen size, window
// position, servers and colour file as given. The colour classes are enabled before the colour
// file is loaded, so the flags in a named file win over the ones set here.
Parameters settle_parameters(Options& o) {
  // -movak2001 replaces what the options gave.
  if (o.movak2001) {
    // These values repeat the defaults of parse_command_line by hand; a default changed there does
    // not change here.
    o.fill = Value(5);
    o.x_weight = Value(1.0);
    o.y_weight = Value(1.0);
    o.a_weight = Value(1.0);
    o.correspondence_threshold = Value(0.15);
    o.cache = o.fast = o.cheap = o.twice = o.new_temporal_circumscription_cost = o.new_indexing = false;
    o.set_name = "movak2001";
    o.delta = Value(2);
    o.fuzz = Value(0);
    marlib::movak2001_bug_p = true;
  }
  // The model search's switches.
  marlib::cache_p = o.cache;
  // -cheap turns on fast_p as well as cheap_p, while -fast turns on fast_p alone.
  marlib::fast_p = o.fast ? o.fast : o.cheap;
  marlib::cheap_p = o.cheap;
  marlib::twice_p = o.twice;
  marlib::new_temporal_circumscription_cost_p = o.new_temporal_circumscription_cost;
  // The event definitions and their tolerances.
  if (!marlib::event_definition_set_name_p(o.set_name)) panic("Unknown event-defintion--set name");
  marlib::event_definition_set_name = Value(o.set_name);
  marlib::delta = o.delta;
  marlib::fuzz = o.fuzz;
  // Every colour class tracks.
  for (ColourClass& c : colour_classes) c.enabled = true;
  // The frame rate must give a whole downsampling factor.
  frame_rate = number_value(o.fps);
  // The global rate is already written when this check runs.
  if (!integral_downsample_p(frame_rate)) panic("Frame rate does not yield an integral downsample factor");
  // The layout's size, from the screen named.
  auto [w, h] = layout_size(o.screen_size);
  marlib::width = w;
  marlib::height = h;
  // The colour file, when one is named.
  if (o.rgby) load_colour_file(*o.rgby);
  // The correspondence's weights and threshold.
  // The fill is compared with frame numbers alone: one past an int's range
  // is as good as the nearest end of it.
  settled.correspondence = {clamped_int(number_value(o.fill)), number_value(o.x_weight), number_value(o.y_weight),
                            number_value(o.a_weight), number_value(o.correspondence_threshold)};
  // The caller gets a copy, which a later settling does not change.
  return settled;
}

// The reference follows every later settling, unlike the copy that correspondence_parameters
// returns.
const Parameters& settled_parameters() { return settled; }

Correspondence correspondence_parameters() { return settled.correspondence; }

}  // namespace recognition
