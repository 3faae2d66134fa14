// The tracker's tables, state, thresholds and buffers; its setters,
// accessors and its panic.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "capture/tracker_state.h"
#include "core/error.h"

namespace marlib {

// Holds the tracker's results, frame-store pointers and settings as globals, with the functions
// that set and read them. The result tables are plain memory ordered by the slot counter: a reader
// takes the current slot first, then reads table entries up to it. Counts, colours and polygon
// lengths are static arrays, while the ellipse and polygon tables hang on pointers that stay null
// until one allocation fills them all. Thresholds and colour boxes are atomics, written by the
// setters and put back by the reset call.
std::int32_t gobject_k[kTrackerSlots];
std::int32_t gmotion[kTrackerSlots];
std::int32_t gobject_colour[kTrackerSlots][kTrackerObjects];
std::uint16_t gpolygon_l[kTrackerSlots][kTrackerObjects];
// Pointers to whole rows of kTrackerObjects entries, so gellipse_x[i][j] indexes like a static
// two-dimensional array.
double (*gellipse_x)[kTrackerObjects] = nullptr;
double (*gellipse_y)[kTrackerObjects] = nullptr;
double (*gellipse_theta)[kTrackerObjects] = nullptr;
double (*gellipse_r)[kTrackerObjects] = nullptr;
double (*gellipse_s)[kTrackerObjects] = nullptr;
std::uint16_t (*gpolygon_x)[kTrackerObjects][kTrackerVertices] = nullptr;
std::uint16_t (*gpolygon_y)[kTrackerObjects][kTrackerVertices] = nullptr;
std::int32_t gfirst_frame;
std::int32_t glast_frame;

std::atomic<int> meteor_i{0};

std::uint8_t* meteor_frames = nullptr;
std::uint8_t* meteor_code_frames = nullptr;
int meteor_height = 0;
int meteor_width = 0;
int meteor_uninterlaced = 0;
int meteor_deinterlaced = 0;
int meteor_frame_slots = 0;

std::uint8_t* meteor_last_frame = nullptr;
std::uint8_t** meteor_last_code = nullptr;
std::uint8_t** meteor_conjure_code = nullptr;

std::atomic<int> meteor_starting{1};
std::atomic<int> meteor_conjuring{0};
std::atomic<int> meteor_in_handler{0};

// These initial values and those of the colour boxes are written out again in
// meteor_reset_hack_track; a changed default must change in both places.
std::atomic<int> meteor_motion_threshold{24};
std::atomic<int> meteor_colour_pixel_mass_threshold{60};
std::atomic<int> meteor_colour_proximity_threshold{4};
std::atomic<int> meteor_motion_pixel_mass_threshold{200};
std::atomic<int> meteor_motion_proximity_threshold{8};

std::atomic<int> meteor_rhl{13}, meteor_rhh{336}, meteor_rsl{36}, meteor_rsh{74}, meteor_rvl{35}, meteor_rvh{70};
std::atomic<int> meteor_ghl{122}, meteor_ghh{164}, meteor_gsl{29}, meteor_gsh{71}, meteor_gvl{22}, meteor_gvh{55};
std::atomic<int> meteor_bhl{192}, meteor_bhh{227}, meteor_bsl{32}, meteor_bsh{66}, meteor_bvl{27}, meteor_bvh{61};
std::atomic<int> meteor_yhl{50}, meteor_yhh{70}, meteor_ysl{40}, meteor_ysh{65}, meteor_yvl{55}, meteor_yvh{80};

namespace {
// The ellipse and polygon tables in one block, so that they are made or
// refused together.
struct TrackerTables {
  // Each ellipse table takes 5400 x 20 x 8 = 864,000 bytes, each polygon table 5400 x 20 x 300 x 2
  // = 64,800,000, so kTrackerVertices weighs most on the size.
  double ellipse_x[kTrackerSlots][kTrackerObjects];
  double ellipse_y[kTrackerSlots][kTrackerObjects];
  double ellipse_theta[kTrackerSlots][kTrackerObjects];
  double ellipse_r[kTrackerSlots][kTrackerObjects];
  double ellipse_s[kTrackerSlots][kTrackerObjects];
  std::uint16_t polygon_x[kTrackerSlots][kTrackerObjects][kTrackerVertices];
  std::uint16_t polygon_y[kTrackerSlots][kTrackerObjects][kTrackerVertices];
};
}  // namespace

bool meteor_tables_malloc() {
  // gpolygon_y is the last pointer assigned below, so non-null means that all seven are set.
  if (gpolygon_y) return true;
  // A block this large comes from fresh pages of the system, which are
  // zero and take no memory until written.
  auto* t = static_cast<TrackerTables*>(std::calloc(1, sizeof(TrackerTables)));
  // No pointer has been touched yet, so the accessors go on reading 0 and a later call can try
  // again.
  if (!t) return false;
  gellipse_x = t->ellipse_x;
  gellipse_y = t->ellipse_y;
  gellipse_theta = t->ellipse_theta;
  gellipse_r = t->ellipse_r;
  gellipse_s = t->ellipse_s;
  gpolygon_x = t->polygon_x;
  gpolygon_y = t->polygon_y;
  return true;
}

void meteor_malloc_failed() {
  caldrakit::flush_stdout();
  std::fputs("meteor malloc failed\n", stderr);
  std::exit(1);
}

void meteor_panic(const char* message) {
  // The flag only picks the way out and guards no other data, so a relaxed load is enough.
  if (!meteor_in_handler.load(std::memory_order_relaxed)) caldrakit::native_panic(message);
  // Inside the signal handler: no stdio, no allocation, no exit handlers.
  char buffer[1024];
  std::size_t n = 0;
  auto put = [&](const char* text) {
    // Stops at n = 1023 to keep one byte for the newline. After the 7 bytes of "panic: ", up to
    // 1016 bytes of the message fit and the rest is cut off.
    for (; *text && n + 1 < sizeof buffer; ++text) buffer[n++] = *text;
  };
  put("panic: ");
  put(message);
  buffer[n++] = '\n';
  // write() may take only part of the bytes, so the loop goes on from done; an error or a zero
  // count ends it, and the process still exits.
  for (std::size_t done = 0; done < n;) {
    ssize_t w = ::write(2, buffer + done, n - done);
    if (w <= 0) break;
    done += static_cast<std::size_t>(w);
  }
  ::_exit(1);
}

void meteor_set_hack_track(int motion_threshold, int colour_mass, int colour_proximity, int motion_mass,
                           int motion_proximity) {
  // Testing against 0 rather than 1 also catches negative odd values, as -3 % 2 is -1.
  if (colour_proximity % 2 != 0) meteor_panic("colour_proximity_threshold must be a multiple of two");
  if (motion_proximity % 2 != 0) meteor_panic("motion_proximity_threshold must be a multiple of two");
  meteor_motion_threshold = motion_threshold;
  meteor_colour_pixel_mass_threshold = colour_mass;
  meteor_colour_proximity_threshold = colour_proximity;
  meteor_motion_pixel_mass_threshold = motion_mass;
  meteor_motion_proximity_threshold = motion_proximity;
}

namespace {
// Pointers and values pair up by index, so both arrays of a caller must keep the same order. Each
// store is atomic by itself but the six are not one step: a concurrent reader can see some new
// bounds beside old ones.
void set_box(std::atomic<int>* box[6], const int values[6]) {
  for (int k = 0; k < 6; ++k) box[k]->store(values[k], std::memory_order_relaxed);
}
}  // namespace

void meteor_set_red_hack_track(int hl, int hh, int sl, int sh, int vl, int vh) {
  std::atomic<int>* box[6] = {&meteor_rhl, &meteor_rhh, &meteor_rsl, &meteor_rsh, &meteor_rvl, &meteor_rvh};
  const int values[6] = {hl, hh, sl, sh, vl, vh};
  set_box(box, values);
}
void meteor_set_green_hack_track(int hl, int hh, int sl, int sh, int vl, int vh) {
  std::atomic<int>* box[6] = {&meteor_ghl, &meteor_ghh, &meteor_gsl, &meteor_gsh, &meteor_gvl, &meteor_gvh};
  const int values[6] = {hl, hh, sl, sh, vl, vh};
  set_box(box, values);
}
void meteor_set_blue_hack_track(int hl, int hh, int sl, int sh, int vl, int vh) {
  std::atomic<int>* box[6] = {&meteor_bhl, &meteor_bhh, &meteor_bsl, &meteor_bsh, &meteor_bvl, &meteor_bvh};
  const int values[6] = {hl, hh, sl, sh, vl, vh};
  set_box(box, values);
}
void meteor_set_yellow_hack_track(int hl, int hh, int sl, int sh, int vl, int vh) {
  std::atomic<int>* box[6] = {&meteor_yhl, &meteor_yhh, &meteor_ysl, &meteor_ysh, &meteor_yvl, &meteor_yvh};
  const int values[6] = {hl, hh, sl, sh, vl, vh};
  set_box(box, values);
}

void meteor_reset_hack_track() {
  // Both proximities, 4 and 8, are even, so this call passes the parity tests and cannot panic.
  meteor_set_hack_track(24, 60, 4, 200, 8);
  meteor_set_red_hack_track(13, 336, 36, 74, 35, 70);
  meteor_set_green_hack_track(122, 164, 29, 71, 22, 55);
  meteor_set_blue_hack_track(192, 227, 32, 66, 27, 61);
  meteor_set_yellow_hack_track(50, 70, 40, 65, 55, 80);
}

// A plain read: call get_current_frame first, whose acquire load makes the finished slots visible.
int get_object_k(int i) { return gobject_k[i]; }
int get_motion(int i) { return gmotion[i]; }
int get_object_colour(int i, int j) { return gobject_colour[i][j]; }
double get_ellipse_x(int i, int j) { return gellipse_x ? gellipse_x[i][j] : 0.0; }
double get_ellipse_y(int i, int j) { return gellipse_y ? gellipse_y[i][j] : 0.0; }
double get_ellipse_theta(int i, int j) { return gellipse_theta ? gellipse_theta[i][j] : 0.0; }
double get_ellipse_r(int i, int j) { return gellipse_r ? gellipse_r[i][j] : 0.0; }
double get_ellipse_s(int i, int j) { return gellipse_s ? gellipse_s[i][j] : 0.0; }
// Needs no null test, unlike its neighbours, because the lengths are static storage.
int get_polygon_l(int i, int j) { return gpolygon_l[i][j]; }
int get_polygon_x(int i, int j, int v) { return gpolygon_x ? gpolygon_x[i][j][v] : 0; }
int get_polygon_y(int i, int j, int v) { return gpolygon_y ? gpolygon_y[i][j][v] : 0; }
int get_first_frame() { return gfirst_frame; }
int get_last_frame() { return glast_frame; }
// A counter of 7 gives slot 6, the newest complete one. The -1 of an empty run is not a valid
// index for the other accessors.
int get_current_frame() { return meteor_i.load(std::memory_order_acquire) - 1; }

}  // namespace marlib
