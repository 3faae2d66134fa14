/*
 * Measures normal flow between two grey frames, which is the change over time divided by the
 * strength of the spatial gradient, and groups the true cells of a bitmap into clusters of near
 * neighbours. Both jobs come in a library form working on planes and vectors and a native form
 * working on C matrices, and the two forms differ in rounding and in edge cases. The flow forms
 * smooth both frames first, then look at cubes of 2 x 2 cells in the two frames. The clusterers
 * flood outward from an unlabelled cell with a stack and number clusters in scan order. The native
 * clusterer keeps its distance table between calls in file-level state and rebuilds it when a
 * larger radius is asked for. The functions on Values at the end check kinds, convert and call the
 * typed forms.
 */
#include "images/normal_flow.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "core/error.h"
#include "core/globals.h"
#include "images/filters.h"
#include "images/native_array.h"

namespace marlib {

using namespace caldrakit;

namespace {

// The cells of a grey plane as integers (the planes pgm_smooth makes).
std::vector<std::int64_t> integer_cells(const Plane& p) {
  // Widened to 64 bits, so that the sums of eight cells in derivatives have ample room; planes of
  // other kinds are read cell by cell through integer().
  std::vector<std::int64_t> out(p.size());
  if (p.kind() == SampleKind::Byte) {
    std::copy(p.bytes(), p.bytes() + p.size(), out.begin());
  } else if (p.kind() == SampleKind::Int) {
    std::copy(p.ints(), p.ints() + p.size(), out.begin());
  } else {
    std::size_t i = 0;
    for (int y = 0; y < p.height(); ++y)
      for (int x = 0; x < p.width(); ++x) out[i++] = p.integer(y, x);
  }
  return out;
}

// With compare_maxval false the frames may differ in maxval; the native form calls it so.
void check_matching(const Pgm& a, const Pgm& b, bool compare_maxval, const char* text) {
  if ((compare_maxval && a.maxval != b.maxval) || a.raw != b.raw || a.width() != b.width() ||
      a.height() != b.height())
    panic(text);
}

// The spatial and temporal derivatives over the cube at (y, x) of two
// smoothed frames of width w, row-major.
struct Derivatives {
  // ex is the change from one column to the next, ey from one row to the next, et from the first
  // frame to the second; each is the mean of four differences.
  double ex, ey, et;
};
template <class T>
Derivatives derivatives(const T* e1, const T* e2, std::size_t w, std::size_t y, std::size_t x) {
  // Reads one cell to the right and one row down, so y + 1 < height and x + 1 < w must hold. Byte
  // cells are summed as int and cannot wrap. Example: rows of 10 20 in the first frame and 14 24
  // in the second give ex = (88 - 48) / 4 = 10, ey = 0 and et = (76 - 60) / 4 = 4, a flow of 0.4.
  const std::size_t i = y * w + x;
  const T a1 = e1[i], b1 = e1[i + 1], c1 = e1[i + w], d1 = e1[i + w + 1];
  const T a2 = e2[i], b2 = e2[i + 1], c2 = e2[i + w], d2 = e2[i + w + 1];
  return Derivatives{((b1 + d1 + b2 + d2) - (a1 + c1 + a2 + c2)) / 4.0,
                     ((c1 + d1 + c2 + d2) - (a1 + b1 + a2 + b2)) / 4.0,
                     ((a2 + b2 + c2 + d2) - (a1 + b1 + c1 + d1)) / 4.0};
}

// |Et| / G, the division of values: a zero G is the division error.
double normal_flow(const Derivatives& d, double g) {
  if (g == 0.0) runtime_error("/", "Divisor is equal to 0: ~s", make_flonum(g));
  return std::fabs(d.et) / g;
}

// ---------------------------------------------------------------------------
// The native window table.

std::int32_t** gpythag = nullptr;
// The largest radius the table covers, -1 while it covers none. The table has gpythag_radius + 1
// rows, and freeing it relies on that, so the two variables must change together.
int gpythag_radius = -1;

// Points of the labelled work matrix, cluster by cluster.
std::vector<Cluster> clusters_of(std::int32_t* const* labels, int rows, int columns, int count,
                                 std::int32_t first_label) {
  std::vector<Cluster> clusters(static_cast<std::size_t>(count));
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < columns; ++x) {
      // Labels count down from first_label, so with -1 as the first, label -3 is index 2. Cells
      // with a larger label, such as 0 or 1 for background, belong to no cluster. The 64-bit
      // difference cannot overflow.
      const std::int64_t k = std::int64_t(first_label) - labels[y][x];
      if (labels[y][x] <= first_label && k < count) clusters[std::size_t(k)].push_back(Point(Num(x), Num(y)));
    }
  // The scan appends in row-major order; after the reversal the last cell scanned stands first in
  // its cluster.
  for (Cluster& c : clusters) std::reverse(c.begin(), c.end());
  return clusters;
}

}  // namespace

