// The real-time tracker's internal declarations, shared by its files: the
// working maps, clusters, the colour boxes and their class tables, and the
// steps of one frame.  Not for use outside the tracker.
//
// The steps live one concept to a file: tracker_classes.cc (colour
// classes), tracker_sampling.cc (storing frames), tracker_sse2.cc (the
// SSE2 sampling kernels), tracker_motion.cc (clearing motion next to
// colour), tracker_flood.cc (clusters), tracker_polygons.cc (hulls and
// outlines), tracker_ellipses.cc (ellipses) and tracker.cc (one frame from
// end to end, and the maps' lifetime).  The scalar sampling of a row is in
// tracker_scalar.h, inline where it is used.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "capture/tracker_state.h"

// The SSE2 kernels are used where the target has SSE2, unless the scalar
// path is asked for (MARLIB_TRACKER_SCALAR: the test build of the scalar
// path defines it).
#if defined(__SSE2__) && !defined(MARLIB_TRACKER_SCALAR)
#define MARLIB_TRACKER_WIDE 1
#else
#define MARLIB_TRACKER_WIDE 0
#endif

namespace marlib::tracker_detail {

constexpr std::uint8_t kLabelDropped = 254;
constexpr std::uint8_t kLabelNone = 255;
// A cell of the open map that has been flooded (no class code).
constexpr std::uint8_t kClosed = 254;
// A frame with at least this many moving cells replaces the conjured mask.
constexpr int kConjureCells = 501;
constexpr int kConjureFrames = 5;
// Bytes after the open map that a word read at its end may touch.
constexpr std::size_t kOpenPad = 16;

// The per-call working maps, made once for a grid of rows x cols cells.
struct WorkMaps {
  int height = 0, width = 0;  // the frame size they were made for
  int rows = 0, cols = 0;     // the grid
  std::uint8_t* code = nullptr;
  std::uint8_t* label = nullptr;
  std::uint8_t* outline = nullptr;
  std::uint8_t* open = nullptr;    // cells + kOpenPad: class codes of cells not yet flooded
  std::uint8_t* near = nullptr;    // cells: colour within two columns (clearing)
  std::uint8_t* column = nullptr;  // cols: colour within two cells (clearing)
  // The clusters' cells as runs along the rows (row, first and last
  // column), in flooding order.
  std::uint16_t* run_r = nullptr;
  std::uint16_t* run_a = nullptr;
  std::uint16_t* run_b = nullptr;
  std::int16_t* left = nullptr;
  std::int16_t* right = nullptr;
  std::uint8_t* offline_frame = nullptr;  // height x width x 4, for meteor_offline_tracker
};
// The working maps (tracker.cc).
extern WorkMaps maps;

// One cluster: its bounding box, its runs in the run queue, its cell
// count and integer sums of columns and rows.
struct Box {
  int r0, r1, c0, c1;
};
struct Cluster {
  Box box;
  int first, runs, count;
  long long sum_c, sum_r;
};

// A snapshot of the colour boxes, read once per frame.
struct ColourBoxes {
  int b[4][6];  // red, green, blue, yellow: hl hh sl sh vl vh
};


// A snapshot of the boxes as they are now (the off-line tracker,
// hack_tracker.cc, reads them here too).
ColourBoxes read_boxes();

// ceil(2^32 / d) for d = 1 .. 255 (0 for 0): n * recip[d] >> 32 is n / d,
// exactly, for every n below 2^15 (the error n * (recip[d] * d - 2^32) / 2^32
// stays under 1 / d).  Saturations divide 100 * (max - min) <= 25500 by
// the maximum, hues 60 * |difference| <= 15300 by max - min.
struct Reciprocals {
  std::uint64_t of[256];
  constexpr Reciprocals() : of() {
    for (int d = 1; d < 256; ++d) of[d] = ((std::uint64_t{1} << 32) + static_cast<std::uint64_t>(d) - 1) / static_cast<std::uint64_t>(d);
  }
};
constexpr Reciprocals kReciprocal;

inline int divide(int n, int d) {
  return static_cast<int>((static_cast<std::uint64_t>(n) * kReciprocal.of[d]) >> 32);
}

// The colour boxes as bit sets (bit 0 red .. bit 3 yellow): the boxes whose
// value range holds the value of a maximum byte, whose saturation range
// holds a saturation, whose hue range holds a hue.  A cell's class is the
// lowest bit the three share, so the first box that holds it wins.
struct ClassTables {
  ColourBoxes boxes;
  std::uint8_t by_max[256];
  std::uint8_t by_saturation[101];
  std::uint8_t by_hue[360];

  // What some box needs at least (conservative, for a quick reject of
  // many cells at once): the smallest and largest maximum byte whose value
  // some box holds, and the least saturation bound clamped to 0 .. 101.
  int max_low = 256, max_high = -1, least_saturation = 101;

