// The real-time tracker: sampling, integer colour classes, motion and its
// clean-up, the conjured mask, clustering, ellipses and polygons.  Runs
// inside the frame signal: every map it uses was made by
// meteor_tracker_malloc, and nothing here allocates, locks or uses stdio.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "capture/tracker.h"
#include "geometry/native_math.h"

namespace marlib {

namespace {

constexpr std::uint8_t kLabelDropped = 254;
constexpr std::uint8_t kLabelNone = 255;
constexpr std::uint16_t kNoLink = 0xFFFF;
// A frame with at least this many moving cells replaces the conjured mask.
constexpr int kConjureCells = 501;
constexpr int kConjureFrames = 5;

// The per-call working maps, made once for a grid of rows x cols cells.
struct WorkMaps {
  int height = 0, width = 0;  // the frame size they were made for
  int rows = 0, cols = 0;     // the grid
  std::uint8_t* code = nullptr;
  std::uint8_t* label = nullptr;
  std::uint8_t* outline = nullptr;
  std::uint16_t* link_r = nullptr;
  std::uint16_t* link_c = nullptr;
  std::int16_t* left = nullptr;
  std::int16_t* right = nullptr;
  std::uint8_t* offline_frame = nullptr;  // height x width x 4, for meteor_offline_tracker
};
WorkMaps maps;

// One cluster's bounding box, kept for the polygons.
struct Box {
  int r0, r1, c0, c1;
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

// Turns every moving cell of the 5 x 5 block around (r, c) into none.
inline void clear_motion_around(std::uint8_t* code, int rows, int cols, int r, int c) {
  int r0 = r - 2 < 0 ? 0 : r - 2, r1 = r + 2 >= rows ? rows - 1 : r + 2;
  int c0 = c - 2 < 0 ? 0 : c - 2, c1 = c + 2 >= cols ? cols - 1 : c + 2;
  for (int y = r0; y <= r1; ++y) {
    std::uint8_t* row = code + static_cast<std::size_t>(y) * cols;
    for (int x = c0; x <= c1; ++x)
      if (row[x] == kClassMoving) row[x] = kClassNone;
  }
}

// Floods the cluster seeded at (sr, sc) of class p with label k, the window
// of radius rho; returns its cell count and bounding box.
int flood(int sr, int sc, std::uint8_t p, std::uint8_t k, int rho, Box& box) {
  const int rows = maps.rows, cols = maps.cols;
  std::uint8_t* code = maps.code;
  std::uint8_t* label = maps.label;
  std::uint16_t* link_r = maps.link_r;
  std::uint16_t* link_c = maps.link_c;
  std::size_t seed = static_cast<std::size_t>(sr) * cols + sc;
  label[seed] = k;
  link_r[seed] = kNoLink;
  link_c[seed] = kNoLink;
  int count = 1;
  box = Box{sr, sr, sc, sc};
  int xr = sr, xc = sc;
  for (;;) {
    std::size_t x = static_cast<std::size_t>(xr) * cols + xc;
    std::uint16_t tr = link_r[x], tc = link_c[x];
    int r0 = xr - rho < 0 ? 0 : xr - rho, r1 = xr + rho > rows - 1 ? rows - 1 : xr + rho;
    int c0 = xc - rho < 0 ? 0 : xc - rho, c1 = xc + rho > cols - 1 ? cols - 1 : xc + rho;
    for (int r = r0; r <= r1; ++r) {
      std::size_t base = static_cast<std::size_t>(r) * cols;
      for (int c = c0; c <= c1; ++c) {
        std::size_t y = base + c;
        if (code[y] != p || label[y] != kLabelNone) continue;
        label[y] = k;
        ++count;
        if (r < box.r0) box.r0 = r;
        if (r > box.r1) box.r1 = r;
        if (c < box.c0) box.c0 = c;
        if (c > box.c1) box.c1 = c;
        link_r[y] = tr;
        link_c[y] = tc;
        tr = static_cast<std::uint16_t>(r);
        tc = static_cast<std::uint16_t>(c);
      }
    }
    if (tr == kNoLink) return count;
    xr = tr;
    xc = tc;
  }
}

// Hull polygon of object k (its cells labelled k inside box): returns the
// vertex count written into xs, ys.
int hull_polygon(std::uint8_t k, const Box& box, int width, std::uint16_t* xs, std::uint16_t* ys) {
  const int cols = maps.cols;
  std::int16_t* left = maps.left;
  std::int16_t* right = maps.right;
  for (int r = box.r0; r <= box.r1; ++r) {
    const std::uint8_t* row = maps.label + static_cast<std::size_t>(r) * cols;
    int lo = width, hi = -1;
    for (int c = box.c0; c <= box.c1; ++c)
      if (row[c] == k) {
        if (2 * c < lo) lo = 2 * c;
        hi = 2 * c;
      }
    left[r] = static_cast<std::int16_t>(lo);
    right[r] = static_cast<std::int16_t>(hi);
  }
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
  std::free(maps.link_r);
  std::free(maps.link_c);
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
  if (!(maps.link_r = cells_of<std::uint16_t>(cells))) return false;
  if (!(maps.link_c = cells_of<std::uint16_t>(cells))) return false;
  if (!(maps.left = cells_of<std::int16_t>(rows))) return false;
  if (!(maps.right = cells_of<std::int16_t>(rows))) return false;
  if (!(maps.offline_frame = cells_of<std::uint8_t>(static_cast<std::size_t>(height) * width * 4))) return false;
  return true;
}

void meteor_tracker(const std::uint8_t* frame, int i, int height, int width, int uninterlaced, int store_frame,
                    int keep_code, int ellipses, int polygons, int hull, int motion_threshold, int colour_mass,
                    int colour_proximity, int motion_mass, int motion_proximity) {
  const int rows = height / 2, cols = width / 2;
  const std::size_t cells = static_cast<std::size_t>(rows) * cols;

  // 1. The frame into slot i of the frame store.
  if (store_frame) {
    const int slot_rows = uninterlaced ? rows : height;
    std::uint8_t* out = meteor_frames + static_cast<std::size_t>(i) * slot_rows * width * 3;
    for (int y = 0; y < slot_rows; ++y) {
      const std::uint8_t* in = frame + static_cast<std::size_t>(uninterlaced ? 2 * y : y) * width * 4;
      for (int x = 0; x < width; ++x, in += 4, out += 3) {
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
      }
    }
  }
  if (!ellipses && !polygons) return;
  if (maps.rows != rows || maps.cols != cols) meteor_panic("Tracker buffers do not match the frame size");

  const ColourBoxes boxes = read_boxes();
  const int starting = meteor_starting.load(std::memory_order_relaxed);
  const int threshold2 = motion_threshold * motion_threshold;
  std::uint8_t* code = maps.code;

  // 2-4. Sample, convert, classify; the previous grid frame takes this one.
  int colour_cells = 0, moving_cells = 0;
  for (int r = 0; r < rows; ++r) {
    const std::uint8_t* in = frame + static_cast<std::size_t>(2 * r) * width * 4;
    std::uint8_t* last = meteor_last_frame + static_cast<std::size_t>(r) * cols * 3;
    std::uint8_t* out = code + static_cast<std::size_t>(r) * cols;
    for (int c = 0; c < cols; ++c, in += 8, last += 3) {
      int b = in[0], g = in[1], red = in[2];
      int db = b - last[0], dg = g - last[1], dr = red - last[2];
      last[0] = static_cast<std::uint8_t>(b);
      last[1] = static_cast<std::uint8_t>(g);
      last[2] = static_cast<std::uint8_t>(red);
      TrackerHsv hsv = hsv_of(red, g, b);
      std::uint8_t cls = classify(boxes, hsv.hue, hsv.saturation, hsv.value);
      if (cls != kClassNone) {
        ++colour_cells;
      } else if (!starting && dr * dr + dg * dg + db * db >= threshold2) {
        cls = kClassMoving;
        ++moving_cells;
      }
      out[c] = cls;
    }
  }

  // 5. No motion next to colour, this frame's or the previous frame's.
  if (moving_cells > 0 && colour_cells > 0)
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < cols; ++c) {
        std::uint8_t cls = code[static_cast<std::size_t>(r) * cols + c];
        if (cls >= kClassRed && cls <= kClassYellow) clear_motion_around(code, rows, cols, r, c);
      }
  if (moving_cells > 0 && !starting)
    for (int r = 0; r < rows; ++r) {
      const std::uint8_t* prev = meteor_last_code[r];
      for (int c = 0; c < cols; ++c)
        if (prev[c] >= kClassRed && prev[c] <= kClassYellow) clear_motion_around(code, rows, cols, r, c);
    }