// ---------------------------------------------------------------------------
// Normal flow, library form.

namespace {
// Calls cube(d, g, i) for every cube of the two frames box-smoothed by
// pgm_smooth, i the index of its top-left cell.
template <class Cube>
void each_cube(const Pgm& a, const Pgm& b, int n, Cube cube) {
  // The cubes see the smoothed planes, while the sizes come from the frames as given.
  const Pgm s1 = pgm_smooth(a, n), s2 = pgm_smooth(b, n);
  const std::size_t h = std::size_t(a.height()), w = std::size_t(a.width());
  auto run = [&](const auto* e1, const auto* e2) {
    // Written as y + 1 < h because h is unsigned: h - 1 would wrap for an empty frame. The last
    // row and column start no cube.
    for (std::size_t y = 0; y + 1 < h; ++y)
      for (std::size_t x = 0; x + 1 < w; ++x) {
        Derivatives d = derivatives(e1, e2, w, y, x);
        cube(d, std::sqrt(d.ex * d.ex + d.ey * d.ey), y * w + x);
      }
  };
  // Bytes are read in place when both planes hold them; otherwise both are widened, since
  // derivatives needs one element type for the pair.
  if (s1.grey.kind() == SampleKind::Byte && s2.grey.kind() == SampleKind::Byte) {
    run(s1.grey.bytes(), s2.grey.bytes());
  } else {
    const std::vector<std::int64_t> e1 = integer_cells(s1.grey), e2 = integer_cells(s2.grey);
    run(e1.data(), e2.data());
  }
}
}  // namespace

Pgm normal_flow_magnitude(const Pgm& a, const Pgm& b, double gradient_threshold, int n, Num scale) {
  check_matching(a, b, true, "Arguments to NORMAL-FLOW-MAGNITUDE are not matching PGMs");
  const int h = a.height(), w = a.width();
  Plane out(h, w, SampleKind::Byte);
  each_cube(a, b, n, [&](const Derivatives& d, double g, std::size_t i) {
    // Weak gradients leave the cell as the plane began. A threshold of 0 lets a flat cube through
    // to normal_flow, which stops on the zero divisor, so frames with flat areas need a positive
    // threshold.
    if (g < gradient_threshold) return;
    double flow = (Num(normal_flow(d, g)) / scale).v;
    // A flow equal to scale reaches max_grey and larger ones are held there. Example: flow 0.5
    // with scale 2 is 0.25, which for a max_grey of 255 would give 63.75, stored as 63.
    double v = std::floor(max_grey * flow);
    if (v > max_grey) v = max_grey;
    // The negated test also catches NaN, for which every ordered comparison is false.
    if (!(v >= double(fixnum_min))) runtime_error("FLOOR", "Argument is out of range: ~s", make_flonum(v));
    // The quick store needs a byte plane and a value that fits a byte; the general one recovers
    // row and column from the index, so in a plane 320 wide, 643 is row 2, column 3.
    if (out.kind() == SampleKind::Byte && v >= 0 && v <= 255)
      out.bytes()[i] = static_cast<std::uint8_t>(v);
    else
      out.set_integer(int(i / std::size_t(w)), int(i % std::size_t(w)), static_cast<std::int64_t>(v));
  });
  // The result is smoothed once more with the same n as the input frames.
  return pgm_smooth(Pgm{a.raw, max_grey, out}, n);
}

