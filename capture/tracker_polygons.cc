// The polygons of a cluster: the hull of its row extents, or the outline
// traced round its mask widened by the window.
#include <cstring>

#include "capture/detail/tracker_internal.h"

namespace marlib::tracker_detail {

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

}  // namespace marlib::tracker_detail
