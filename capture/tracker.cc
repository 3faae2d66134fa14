// The real-time tracker: sampling, integer colour classes, motion and its
// clean-up, the conjured mask, clustering, ellipses and polygons.  Runs
// inside the frame signal: every map it uses was made by
// meteor_tracker_malloc, and nothing here allocates, locks or uses stdio.
//
// Where the time goes and how it is kept short (the outputs are those of
// the plain reading of every step, which the differential test holds them
// to):
// - a cell's class comes from three small tables of box bits, indexed by
//   the maximum byte (value), the saturation and the hue; the saturation
//   and hue divisions are exact multiplications by reciprocals, and the
//   hue is computed only for the cells whose value and saturation some box
//   holds;
// - the clearing of motion next to colour dilates a map of colour flags
//   along the rows and then down the columns, instead of a 5 x 5 block per
//   colour cell;
// - the flood takes whole runs of cells along a row and scans the union of
//   their windows once, a word at a time, on a copy of the code map in
//   which flooded cells are closed; the runs it queues give the row
//   extents and the dropped cells without scanning bounding boxes;
// - first moments are integer sums while they are exact in single
//   precision (the row-major single-precision sums are used beyond that).
#include <bit>
#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstdlib>
#include <cstring>

#include "capture/tracker.h"
#include "geometry/native_math.h"