  // 6. Strong motion is saved and added to the next five weaker frames.
  int moving = 0;
  if (moving_cells > 0)
    for (std::size_t x = 0; x < cells; ++x) moving += code[x] == kClassMoving;
  if (moving >= kConjureCells && !starting) {
    std::memcpy(meteor_conjure_code[0], code, cells);
    meteor_conjuring.store(kConjureFrames, std::memory_order_relaxed);
  } else if (int conjuring = meteor_conjuring.load(std::memory_order_relaxed); conjuring > 0) {
    meteor_conjuring.store(conjuring - 1, std::memory_order_relaxed);
    const std::uint8_t* mask = meteor_conjure_code[0];
    for (std::size_t x = 0; x < cells; ++x)
      if (mask[x] == kClassMoving) code[x] = kClassMoving;
  }

  // 7.
  meteor_starting.store(0, std::memory_order_relaxed);

  // 8. Clusters: moving first, then red, green, blue, yellow.
  std::memset(maps.label, kLabelNone, cells);
  Box objects[kTrackerObjects];
  std::uint8_t colours[kTrackerObjects];
  int k = 0;
  for (int p = 0; p <= 4; ++p) {
    const int rho = (p == 0 ? motion_proximity : colour_proximity) / 2;
    const int mass = p == 0 ? motion_mass : colour_mass;
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < cols; ++c) {
        std::size_t x = static_cast<std::size_t>(r) * cols + c;
        if (code[x] != p || maps.label[x] != kLabelNone) continue;
        Box box;
        int count = flood(r, c, static_cast<std::uint8_t>(p), static_cast<std::uint8_t>(k), rho, box);
        if (count < mass) {
          for (int y = box.r0; y <= box.r1; ++y)
            for (int z = box.c0; z <= box.c1; ++z) {
              std::size_t w = static_cast<std::size_t>(y) * cols + z;
              if (maps.label[w] == k) {
                maps.label[w] = kLabelDropped;
                code[w] = kClassNone;
              }
            }
          continue;
        }
        if (k == kTrackerObjects) meteor_panic("Too many objects");
        objects[k] = box;
        colours[k] = static_cast<std::uint8_t>(p);
        ++k;
      }
  }

