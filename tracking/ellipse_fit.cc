// Ellipse target fitting.
#include "tracking/ellipse_fit.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "core/error.h"
#include "geometry/ellipse.h"
#include "images/colour.h"
#include "images/image.h"
#include "images/image_size.h"
#include "images/native_array.h"
#include "images/pixel_stats.h"
#include "images/video.h"

namespace marlib {

namespace sde {

namespace {

// The planes' size, which free_plane reads, so it may change only once the old planes are freed.
int gheight = 0, gwidth = 0;
// Planes are indexed [row][column]. A non-null gred stands for all the storage: check, allocated
// and free_all test nothing else.
int **gred = nullptr, **ggreen = nullptr, **gblue = nullptr, **ggrey = nullptr, **gprevious_grey = nullptr;
float** gnfm = nullptr;
// Minus 1 for a target pixel and plus 1 for any other, rewritten by pre_fit1 or pre_fit2 at the
// start of each step.
float** gweights = nullptr;
// Row and column of target pixel k share index k, and only the first gn entries are valid. Both
// arrays have room for a whole frame.
int* gtarget_row = nullptr;
int* gtarget_column = nullptr;
int gn = 0;
float gmu[3] = {0, 0, 0};
// Kept squared so that pre_fit1 can compare squared colour differences without a root.
float gdistance_squared = 0;
// The current ellipse: centre column and row, angle in radians, and the semi-axes along and across
// that angle. step changes it in place.
float gx = 0, gy = 0, gtheta = 0, gr = 0, gs = 0;
// 0 until set_cost_function has run; step panics on that value.
int pre_fit = 0;

constexpr float kInfinity = std::numeric_limits<float>::infinity();

void check(const char* routine) {
  if (!gred) caldrakit::native_panic(std::string(routine) + ": haven't allocated storage");
}

void* allocate(std::size_t bytes, int number) {
  // malloc may return null for a size of 0, so at least one byte is asked for and null can only
  // mean failure.
  void* p = std::malloc(bytes ? bytes : 1);
  if (!p) caldrakit::native_panic("allocation error " + std::to_string(number) + " in set_height_width");
  return p;
}

// A matrix of rows x columns: its row table is allocation `number`, its
// rows allocation number + 1.
template <class T>
T** make_plane(int number) {
  T** m = static_cast<T**>(allocate(sizeof(T*) * std::size_t(gheight), number));
  for (int r = 0; r < gheight; ++r) {
    m[r] = static_cast<T*>(allocate(sizeof(T) * std::size_t(gwidth), number + 1));
    // Zeroes matter later: the first frame's previous grey is read from here, and compute_nfm
    // never writes the last row and column.
    for (int c = 0; c < gwidth; ++c) m[r][c] = T(0);
  }
  return m;
}

template <class T>
void free_plane(T**& m) {
  if (!m) return;
  for (int r = 0; r < gheight; ++r) std::free(m[r]);
  std::free(m);
  m = nullptr;
}

// Rows and columns of the bounding square of an ellipse, bounds truncated.
struct Square {
  // row1 and column1 are exclusive. With y = 10.5 and a larger semi-axis of 3, the bounds 7.5 and
  // 13.5 become 7 and 13, so rows 7 to 12 are scanned. An ellipse wholly outside the frame gives
  // an empty range.
  int row0, row1, column0, column1;
};
Square square(float x, float y, float r, float s) {
  const float m = r > s ? r : s;
  Square q;
  q.row0 = static_cast<int>(y - m > 0 ? y - m : 0);
  q.row1 = static_cast<int>(y + m < gheight ? y + m : gheight);
  q.column0 = static_cast<int>(x - m > 0 ? x - m : 0);
  q.column1 = static_cast<int>(x + m < gwidth ? x + m : gwidth);
  return q;
}

// Membership test with sine and cosine computed once for a whole scan. The offset from the centre
// is turned into the ellipse's own axes and divided by the semi-axes; the boundary counts as
// inside. For theta 0, r 4 and s 2, a point 3 columns and 1 row away gives 0.5625 + 0.25 = 0.8125,
// which is inside. Neither semi-axis may be 0.
struct Inside {
  double x, y, sine, cosine, r, s;
  Inside(double x_, double y_, double theta, double r_, double s_)
      : x(x_), y(y_), sine(std::sin(theta)), cosine(std::cos(theta)), r(r_), s(s_) {}
  bool operator()(double row, double column) const {
    const double dx = column - x, dy = row - y;
    const double u = (dy * sine + dx * cosine) / r, v = (dy * cosine - dx * sine) / s;
    return u * u + v * v <= 1;
  }
};

// Callers set gn to 0 first and visit each pixel once; otherwise the target list would outgrow its
// arrays.
void mark(int row, int column, bool target) {
  if (target) {
    gweights[row][column] = -1.0f;
    gtarget_row[gn] = row;
    gtarget_column[gn] = column;
    ++gn;
  } else {
    gweights[row][column] = 1.0f;
  }
}

}  // namespace

bool allocated() { return gred != nullptr; }

// Leaves gheight and gwidth as they are. A second call returns at once because gred is null by
// then.
void free_all() {
  if (!gred) return;
  free_plane(gred);
  free_plane(ggreen);
  free_plane(gblue);
  free_plane(ggrey);
  free_plane(gprevious_grey);
  free_plane(gnfm);
  std::free(gtarget_row);
  std::free(gtarget_column);
  gtarget_row = gtarget_column = nullptr;
  free_plane(gweights);
  gn = 0;
}

void set_height_width(int rows, int columns) {
  // Must come before the size changes, since the old rows are counted by the old gheight.
  free_all();
  // Negative sizes count as 0. Even then gred is not null, because allocate hands out at least a
  // byte, so the storage counts as allocated.
  gheight = rows > 0 ? rows : 0;
  gwidth = columns > 0 ? columns : 0;
  gred = make_plane<int>(1);
  ggreen = make_plane<int>(3);
  gblue = make_plane<int>(5);
  ggrey = make_plane<int>(7);
  gprevious_grey = make_plane<int>(9);
  gnfm = make_plane<float>(11);
  const std::size_t n = std::size_t(gheight) * std::size_t(gwidth);
  gtarget_row = static_cast<int*>(allocate(sizeof(int) * n, 13));
  gtarget_column = static_cast<int*>(allocate(sizeof(int) * n, 14));
  gweights = make_plane<float>(15);
  gn = 0;
}

// Indices are not checked against the frame size. Each pixel should be stored once per frame: a
// second store would make the previous grey that of the same frame.
void set_rgb(int row, int column, int red, int green, int blue) {
  check("set_rgb");
  gred[row][column] = red;
  ggreen[row][column] = green;
  gblue[row][column] = blue;
  // Has to precede the next line, which overwrites the grey being saved.
  gprevious_grey[row][column] = ggrey[row][column];
  // Luma weights that add up to 1, with the fraction cut off: pure red 255 gives 76.245, stored as
  // 76.
  ggrey[row][column] = static_cast<int>(0.299 * red + 0.587 * green + 0.114 * blue);
}

// Takes the derivatives over a cube of 2 rows, 2 columns and 2 frames, each the mean of four
// differences. The loops stop one short because every cell reads its right and lower neighbours.
void compute_nfm() {
  check("compute_nfm");
  int **g = ggrey, **p = gprevious_grey;
  for (int i = 0; i + 1 < gheight; ++i)
    for (int j = 0; j + 1 < gwidth; ++j) {
      const float ex = static_cast<float>(
          0.25 * ((g[i][j + 1] + g[i + 1][j + 1] + p[i][j + 1] + p[i + 1][j + 1]) -
                  (g[i][j] + g[i + 1][j] + p[i][j] + p[i + 1][j])));
      const float ey = static_cast<float>(
          0.25 * ((g[i + 1][j] + g[i + 1][j + 1] + p[i + 1][j] + p[i + 1][j + 1]) -
                  (g[i][j] + g[i][j + 1] + p[i][j] + p[i][j + 1])));
      const float et = static_cast<float>(
          0.25 * ((g[i][j] + g[i][j + 1] + g[i + 1][j] + g[i + 1][j + 1]) -
                  (p[i][j] + p[i][j + 1] + p[i + 1][j] + p[i + 1][j + 1])));
      const float gradient = ex * ex + ey * ey;
      // A squared gradient below 1 yields 0, which avoids dividing by almost nothing in flat
      // areas. Otherwise the change over time is divided by the gradient's length: ex 3, ey 4 and
      // et 10 give 10 / 5 = 2.
      gnfm[i][j] = gradient < 1.0f ? 0.0f : std::fabs(et) / std::sqrt(gradient);
    }
}

void set_mu(int i, float value) {
  if (i < 0 || i > 2) caldrakit::native_panic("set_mu: i out of bound");
  gmu[i] = value;
}

void set_distance(float d) { gdistance_squared = d * d; }

void set_cost_function(int f) {
  if (f != 1 && f != 2) caldrakit::native_panic("Unrecognized cost function");
  pre_fit = f;
}

// Takes any values; it is fit that turns down semi-axes that are not positive.
void c_set_ellipse(float x, float y, float theta, float r, float s) {
  gx = x, gy = y, gtheta = theta, gr = r, gs = s;
}

float get_x() { return gx; }
float get_y() { return gy; }
float get_theta() { return gtheta; }
float get_r() { return gr; }
float get_s() { return gs; }

int get_red(int row, int column) {
  check("get_red");
  return gred[row][column];
}
int get_green(int row, int column) {
  check("get_green");
  return ggreen[row][column];
}
int get_blue(int row, int column) {
  check("get_blue");
  return gblue[row][column];
}
int get_grey(int row, int column) {
  check("get_grey");
  return ggrey[row][column];
}
int get_previous_grey(int row, int column) {
  check("get_previous_grey");
  return gprevious_grey[row][column];
}
float get_nfm(int row, int column) {
  check("get_nfm");
  return gnfm[row][column];
}

// Returns 1 if any flow in the 3 x 3 block around the pixel is at least 1, else 0.
int get_blurred_tnfm(int row, int column) {
  check("get_blurred_tnfm");
  for (int dr = -1; dr <= 1; ++dr)
    for (int dc = -1; dc <= 1; ++dc) {
      int r = row + dr, c = column + dc;
      // Clamping makes a border pixel read itself or its neighbours again instead of leaving the
      // plane: at row 0, offset -1 reads row 0.
      r = r < 0 ? 0 : (r >= gheight ? gheight - 1 : r);
      c = c < 0 ? 0 : (c >= gwidth ? gwidth - 1 : c);
      if (gnfm[r][c] >= 1.0f) return 1;
    }
  return 0;
}

float get_maximum_nfm() {
  check("get_maximum_nfm");
  float best = -kInfinity;
  const Inside inside(gx, gy, gtheta, gr, gs);
  const Square q = square(gx, gy, gr, gs);
  for (int row = q.row0; row < q.row1; ++row)
    for (int column = q.column0; column < q.column1; ++column)
      if (inside(row, column) && gnfm[row][column] > best) best = gnfm[row][column];
  return best;
}

// Splits the frame by colour. With mean (200, 50, 50) and distance 40, a pixel (220, 70, 60) has
// 400 + 400 + 100 = 900, within 1600, and is a target.
void pre_fit1() {
  check("pre_fit1");
  gn = 0;
  for (int row = 0; row < gheight; ++row)
    for (int column = 0; column < gwidth; ++column) {
      const float dr = gred[row][column] - gmu[0], dg = ggreen[row][column] - gmu[1], db = gblue[row][column] - gmu[2];
      mark(row, column, dr * dr + dg * dg + db * db <= gdistance_squared);
    }
}

// Splits the frame by motion, so compute_nfm must have run on the current frame.
void pre_fit2() {
  check("pre_fit2");
  gn = 0;
  for (int row = 0; row < gheight; ++row)
    for (int column = 0; column < gwidth; ++column) mark(row, column, get_blurred_tnfm(row, column) == 1);
}

// The cost of an ellipse, lower being better, using the weights and target list of the last
// pre_fit. It leaves the current ellipse alone, so candidates can be tried freely.
float fit(float x, float y, float theta, float r, float s) {
  check("fit");
  // An infinite cost is never below another, so step cannot shrink a semi-axis to 0 or less; it
  // also keeps Inside from dividing by 0.
  if (r <= 0 || s <= 0) return kInfinity;
  float area = 0;
  const Inside inside(x, y, theta, r, s);
  const Square q = square(x, y, r, s);
  for (int row = q.row0; row < q.row1; ++row)
    for (int column = q.column0; column < q.column1; ++column)
      if (inside(row, column)) area += gweights[row][column];
  float attraction = 0;
  // Runs over the targets of the whole frame, inside the ellipse or not, and depends on the centre
  // alone. A target 4 pixels away adds -0.25.
  for (int k = 0; k < gn; ++k) {
    const float dx = gtarget_column[k] - x, dy = gtarget_row[k] - y;
    const float d = static_cast<float>(std::sqrt(double(dx) * dx + double(dy) * dy));
    // A target exactly at the centre would divide by 0, so it adds nothing.
    if (d == 0.0f) continue;
    attraction = attraction + (-1.0f / d);
  }
  return area + attraction;
}

// Classifies the pixels once, then moves one parameter at a time by a fixed step, keeping a move
// only if the cost drops. An accepted move takes effect at once for the parameters tried after it.
void step() {
  check("step");
  if (pre_fit == 1)
    pre_fit1();
  else if (pre_fit == 2)
    pre_fit2();
  else
    caldrakit::native_panic("Unrecognized cost function");
  float best = fit(gx, gy, gtheta, gr, gs);
  // One pixel for the centre and semi-axes, one degree in radians for the angle, in the order of
  // the parameters array.
  const float steps[5] = {1.0f, 1.0f, 0.017453292519943295f, 1.0f, 1.0f};
  float* parameters[5] = {&gx, &gy, &gtheta, &gr, &gs};
  // Ends after a pass in which nothing moved, or after 100 passes.
  for (int pass = 0; pass < 100; ++pass) {
    bool moved = false;
    for (int k = 0; k < 5; ++k) {
      float& p = *parameters[k];
      const float old = p;
      p = old + steps[k];
      const float up = fit(gx, gy, gtheta, gr, gs);
      const float up_value = p;
      p = old - steps[k];
      const float down = fit(gx, gy, gtheta, gr, gs);
      const float down_value = p;
      const bool increase = up < down;
      const float candidate = increase ? up : down;
      // Strictly lower, so best falls with each move and the search cannot circle between equal
      // ellipses. With best -20, up -22 and down -18, the upper value is kept; on a tie between up
      // and down, down is the candidate.
      if (candidate < best) {
        p = increase ? up_value : down_value;
        best = candidate;
        moved = true;
      } else {
        // Undoes the trial, which left the parameter one step below its old value.
        p = old;
      }
    }
    if (!moved) break;
  }
}

}  // namespace sde

// ---------------------------------------------------------------------------
// The library half.

using caldrakit::Value;

namespace {

double real(const Value& v) { return caldrakit::number_to_c_real(v); }

const Value& symbol_rgb() {
  static const Value s = caldrakit::intern("RGB");
  return s;
}
const Value& symbol_nfm() {
  static const Value s = caldrakit::intern("NFM");
  return s;
}

// Passes a frame of 3 bytes a pixel.
void download_rgb(const std::uint8_t* rgb, int height, int width) {
  // The parameters hide the globals of the same names, hence the qualifier.
  marlib::height = height;
  marlib::width = width;
  for (int r = 0; r < height; ++r)
    for (int c = 0; c < width; ++c, rgb += 3) sde::set_rgb(r, c, rgb[0], rgb[1], rgb[2]);
  // Only after the last pixel, because each flow value needs the neighbours' new greys as well.
  sde::compute_nfm();
}

// The first matching range wins. The range around red spans both ends of the hue scale, hence the
// two tests. Hue 45 gives 45, and hue 90, in no listed range, gives 30.
double colour_distance(int h) {
  if (h <= 30 || h >= 330) return 40;
  if (h >= 120 && h <= 180) return 18;
  if (h >= 210 && h <= 270) return 30;
  if (h > 30 && h <= 60) return 45;
  return 30;
}

}  // namespace

// The storage must already be allocated and at least as large as the image.
void download_ppm(const Value& ppm) {
  const caldrakit::Ppm image = caldrakit::ppm_from_value(ppm);
  marlib::height = image.height();
  marlib::width = image.width();
  for (int r = 0; r < image.height(); ++r)
    for (int c = 0; c < image.width(); ++c)
      sde::set_rgb(r, c, int(image.red.integer(r, c)), int(image.green.integer(r, c)), int(image.blue.integer(r, c)));
  sde::compute_nfm();
}

void set_ellipse(const Value& e) {
  sde::c_set_ellipse(float(real(caldrakit::ellipse_x0(e))), float(real(caldrakit::ellipse_y0(e))),
                     float(real(caldrakit::ellipse_t0(e))), float(real(caldrakit::ellipse_a(e))),
                     float(real(caldrakit::ellipse_b(e))));
}

// Also makes the given ellipse the current one.
Value target_rgb_pixels(const Value& e) {
  set_ellipse(e);
  const double x0 = real(caldrakit::ellipse_x0(e)), y0 = real(caldrakit::ellipse_y0(e));
  const double a = real(caldrakit::ellipse_a(e)), b = real(caldrakit::ellipse_b(e));
  const double m = a > b ? a : b;
  const double row0 = y0 - m > 0 ? y0 - m : 0, column0 = x0 - m > 0 ? x0 - m : 0;
  const double row_end = marlib::height < y0 + m ? marlib::height : y0 + m;
  const double column_end = marlib::width < x0 + m ? marlib::width : x0 + m;
  const sde::Inside inside(x0, y0, real(caldrakit::ellipse_t0(e)), a, b);
  std::vector<Value> colours;
  for (int k = 0; row0 + k < row_end; ++k)
    for (int l = 0; column0 + l < column_end; ++l) {
      // Positions keep the centre's fraction through the inside test and lose it only for the
      // lookup: from row0 = 7.5, the second row is tested as 8.5 and read as 8.
      const double row = row0 + k, column = column0 + l;
      if (!inside(row, column)) continue;
      const int r = static_cast<int>(row), c = static_cast<int>(column);
      colours.push_back(
          caldrakit::make_vector({Value(sde::get_red(r, c)), Value(sde::get_green(r, c)), Value(sde::get_blue(r, c))}));
    }
  // Reversed: the last pixel scanned comes first.
  return caldrakit::make_vector(std::vector<Value>(colours.rbegin(), colours.rend()));
}

void set_target(const Value& t) {
  const Value& type = target_type(t);
  if (type == symbol_rgb()) {
    sde::set_cost_function(1);
    const Value& mu = target_mu(t);
    for (int i = 0; i < 3; ++i) sde::set_mu(i, float(real(caldrakit::vector_ref(mu, i))));
    // The hue of the mean colour decides how far a pixel may differ from that mean.
    const caldrakit::Hsv hsv = caldrakit::rgb_to_hsv(real(caldrakit::vector_ref(mu, 0)),
                                                     real(caldrakit::vector_ref(mu, 1)),
                                                     real(caldrakit::vector_ref(mu, 2)));
    sde::set_distance(float(colour_distance(hsv.hue)));
  } else if (type == symbol_nfm()) {
    sde::set_cost_function(2);
  } else {
    caldrakit::fuck_up();
  }
}

// A colour target is averaged from the frame now held, so it must be made before the next frame is
// downloaded. A motion target needs no mean and carries false.
Value create_target(const Value& e, const Value& type) {
  if (type == symbol_rgb()) return make_target(symbol_rgb(), mean(target_rgb_pixels(e)));
  if (type == symbol_nfm()) return make_target(symbol_nfm(), caldrakit::kFalse);
  caldrakit::fuck_up();
}

Value step(const Value& e, const Value& t) {
  set_target(t);
  set_ellipse(e);
  // A motion ellipse stays put unless some flow inside it exceeds 20. The test is skipped if
  // either semi-axis is exactly 5, the floor set below, so an ellipse at the floor is always
  // fitted. Semi-axes 12 and 9 with a maximum of 15 return e itself.
  if (target_type(t) == symbol_nfm() && real(caldrakit::ellipse_a(e)) != 5 && real(caldrakit::ellipse_b(e)) != 5 &&
      sde::get_maximum_nfm() <= 20)
    return e;
  sde::step();
  const double r = sde::get_r(), s = sde::get_s();
  // The floor applies to the returned record; the native ellipse keeps its smaller values.
  return caldrakit::make_ellipse(caldrakit::make_flonum(sde::get_x()), caldrakit::make_flonum(sde::get_y()),
                                 caldrakit::make_flonum(sde::get_theta()), caldrakit::make_flonum(r > 5 ? r : 5),
                                 caldrakit::make_flonum(s > 5 ? s : 5));
}

Value grow(const Value& e, const Value& type) { return step(e, create_target(e, type)); }

// Repeats until a step returns an equal ellipse, remeasuring the target from the same frame each
// time.
Value grow_star(const Value& e, const Value& type) {
  Value current = e;
  for (;;) {
    Value next = grow(current, type);
    if (caldrakit::equal_p(next, current)) return next;
    current = next;
  }
}

Value sde_track(const Value& ellipses, const Value& types, const std::string& pathname, const std::string& format,
                bool verbose) {
  caldrakit::VideoInputPort port = caldrakit::open_video_input_file(pathname, format);
  if (!caldrakit::read_video(port.native)) {
    caldrakit::close_video_input_port(port);
    caldrakit::panic("Can't track empty movie");
  }
  const int height = caldrakit::get_video_height(port.native), width = caldrakit::get_video_width(port.native);
  sde::set_height_width(height, width);
  // The first frame is only loaded, to supply colours and greys for the second; no ellipse is
  // fitted to it.
  download_rgb(caldrakit::get_video_rgb(port.native), height, width);
  // The given ellipses stand for the first frame, so a video of 10 frames yields 10 entries.
  std::vector<Value> history{ellipses};
  std::vector<Value> latest, kinds;
  for (Value p = ellipses; !caldrakit::null_p(p); p = caldrakit::cdr(p)) latest.push_back(caldrakit::car(p));
  for (Value p = types; !caldrakit::null_p(p); p = caldrakit::cdr(p)) kinds.push_back(caldrakit::car(p));
  // Surplus types are ignored.
  if (kinds.size() < latest.size()) caldrakit::panic("Not a type for every ellipse");
  std::vector<Value> targets(latest.size());
  for (int i = 0;; ++i) {
    if (verbose) {
      std::printf("%d\n", i);
      std::fflush(stdout);
    }
    if (!caldrakit::read_video(port.native)) break;
    if (caldrakit::get_video_height(port.native) != height || caldrakit::get_video_width(port.native) != width) {
      caldrakit::close_video_input_port(port);
      caldrakit::panic("Frames differ in size");
    }
    // Must precede the download: colour means come from the previous frame at the ellipses'
    // previous places, and the download overwrites that frame.
    for (std::size_t k = 0; k < latest.size(); ++k) targets[k] = create_target(latest[k], kinds[k]);
    download_rgb(caldrakit::get_video_rgb(port.native), height, width);
    for (std::size_t k = 0; k < latest.size(); ++k) latest[k] = step(latest[k], targets[k]);
    history.push_back(caldrakit::list_from(latest));
  }
  caldrakit::close_video_input_port(port);
  return caldrakit::make_vector(std::move(history));
}

Value blurred_tnfm_pbm() {
  caldrakit::Pbm p{true, caldrakit::Plane(marlib::height, marlib::width, caldrakit::SampleKind::Bit)};
  for (int r = 0; r < marlib::height; ++r)
    for (int c = 0; c < marlib::width; ++c) p.bitmap.set_bit(r, c, sde::get_blurred_tnfm(r, c) == 0);
  return caldrakit::to_value(p);
}

}  // namespace marlib