namespace marlib {

namespace {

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
WorkMaps maps;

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

ColourBoxes read_boxes() {
  ColourBoxes out;
  std::atomic<int>* all[4][6] = {
      {&meteor_rhl, &meteor_rhh, &meteor_rsl, &meteor_rsh, &meteor_rvl, &meteor_rvh},
      {&meteor_ghl, &meteor_ghh, &meteor_gsl, &meteor_gsh, &meteor_gvl, &meteor_gvh},
      {&meteor_bhl, &meteor_bhh, &meteor_bsl, &meteor_bsh, &meteor_bvl, &meteor_bvh},
      {&meteor_yhl, &meteor_yhh, &meteor_ysl, &meteor_ysh, &meteor_yvl, &meteor_yvh}};
  for (int c = 0; c < 4; ++c)
    for (int k = 0; k < 6; ++k) out.b[c][k] = all[c][k]->load(std::memory_order_relaxed);
  return out;
}

inline std::uint8_t classify(const ColourBoxes& boxes, int h, int s, int v) {
  const int* red = boxes.b[0];
  if ((h <= red[0] || h >= red[1]) && s >= red[2] && s <= red[3] && v >= red[4] && v <= red[5]) return kClassRed;
  for (int c = 1; c < 4; ++c) {
    const int* box = boxes.b[c];
    if (h >= box[0] && h <= box[1] && s >= box[2] && s <= box[3] && v >= box[4] && v <= box[5])
      return static_cast<std::uint8_t>(c + 1);
  }
  return kClassNone;
}

inline TrackerHsv hsv_of(int red, int green, int blue) {
  // Ties for the maximum go to blue, then green, then red.
  int max = red, min = red;
  int which = 0;  // 0 red, 1 green, 2 blue
  if (green >= max) max = green, which = 1;
  if (blue >= max) max = blue, which = 2;
  if (green < min) min = green;
  if (blue < min) min = blue;
  TrackerHsv out;
  out.value = max * 100 / 255;
  out.saturation = max == 0 ? 0 : (max - min) * 100 / max;
  if (out.saturation == 0) {
    out.hue = 0;
  } else {
    int d = max - min;
    int h = which == 0 ? (green - blue) * 60 / d : which == 1 ? (blue - red) * 60 / d + 120 : (red - green) * 60 / d + 240;
    if (h < 0) h += 360;
    out.hue = h;
  }
  return out;
}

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
ClassTables tables;

// The first column c0 .. c1 of a row of the open map that holds v, or
// c1 + 1.  Reads whole words: the open map is padded after its last row.
inline int next_of(const std::uint8_t* row, int c0, int c1, std::uint8_t v) {
  if constexpr (std::endian::native == std::endian::little) {
    for (int c = c0; c <= c1; c += 8) {
      std::uint64_t w;
      std::memcpy(&w, row + c, sizeof w);
      w ^= 0x0101010101010101ull * v;  // a zero byte where the row holds v
      // The high bit of exactly the zero bytes.
      std::uint64_t zero = ~(((w & 0x7F7F7F7F7F7F7F7Full) + 0x7F7F7F7F7F7F7F7Full) | w | 0x7F7F7F7F7F7F7F7Full);
      if (c1 - c < 7) zero &= (1ull << (8 * (c1 - c + 1))) - 1;
      if (zero) return c + std::countr_zero(zero) / 8;
    }
    return c1 + 1;
  } else {
    for (int c = c0; c <= c1; ++c)
      if (row[c] == v) return c;
    return c1 + 1;
  }
}

// Floods the cluster of class p seeded at (sr, sc) with label k and the
// window of radius rho; its runs go into the run queue from `first` on and
// the open map closes their cells.  A run's cells are all within the window
// of their neighbours (for a radius of at least 1), and the windows of a
// run's cells together are the rows within rho of it from rho columns
// before it to rho columns after it, so the flood takes whole runs and
// scans each run's window once: the cluster is every cell of class p
// reachable by steps within the window, as a flood cell by cell finds it.
Cluster flood(int sr, int sc, std::uint8_t p, std::uint8_t k, int rho, int first) {
  const int rows = maps.rows, cols = maps.cols;
  std::uint8_t* open = maps.open;
  std::uint8_t* label = maps.label;
  std::uint16_t* run_r = maps.run_r;
  std::uint16_t* run_a = maps.run_a;
  std::uint16_t* run_b = maps.run_b;
  Cluster out{{sr, sr, sc, sc}, first, 0, 0, 0, 0};
  int tail = first;
  auto take = [&](int r, int a, int b) {
    const std::size_t base = static_cast<std::size_t>(r) * cols;
    const int n = b - a + 1;
    std::memset(open + base + a, kClosed, n);
    std::memset(label + base + a, k, n);
    run_r[tail] = static_cast<std::uint16_t>(r);
    run_a[tail] = static_cast<std::uint16_t>(a);
    run_b[tail] = static_cast<std::uint16_t>(b);
    ++tail;
    out.count += n;
    out.sum_c += static_cast<long long>(a + b) * n / 2;
    out.sum_r += static_cast<long long>(r) * n;
    if (r < out.box.r0) out.box.r0 = r;
    if (r > out.box.r1) out.box.r1 = r;
    if (a < out.box.c0) out.box.c0 = a;
    if (b > out.box.c1) out.box.c1 = b;
  };
  // The whole run through (r, c).
  auto take_run = [&](int r, int c) {
    const std::uint8_t* row = open + static_cast<std::size_t>(r) * cols;
    int a = c, b = c;
    while (a > 0 && row[a - 1] == p) --a;
    while (b + 1 < cols && row[b + 1] == p) ++b;
    take(r, a, b);
    return b;
  };
  if (rho <= 0) {  // the window is the cell itself
    take(sr, sc, sc);
    out.runs = 1;
    return out;
  }
  take_run(sr, sc);
  for (int head = first; head < tail; ++head) {
    const int xr = run_r[head], a = run_a[head], b = run_b[head];
    const int r0 = xr - rho < 0 ? 0 : xr - rho, r1 = xr + rho > rows - 1 ? rows - 1 : xr + rho;
    const int c0 = a - rho < 0 ? 0 : a - rho, c1 = b + rho > cols - 1 ? cols - 1 : b + rho;
    for (int r = r0; r <= r1; ++r) {
      const std::uint8_t* row = open + static_cast<std::size_t>(r) * cols;
      for (int c = next_of(row, c0, c1, p); c <= c1; c = next_of(row, c, c1, p)) c = take_run(r, c) + 1;
    }
  }
  out.runs = tail - first;
  return out;
}

// The row extents of a cluster, from its runs: for every row of its box the
// leftmost and rightmost x (= 2c) of its cells, width and -1 for a row
// without any.
void row_extents(const Cluster& o, int width) {
  std::int16_t* left = maps.left;
  std::int16_t* right = maps.right;
  for (int r = o.box.r0; r <= o.box.r1; ++r) left[r] = static_cast<std::int16_t>(width), right[r] = -1;
  for (int q = o.first; q < o.first + o.runs; ++q) {
    const int r = maps.run_r[q], a = 2 * maps.run_a[q], b = 2 * maps.run_b[q];
    if (a < left[r]) left[r] = static_cast<std::int16_t>(a);
    if (b > right[r]) right[r] = static_cast<std::int16_t>(b);
  }
}

// Hull polygon of a cluster from the row extents in maps.left and
// maps.right: returns the vertex count written into xs, ys.
int hull_polygon(const Box& box, std::uint16_t* xs, std::uint16_t* ys) {
  const std::int16_t* left = maps.left;
  const std::int16_t* right = maps.right;
  int top = box.r0, bottom = box.r1;  // every row of the box ends holds a cell
  int n = 0;
  auto add = [&](int x, int y) {
    if (n >= kTrackerVertices) meteor_panic("Too many vertices");
    xs[n] = static_cast<std::uint16_t>(x);
    ys[n] = static_cast<std::uint16_t>(y);
    ++n;
  };
  // Right chain, downwards.
  int r = top;
  int x = right[r];
  add(x, 2 * r);
  while (r < bottom) {
    bool any_right = false;
    for (int q = r + 1; q <= bottom; ++q)
      if (right[q] >= 0 && right[q] >= x) any_right = true;
    int best = -1, bdx = 0, bdy = 1;
    for (int q = r + 1; q <= bottom; ++q) {
      if (right[q] < 0 || (any_right && right[q] < x)) continue;
      int dx = right[q] - x, dy = 2 * (q - r);
      // dx / dy > bdx / bdy, both denominators positive.
      if (best < 0 || dx * bdy > bdx * dy) best = q, bdx = dx, bdy = dy;
    }
    r = best;
    x = right[r];
    add(x, 2 * r);
  }
  // Left chain, upwards.
  r = bottom;
  x = left[r];
  add(x, 2 * r);
  while (r > top) {
    bool any_left = false;
    for (int q = r - 1; q >= top; --q)
      if (right[q] >= 0 && left[q] <= x) any_left = true;
    int best = -1, bdx = 0, bdy = 1;
    for (int q = r - 1; q >= top; --q) {
      if (right[q] < 0 || (any_left && left[q] > x)) continue;
      int dx = left[q] - x, dy = 2 * (r - q);
      if (best < 0 || dx * bdy < bdx * dy) best = q, bdx = dx, bdy = dy;
    }
    r = best;
    x = left[r];
    add(x, 2 * r);
  }
  return n;
}

// Outline polygon of object k: a boundary walk on its mask widened by the
// window of radius rho.
int outline_polygon(std::uint8_t k, const Box& box, int rho, int height, int width, std::uint16_t* xs,
                    std::uint16_t* ys) {
  const int cols = maps.cols;
  std::uint8_t* mask = maps.outline;
  const std::uint8_t* label = maps.label;
  for (int r = box.r0; r <= box.r1; ++r)
    std::memset(mask + static_cast<std::size_t>(r) * cols + box.c0, 0, box.c1 - box.c0 + 1);
  for (int pr = box.r0; pr <= box.r1; ++pr)
    for (int pc = box.c0; pc <= box.c1; ++pc) {
      if (label[static_cast<std::size_t>(pr) * cols + pc] != k) continue;
      mask[static_cast<std::size_t>(pr) * cols + pc] = 1;
      int r0 = pr - rho < box.r0 ? box.r0 : pr - rho, r1 = pr + rho > box.r1 ? box.r1 : pr + rho;
      int c0 = pc - rho < box.c0 ? box.c0 : pc - rho, c1 = pc + rho > box.c1 ? box.c1 : pc + rho;
      for (int qr = r0; qr <= r1; ++qr)
        for (int qc = c0; qc <= c1; ++qc) {
          if (label[static_cast<std::size_t>(qr) * cols + qc] != k) continue;
          int ar = pr < qr ? pr : qr, br = pr < qr ? qr : pr;
          int ac = pc < qc ? pc : qc, bc = pc < qc ? qc : pc;
          for (int y = ar; y <= br; ++y) std::memset(mask + static_cast<std::size_t>(y) * cols + ac, 1, bc - ac + 1);
        }
    }
  // The widened mask lies inside the object's box; cells outside it are
  // left over from other objects.
  auto in_mask = [&](int x, int y) {
    int r = y / 2, c = x / 2;
    return r >= box.r0 && r <= box.r1 && c >= box.c0 && c <= box.c1 &&
           mask[static_cast<std::size_t>(r) * cols + c] != 0;
  };
  int n = 0;
  auto add = [&](int x, int y) {
    if (n >= kTrackerVertices) meteor_panic("Too many vertices");
    xs[n] = static_cast<std::uint16_t>(x);
    ys[n] = static_cast<std::uint16_t>(y);
    ++n;
  };
  // Vertex 0: the first mask cell in row-major order (it lies in the box).
  int x0 = -1, y0 = -1;
  for (int r = box.r0; r <= box.r1 && x0 < 0; ++r)
    for (int c = box.c0; c <= box.c1; ++c)
      if (mask[static_cast<std::size_t>(r) * cols + c]) {
        x0 = 2 * c, y0 = 2 * r;
        break;
      }
  add(x0, y0);
  // Headings: 0 east, 1 north, 2 west, 3 south.
  static constexpr int kDx[4] = {2, 0, -2, 0};
  static constexpr int kDy[4] = {0, -2, 0, 2};
  auto possible = [&](int x, int y, int h) {
    switch (h) {
      case 0: return x < width - 2 && in_mask(x + 2, y);
      case 1: return y > 0 && in_mask(x, y - 2);
      case 2: return x > 0 && in_mask(x - 2, y);
      default: return y < height - 2 && in_mask(x, y + 2);
    }
  };
  int heading;
  if (possible(x0, y0, 0)) heading = 0;
  else if (possible(x0, y0, 3)) heading = 3;
  else meteor_panic("This shouldn't happen");
  int x = x0 + kDx[heading], y = y0 + kDy[heading];
  add(x, y);
  while (x != x0 || y != y0) {
    // Left of the heading, straight on, right, back.
    static constexpr int kTurn[4] = {1, 0, 3, 2};
    int next = -1;
    for (int t : kTurn) {
      int h = (heading + t) % 4;
      if (possible(x, y, h)) {
        next = h;
        break;
      }
    }
    if (next < 0) meteor_panic("This shouldn't happen");
    heading = next;
    x += kDx[heading];
    y += kDy[heading];
    add(x, y);
  }
  return n;
}

}  // namespace

TrackerHsv meteor_hsv(int red, int green, int blue) { return hsv_of(red, green, blue); }

std::uint8_t meteor_colour_class(int hue, int saturation, int value) {
  return classify(read_boxes(), hue, saturation, value);
}

void meteor_pixel_classes(const std::uint8_t* pixels, std::size_t n, std::uint8_t* classes) {
  ClassTables own;
  own.make(read_boxes());
  for (std::size_t k = 0; k < n; ++k, pixels += 4) classes[k] = own.class_of(pixels[2], pixels[1], pixels[0]);
}

void meteor_tracker_free() {
  std::free(meteor_last_frame);
  std::free(meteor_last_code);
  std::free(meteor_conjure_code);
  meteor_last_frame = nullptr;
  meteor_last_code = nullptr;
  meteor_conjure_code = nullptr;
  std::free(maps.code);
  std::free(maps.label);
  std::free(maps.outline);
  std::free(maps.open);
  std::free(maps.near);
  std::free(maps.column);
  std::free(maps.run_r);
  std::free(maps.run_a);
  std::free(maps.run_b);
  std::free(maps.left);
  std::free(maps.right);
  std::free(maps.offline_frame);
  maps = WorkMaps{};
}

namespace {
// A row-pointer block of rows pointers followed by rows x cols cells.
std::uint8_t** make_code_map(int rows, int cols) {
  std::size_t bytes = static_cast<std::size_t>(rows) * sizeof(std::uint8_t*) + static_cast<std::size_t>(rows) * cols;
  auto** block = static_cast<std::uint8_t**>(std::calloc(bytes ? bytes : 1, 1));
  if (!block) return nullptr;
  auto* cells = reinterpret_cast<std::uint8_t*>(block + rows);
  for (int r = 0; r < rows; ++r) block[r] = cells + static_cast<std::size_t>(r) * cols;
  return block;
}
template <class T>
T* cells_of(std::size_t n) {
  return static_cast<T*>(std::calloc(n ? n : 1, sizeof(T)));
}
}  // namespace

bool meteor_tracker_malloc(int height, int width) {
  meteor_tracker_free();
  const int rows = height / 2, cols = width / 2;
  const std::size_t cells = static_cast<std::size_t>(rows) * cols;
  // The previous grid frame, the previous code map and the conjured mask,
  // in the grabber's order; then the working maps.
  if (!(meteor_last_frame = cells_of<std::uint8_t>(static_cast<std::size_t>(rows) * width * 3))) return false;
  if (!(meteor_last_code = make_code_map(rows, cols))) return false;
  if (!(meteor_conjure_code = make_code_map(rows, cols))) return false;
  maps.height = height;
  maps.width = width;
  maps.rows = rows;
  maps.cols = cols;
  if (!(maps.code = cells_of<std::uint8_t>(cells))) return false;
  if (!(maps.label = cells_of<std::uint8_t>(cells))) return false;
  if (!(maps.outline = cells_of<std::uint8_t>(cells))) return false;
  if (!(maps.open = cells_of<std::uint8_t>(cells + kOpenPad))) return false;
  if (!(maps.near = cells_of<std::uint8_t>(cells))) return false;
  if (!(maps.column = cells_of<std::uint8_t>(static_cast<std::size_t>(cols)))) return false;
  if (!(maps.run_r = cells_of<std::uint16_t>(cells))) return false;
  if (!(maps.run_a = cells_of<std::uint16_t>(cells))) return false;
  if (!(maps.run_b = cells_of<std::uint16_t>(cells))) return false;
  if (!(maps.left = cells_of<std::int16_t>(rows))) return false;
  if (!(maps.right = cells_of<std::int16_t>(rows))) return false;
  if (!(maps.offline_frame = cells_of<std::uint8_t>(static_cast<std::size_t>(height) * width * 4))) return false;
  return true;
}

namespace {

// Step 1: the frame's first three bytes of every pixel into slot i.  Each
// pixel is copied as 4 bytes, the fourth overwritten by the next pixel's
// first; the last pixel of a row as its 3 bytes.
void store(const std::uint8_t* frame, int i, int rows, int height, int width, int uninterlaced) {
  const int slot_rows = uninterlaced ? rows : height;
  std::uint8_t* out = meteor_frames + static_cast<std::size_t>(i) * slot_rows * width * 3;
  if (width == 0) return;
  for (int y = 0; y < slot_rows; ++y) {
    const std::uint8_t* in = frame + static_cast<std::size_t>(uninterlaced ? 2 * y : y) * width * 4;
    int x = 0;
#if defined(__SSE2__)
    // Four pixels into 12 bytes: in each 64-bit lane the two pixels' three
    // bytes side by side, then the upper lane's six bytes after the lower
    // one's.  The 16-byte store's last 4 bytes are overwritten by the next;
    // the last one stays inside the row.
    const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
    const __m128i high = _mm_set_epi32(0x00FFFFFF, 0, 0x00FFFFFF, 0);
    for (; x + 6 <= width; x += 4, in += 16, out += 12) {
      const __m128i p = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), colour);
      const __m128i lanes = _mm_or_si128(_mm_and_si128(p, _mm_set_epi32(0, 0x00FFFFFF, 0, 0x00FFFFFF)),
                                         _mm_srli_epi64(_mm_and_si128(p, high), 8));
      const __m128i packed = _mm_or_si128(_mm_move_epi64(lanes), _mm_slli_si128(_mm_srli_si128(lanes, 8), 6));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), packed);
    }