Pbm threshold_normal_flow_magnitude(const Pgm& a, const Pgm& b, double gradient_threshold, int n,
                                    double flow_threshold) {
  check_matching(a, b, true, "Arguments to THRESHOLD-NORMAL-FLOW-MAGNITUDE are not matching PGMs");
  Plane out(a.height(), a.width(), SampleKind::Bit);
  std::uint8_t* cells = out.bytes();
  each_cube(a, b, n, [&](const Derivatives& d, double g, std::size_t i) {
    // The gradient test comes first, so a cube below the threshold is never divided.
    cells[i] = g >= gradient_threshold && normal_flow(d, g) >= flow_threshold;
  });
  return Pbm{a.raw, out};
}

// ---------------------------------------------------------------------------
// Normal flow, native twin.

namespace {
// A smoothed frame, allocated row by row with the routine's own panics.
double** allocate_frame(int height, int width, int table_failure, int row_failure) {
  char text[80];
  // At least one element is asked for, here and for the rows, since malloc(0) may return null and
  // would look like a failure.
  double** m = static_cast<double**>(std::malloc(sizeof(double*) * std::size_t(std::max(height, 1))));
  if (m == nullptr) {
    std::snprintf(text, sizeof text, "allocation failure %d in threshold_normal_flow_magnitude", table_failure);
    native_panic(text);
  }
  for (int y = 0; y < height; ++y) {
    m[y] = static_cast<double*>(std::malloc(sizeof(double) * std::size_t(std::max(width, 1))));
    if (m[y] == nullptr) {
      std::snprintf(text, sizeof text, "allocation failure %d in threshold_normal_flow_magnitude", row_failure);
      native_panic(text);
    }
  }
  return m;
}

// Window means of (2n + 1)² cells as doubles, border 0.
void box_means(double** in, double** out, int height, int width, int n) {
  const double area = double(2 * n + 1) * double(2 * n + 1);
  std::vector<double> column(std::size_t(std::max(width, 0)));
  // The loops below write just the cells whose whole window lies in the frame, so the border must
  // be cleared here. With n = 1 and a width of 5, columns 1 to 3 are computed; a window larger
  // than the frame leaves zeros throughout.
  for (int y = 0; y < height; ++y) std::fill(out[y], out[y] + width, 0.0);
  for (int y = n; y < height - n; ++y) {
    for (int x = 0; x < width; ++x) {
      double s = 0.0;
      for (int v = y - n; v <= y + n; ++v) s += in[v][x];
      // Each column is summed over the window's rows once and the sums are shared by neighbouring
      // cells, so a cell costs about 2(2n + 1) additions instead of (2n + 1)².
      column[std::size_t(x)] = s;
    }
    for (int x = n; x < width - n; ++x) {
      double s = 0.0;
      for (int u = x - n; u <= x + n; ++u) s += column[std::size_t(u)];
      out[y][x] = s / area;
    }
  }
}
}  // namespace

void threshold_normal_flow_magnitude(int width, int height, double** m1, double** m2, std::int32_t** out,
                                     double gradient_threshold, int n, double flow_threshold) {
  double** e1 = allocate_frame(height, width, 1, 2);
  double** e2 = allocate_frame(height, width, 3, 4);
  box_means(m1, e1, height, width, n);
  box_means(m2, e2, height, width, n);
  // Squares are compared, so the square root is taken only for cells that pass the gradient test.
  const double g2_threshold = gradient_threshold * gradient_threshold;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // No cube fits at the last row or column. The cell is still written, because out may come
      // from a maker that leaves its elements uninitialised.
      if (y + 1 >= height || x + 1 >= width) {
        out[y][x] = 0;
        continue;
      }
      // The same three differences as in derivatives, here on means that were not rounded to
      // integers.
      const double ex = ((e1[y][x + 1] + e1[y + 1][x + 1] + e2[y][x + 1] + e2[y + 1][x + 1]) -
                         (e1[y][x] + e1[y + 1][x] + e2[y][x] + e2[y + 1][x])) / 4.0;
      const double ey = ((e1[y + 1][x] + e1[y + 1][x + 1] + e2[y + 1][x] + e2[y + 1][x + 1]) -
                         (e1[y][x] + e1[y][x + 1] + e2[y][x] + e2[y][x + 1])) / 4.0;
      const double et = ((e2[y][x] + e2[y][x + 1] + e2[y + 1][x] + e2[y + 1][x + 1]) -
                         (e1[y][x] + e1[y][x + 1] + e1[y + 1][x] + e1[y + 1][x + 1])) / 4.0;
      const double g2 = ex * ex + ey * ey;
      // A zero gradient that passes a zero threshold is no error here, unlike in the library form:
      // a non-zero et divides to infinity and meets any finite flow threshold, and 0 / 0 is NaN,
      // which fails it.
      out[y][x] = g2 >= g2_threshold && std::fabs(et) / std::sqrt(g2) >= flow_threshold;
    }
  // The rows and tables came from malloc, as free_c_matrix requires, and height is the row count
  // they were made with.
  free_c_matrix(e1, height);
  free_c_matrix(e2, height);
}

