#include "recognition/colour_classes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "capture/tracker.h"
#include "core/error.h"
#include "core/exit.h"
#include "core/files.h"
#include "core/printer.h"

namespace recognition {

using namespace caldrakit;

std::array<ColourClass, 4> colour_classes;
std::array<Value, 5> tracker_thresholds;

namespace {

constexpr int default_bounds[4][6] = {
    {13, 336, 36, 74, 35, 70},     // red: hue at most 13 or at least 336
    {122, 164, 29, 71, 22, 55},    // green
    {192, 227, 32, 66, 27, 61},    // blue
    {50, 70, 40, 65, 55, 80},      // yellow
};
constexpr int default_thresholds[5] = {24, 60, 4, 200, 8};

// A bound as the tracker takes it: truncated toward zero, and kept within
// the range of a native integer (a calibrated bound is near the scale's
// ends, a loaded one might be anything).
int native_bound(const Value& v) {
  double d = std::trunc(number_value(v));
  if (!(d > -1e9)) return -1000000000;
  if (d > 1e9) return 1000000000;
  return int(d);
}

}  // namespace

void reset_colour_classes() {
  for (int c = 0; c < 4; ++c) {
    colour_classes[c].enabled = false;
    for (int k = 0; k < 6; ++k) colour_classes[c].bounds[k] = Value(default_bounds[c][k]);
  }
  for (int k = 0; k < 5; ++k) tracker_thresholds[k] = Value(default_thresholds[k]);
}

void push_colour(Colour c) {
  const ColourClass& cc = colour_classes[c];
  int b[6];
  for (int k = 0; k < 6; ++k) b[k] = native_bound(cc.bounds[k]);
  if (!cc.enabled) b[2] = 101;
  using Setter = void (*)(int, int, int, int, int, int);
  static constexpr Setter setters[4] = {marlib::meteor_set_red_hack_track, marlib::meteor_set_green_hack_track,
                                        marlib::meteor_set_blue_hack_track, marlib::meteor_set_yellow_hack_track};
  setters[c](b[0], b[1], b[2], b[3], b[4], b[5]);
}

void push_thresholds() {
  marlib::meteor_set_hack_track(native_bound(tracker_thresholds[0]), native_bound(tracker_thresholds[1]),
                                native_bound(tracker_thresholds[2]), native_bound(tracker_thresholds[3]),
                                native_bound(tracker_thresholds[4]));
}

Value colour_file_value() {
  std::vector<Value> lists;
  for (const ColourClass& cc : colour_classes) {
    std::vector<Value> l{Value::boolean(cc.enabled)};
    l.insert(l.end(), cc.bounds.begin(), cc.bounds.end());
    lists.push_back(list_from(l));
  }
  lists.push_back(list_from(std::vector<Value>(tracker_thresholds.begin(), tracker_thresholds.end())));
  return list_from(lists);
}

void assign_colour_file_value(const Value& v, const char* op) {
  auto refuse = [&] { runtime_error(op, "Not a colour file's value: ~s", v); };
  if (!list_p(v) || length(v) != 5) refuse();
  std::array<ColourClass, 4> classes;
  std::array<Value, 5> thresholds;
  Value p = v;
  for (int c = 0; c < 4; ++c, p = cdr(p)) {
    Value l = car(p);
    if (!list_p(l) || length(l) != 7) refuse();
    // In every truth test false and the empty list count as false.
    classes[c].enabled = car(l).truthy();
    l = cdr(l);
    for (int k = 0; k < 6; ++k, l = cdr(l)) {
      if (!number_p(car(l))) refuse();
      classes[c].bounds[k] = car(l);
    }
  }
  Value l = car(p);
  if (!list_p(l) || length(l) != 5) refuse();
  for (int k = 0; k < 5; ++k, l = cdr(l)) {
    if (!number_p(car(l))) refuse();
    thresholds[k] = car(l);
  }
  colour_classes = classes;
  tracker_thresholds = thresholds;
}

namespace {
// A colour file that cannot be opened, or that is not a file (a FIFO or a
// device, a link to /dev/zero, would hold the start-up for ever or feed it
// without end), is refused at once: one line that names the file tried and
// says why, status 1.  Where the file tried is the name given with the
// extension added, and the name given is there too (-rgby /dev/zero), a
// second line says which was read.
void refuse_unless_readable(const std::string& name, const std::string& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  std::string why;
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0)
    why = std::strerror(errno);
  else if (const char* refusal = data_file_refusal(st.st_mode))
    why = refusal;
  if (fd >= 0) ::close(fd);
  if (why.empty()) return;
  std::string text = "***** FILENAME->FILE " + why + ": " + write_to_string(Value(file)) + "\n";
  struct stat given;
  if (file != name && ::lstat(name.c_str(), &given) == 0)
    text += "-rgby " + name + " names the colours file " + write_to_string(Value(file)) +
            ": a name without an extension is given the extension rgby\n";
  exit_with_text(text, 1);
}
}  // namespace

void load_colour_file(const std::string& name) {
  const std::string file = default_extension(name, "rgby");
  refuse_unless_readable(name, file);
  assign_colour_file_value(read_object_from_file(file), "READ-OBJECT-FROM-FILE");
  for (Colour c : {RED, GREEN, BLUE, YELLOW}) push_colour(c);
  push_thresholds();
}

void write_colour_file(const std::string& name) { write_object_to_file(colour_file_value(), name); }

}  // namespace recognition