#endif
    for (; x < width - 1; ++x, in += 4, out += 3) std::memcpy(out, in, 4);
    std::memcpy(out, in, 3);
    out += 3;
  }
}

// Steps 2 to 4 for one grid row: returns its moving cells.
inline int sample_row(const std::uint8_t* in, std::uint8_t* last, std::uint8_t* out, int cols, int starting,
                            int threshold2) {
  int moving = 0;
  for (int c = 0; c < cols; ++c, in += 8, last += 3) {
    const int b = in[0], g = in[1], red = in[2];
    const int db = b - last[0], dg = g - last[1], dr = red - last[2];
    last[0] = static_cast<std::uint8_t>(b);
    last[1] = static_cast<std::uint8_t>(g);
    last[2] = static_cast<std::uint8_t>(red);
    std::uint8_t cls = tables.class_of(red, g, b);
    if (cls == kClassNone && !starting && dr * dr + dg * dg + db * db >= threshold2) {
      cls = kClassMoving;
      ++moving;
    }
    out[c] = cls;
  }
  return moving;
}

#if defined(__SSE2__)
// Sixteen cells at a time.  The blue, green and red bytes of the cells'
// pixels and of the previous grid frame become 16-bit lanes; the motion
// test is exact in 32-bit lanes; the colour test is a quick reject that
// lets through every cell some box could hold (its maximum byte in the
// boxes' range of values, 100 (max - min) >= least saturation x max), and
// only those cells are classified one by one.