Pbm c_threshold_normal_flow_magnitude(const Pgm& a, const Pgm& b, double gradient_threshold, int n,
                                      double flow_threshold) {
  check_matching(a, b, false, "Arguments to C-THRESHOLD-NORMAL-FLOW-MAGNITUDE are not matching PGMs");
  // box_means starts at row and column n, so a negative n would index before the frame.
  if (n < 0) runtime_error("C-THRESHOLD-NORMAL-FLOW-MAGNITUDE", "Argument is out of range: ~s", Value(n));
  const int h = a.height(), w = a.width();
  auto real_matrix = [&](const Plane& p) {
    double** m = make_c_real_matrix(h, w);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) m[y][x] = p.real(y, x);
    return m;
  };
  double** m1 = real_matrix(a.grey);
  double** m2 = real_matrix(b.grey);
  std::int32_t** out = make_c_int_matrix(h, w);
  threshold_normal_flow_magnitude(w, h, m1, m2, out, gradient_threshold, n, flow_threshold);
  // May start uninitialised because the loop below writes every cell.
  Plane bitmap = Plane::uninitialized(h, w, SampleKind::Bit);
  std::uint8_t* cells = bitmap.bytes();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) cells[std::size_t(y) * std::size_t(w) + std::size_t(x)] = out[y][x] != 0;
  free_c_real_matrix(m1, h);
  free_c_real_matrix(m2, h);
  free_c_int_matrix(out, h);
  return Pbm{a.raw, bitmap};
}

// ---------------------------------------------------------------------------
// Proximity clustering.

std::vector<Cluster> pbm_proximity_clusterer(const Pbm& bitmap, int radius) {
  const Plane& in = bitmap.bitmap;
  const int h = in.height(), w = in.width();
  // 1: a true cell not yet in a cluster, 0: false, -k: in cluster k.
  std::int32_t** labels = make_c_int_matrix(h, w);
  // A 1 doubles as the mark for work still to do; labels are negative and so can never be mistaken
  // for it.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) labels[y][x] = in.bit(y, x) ? 1 : 0;
  // The offsets are computed once and reused for each cell. Radius 1 gives the 4 direct neighbours
  // and radius 2 gives 12; 0 or a negative radius gives none, leaving each true cell a cluster of
  // its own.
  std::vector<std::pair<int, int>> disc;  // (dy, dx) within the radius
  for (int dy = -radius; dy <= radius; ++dy)
    for (int dx = -radius; dx <= radius; ++dx)
      if ((dy != 0 || dx != 0) && dx * dx + dy * dy <= radius * radius) disc.emplace_back(dy, dx);
  std::int32_t label = -1;
  std::vector<std::pair<int, int>> pending;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (labels[y][x] != 1) continue;
      // Labelled when pushed, not when popped, so that no cell enters the stack twice.
      labels[y][x] = label;
      pending.emplace_back(y, x);
      while (!pending.empty()) {
        auto [cy, cx] = pending.back();
        pending.pop_back();
        for (auto [dy, dx] : disc) {
          const int ny = cy + dy, nx = cx + dx;
          // The bounds are tested before labels is read, since offsets from a cell near the edge
          // lead outside the matrix.
          if (ny < 0 || ny >= h || nx < 0 || nx >= w || labels[ny][nx] != 1) continue;
          labels[ny][nx] = label;
          pending.emplace_back(ny, nx);
        }
      }
      --label;
    }
  // label is one step past the last used: three clusters leave it at -4, and -1 - (-4) = 3.
  std::vector<Cluster> clusters = clusters_of(labels, h, w, -1 - label, -1);
  free_c_int_matrix(labels, h);
  return clusters;
}