  // 9. This code map is the next frame's previous one.  (A frame of one row
  // has an empty grid, and no row pointer to copy through.)
  if (cells > 0) {
    std::memcpy(meteor_last_code[0], code, cells);
    if (keep_code) std::memcpy(meteor_code_frames + static_cast<std::size_t>(i) * cells, code, cells);
  }

  // 10. Ellipses from the second moments of each object's cells.
  if (ellipses) {
    gmotion[i] = 0;
    gobject_k[i] = k;
    for (int j = 0; j < k; ++j) {
      const Box& box = objects[j];
      float n = 0, sx = 0, sy = 0;
      for (int r = box.r0; r <= box.r1; ++r)
        for (int c = box.c0; c <= box.c1; ++c)
          if (maps.label[static_cast<std::size_t>(r) * cols + c] == j) {
            n += 1;
            sx += static_cast<float>(2 * c);
            sy += static_cast<float>(2 * r);
          }
      float mx = sx / n, my = sy / n;
      float sxx = 0, sxy = 0, syy = 0;
      for (int r = box.r0; r <= box.r1; ++r)
        for (int c = box.c0; c <= box.c1; ++c)
          if (maps.label[static_cast<std::size_t>(r) * cols + c] == j) {
            float dx = static_cast<float>(2 * c) - mx, dy = static_cast<float>(2 * r) - my;
            sxx += dx * dx;
            sxy += dy * dx;
            syy += dy * dy;
          }
      sxx /= n;
      sxy /= n;
      syy /= n;
      gobject_colour[i][j] = colours[j];
      gellipse_x[i][j] = mx;
      gellipse_y[i][j] = my;
      gellipse_theta[i][j] = caldrakit::eigenvector_angle1(sxx, sxy, sxy, syy);
      gellipse_r[i][j] = caldrakit::my_sqrt(2.0 * caldrakit::eigenvalue1(sxx, sxy, sxy, syy));
      gellipse_s[i][j] = caldrakit::my_sqrt(2.0 * caldrakit::eigenvalue2(sxx, sxy, sxy, syy));
      if (colours[j] == kClassMoving) gmotion[i] = 1;
    }
  }

  // 11. Polygons: hulls of the row extents or traced outlines.
  if (polygons) {
    gmotion[i] = 0;
    gobject_k[i] = k;
    for (int j = 0; j < k; ++j) {
      gobject_colour[i][j] = colours[j];
      int rho = (colours[j] == kClassMoving ? motion_proximity : colour_proximity) / 2;
      int n = hull ? hull_polygon(static_cast<std::uint8_t>(j), objects[j], width, gpolygon_x[i][j], gpolygon_y[i][j])
                   : outline_polygon(static_cast<std::uint8_t>(j), objects[j], rho, height, width, gpolygon_x[i][j],
                                     gpolygon_y[i][j]);
      gpolygon_l[i][j] = static_cast<std::uint16_t>(n);
      if (colours[j] == kClassMoving) gmotion[i] = 1;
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