// Cells c .. c + 3 of a row of 4-byte pixels (their pixels are every other
// one): the 32-bit pixels side by side.
inline __m128i frame_cells(const std::uint8_t* p) {
  __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
  a = _mm_shuffle_epi32(a, _MM_SHUFFLE(3, 1, 2, 0));
  b = _mm_shuffle_epi32(b, _MM_SHUFFLE(3, 1, 2, 0));
  return _mm_unpacklo_epi64(a, b);
}
// Cells c .. c + 3 of the previous grid frame (3 bytes each): each cell's
// bytes in the low 24 bits of a 32-bit lane.  Reads 16 bytes from p.
inline __m128i last_cells(const std::uint8_t* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i c01 = _mm_unpacklo_epi32(v, _mm_srli_si128(v, 3));
  const __m128i c23 = _mm_unpacklo_epi32(_mm_srli_si128(v, 6), _mm_srli_si128(v, 9));
  return _mm_unpacklo_epi64(c01, c23);
}
// Byte k (0 blue, 1 green, 2 red) of the 8 cells in x and y, as 16-bit lanes.
inline __m128i byte_of(__m128i x, __m128i y, int k) {
  const __m128i mask = _mm_set1_epi32(0xFF);
  if (k == 1) x = _mm_srli_epi32(x, 8), y = _mm_srli_epi32(y, 8);
  if (k == 2) x = _mm_srli_epi32(x, 16), y = _mm_srli_epi32(y, 16);
  return _mm_packs_epi32(_mm_and_si128(x, mask), _mm_and_si128(y, mask));
}

