// Active contours.
#include "tracking/snake.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/error.h"
#include "geometry/vectors.h"
#include "images/image.h"
#include "images/native_array.h"

namespace marlib {

namespace snake {

namespace {

// The image, indexed [row][column]; null while none is held.
int** gpgm = nullptr;
int gheight = 0, gwidth = 0;
// Number of contour points; it also fixes the length of each path made by make_options.
int gii = 0;
int* gcontour_x = nullptr;
int* gcontour_y = nullptr;

// A table of options of one contour point: per candidate position its
// energy and the cheapest path of positions of the points up to it.
struct Options {
  // Entries in use, which can be fewer than those allocated near the image border.
  int count = 0;
  float* energy = nullptr;
  int** path_x = nullptr;
  int** path_y = nullptr;
};

void* allocate(std::size_t bytes, const char* text) {
  void* p = std::malloc(bytes ? bytes : 1);
  if (!p) caldrakit::native_panic(text);
  return p;
}

// Room for n candidates, each with a full path of gii points. free_options needs the same n.
Options make_options(int n, const char* table_text) {
  Options o;
  o.energy = static_cast<float*>(allocate(sizeof(float) * n, table_text));
  o.path_x = static_cast<int**>(allocate(sizeof(int*) * n, "alloca error 3 in c_closed"));
  o.path_y = static_cast<int**>(allocate(sizeof(int*) * n, "alloca error 3 in c_closed"));
  for (int k = 0; k < n; ++k) {
    o.path_x[k] = static_cast<int*>(allocate(sizeof(int) * gii, "alloc error 4 in c_closed"));
    o.path_y[k] = static_cast<int*>(allocate(sizeof(int) * gii, "alloc error 5 in c_closed"));
  }
  return o;
}

void free_options(Options& o, int n) {
  for (int k = 0; k < n; ++k) std::free(o.path_x[k]), std::free(o.path_y[k]);
  std::free(o.path_x);
  std::free(o.path_y);
  std::free(o.energy);
}

// Candidate positions of point (x, y), column offset outermost.
template <class F>
void for_candidates(int x, int y, int w, int height, F f) {
  // Limits the window so that columns stay within 1 to gwidth - 2, and rows likewise, because the
  // gradients read one pixel further right and down. With x = 1, w = 2 and gwidth = 10, the
  // offsets run from 0 to 2. Close to the border the range may be empty.
  const int u0 = -w > 1 - x ? -w : 1 - x, u1 = w < gwidth - x - 2 ? w : gwidth - x - 2;
  const int v0 = -w > 1 - y ? -w : 1 - y, v1 = w < height - y - 2 ? w : height - y - 2;
  for (int u = u0; u <= u1; ++u)
    for (int v = v0; v <= v1; ++v) f(x + u, y + v);
}

void print_points(const char* head) {
  std::fputs(head, stdout);
  for (int k = 0; k < gii; ++k) std::printf("(%d,%d) ", gcontour_x[k], gcontour_y[k]);
}

// Overwrites the contour with the cheapest path; the earliest candidate wins a tie. Entry 0 is
// read unconditionally, so count must be at least 1.
float pass_best_option_to_contour(const Options& options, int count) {
  int best = 0;
  for (int k = 1; k < count; ++k)
    if (options.energy[k] < options.energy[best]) best = k;
  copy_array(gii, gcontour_x, options.path_x[best]);
  copy_array(gii, gcontour_y, options.path_y[best]);
  print_points("the final resault is: \n");
  std::printf("\nThe minimum energy is: %f \n", options.energy[best]);
  std::fflush(stdout);
  return options.energy[best];
}

}  // namespace

// Frees the old rows by the old gheight before storing the new one. The new pixels hold no defined
// value until set_pixel has filled them.
void snake_set_height_width(int rows, int columns) {
  if (gpgm) {
    for (int r = 0; r < gheight; ++r) std::free(gpgm[r]);
    std::free(gpgm);
  }
  gheight = rows;
  gwidth = columns;
  gpgm = static_cast<int**>(allocate(sizeof(int*) * (rows > 0 ? rows : 0), "allocation error 1 in snake_set_height_width"));
  for (int r = 0; r < rows; ++r)
    gpgm[r] = static_cast<int*>(allocate(sizeof(int) * (columns > 0 ? columns : 0), "allocation error 2 in snake_set_height_width"));
}

void set_pixel(int row, int column, int grey) { gpgm[row][column] = grey; }

// Drops the previous contour; every new point must be set before it is read.
void set_ii(int n) {
  std::free(gcontour_y);
  std::free(gcontour_x);
  gii = n;
  gcontour_y = static_cast<int*>(allocate(sizeof(int) * (n > 0 ? n : 0), "allocation error 1 in set_ii"));
  gcontour_x = static_cast<int*>(allocate(sizeof(int) * (n > 0 ? n : 0), "allocation error 2 in set_ii"));
}

// Takes the row first, although points are written as (x, y) elsewhere.
void set_contour(int index, int row, int column) {
  gcontour_y[index] = row;
  gcontour_x[index] = column;
}

int image_rows() { return gheight; }
int image_columns() { return gwidth; }
bool image_held() { return gpgm != nullptr; }
int contour_points() { return gcontour_x ? gii : 0; }

int get_contour_x(int index) { return gcontour_x[index]; }
int get_contour_y(int index) { return gcontour_y[index]; }

void print_contour() {
  std::fputs("The contour points are", stdout);
  for (int k = 0; k < gii; ++k) std::printf(" (%d,%d)", gcontour_x[k], gcontour_y[k]);
  std::fputs("\n", stdout);
}

// Resets pointers and counts as well, so a later call finds nothing to free and image_held reports
// false.
void snake_free_all() {
  if (gpgm) {
    for (int r = 0; r < gheight; ++r) std::free(gpgm[r]);
    std::free(gpgm);
  }
  gpgm = nullptr;
  gheight = gwidth = 0;
  std::free(gcontour_x);
  std::free(gcontour_y);
  gcontour_x = gcontour_y = nullptr;
  gii = 0;
}

void copy_array(int n, int* destination, const int* source) {
  for (int i = 0; i < n; ++i) destination[i] = source[i];
}

// Rotates to the left: with a = 1, points p0 p1 p2 p3 become p1 p2 p3 p0. The copy is needed
// because writing in place would destroy entries still to be read. a must not be negative.
void rotate_array(int* array, int a, int n) {
  if (n <= 0) return;
  int* old = static_cast<int*>(allocate(sizeof(int) * n, "allocation error 1 in snake_set_height_width"));
  copy_array(n, old, array);
  for (int i = 0; i < n; ++i) array[i] = old[(a + i) % n];
  std::free(old);
}

// Vertical gradient over a 2 x 2 block: the mean of the two differences between lower and upper
// row. r + 1 and c + 1 must lie within the image.
float del_i_y(int r, int c) {
  return 0.5f * static_cast<float>((gpgm[r + 1][c] + gpgm[r + 1][c + 1]) - (gpgm[r][c] + gpgm[r][c + 1]));
}

// The horizontal counterpart, right column minus left, with the same limits on r and c.
float del_i_x(int r, int c) {
  return 0.5f * static_cast<float>((gpgm[r][c + 1] + gpgm[r + 1][c + 1]) - (gpgm[r][c] + gpgm[r + 1][c]));
}

namespace {
// The ten sample positions of a segment.
template <class F>
void for_samples(int r1, int c1, int r2, int c2, F f) {
  // Samples at t = 0 up to about 0.9, so the first end is included and the second is not.
  // Positions are truncated to whole pixels.
  const float dr = static_cast<float>(r2 - r1), dc = static_cast<float>(c2 - c1);
  float t = 0.0f;
  for (int k = 0; k < 10; ++k, t += 0.1f) f(static_cast<int>(r1 + t * dr), static_cast<int>(c1 + t * dc));
}
}  // namespace

// Rewards edges running along the segment: the cross product with the direction, divided by the
// length, keeps only the gradient across it. The 10 in norm turns the sum into a mean. For a
// horizontal segment of length 20 with gy = 8 and gx = 0 throughout, each sample gives 160 / 200 =
// 0.8 and the result is -8.
float edge_directed(int r1, int c1, int r2, int c2) {
  // A segment without length has no direction, and norm would be 0.
  if (r1 == r2 && c1 == c2) return 0.0f;
  const float dr = static_cast<float>(r2 - r1), dc = static_cast<float>(c2 - c1);
  const float norm = 10.0f * std::sqrt(dr * dr + dc * dc);
  float sum = 0.0f;
  for_samples(r1, c1, r2, c2, [&](int r, int c) {
    const float gy = del_i_y(r, c), gx = del_i_x(r, c);
    sum = sum + std::fabs(gy * dc - gx * dr) / norm;
  });
  return -sum;
}

// Rewards strong gradients in any direction, summed without averaging: gx 3 and gy 4 at all ten
// samples give -250.
float edge(int r1, int c1, int r2, int c2) {
  float sum = 0.0f;
  for_samples(r1, c1, r2, c2, [&](int r, int c) {
    const float gy = del_i_y(r, c), gx = del_i_x(r, c);
    sum = sum + (gx * gx + gy * gy);
  });
  return -sum;
}

float econ(int r1, int c1, int r2, int c2, float length) {
  const float dr = static_cast<float>(r2 - r1), dc = static_cast<float>(c2 - c1);
  const float d = std::sqrt(dr * dr + dc * dc) - length;
  return 0.1f * d * d;
}

// The negated sum of greys, so with a positive weight bright pixels lower the energy.
float eline(int r1, int c1, int r2, int c2) {
  long sum = 0;
  for_samples(r1, c1, r2, c2, [&](int r, int c) { sum += gpgm[r][c]; });
  return static_cast<float>(-sum);
}

// Weighted sum of the four terms for one segment. The ends are not interchangeable, since
// for_samples leaves out the second.
float snake_e(int r1, int c1, int r2, int c2, int, int, float alpha, float beta, float gamma, float delta,
              float length) {
  // Coinciding points cost nothing at all, not even the spring term.
  if (r1 == r2 && c1 == c2) return 0.0f;
  const float a = alpha * edge_directed(r1, c1, r2, c2);
  const float b = beta * edge(r1, c1, r2, c2);
  const float g = gamma * econ(r1, c1, r2, c2, length);
  const float ab = a + b;
  return static_cast<float>(ab + g + static_cast<double>(delta) * eline(r1, c1, r2, c2));
}

// Finds the cheapest placement of all points at once by dynamic programming. Going along the
// contour, each candidate position of a point keeps only the cheapest path that leads to it, so
// the work grows with the number of points and not with all combinations. The winning path
// replaces the stored contour, and its energy is returned.
float c_open_step(int w, int height, float alpha, float beta, float gamma, float delta, float length) {
  print_points("the first points are: ");
  std::fputs("\n", stdout);
  std::fflush(stdout);
  // With fewer than two points there is no segment to score, so the contour stays as it is.
  if (gii < 2) {
    print_points("the final resault is: \n");
    std::printf("\nThe minimum energy is: %f \n", 0.0);
    std::fflush(stdout);
    return 0.0f;
  }
  // No point has more candidates than the window holds within the image.
  const long long side = 2LL * w + 1;
  // Computed in 64 bits so that a large window does not overflow before it is cut to the image.
  // With w = 2 in an image of 100 x 80, n is 5 * 5 = 25.
  const long long columns = side < gwidth ? side : gwidth, rows = side < height ? side : height;
  const int n = columns * rows > 1 ? static_cast<int>(columns * rows) : 1;
  Options previous = make_options(n, "allocation error 1 in c_closed");
  Options current = make_options(n, "allocation error 2 in c_closed");
  // A point whose window holds no usable position stays where it is.
  auto candidates = [&](int l, auto f) {
    int count = 0;
    for_candidates(gcontour_x[l], gcontour_y[l], w, height, [&](int x, int y) { f(x, y), ++count; });
    // Keeps at least one option per point, which the search relies on. For example, x = 0 with w =
    // 0 has an empty window, as usable columns start at 1.
    if (count == 0) f(gcontour_x[l], gcontour_y[l]);
  };
  previous.count = 0;
  candidates(0, [&](int x, int y) {
    const int k = previous.count++;
    // The first point ends no segment yet, so all its positions start equal.
    previous.energy[k] = 0.0f;
    previous.path_x[k][0] = x;
    previous.path_y[k][0] = y;
  });
  // Invariant: previous holds, for each position of point l - 1, the best path over points 0 to l
  // - 1. With 25 positions per point, one point takes 625 segment energies.
  for (int l = 1; l < gii; ++l) {
    current.count = 0;
    candidates(l, [&](int x, int y) {
      int best = 0;
      float best_energy = 0.0f;
      for (int o = 0; o < previous.count; ++o) {
        // Scored from the new point back to the earlier one; closing in c_closed_snake keeps this
        // direction.
        const float total = previous.energy[o] + snake_e(y, x, previous.path_y[o][l - 1], previous.path_x[o][l - 1],
                                                         0, 0, alpha, beta, gamma, delta, length);
        // The first option is taken whatever its energy, so best_energy needs no large starting
        // value.
        if (o == 0 || total < best_energy) best = o, best_energy = total;
      }
      const int k = current.count++;
      current.energy[k] = best_energy;
      // Copies points 0 to l - 1; the new position is added at index l below.
      copy_array(l, current.path_x[k], previous.path_x[best]);
      copy_array(l, current.path_y[k], previous.path_y[best]);
      current.path_x[k][l] = x;
      current.path_y[k][l] = y;
    });
    // Exchanges the tables' pointers, so the two allocations serve all points. After the loop the
    // last point's options are in previous.
    std::swap(previous, current);
  }
  const float energy = pass_best_option_to_contour(previous, previous.count);
  free_options(previous, n);
  free_options(current, n);
  return energy;
}

// Repeats the step from its own result, letting points travel further than one window, until
// nothing moves or 30 steps are done. Returns the energy of the last step.
float c_open_snake(int w, int height, float alpha, float beta, float gamma, float delta, float length) {
  int* old_x = static_cast<int*>(allocate(sizeof(int) * (gii > 0 ? gii : 1), "alloca error 1 in c_open_snake"));
  int* old_y = static_cast<int*>(allocate(sizeof(int) * (gii > 0 ? gii : 1), "alloca error 2 in c_open_snake"));
  float energy = 0.0f;
  bool moved = true;
  for (int tries = 0; tries < 30 && moved; ++tries) {
    copy_array(gii, old_x, gcontour_x);
    copy_array(gii, old_y, gcontour_y);
    energy = c_open_step(w, height, alpha, beta, gamma, delta, length);
    moved = false;
    for (int k = 0; k < gii; ++k)
      if (old_x[k] != gcontour_x[k] || old_y[k] != gcontour_y[k]) moved = true;
  }
  // moved is still true only if the thirtieth step changed something.
  if (moved) std::fputs("WARNING!: open snake loop was exited because of maximum tries", stdout);
  std::free(old_x);
  std::free(old_y);
  return energy;
}

// Fits a closed contour with the open step, which ignores the segment from the last point to the
// first. That segment's energy is added afterwards, and the points are rotated by one between runs
// so that the gap falls at a different place each time.
float c_closed_snake(int w, int height, float alpha, float beta, float gamma, float delta, float length) {
  int* best_x = static_cast<int*>(allocate(sizeof(int) * (gii > 0 ? gii : 1), "alloca error 1 in c_open_snake"));
  int* best_y = static_cast<int*>(allocate(sizeof(int) * (gii > 0 ? gii : 1), "alloca error 2 in c_open_snake"));
  auto closing = [&] {
    return snake_e(gcontour_y[0], gcontour_x[0], gcontour_y[gii - 1], gcontour_x[gii - 1], 0, 0, alpha, beta, gamma,
                   delta, length);
  };
  float step = c_open_step(w, height, alpha, beta, gamma, delta, length);
  float best = gii > 0 ? closing() + step : step;
  // The best contour is saved as rotated at that moment, so the result may start at another point
  // than the input did.
  copy_array(gii, best_x, gcontour_x);
  copy_array(gii, best_y, gcontour_y);
  rotate_array(gcontour_x, 1, gii);
  rotate_array(gcontour_y, 1, gii);
  int last_improvement = 0;
  bool stopped = false;
  for (int i = 0; i < 50; ++i) {
    step = c_open_step(w, height, alpha, beta, gamma, delta, length);
    const float closed = gii > 0 ? closing() + step : step;
    // An improvement must exceed 0.01, so tiny gains do not prolong the search.
    if (closed + 0.01 < best) {
      copy_array(gii, best_x, gcontour_x);
      copy_array(gii, best_y, gcontour_y);
      std::printf("!found new_energy. previous_energy = %f new energy = %f!!\n", best, closed);
      best = closed;
      last_improvement = i;
    }
    // Stops once gii further runs, a full turn of the contour, brought no improvement: with 8
    // points and the last gain at i = 3, that is at i = 11. Contours of 50 points or more always
    // use all 50 runs.
    if (i - gii >= last_improvement) {
      stopped = true;
      break;
    }
    rotate_array(gcontour_x, 1, gii);
    rotate_array(gcontour_y, 1, gii);
  }
  if (!stopped) {
    std::fputs("WARNING!!: open snake loop was exited because of maximum tries", stdout);
    std::fflush(stdout);
  }
  // The last run need not be the best one, so the saved contour is put back.
  copy_array(gii, gcontour_x, best_x);
  copy_array(gii, gcontour_y, best_y);
  std::free(best_x);
  std::free(best_y);
  return best;
}

}  // namespace snake

// ---------------------------------------------------------------------------
// The library half.

using caldrakit::Value;

// Replaces any image held, allocating storage to the new size first.
void set_pgm(const Value& pgm) {
  const caldrakit::Pgm image = caldrakit::pgm_from_value(pgm);
  snake::snake_set_height_width(image.height(), image.width());
  for (int r = 0; r < image.height(); ++r)
    for (int c = 0; c < image.width(); ++c)
      snake::set_pixel(r, c, static_cast<int>(image.grey.integer(r, c)));
}

void pass_contour(const Value& contour) {
  std::vector<Value> points;
  for (Value p = contour; !caldrakit::null_p(p); p = caldrakit::cdr(p)) points.push_back(caldrakit::car(p));
  snake::set_ii(static_cast<int>(points.size()));
  // Each point is a vector (x y), while set_contour expects the row first, hence element 1 before
  // element 0.
  for (std::size_t k = 0; k < points.size(); ++k)
    snake::set_contour(static_cast<int>(k), caldrakit::number_to_c_int(caldrakit::vector_ref(points[k], 1)),
                       caldrakit::number_to_c_int(caldrakit::vector_ref(points[k], 0)));
}

namespace {
std::size_t list_length(const Value& list, std::string_view op) {
  if (!caldrakit::list_p(list)) caldrakit::runtime_error(op, "Argument is not a LIST: ~s", list);
  std::size_t n = 0;
  for (Value p = list; !caldrakit::null_p(p); p = caldrakit::cdr(p)) ++n;
  return n;
}

// The contour held, as many points of it as `contour` has.
Value held_contour(const Value& contour, std::string_view op) {
  const std::size_t n = list_length(contour, op);
  if (n > static_cast<std::size_t>(snake::contour_points())) {
    // Separates a contour never passed from one that is merely too short.
    if (snake::contour_points() == 0 && n > 0) caldrakit::runtime_error(op, "No contour has been passed: ~s", contour);
    caldrakit::runtime_error(op, "Argument is longer than the contour passed: ~s", contour);
  }
  std::vector<Value> points;
  for (std::size_t k = 0; k < n; ++k)
    points.push_back(caldrakit::make_vector(
        {Value(snake::get_contour_x(int(k))), Value(snake::get_contour_y(int(k)))}));
  return caldrakit::list_from(points);
}

// Before a step: an image and a contour held that the step can read, the
// image of the size of `pgm`, and a window that is not negative.
void check_step(const Value& pgm, int w, std::string_view op) {
  if (w < 0) caldrakit::runtime_error(op, "Argument is not a non-negative INTEGER: ~s", Value(w));
  const int height = caldrakit::pnm_height(pgm), width = caldrakit::pnm_width(pgm);
  if (!snake::image_held()) caldrakit::runtime_error(op, "No image has been set: ~s", pgm);
  if (height != snake::image_rows() || width != snake::image_columns())
    caldrakit::runtime_error(op, "Argument is not of the size of the image set: ~s", pgm);
  for (int k = 0; k < snake::contour_points(); ++k) {
    const int x = snake::get_contour_x(k), y = snake::get_contour_y(k);
    // The last row and column are excluded because the gradients read one pixel beyond a point.
    // Row and column 0 are accepted, although the step offers no candidates there.
    if (x < 0 || y < 0 || x > width - 2 || y > height - 2)
      caldrakit::runtime_error(op, "Point is not inside the image: ~s",
                               caldrakit::make_vector({Value(x), Value(y)}));
  }
}
}  // namespace

Value get_contour(const Value& contour) { return held_contour(contour, "GET-CONTOUR"); }

// Perimeter of the closed contour, including the way from the last point to the first: a triangle
// with sides 3, 4 and 5 gives 12. Two points give their distance once, not there and back.
Value contour_length(const Value& contour) {
  const Value& first = caldrakit::car(contour);
  std::vector<Value> points;
  for (Value p = contour; !caldrakit::null_p(p); p = caldrakit::cdr(p)) points.push_back(caldrakit::car(p));
  if (points.size() == 2) return caldrakit::distance(points[0], points[1]);
  double total = caldrakit::number_to_c_real(caldrakit::distance(points.back(), first));
  for (std::size_t k = 1; k < points.size(); ++k)
    total += caldrakit::number_to_c_real(caldrakit::distance(points[k - 1], points[k]));
  return caldrakit::make_flonum(total);
}

namespace {
int pgm_height(const Value& pgm) { return caldrakit::pnm_height(pgm); }
}  // namespace

// One step on the stored image and contour. pgm serves to check the size, and contour gives the
// number of points to return. As the stored contour moves, repeated calls continue from the last
// result.
Value open_step(const Value& pgm, int w, const Value& contour, double alpha, double beta, double gamma, double delta,
                double length) {
  check_step(pgm, w, "OPEN-STEP");
  // Called for its check alone, so that something other than a list is refused before the step
  // moves the stored contour.
  list_length(contour, "OPEN-STEP");
  const float e = snake::c_open_step(w, pgm_height(pgm), float(alpha), float(beta), float(gamma), float(delta),
                                     float(length));
  return caldrakit::list({caldrakit::make_flonum(e), held_contour(contour, "OPEN-STEP")});
}

namespace {
using SnakeFit = float (*)(int w, int height, float alpha, float beta, float gamma, float delta, float length);

// Hands the image and contour over, fits with `fit` and returns (energy
// contour), freeing the fit's arrays.
Value fit_snake(SnakeFit fit, std::string_view op, const Value& pgm, int w, const Value& contour, double alpha,
                double beta, double gamma, double delta, double length) {
  set_pgm(pgm);
  pass_contour(contour);
  // Has to follow the two calls above, because it examines the stored image and points.
  check_step(pgm, w, op);
  const float e = fit(w, pgm_height(pgm), float(alpha), float(beta), float(gamma), float(delta), float(length));
  // Built before the arrays are freed, since it reads the fitted points from them.
  Value result = caldrakit::list({caldrakit::make_flonum(e), held_contour(contour, op)});
  snake::snake_free_all();
  return result;
}
}  // namespace

Value open_snake(const Value& pgm, int w, const Value& contour, double alpha, double beta, double gamma,
                 double delta, double length) {
  return fit_snake(snake::c_open_snake, "OPEN-SNAKE", pgm, w, contour, alpha, beta, gamma, delta, length);
}

Value closed_snake(const Value& pgm, int w, const Value& contour, double alpha, double beta, double gamma,
                   double delta, double length) {
  return fit_snake(snake::c_closed_snake, "CLOSED-SNAKE", pgm, w, contour, alpha, beta, gamma, delta, length);
}

}  // namespace marlib
