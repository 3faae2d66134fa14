/*
 * Estimates motion between two frames by two separate methods that keep their problem in
 * file-level arrays. For the first, a caller allocates the point sets, fills them by index and
 * runs a search; the full_ and clipped_ entry points rebuild the working sets from the full sets
 * before scoring every translation, and the winner is left in two globals for the getters. The
 * sum-of-minima searches also need augmented_model to have run after the points were set. Edge
 * flow needs both its point arrays and its images allocated and filled before a run writes the
 * map. Each half has its own free routine.
 */
#include "tracking/xor_velocity.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/error.h"

namespace marlib {

// The full sets stay in the caller's index order, while points1 and points2 are sorted, possibly
// filtered copies with room for every full point.
XorPoint* full_points1 = nullptr;
int n_full_points1 = 0;
XorPoint* full_points2 = nullptr;
int n_full_points2 = 0;
XorPoint* points1 = nullptr;
int n_points1 = 0;
XorPoint* points2 = nullptr;
int n_points2 = 0;
int x_velocity = 0;
int y_velocity = 0;

namespace {

// n zeroed elements of T, or the native panic with the allocator's text
// (for a negative count too).  A count of zero still gets a block of its
// own, so that freeing stays uniform.
template <class T>
T* allocate(long long n, const char* who) {
  // The extra element makes a zero count allocate a real block. calloc's zero fill also matters:
  // every XorPoint starts with a null table, which augmented_free_points tests for.
  void* p = n < 0 ? nullptr : std::calloc(static_cast<std::size_t>(n) + 1, sizeof(T));
  if (p == nullptr) {
    char text[128];
    std::snprintf(text, sizeof text, "%s: out of memory error", who);
    caldrakit::native_panic(text);
  }
  return static_cast<T*>(p);
}

// Adding one (dx, dy) to every point keeps this order, so a set sorted once stays sorted under
// each translation tried.
bool before(const XorPoint& a, const XorPoint& b) { return a.y < b.y || (a.y == b.y && a.x < b.x); }

// The working copy of the full set's points for which keep holds, in
// (y, x) order.
template <class Keep>
int working_copy(const XorPoint* full, int n, XorPoint* out, Keep keep) {
  // The output needs room for n points, since keep may accept them all. Copies are shallow: a
  // copied point shares its table with the full set, which remains the owner.
  int m = 0;
  for (int i = 0; i < n; ++i)
    if (keep(full[i])) out[m++] = full[i];
  // Points already given in row order cost only the linear check.
  if (!std::is_sorted(out, out + m, before)) std::stable_sort(out, out + m, before);
  return m;
}

int all_working_sets(bool second_too) {
  auto all = [](const XorPoint&) { return true; };
  n_points1 = working_copy(full_points1, n_full_points1, points1, all);
  if (second_too) n_points2 = working_copy(full_points2, n_full_points2, points2, all);
  return n_points1;
}

// The box bounds are inclusive and test each point where it stands, before any shift. With x1 =
// 10, a point at x = 10 is kept but its match at x = 11 is dropped, so it counts as unmatched
// under dx = 1.
void clipped_working_sets(int x0, int y0, int x1, int y1, bool second_too) {
  auto inside = [=](const XorPoint& p) { return x0 <= p.x && p.x <= x1 && y0 <= p.y && p.y <= y1; };
  n_points1 = working_copy(full_points1, n_full_points1, points1, inside);
  if (second_too) n_points2 = working_copy(full_points2, n_full_points2, points2, inside);
}

void allocate_sets(int n1, int n2, const char* who) {
  full_points1 = allocate<XorPoint>(n1, who);
  points1 = allocate<XorPoint>(n1, who);
  full_points2 = allocate<XorPoint>(n2, who);
  points2 = allocate<XorPoint>(n2, who);
  n_full_points1 = n1;
  n_full_points2 = n2;
  // The working sets stay empty until a full_ or clipped_ call fills them; the searches that use
  // the current working sets depend on that.
  n_points1 = 0;
  n_points2 = 0;
}

}  // namespace

void set_n_points(int n1, int n2) { allocate_sets(n1, n2, "set_n_points"); }

void augmented_set_n_points(int n1, int n2, int X, int Y) {
  const char* who = "augmented_set_n_points";
  allocate_sets(n1, n2, who);
  for (int i = 0; i < n1; ++i) {
    // The rows are separate blocks, so freeing them later needs the same Y.
    full_points1[i].table = allocate<std::int32_t*>(2 * Y + 1, who);
    for (int r = 0; r < 2 * Y + 1; ++r) full_points1[i].table[r] = allocate<std::int32_t>(2 * X + 1, who);
  }
}

void set_point1(int i, int x, int y) {
  full_points1[i].x = x;
  full_points1[i].y = y;
}

void set_point2(int i, int x, int y) {
  full_points2[i].x = x;
  full_points2[i].y = y;
}

void augmented_model(int X, int Y) {
  for (int i = 0; i < n_full_points1; ++i) {
    const XorPoint& p = full_points1[i];
    for (int dy = -Y; dy <= Y; ++dy)
      for (int dx = -X; dx <= X; ++dx) {
        // Distances are never negative, so -1 marks that no second-set point has been seen yet.
        // For the point (3, 4), dx = 1, dy = 0 and a single second-set point (6, 4), the entry at
        // row Y, column 1 + X becomes |4 - 6| + 0 = 2.
        int best = -1;
        for (int j = 0; j < n_full_points2; ++j) {
          const int d = std::abs(p.x + dx - full_points2[j].x) + std::abs(p.y + dy - full_points2[j].y);
          if (best < 0 || d < best) best = d;
        }
        p.table[dy + Y][dx + X] = best;
      }
  }
}

// Counts unmatched points in one merge pass, which relies on both working sets being in (y, x)
// order. With {(0,0), (1,0)} against {(1,0), (2,0)}, no shift gives 2 and dx = 1 gives 0.
// Duplicates pair off one to one, so two equal points against one score 1.
int xor_points_count(int dx, int dy) {
  int i = 0, j = 0, count = 0;
  while (i < n_points1 && j < n_points2) {
    const int x1 = points1[i].x + dx, y1 = points1[i].y + dy;
    const int x2 = points2[j].x, y2 = points2[j].y;
    if (x1 == x2 && y1 == y2) {
      ++i;
      ++j;
    } else if (y1 < y2 || (y1 == y2 && x1 < x2)) {
      // The smaller point cannot occur later in the other sorted set, so it is unmatched and only
      // its own index advances.
      ++count;
      ++i;
    } else {
      ++count;
      ++j;
    }
  }
  // Once one set runs out, whatever is left of the other has no partner.
  return count + (n_points1 - i) + (n_points2 - j);
}

void exhaustive_xor_velocity_points(int X, int Y) {
  int best = -1, bx = 0, by = 0;
  for (int dy = -Y; dy <= Y; ++dy)
    for (int dx = -X; dx <= X; ++dx) {
      const int score = xor_points_count(dx, dy);
      // The strict comparison keeps the first of equal scores in scan order.
      if (best < 0 || score < best) best = score, bx = dx, by = dy;
    }
  x_velocity = bx;
  y_velocity = by;
}

void hill_climbing_xor_velocity_points(int X, int Y) {
  const int rows = 2 * Y + 1, columns = 2 * X + 1;
  // Neighbourhoods of successive steps overlap, so each translation's score is cached to avoid
  // repeating the merge; -1 marks one not yet computed, which no real count can equal.
  int* memo = allocate<int>(static_cast<long long>(rows) * columns, "hill_climbing_xor_velocity_points");
  for (int k = 0; k < rows * columns; ++k) memo[k] = -1;
  auto inside = [&](int dx, int dy) { return dx >= -X && dx <= X && dy >= -Y && dy <= Y; };
  auto score = [&](int dx, int dy) {
    int& m = memo[(dy + Y) * columns + (dx + X)];
    if (m < 0) m = xor_points_count(dx, dy);
    return m;
  };
  int c = 0, d = 0;
  // Each round moves to the first least score among the current translation and its neighbours. A
  // tie can move it too, but only to a translation earlier in the scan, so the score falls or the
  // position moves back in (dy, dx) order, and the loop must end. If all scores are equal it
  // drifts to (-X, -Y), the exhaustive search's choice as well.
  for (;;) {
    int best = -1, bx = c, by = d;
    for (int j = -1; j <= 1; ++j)
      for (int i = -1; i <= 1; ++i) {
        if (!inside(c + i, d + j)) continue;
        const int s = score(c + i, d + j);
        if (best < 0 || s < best) best = s, bx = c + i, by = d + j;
      }
    if (bx == c && by == d) break;
    c = bx;
    d = by;
  }
  x_velocity = c;
  y_velocity = d;
  for (int j = -1; j <= 1; ++j) {
    int v[3];
    // The last round scored every neighbour inside the window, so the cache can be read directly
    // here.
    for (int i = -1; i <= 1; ++i) v[i + 1] = inside(c + i, d + j) ? memo[(d + j + Y) * columns + (c + i + X)] : -1;
    std::printf("%d %d %d\n", v[0], v[1], v[2]);
  }
  std::free(memo);
}

void xor_velocity_points(int X, int Y) {
  hill_climbing_xor_velocity_points(X, Y);
  // The exhaustive search overwrites the same globals, so the hill-climbing result is saved first.
  // The verdict compares translations, not scores: a different translation with an equal score
  // still prints "bad".
  const int hx = x_velocity, hy = y_velocity;
  exhaustive_xor_velocity_points(X, Y);
  std::printf("%s (%d %d) vs. (%d %d)\n", hx == x_velocity && hy == y_velocity ? "good" : "bad", hx, hy, x_velocity,
              y_velocity);
}

void full_xor_velocity_points(int X, int Y) {
  all_working_sets(true);
  exhaustive_xor_velocity_points(X, Y);
}

void clipped_xor_velocity_points(int X, int Y, int x0, int y0, int x1, int y1) {
  clipped_working_sets(x0, y0, x1, y1, true);
  exhaustive_xor_velocity_points(X, Y);
}

namespace {
void sum_min_search(int X, int Y) {
  long long best = -1;
  int bx = 0, by = 0;
  for (int dy = -Y; dy <= Y; ++dy)
    for (int dx = -X; dx <= X; ++dx) {
      long long score = 0;
      // The cap limits what one point without a counterpart can add: distances 2, 3 and 40 sum to
      // 15, not 45.
      for (int i = 0; i < n_points1; ++i) score += std::min(points1[i].table[dy + Y][dx + X], 10);
      if (best < 0 || score < best) best = score, bx = dx, by = dy;
    }
  x_velocity = bx;
  y_velocity = by;
}
}  // namespace

void full_sum_min_velocity_points(int X, int Y) {
  all_working_sets(false);
  sum_min_search(X, Y);
}

void clipped_sum_min_velocity_points(int X, int Y, int x0, int y0, int x1, int y1) {
  // Only the first set is clipped. The tables were measured against the full second set, so the
  // nearest point may lie outside the box.
  clipped_working_sets(x0, y0, x1, y1, false);
  sum_min_search(X, Y);
}

int get_x_velocity() { return x_velocity; }
int get_y_velocity() { return y_velocity; }

void free_points() {
  // Freeing null does nothing, so a repeated call is harmless.
  for (XorPoint** p : {&full_points1, &full_points2, &points1, &points2}) {
    std::free(*p);
    *p = nullptr;
  }
  n_full_points1 = n_full_points2 = n_points1 = n_points2 = 0;
}

void augmented_free_points(int, int Y) {
  // Tables are released through the full set only, because the working copies hold the same
  // pointers. This must precede free_points, which discards the array that holds them.
  for (int i = 0; i < n_full_points1; ++i) {
    std::int32_t** table = full_points1[i].table;
    if (table == nullptr) continue;
    for (int r = 0; r < 2 * Y + 1; ++r) std::free(table[r]);
    std::free(table);
  }
  free_points();
}

// ---------------------------------------------------------------------------
// Edge flow.

std::int32_t (*edge_flow_points1)[2] = nullptr;
int edge_flow_n_points1 = 0;
std::int32_t (*edge_flow_points2)[2] = nullptr;
int edge_flow_n_points2 = 0;
std::int32_t* edge_flow_map = nullptr;
int edge_flow_height = 0;
int edge_flow_width = 0;
std::int32_t* edge_flow_image1 = nullptr;
std::int32_t* edge_flow_image2 = nullptr;

void edge_flow_set_n_points(int n1, int n2) {
  const char* who = "edge_flow_set_n_points";
  using Pair = std::int32_t[2];
  edge_flow_points1 = allocate<Pair>(n1, who);
  edge_flow_points2 = allocate<Pair>(n2, who);
  edge_flow_map = allocate<std::int32_t>(n1, who);
  edge_flow_n_points1 = n1;
  edge_flow_n_points2 = n2;
}

void edge_flow_set_point1(int i, int x, int y) {
  edge_flow_points1[i][0] = x;
  edge_flow_points1[i][1] = y;
}

void edge_flow_set_point2(int i, int x, int y) {
  edge_flow_points2[i][0] = x;
  edge_flow_points2[i][1] = y;
}

void edge_flow_set_height_width(int height, int width) {
  const char* who = "edge_flow_set_height_width";
  // Two negative sizes would multiply to a positive count, so they are turned into -1 to reach the
  // panic in allocate. The 3LL makes the product 64-bit.
  const long long n = height < 0 || width < 0 ? -1 : 3LL * height * width;
  edge_flow_image1 = allocate<std::int32_t>(n, who);
  edge_flow_image2 = allocate<std::int32_t>(n, who);
  edge_flow_height = height;
  edge_flow_width = width;
}

namespace {
std::int32_t* pixel_of(std::int32_t* image, int x, int y) {
  // Pixels are stored row by row: with a width of 10, pixel (2, 1) starts at element 3 * (10 + 2)
  // = 36.
  return image + 3 * (static_cast<long long>(y) * edge_flow_width + x);
}
void set_rgb(std::int32_t* image, int x, int y, int red, int green, int blue) {
  std::int32_t* p = pixel_of(image, x, y);
  p[0] = red;
  p[1] = green;
  p[2] = blue;
}

double window_difference(int x1, int y1, int x2, int y2, int X, int Y, int components) {
  double sum = 0.0;
  for (int dy = -Y; dy <= Y; ++dy) {
    const int r1 = y1 + dy, r2 = y2 + dy;
    // A row counts only if it lies inside both images, so the two windows always compare the same
    // offsets. The sum is not divided by the number of terms, and is 0 if none remain.
    if (r1 < 0 || r1 >= edge_flow_height || r2 < 0 || r2 >= edge_flow_height) continue;
    for (int dx = -X; dx <= X; ++dx) {
      const int c1 = x1 + dx, c2 = x2 + dx;
      if (c1 < 0 || c1 >= edge_flow_width || c2 < 0 || c2 >= edge_flow_width) continue;
      const std::int32_t* p = pixel_of(edge_flow_image1, c1, r1);
      const std::int32_t* q = pixel_of(edge_flow_image2, c2, r2);
      for (int k = 0; k < components; ++k) {
        // Converting before subtracting avoids integer overflow for extreme component values.
        const double d = static_cast<double>(p[k]) - q[k];
        sum += d * d;
      }
    }
  }
  return sum;
}

// Each first-set point is matched on its own, so several may map to the same second-set point.
// With components = 1 only the first stored component is compared, so grey levels belong in the
// red slot.
void flow(int D, int X, int Y, int components) {
  const long long d2 = static_cast<long long>(D) * D;
  for (int i = 0; i < edge_flow_n_points1; ++i) {
    const int xi = edge_flow_points1[i][0], yi = edge_flow_points1[i][1];
    edge_flow_map[i] = -1;
    double best = 0.0;
    for (int j = 0; j < edge_flow_n_points2; ++j) {
      const long long ex = xi - edge_flow_points2[j][0], ey = yi - edge_flow_points2[j][1];
      // Squared distances avoid a root, and the limit is inclusive: with D = 5 an offset of (3, 4)
      // passes at 25, while (4, 4) fails at 32.
      if (ex * ex + ey * ey > d2) continue;
      const double diff = window_difference(xi, yi, edge_flow_points2[j][0], edge_flow_points2[j][1], X, Y, components);
      // A negative map entry means no candidate yet, so the first one in range is taken whatever
      // its difference.
      if (edge_flow_map[i] < 0 || diff < best) {
        edge_flow_map[i] = j;
        best = diff;
      }
    }
  }
}
}  // namespace

void edge_flow_set_rgb1(int x, int y, int red, int green, int blue) { set_rgb(edge_flow_image1, x, y, red, green, blue); }
void edge_flow_set_rgb2(int x, int y, int red, int green, int blue) { set_rgb(edge_flow_image2, x, y, red, green, blue); }

double edge_flow_absolute_difference(int x1, int y1, int x2, int y2, int X, int Y) {
  return window_difference(x1, y1, x2, y2, X, Y, 3);
}
double edge_flow_grey_difference(int x1, int y1, int x2, int y2, int X, int Y) {
  return window_difference(x1, y1, x2, y2, X, Y, 1);
}

void edge_flow(int D, int X, int Y) { flow(D, X, Y, 3); }
void edge_flow_grey(int D, int X, int Y) { flow(D, X, Y, 1); }

// Meaningful only after a flow run: the map is allocated as zeros, which would read as a match
// with point 0.
int edge_flow_get(int i) { return edge_flow_map[i]; }

void edge_flow_free() {
  std::free(edge_flow_points1);
  std::free(edge_flow_points2);
  std::free(edge_flow_map);
  std::free(edge_flow_image1);
  std::free(edge_flow_image2);
  edge_flow_points1 = edge_flow_points2 = nullptr;
  edge_flow_map = edge_flow_image1 = edge_flow_image2 = nullptr;
  edge_flow_n_points1 = edge_flow_n_points2 = edge_flow_height = edge_flow_width = 0;
}

}  // namespace marlib