struct EightCells {
  __m128i maybe_colour, moving;  // 16-bit masks
};
inline EightCells eight_cells(__m128i f0, __m128i f1, __m128i l0, __m128i l1, __m128i max_low, __m128i max_high,
                              __m128i least, __m128i threshold, bool starting) {
  const __m128i b = byte_of(f0, f1, 0), g = byte_of(f0, f1, 1), r = byte_of(f0, f1, 2);
  const __m128i max = _mm_max_epi16(b, _mm_max_epi16(g, r));
  const __m128i min = _mm_min_epi16(b, _mm_min_epi16(g, r));
  const __m128i d100 = _mm_mullo_epi16(_mm_sub_epi16(max, min), _mm_set1_epi16(100));
  __m128i maybe = _mm_cmplt_epi16(d100, _mm_mullo_epi16(max, least));
  maybe = _mm_or_si128(maybe, _mm_or_si128(_mm_cmplt_epi16(max, max_low), _mm_cmpgt_epi16(max, max_high)));
  EightCells out;
  out.maybe_colour = _mm_andnot_si128(maybe, _mm_set1_epi16(-1));
  if (starting) {
    out.moving = _mm_setzero_si128();
    return out;
  }
  const __m128i db = _mm_sub_epi16(b, byte_of(l0, l1, 0));
  const __m128i dg = _mm_sub_epi16(g, byte_of(l0, l1, 1));
  const __m128i dr = _mm_sub_epi16(r, byte_of(l0, l1, 2));
  const __m128i zero = _mm_setzero_si128();
  const __m128i bg_lo = _mm_unpacklo_epi16(db, dg), bg_hi = _mm_unpackhi_epi16(db, dg);
  const __m128i r_lo = _mm_unpacklo_epi16(dr, zero), r_hi = _mm_unpackhi_epi16(dr, zero);
  const __m128i lo = _mm_add_epi32(_mm_madd_epi16(bg_lo, bg_lo), _mm_madd_epi16(r_lo, r_lo));
  const __m128i hi = _mm_add_epi32(_mm_madd_epi16(bg_hi, bg_hi), _mm_madd_epi16(r_hi, r_hi));
  out.moving = _mm_packs_epi32(_mm_cmpgt_epi32(lo, threshold), _mm_cmpgt_epi32(hi, threshold));
  return out;
}