void setup_proximity_clusterer(int n) {
  // The old table goes first, using its own radius for the row count, and the state is reset so
  // that it never names freed memory.
  if (gpythag != nullptr) free_c_matrix(gpythag, gpythag_radius + 1);
  gpythag = nullptr;
  gpythag_radius = -1;
  const std::size_t size = n < 0 ? 0 : std::size_t(n) + 1;
  auto** table = static_cast<std::int32_t**>(std::malloc(sizeof(std::int32_t*) * std::max<std::size_t>(size, 1)));
  // -1 is accepted and makes a table with no rows, which leaves the radius at -1; anything lower
  // stops here.
  if (n < -1 || table == nullptr) native_panic("setup_proximity_clusterer: out of memory error");
  for (std::size_t i = 0; i < size; ++i) {
    table[i] = static_cast<std::int32_t*>(std::malloc(sizeof(std::int32_t) * size));
    if (table[i] == nullptr) native_panic("setup_proximity_clusterer: out of memory error");
    // Entry [i][j] is how far a disc of radius i reaches sideways at j rows from its centre,
    // rounded to the nearest integer: [5][3] is 4, and [2][1] is 2, from 1.73. Rounding up lets in
    // cells slightly beyond the radius, so this clusterer can join cells that the library form
    // keeps apart.
    for (std::size_t j = 0; j < size; ++j)
      table[i][j] = j <= i ? static_cast<std::int32_t>(std::rint(std::sqrt(double(i * i - j * j)))) : 0;
  }
  gpythag = table;
  gpythag_radius = n < 0 ? -1 : n;
}

// Lets a caller see which radius the present table covers; -1 means none.
int proximity_clusterer_radius() { return gpythag_radius; }

int pbm_proximity_clusterer(std::int32_t** m, int rows, int columns, int radius, int unlabelled, int step,
                            int first) {
  if (radius < 0) radius = 0;
  // A table for a larger radius serves as it is, because row radius is the same in both. The row
  // is fetched after this call, since a rebuild frees the old table.
  if (radius > gpythag_radius) setup_proximity_clusterer(radius);
  const std::int32_t* half_width = gpythag[radius];
  int label = first;
  std::vector<std::pair<int, int>> pending;
  for (int k = 0; k < rows; ++k)
    for (int l = 0; l < columns; ++l) {
      if (m[k][l] != unlabelled) continue;
      // Labels must never equal unlabelled, or labelled cells would be pushed again and again. A
      // first and step of -1 with 0 as unlabelled keep them apart.
      m[k][l] = label;
      pending.emplace_back(k, l);
      while (!pending.empty()) {
        auto [ck, cl] = pending.back();
        pending.pop_back();
        // Rows and columns are clipped to the matrix beforehand, so the inner loop needs no bounds
        // test.
        const int top = std::max(0, ck - radius), bottom = std::min(rows - 1, ck + radius);
        for (int r = top; r <= bottom; ++r) {
          // The row distance from the centre, above or below, picks the half width; at distance 0
          // it is the full radius.
          const int hw = half_width[r > ck ? r - ck : ck - r];
          const int left = std::max(0, cl - hw), right = std::min(columns - 1, cl + hw);
          std::int32_t* row = m[r];
          for (int c = left; c <= right; ++c)
            if (row[c] == unlabelled) {
              row[c] = label;
              pending.emplace_back(r, c);
            }
        }
      }
      label += step;
    }
  // The next label not used, so the caller gets the number of clusters as (result - first) / step.
  return label;
}