  void make(const ColourBoxes& b) {
    boxes = b;
    max_low = 256, max_high = -1, least_saturation = 101;
    for (int c = 0; c < 4; ++c) {
      const int sl = b.b[c][2] < 0 ? 0 : b.b[c][2] > 101 ? 101 : b.b[c][2];
      if (sl < least_saturation) least_saturation = sl;
    }
    for (int m = 0; m < 256; ++m) {
      const int v = m * 100 / 255;
      by_max[m] = 0;
      for (int c = 0; c < 4; ++c)
        if (v >= b.b[c][4] && v <= b.b[c][5]) by_max[m] |= static_cast<std::uint8_t>(1 << c);
      if (by_max[m]) {
        if (m < max_low) max_low = m;
        max_high = m;
      }
    }
    for (int s = 0; s <= 100; ++s) {
      by_saturation[s] = 0;
      for (int c = 0; c < 4; ++c)
        if (s >= b.b[c][2] && s <= b.b[c][3]) by_saturation[s] |= static_cast<std::uint8_t>(1 << c);
    }
    for (int h = 0; h < 360; ++h) {
      by_hue[h] = (h <= b.b[0][0] || h >= b.b[0][1]) ? 1 : 0;
      for (int c = 1; c < 4; ++c)
        if (h >= b.b[c][0] && h <= b.b[c][1]) by_hue[h] |= static_cast<std::uint8_t>(1 << c);
    }
  }
  // Rebuilt only when the boxes changed since the last frame.
  void update(const ColourBoxes& b) {
    if (!made || std::memcmp(&b, &boxes, sizeof b) != 0) make(b), made = true;
  }
  bool made = false;

  [[gnu::always_inline]] inline std::uint8_t class_of(int red, int green, int blue) const {
    const int max = red > green ? (red > blue ? red : blue) : (green > blue ? green : blue);
    std::uint8_t bits = by_max[max];
    if (bits == 0) return kClassNone;
    const int min = red < green ? (red < blue ? red : blue) : (green < blue ? green : blue);
    const int d = max - min;
    const int s = divide(100 * d, max);
    bits &= by_saturation[s];
    if (bits == 0) return kClassNone;
    int h = 0;
    if (s != 0) {
      // The maximum's ties go to blue, then green, then red.
      if (blue >= max) h = 240 + (red >= green ? divide(60 * (red - green), d) : -divide(60 * (green - red), d));
      else if (green >= max) h = 120 + (blue >= red ? divide(60 * (blue - red), d) : -divide(60 * (red - blue), d));
      else h = green >= blue ? divide(60 * (green - blue), d) : 360 - divide(60 * (blue - green), d);
      if (h == 360) h = 0;
    }
    bits &= by_hue[h];
    return bits == 0 ? kClassNone : static_cast<std::uint8_t>(std::countr_zero(bits) + 1);
  }
};

// The tracker's own tables (the frame handler is never re-entered).
extern ClassTables tables;

inline bool colour_code(std::uint8_t cls) { return static_cast<std::uint8_t>(cls - kClassRed) < 4; }

// Storing a frame: the frame's first three bytes of every pixel into slot i
// of the frame store (tracker_sampling.cc).
void store(const std::uint8_t* frame, int i, int rows, int height, int width, int uninterlaced);

#if MARLIB_TRACKER_WIDE
// The SSE2 kernels (tracker_sse2.cc).  store_pixels_wide packs the leading
// pixels of a row of `width` 4-byte pixels into 3-byte ones, stopping at
// least two pixels before the row's end; returns the pixels it stored.
int store_pixels_wide(const std::uint8_t* in, std::uint8_t* out, int width);
// Sampling, converting and classifying one grid row, sixteen cells at a
// time and the rest one by one: returns its moving cells.
int sample_row_wide(const std::uint8_t* in, std::uint8_t* last, std::uint8_t* out, int cols, int starting,
                    int threshold2);
#endif

// Clearing motion next to colour (tracker_motion.cc).
int clear_motion(std::uint8_t* code, int rows, int cols, int starting, int moving);

// Clusters (tracker_flood.cc).
Cluster flood(int sr, int sc, std::uint8_t p, std::uint8_t k, int rho, int first);
void row_extents(const Cluster& o, int width);

// Polygons (tracker_polygons.cc).
int hull_polygon(const Box& box, std::uint16_t* xs, std::uint16_t* ys);
int outline_polygon(std::uint8_t k, const Box& box, int rho, int height, int width, std::uint16_t* xs,
                    std::uint16_t* ys);

// Ellipses (tracker_ellipses.cc).
void ellipse_of(const Cluster& o, std::uint8_t j, int i, int cols);

}  // namespace marlib::tracker_detail