// Steps 2 to 4 for one grid row, sixteen cells at a time and the rest one
// by one: returns its moving cells.
inline int sample_row_wide(const std::uint8_t* in, std::uint8_t* last, std::uint8_t* out, int cols, int starting,
                           int threshold2) {
  const __m128i max_low = _mm_set1_epi16(static_cast<short>(tables.max_low));
  const __m128i max_high = _mm_set1_epi16(static_cast<short>(tables.max_high));
  const __m128i least = _mm_set1_epi16(static_cast<short>(tables.least_saturation));
  const __m128i threshold = _mm_set1_epi32(threshold2 - 1);  // distance^2 >= t^2
  int moving = 0, c = 0;
  for (; c + 16 <= cols; c += 16) {
    const std::uint8_t* p = in + 8 * c;
    std::uint8_t* q = last + 3 * c;
    const __m128i f0 = frame_cells(p), f1 = frame_cells(p + 32), f2 = frame_cells(p + 64), f3 = frame_cells(p + 96);
    const __m128i l0 = last_cells(q), l1 = last_cells(q + 12), l2 = last_cells(q + 24), l3 = last_cells(q + 36);
    const EightCells a = eight_cells(f0, f1, l0, l1, max_low, max_high, least, threshold, starting);
    const EightCells b = eight_cells(f2, f3, l2, l3, max_low, max_high, least, threshold, starting);
    // The previous grid frame takes the cells' bytes (each 4-byte copy's
    // last byte is the next cell's first, rewritten by the next copy).
    for (int k = 0; k < 15; ++k) std::memcpy(q + 3 * k, p + 8 * k, 4);
    std::memcpy(q + 45, p + 120, 3);
    const __m128i moving8 = _mm_packs_epi16(a.moving, b.moving);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + c), _mm_andnot_si128(moving8, _mm_set1_epi8(-1)));
    const unsigned moving_bits = static_cast<unsigned>(_mm_movemask_epi8(moving8));
    moving += std::popcount(moving_bits);
    for (unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(a.maybe_colour, b.maybe_colour)));
         bits != 0; bits &= bits - 1) {
      const int k = std::countr_zero(bits);
      const std::uint8_t* px = p + 8 * k;
      const std::uint8_t cls = tables.class_of(px[2], px[1], px[0]);
      if (cls == kClassNone) continue;
      out[c + k] = cls;
      if (moving_bits & (1u << k)) --moving;
    }
  }
  return moving + sample_row(in + 8 * c, last + 3 * c, out + c, cols - c, starting, threshold2);
}
#endif

inline bool colour_code(std::uint8_t cls) { return static_cast<std::uint8_t>(cls - kClassRed) < 4; }

// Step 5: every moving cell within two cells (both directions) of a colour
// cell of this code map or, unless starting, of the previous one becomes
// none.  Colour flags are dilated along each row into maps.near, then the
// five rows around each row with motion are combined.  Returns the moving
// cells left.
int clear_motion(std::uint8_t* code, int rows, int cols, int starting, int moving) {
  std::uint8_t* near = maps.near;
  bool any = false;
  for (int r = 0; r < rows; ++r) {
    const std::uint8_t* cur = code + static_cast<std::size_t>(r) * cols;
    const std::uint8_t* prev = meteor_last_code[r];
    std::uint8_t* flag = maps.column;  // the row's own flags, then dilated into near
    std::uint8_t seen = 0;
    if (starting) {
      for (int c = 0; c < cols; ++c) seen |= flag[c] = colour_code(cur[c]);
    } else {
      for (int c = 0; c < cols; ++c) seen |= flag[c] = colour_code(cur[c]) | colour_code(prev[c]);
    }
    std::uint8_t* out = near + static_cast<std::size_t>(r) * cols;
    if (!seen) {
      std::memset(out, 0, cols);
      continue;
    }
    any = true;
    for (int c = 0; c < cols; ++c) {
      std::uint8_t f = flag[c];
      if (c >= 1) f |= flag[c - 1];
      if (c >= 2) f |= flag[c - 2];
      if (c + 1 < cols) f |= flag[c + 1];
      if (c + 2 < cols) f |= flag[c + 2];
      out[c] = f;
    }
  }
  if (!any) return moving;
  for (int r = 0; r < rows; ++r) {
    std::uint8_t* row = code + static_cast<std::size_t>(r) * cols;
    if (!std::memchr(row, kClassMoving, cols)) continue;
    const int r0 = r - 2 < 0 ? 0 : r - 2, r1 = r + 2 >= rows ? rows - 1 : r + 2;
    std::uint8_t* column = maps.column;
    std::memcpy(column, near + static_cast<std::size_t>(r0) * cols, cols);
    for (int y = r0 + 1; y <= r1; ++y) {
      const std::uint8_t* n = near + static_cast<std::size_t>(y) * cols;
      for (int c = 0; c < cols; ++c) column[c] |= n[c];
    }
    for (int c = 0; c < cols; ++c)
      if (row[c] == kClassMoving && column[c]) row[c] = kClassNone, --moving;
  }
  return moving;
}