std::vector<Cluster> c_pbm_proximity_clusterer(const Pbm& bitmap, int radius) {
  const Plane& in = bitmap.bitmap;
  const int h = in.height(), w = in.width();
  std::int32_t** m = make_c_int_matrix(h, w);
  // The marks are the reverse of the library form's: 0 is a true cell waiting for a label and 1 is
  // background, which clusters_of skips because it is above -1.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) m[y][x] = in.bit(y, x) ? 0 : 1;
  const int after = pbm_proximity_clusterer(m, h, w, radius, 0, -1, -1);
  std::vector<Cluster> clusters = clusters_of(m, h, w, -1 - after, -1);
  free_c_int_matrix(m, h);
  return clusters;
}

// Clusters and the points within them keep their order as nested lists.
Value clusters_to_value(const std::vector<Cluster>& clusters) {
  std::vector<Value> lists;
  lists.reserve(clusters.size());
  for (const Cluster& c : clusters) {
    std::vector<Value> points;
    points.reserve(c.size());
    for (const Point& p : c) points.push_back(point_to_value(p));
    lists.push_back(list_from(points));
  }
  return list_from(lists);
}

// ---------------------------------------------------------------------------
// The value edge.

namespace {
template <class F>
Value with_grey_pair(const Value& a, const Value& b, const char* text, F f) {
  // Both kinds are checked before either image is converted. The type f returns, Pgm or Pbm,
  // selects the to_value that wraps the result.
  if (!pgm_p(a) || !pgm_p(b)) panic(text);
  return to_value(f(pgm_from_value(a), pgm_from_value(b)));
}
int integer_argument(const Value& v) { return static_cast<int>(integer_value(v)); }
}  // namespace

Value normal_flow_magnitude(const Value& a, const Value& b, const Value& gradient_threshold, const Value& n,
                            const Value& scale) {
  // The numbers are converted inside the lambda, so a wrong image kind is reported before a wrong
  // number; the two threshold forms below do the same.
  return with_grey_pair(a, b, "Arguments to NORMAL-FLOW-MAGNITUDE are not matching PGMs",
                        [&](const Pgm& p, const Pgm& q) {
                          return normal_flow_magnitude(p, q, number_value(gradient_threshold), integer_argument(n),
                                                       num_from_value(scale));
                        });
}

Value threshold_normal_flow_magnitude(const Value& a, const Value& b, const Value& gradient_threshold,
                                      const Value& n, const Value& flow_threshold) {
  return with_grey_pair(a, b, "Arguments to THRESHOLD-NORMAL-FLOW-MAGNITUDE are not matching PGMs",
                        [&](const Pgm& p, const Pgm& q) {
                          return threshold_normal_flow_magnitude(p, q, number_value(gradient_threshold),
                                                                 integer_argument(n), number_value(flow_threshold));
                        });
}

Value c_threshold_normal_flow_magnitude(const Value& a, const Value& b, const Value& gradient_threshold,
                                        const Value& n, const Value& flow_threshold) {
  return with_grey_pair(a, b, "Arguments to C-THRESHOLD-NORMAL-FLOW-MAGNITUDE are not matching PGMs",
                        [&](const Pgm& p, const Pgm& q) {
                          return c_threshold_normal_flow_magnitude(p, q, number_value(gradient_threshold),
                                                                   integer_argument(n),
                                                                   number_value(flow_threshold));
                        });
}

Value pbm_proximity_clusterer(const Value& bitmap, const Value& radius) {
  if (!pbm_p(bitmap)) fuck_up();
  return clusters_to_value(pbm_proximity_clusterer(pbm_from_value(bitmap), integer_argument(radius)));
}

Value c_pbm_proximity_clusterer(const Value& bitmap, const Value& radius) {
  // The kind is checked before the conversion and before the radius is looked at, so the panic
  // names the bitmap argument first.
  if (!pbm_p(bitmap)) panic("Argument to C-PBM-PROXIMITY-CLUSTERER is not a PBM");
  return clusters_to_value(c_pbm_proximity_clusterer(pbm_from_value(bitmap), integer_argument(radius)));
}

}  // namespace marlib