// Step 10 for one cluster (its row extents in maps.left and maps.right):
// single-precision moments summed in row-major order.  The first moments
// are the integer sums when every partial sum is an integer a float holds
// exactly (all terms are non-negative, so the total bounds them).
void ellipse_of(const Cluster& o, std::uint8_t j, int i, int cols) {
  const std::uint8_t* label = maps.label;
  constexpr long long kExact = 1LL << 24;
  float n = 0, sx = 0, sy = 0;
  if (o.count <= kExact && 2 * o.sum_c <= kExact && 2 * o.sum_r <= kExact) {
    n = static_cast<float>(o.count);
    sx = static_cast<float>(2 * o.sum_c);
    sy = static_cast<float>(2 * o.sum_r);
  } else {
    for (int r = o.box.r0; r <= o.box.r1; ++r)
      for (int c = o.box.c0; c <= o.box.c1; ++c)
        if (label[static_cast<std::size_t>(r) * cols + c] == j) {
          n += 1;
          sx += static_cast<float>(2 * c);
          sy += static_cast<float>(2 * r);
        }
  }
  const float mx = sx / n, my = sy / n;
  float sxx = 0, sxy = 0, syy = 0;
  for (int r = o.box.r0; r <= o.box.r1; ++r) {
    if (maps.right[r] < 0) continue;  // a row of the box without cells
    const int c0 = maps.left[r] / 2, c1 = maps.right[r] / 2;
    const std::uint8_t* row = label + static_cast<std::size_t>(r) * cols;
    const float dy = static_cast<float>(2 * r) - my;
    for (int c = c0; c <= c1; ++c)
      if (row[c] == j) {
        const float dx = static_cast<float>(2 * c) - mx;
        sxx += dx * dx;
        sxy += dy * dx;
        syy += dy * dy;
      }
  }
  sxx /= n;
  sxy /= n;
  syy /= n;
  gellipse_x[i][j] = mx;
  gellipse_y[i][j] = my;
  gellipse_theta[i][j] = caldrakit::eigenvector_angle1(sxx, sxy, sxy, syy);
  gellipse_r[i][j] = caldrakit::my_sqrt(2.0 * caldrakit::eigenvalue1(sxx, sxy, sxy, syy));
  gellipse_s[i][j] = caldrakit::my_sqrt(2.0 * caldrakit::eigenvalue2(sxx, sxy, sxy, syy));
}

}  // namespace

void meteor_tracker(const std::uint8_t* frame, int i, int height, int width, int uninterlaced, int store_frame,
                    int keep_code, int ellipses, int polygons, int hull, int motion_threshold, int colour_mass,
                    int colour_proximity, int motion_mass, int motion_proximity) {
  const int rows = height / 2, cols = width / 2;
  const std::size_t cells = static_cast<std::size_t>(rows) * cols;

  // The frame into slot i of the frame store.
  if (store_frame) store(frame, i, rows, height, width, uninterlaced);
  if (!ellipses && !polygons) return;
  if (maps.rows != rows || maps.cols != cols) meteor_panic("Tracker buffers do not match the frame size");

  tables.update(read_boxes());
  const int starting = meteor_starting.load(std::memory_order_relaxed);
  const int threshold2 = motion_threshold * motion_threshold;
  std::uint8_t* code = maps.code;

  // Sample, convert, classify; the previous grid frame takes this one.
  int moving_cells = 0;
  for (int r = 0; r < rows; ++r) {
#if defined(__SSE2__)
    moving_cells += sample_row_wide(frame + static_cast<std::size_t>(2 * r) * width * 4,
                                    meteor_last_frame + static_cast<std::size_t>(r) * cols * 3,
                                    code + static_cast<std::size_t>(r) * cols, cols, starting, threshold2);
#else
    moving_cells += sample_row(frame + static_cast<std::size_t>(2 * r) * width * 4,
                               meteor_last_frame + static_cast<std::size_t>(r) * cols * 3,
                               code + static_cast<std::size_t>(r) * cols, cols, starting, threshold2);
#endif
  }

  // No motion next to colour, this frame's or the previous frame's.
  int moving = moving_cells > 0 ? clear_motion(code, rows, cols, starting, moving_cells) : 0;

  // Strong motion is saved and added to the next five weaker frames.
  if (moving >= kConjureCells && !starting) {
    std::memcpy(meteor_conjure_code[0], code, cells);
    meteor_conjuring.store(kConjureFrames, std::memory_order_relaxed);
  } else if (int conjuring = meteor_conjuring.load(std::memory_order_relaxed); conjuring > 0) {
    meteor_conjuring.store(conjuring - 1, std::memory_order_relaxed);
    // (An empty grid has no row pointer to the mask.)
    const std::uint8_t* mask = cells > 0 ? meteor_conjure_code[0] : nullptr;
    for (std::size_t x = 0; x < cells; ++x) code[x] = mask[x] == kClassMoving ? kClassMoving : code[x];
  }

  // The tracker has started.
  meteor_starting.store(0, std::memory_order_relaxed);

  // Clusters: moving first, then red, green, blue, yellow.
  std::memset(maps.label, kLabelNone, cells);
  std::memcpy(maps.open, code, cells);
  Cluster objects[kTrackerObjects];
  std::uint8_t colours[kTrackerObjects];
  int k = 0, queued = 0;
  for (int p = 0; p <= 4; ++p) {
    const int rho = (p == 0 ? motion_proximity : colour_proximity) / 2;
    const int mass = p == 0 ? motion_mass : colour_mass;
    for (std::size_t x = 0; x < cells;) {
      const void* seed = std::memchr(maps.open + x, p, cells - x);
      if (!seed) break;
      x = static_cast<std::size_t>(static_cast<const std::uint8_t*>(seed) - maps.open);
      const int r = static_cast<int>(x / cols), c = static_cast<int>(x % cols);
      ++x;
      Cluster o = flood(r, c, static_cast<std::uint8_t>(p), static_cast<std::uint8_t>(k), rho, queued);
      if (o.count < mass) {
        for (int q = o.first; q < o.first + o.runs; ++q) {
          const std::size_t w = static_cast<std::size_t>(maps.run_r[q]) * cols + maps.run_a[q];
          const int n = maps.run_b[q] - maps.run_a[q] + 1;
          std::memset(maps.label + w, kLabelDropped, n);
          std::memset(code + w, kClassNone, n);
        }
        continue;
      }
      if (k == kTrackerObjects) meteor_panic("Too many objects");
      objects[k] = o;
      colours[k] = static_cast<std::uint8_t>(p);
      queued += o.runs;
      ++k;
    }
  }

  // This code map is the next frame's previous one.  (A frame of one row
  // has an empty grid, and no row pointer to copy through.)
  if (cells > 0) {
    std::memcpy(meteor_last_code[0], code, cells);
    if (keep_code) std::memcpy(meteor_code_frames + static_cast<std::size_t>(i) * cells, code, cells);
  }

  // Ellipses from the second moments of each object's cells;
  // polygons: hulls of the row extents or traced outlines.
  gmotion[i] = 0;
  gobject_k[i] = k;
  for (int j = 0; j < k; ++j) {
    const Cluster& o = objects[j];
    gobject_colour[i][j] = colours[j];
    if (colours[j] == kClassMoving) gmotion[i] = 1;
    row_extents(o, width);
    if (ellipses) ellipse_of(o, static_cast<std::uint8_t>(j), i, cols);
    if (polygons) {
      int rho = (colours[j] == kClassMoving ? motion_proximity : colour_proximity) / 2;
      int n = hull ? hull_polygon(o.box, gpolygon_x[i][j], gpolygon_y[i][j])
                   : outline_polygon(static_cast<std::uint8_t>(j), o.box, rho, height, width, gpolygon_x[i][j],
                                     gpolygon_y[i][j]);
      gpolygon_l[i][j] = static_cast<std::uint16_t>(n);
    }
  }
}

void meteor_offline_tracker(int slot, int height, int width, int uninterlaced, int keep_code, int ellipses,
                            int polygons, int hull, int motion_threshold, int colour_mass, int colour_proximity,
                            int motion_mass, int motion_proximity) {
  if (!maps.offline_frame || maps.height != height || maps.width != width)
    meteor_panic("Tracker buffers do not match the frame size");
  const int slot_rows = uninterlaced ? height / 2 : height;
  const std::uint8_t* in = meteor_frames + static_cast<std::size_t>(slot) * slot_rows * width * 3;
  for (int y = 0; y < slot_rows; ++y) {
    std::uint8_t* out = maps.offline_frame + static_cast<std::size_t>(uninterlaced ? 2 * y : y) * width * 4;
    for (int x = 0; x < width; ++x, in += 3, out += 4) {
      out[0] = in[0];
      out[1] = in[1];
      out[2] = in[2];
    }
  }
  meteor_tracker(maps.offline_frame, slot, height, width, uninterlaced, 0, keep_code, ellipses, polygons, hull,
                 motion_threshold, colour_mass, colour_proximity, motion_mass, motion_proximity);
}

}  // namespace marlib
