/*
 * Turns grey images into edge maps and fitted line segments, for single images, single video
 * frames and whole videos. An image is converted to grey, smoothed if asked, and copied into a
 * plain byte buffer; the detector overwrites that buffer with 0 and 255, and the fitter then
 * traces the 255 cells into chains and splits these into segments. Segments leave the fitter
 * through one file-wide segment image, so they must be read out before the buffer is released with
 * free_xvimage, which drops both. The video operations run the same per-image operations on frames
 * decoded one at a time.
 */
#include "images/edges.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/error.h"
#include "geometry/line_segment.h"
#include "images/planes.h"
#include "images/image_operations.h"
#include "images/smoothing.h"
#include "images/video.h"

namespace marlib {

// ---------------------------------------------------------------------------
// The image kit.

xvimage* createimage(unsigned long col_size, unsigned long row_size, unsigned long data_storage_type,
                     unsigned long num_of_images, unsigned long num_data_bands, const char* comment,
                     unsigned long, unsigned long, unsigned long, unsigned long, unsigned long, unsigned long) {
  // The two accepted storage types equal their sample width in bytes, which is why
  // data_storage_type can serve as a factor in the byte count below.
  if (num_of_images != 1 || (data_storage_type != VFF_TYP_1_BYTE && data_storage_type != VFF_TYP_4_BYTE))
    return nullptr;
  std::size_t bytes = std::size_t(col_size) * std::size_t(row_size) * std::size_t(num_data_bands) *
                      std::size_t(data_storage_type);
  auto* image = new (std::nothrow) xvimage;
  if (!image) return nullptr;
  // An image with no samples still gets one byte, because calloc may return null for a size of 0
  // and that would look like running out of memory. lvpolygon depends on this when it finds no
  // segments and asks for 0 rows.
  image->imagedata = static_cast<char*>(std::calloc(bytes ? bytes : 1, 1));
  if (!image->imagedata) {
    delete image;
    return nullptr;
  }
  image->row_size = row_size;
  image->col_size = col_size;
  image->data_storage_type = data_storage_type;
  image->num_data_bands = num_data_bands;
  image->comment = comment ? comment : "";
  return image;
}

// Accepts null. The samples come from calloc and the record from new, so each has to be released
// by its own counterpart.
void freeimage(xvimage* image) {
  if (!image) return;
  std::free(image->imagedata);
  delete image;
}

namespace {

// Symmetric exponential smoothing of n samples at the stride, in place:
// a causal and an anticausal pass of y[k] = a x[k] + p y[k∓1] (p = 1 - a),
// summed less the centre, over 1 + p so that a constant stays itself.  The
// ends continue the border sample.
void isef_line(float* x, std::size_t n, std::size_t stride, float a, std::vector<float>& causal) {
  if (n == 0) return;
  float p = 1.0f - a;
  // The causal pass goes to its own buffer because the second pass still needs the original
  // samples while it overwrites x.
  causal.resize(n);
  // Starting from the border sample acts as if it went on forever outside the line: causal[0] = a
  // x[0] + p x[0] = x[0].
  float r = x[0];
  for (std::size_t k = 0; k < n; ++k) causal[k] = r = a * x[k * stride] + p * r;
  float l = x[(n - 1) * stride];
  for (std::size_t k = n; k-- > 0;) {
    float v = x[k * stride];
    l = a * v + p * l;
    // Both passes contain the centre term a v, so one is taken off. For a constant c and a = 0.5
    // the sum is c + c - 0.5c = 1.5c, and dividing by 1 + p = 1.5 gives c back. Walking downwards,
    // x[k] is read into v before it is replaced, and the cells still to come are untouched.
    x[k * stride] = (causal[k] + l - a * v) / (1.0f + p);
  }
}

// The smoothing is separable: rows first with stride 1, then columns of that result with a stride
// of one row. The scratch buffer is shared so that it is not allocated again for each line.
void isef(std::vector<float>& image, std::size_t rows, std::size_t columns, float a) {
  std::vector<float> scratch;
  for (std::size_t y = 0; y < rows; ++y) isef_line(image.data() + y * columns, columns, 1, a, scratch);
  for (std::size_t x = 0; x < columns; ++x) isef_line(image.data() + x, rows, columns, a, scratch);
}

// Sums over the window of a table of (rows + 1) × (columns + 1) prefix sums.
struct PrefixSums {
  std::size_t rows, columns;
  std::vector<double> s;
  PrefixSums(std::size_t r, std::size_t c) : rows(r), columns(c), s((r + 1) * (c + 1), 0.0) {}
  // Adds the running sum of the current row to the entry just above, so rows have to be filled
  // from top to bottom.
  template <class F>
  void fill(F value) {
    for (std::size_t y = 0; y < rows; ++y) {
      double row = 0;
      for (std::size_t x = 0; x < columns; ++x) {
        row += value(y, x);
        s[(y + 1) * (columns + 1) + x + 1] = s[y * (columns + 1) + x + 1] + row;
      }
    }
  }
  double sum(std::size_t y0, std::size_t x0, std::size_t y1, std::size_t x1) const {  // [y0, y1) × [x0, x1)
    std::size_t w = columns + 1;
    // The block above and the block to the left both contain the top left corner, so it is
    // subtracted twice and added back once. The cost is four lookups whatever the window size.
    return s[y1 * w + x1] - s[y0 * w + x1] - s[y1 * w + x0] + s[y0 * w + x0];
  }
};

// Works on copies and writes to the image only in the last step, so an allocation that throws on
// the way leaves the samples as they were. The image must have one band of bytes; rows come from
// col_size and columns from row_size.
bool edge_map(xvimage* image, float a1, float a2, double low, double high, int minimum_size, int window) {
  const std::size_t rows = image->col_size, columns = image->row_size, n = rows * columns;
  auto* data = reinterpret_cast<std::uint8_t*>(image->imagedata);
  std::vector<float> s1(data, data + n);
  std::vector<float> d(s1);
  isef(s1, rows, columns, a1);
  isef(d, rows, columns, a2);
  for (std::size_t i = 0; i < n; ++i) d[i] = s1[i] - d[i];

  // Counts and sums are kept apart for the two signs of d, so the mean of s1 on either side of a
  // crossing costs the same for a window of any size.
  PrefixSums positive(rows, columns), positive_sum(rows, columns), negative(rows, columns),
      negative_sum(rows, columns);
  positive.fill([&](std::size_t y, std::size_t x) { return d[y * columns + x] > 0 ? 1.0 : 0.0; });
  positive_sum.fill([&](std::size_t y, std::size_t x) { return d[y * columns + x] > 0 ? s1[y * columns + x] : 0.0; });
  negative.fill([&](std::size_t y, std::size_t x) { return d[y * columns + x] < 0 ? 1.0 : 0.0; });
  negative_sum.fill([&](std::size_t y, std::size_t x) { return d[y * columns + x] < 0 ? s1[y * columns + x] : 0.0; });

  // The strength of every zero-crossing cell; -1 elsewhere.
  const std::size_t half = std::size_t(std::max(window, 1) / 2);
  std::vector<double> strength(n, -1.0);
  for (std::size_t y = 0; y < rows; ++y)
    for (std::size_t x = 0; x < columns; ++x) {
      std::size_t i = y * columns + x;
      // Only the positive side of a crossing can become a candidate, which keeps a boundary from
      // being marked on both of its sides.
      if (!(d[i] > 0)) continue;
      bool crossing = (x > 0 && d[i - 1] < 0) || (x + 1 < columns && d[i + 1] < 0) ||
                      (y > 0 && d[i - columns] < 0) || (y + 1 < rows && d[i + columns] < 0);
      if (!crossing) continue;
      // The coordinates are unsigned, so the lower bounds are compared before subtracting; y -
      // half would wrap round near the top border. Windows are clipped to the image, and the means
      // then use the cells that remain.
      std::size_t y0 = y >= half ? y - half : 0, x0 = x >= half ? x - half : 0;
      std::size_t y1 = std::min(rows, y + half + 1), x1 = std::min(columns, x + half + 1);
      double np = positive.sum(y0, x0, y1, x1), nn = negative.sum(y0, x0, y1, x1);
      // A candidate has a negative 4-neighbour, so once half is at least 1 both counts are above
      // 0. With half = 0 the window holds the positive cell alone, nn is 0 and the strength is 0,
      // which passes the thresholds only if they are negative.
      if (np == 0 || nn == 0) {
        strength[i] = 0;
        continue;
      }
      strength[i] = std::fabs(positive_sum.sum(y0, x0, y1, x1) / np - negative_sum.sum(y0, x0, y1, x1) / nn);
    }

  // Hysteresis over 8-connected sets of candidates above the low threshold.
  std::vector<std::uint8_t> out(n, 0), seen(n, 0);
  std::vector<std::size_t> stack, set;
  for (std::size_t start = 0; start < n; ++start) {
    // Cells that are no candidates carry -1, so low must be at least -1 to keep them out of the
    // sets.
    if (seen[start] || !(strength[start] > low)) continue;
    set.clear();
    stack.assign(1, start);
    seen[start] = 1;
    bool strong = false;
    while (!stack.empty()) {
      std::size_t i = stack.back();
      stack.pop_back();
      set.push_back(i);
      strong = strong || strength[i] > high;
      std::size_t y = i / columns, x = i % columns;
      for (std::size_t yy = y > 0 ? y - 1 : 0; yy <= std::min(rows - 1, y + 1); ++yy)
        for (std::size_t xx = x > 0 ? x - 1 : 0; xx <= std::min(columns - 1, x + 1); ++xx) {
          std::size_t j = yy * columns + xx;
          if (!seen[j] && strength[j] > low) {
            // Cells are marked when pushed, not when popped, so a cell with several neighbours in
            // the set enters the stack, and the size count, once.
            seen[j] = 1;
            stack.push_back(j);
          }
        }
    }
    // The size must exceed the minimum: with a minimum of 3 a set needs 4 cells. A negative
    // minimum counts as 0.
    if (strong && set.size() > std::size_t(std::max(minimum_size, 0)))
      for (std::size_t i : set) out[i] = 255;
  }
  std::memcpy(data, out.data(), n);
  return true;
}

struct Cell {
  int x, y;
};

// Distance from p to the endless line through a and b, as the cross product over the chord length.
// For p = (2, 3), a = (0, 0), b = (4, 0) it is |0·2 - 4·3| / 4 = 3. If a and b coincide there is
// no line, and the distance to a is used instead of dividing by 0.
double distance_to_chord(const Cell& p, const Cell& a, const Cell& b) {
  double dx = b.x - a.x, dy = b.y - a.y, length = std::hypot(dx, dy);
  if (length == 0) return std::hypot(p.x - a.x, p.y - a.y);
  return std::fabs(dy * (p.x - a.x) - dx * (p.y - a.y)) / length;
}

// Recursive splitting of chain[first..last], both ends included. For (0,0) (1,1) (2,2) (3,1) (4,0)
// with 0.6 and 0.1, the farthest cell (2,2) lies 2 from the chord, above max(0.6, 0.4), so two
// segments meeting at (2,2) result. Segments are appended in chain order.
void split(const std::vector<Cell>& chain, std::size_t first, std::size_t last, double tolerance, double ratio,
           std::vector<std::pair<Cell, Cell>>& segments) {
  double worst = -1;
  std::size_t at = first;
  for (std::size_t k = first + 1; k < last; ++k) {
    double d = distance_to_chord(chain[k], chain[first], chain[last]);
    if (d > worst) {
      worst = d;
      at = k;
    }
  }
  double chord = std::hypot(chain[last].x - chain[first].x, chain[last].y - chain[first].y);
  // When first and last are adjacent no cell lies between them, at stays at first, and the pair is
  // emitted as a segment. Otherwise at lies strictly between the ends, so both halves are shorter
  // and the recursion ends.
  if (at != first && worst > std::max(tolerance, ratio * chord)) {
    split(chain, first, at, tolerance, ratio, segments);
    split(chain, at, last, tolerance, ratio, segments);
  } else {
    segments.push_back({chain[first], chain[last]});
  }
}

// The chains of 255 cells: from every end cell first (one neighbour), then
// round whatever is left (closed curves); a step prefers the 4-neighbours.
std::vector<std::vector<Cell>> chains_of(const std::uint8_t* data, int rows, int columns) {
  std::vector<std::uint8_t> taken(std::size_t(rows) * std::size_t(columns), 0);
  auto on = [&](int y, int x) {
    return y >= 0 && y < rows && x >= 0 && x < columns && data[std::size_t(y) * std::size_t(columns) + std::size_t(x)] == 255;
  };
  auto free_cell = [&](int y, int x) { return on(y, x) && !taken[std::size_t(y) * std::size_t(columns) + std::size_t(x)]; };
  static const int steps[8][2] = {{0, 1}, {1, 0}, {0, -1}, {-1, 0}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
  // Counts cells of the map whether or not they are already taken, so what counts as an end cell
  // does not change while chains are being traced.
  auto neighbours = [&](int y, int x) {
    int k = 0;
    for (const auto& s : steps) k += on(y + s[0], x + s[1]);
    return k;
  };
  std::vector<std::vector<Cell>> chains;
  // Follows free cells greedily until none is left beside the current one. At a branch one arm is
  // taken and the others are left for later chains. A closed curve gives an open chain: its first
  // cell is not repeated at the end.
  auto trace = [&](int y, int x) {
    std::vector<Cell> chain;
    for (;;) {
      taken[std::size_t(y) * std::size_t(columns) + std::size_t(x)] = 1;
      chain.push_back({x, y});
      bool moved = false;
      for (const auto& s : steps)
        if (free_cell(y + s[0], x + s[1])) {
          y += s[0];
          x += s[1];
          moved = true;
          break;
        }
      if (!moved) break;
    }
    chains.push_back(std::move(chain));
  };
  // Starting at the ends first keeps an open curve in one piece; a scan that met it in the middle
  // would cut it in two. Pass 1 also picks up isolated cells as chains of one, which lvpolygon
  // drops.
  for (int pass = 0; pass < 2; ++pass)
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < columns; ++x)
        if (free_cell(y, x) && (pass == 1 || neighbours(y, x) == 1)) trace(y, x);
  return chains;
}

// Integer line stepping with an error term e, both ends drawn. From (0,0) to (4,2) it sets (0,0)
// (1,1) (2,1) (3,2) (4,2). There is no bounds check, so both ends must lie inside the image;
// lvpolygon passes cells taken from it.
void draw(std::uint8_t* data, int columns, Cell a, Cell b) {
  int dx = std::abs(b.x - a.x), dy = -std::abs(b.y - a.y), sx = a.x < b.x ? 1 : -1, sy = a.y < b.y ? 1 : -1;
  int e = dx + dy;
  for (;;) {
    data[std::size_t(a.y) * std::size_t(columns) + std::size_t(a.x)] = 255;
    if (a.x == b.x && a.y == b.y) return;
    int e2 = 2 * e;
    if (e2 >= dy) {
      e += dy;
      a.x += sx;
    }
    if (e2 <= dx) {
      e += dx;
      a.y += sy;
    }
  }
}

}  // namespace

int lvdrf(xvimage* image, float a1, float a2, double low, double high, int minimum_size, int window) {
  try {
    edge_map(image, a1, a2, low, high, minimum_size, window);
    return 1;
  } catch (const std::bad_alloc&) {
    caldrakit::flush_stdout();
    std::fprintf(stderr, "lvdrf: insufficient memory available\n");
    return 0;
  }
}

int lvpolygon(xvimage* image, xvimage** segments, double tolerance, double ratio, int minimum_length) {
  int rows = int(image->col_size), columns = int(image->row_size);
  auto* data = reinterpret_cast<std::uint8_t*>(image->imagedata);
  std::vector<std::pair<Cell, Cell>> found;
  try {
    for (const auto& chain : chains_of(data, rows, columns))
      if (chain.size() >= std::size_t(std::max(minimum_length, 1)) && chain.size() >= 2)
        split(chain, 0, chain.size() - 1, tolerance, ratio, found);
  } catch (const std::bad_alloc&) {
    caldrakit::flush_stdout();
    std::fprintf(stderr, "lvpolygon: insufficient memory available\n");
    return 1;
  }
  // One row per segment, one column, four bands. It is made before the edge map is cleared, so a
  // failure leaves both the map and *segments unchanged.
  xvimage* s = createimage(found.size(), 1, VFF_TYP_4_BYTE, 1, 4, "line segments", 0, 0, 0, 0, VFF_LOC_IMPLICIT, 0);
  if (!s) {
    caldrakit::flush_stdout();
    std::fprintf(stderr, "lvpolygon: insufficient memory available\n");
    return 1;
  }
  auto* out = reinterpret_cast<std::int32_t*>(s->imagedata);
  std::size_t n = found.size();
  // The bands follow one another: for n = 2 the order is x1 x1 y1 y1 x2 x2 y2 y2. The line_segment
  // accessors rely on this layout.
  for (std::size_t i = 0; i < n; ++i) {
    out[i] = found[i].first.x;
    out[n + i] = found[i].first.y;
    out[2 * n + i] = found[i].second.x;
    out[3 * n + i] = found[i].second.y;
  }
  std::memset(data, 0, std::size_t(rows) * std::size_t(columns));
  for (const auto& f : found) draw(data, columns, f.first, f.second);
  *segments = s;
  return 0;
}

// ---------------------------------------------------------------------------
// The native layer.

namespace {
// Holds one result at a time. lvpolygon stores over the pointer without freeing the old image, so
// free_xvimage has to run between two fits.
xvimage* segment_image = nullptr;
}

xvimage* create_image(int rows, int columns) {
  return createimage(std::size_t(rows), std::size_t(columns), VFF_TYP_1_BYTE, 1, 1, "edges", 0, 0, 0, 0,
                     VFF_LOC_IMPLICIT, 0);
}

// Keeps the low 8 bits of value, so samples should be in 0 to 255; 256 would be stored as 0. Meant
// for byte images.
void viff_set_pixel(xvimage* image, int row, int column, int value) {
  image->imagedata[std::size_t(row) * image->row_size + std::size_t(column)] = static_cast<char>(value & 0xFF);
}

int edge_pixel(xvimage* image, int row, int column) {
  // The cast through uint8_t matters where char is signed: an edge cell would otherwise read as -1
  // instead of 255.
  return static_cast<std::uint8_t>(image->imagedata[std::size_t(row) * image->row_size + std::size_t(column)]);
}

int detect_edges(double a1, double a2, double low, double high, int minimum_size, int window, xvimage* image) {
  int status = lvdrf(image, float(a1), float(a2), low, high, minimum_size, window);
  auto* data = reinterpret_cast<std::uint8_t*>(image->imagedata);
  // Tests the top bit: 127 becomes 0 and 128 becomes 255. It runs whatever the status, so after a
  // status of 0 the buffer holds the thresholded grey samples and not an edge map.
  for (std::size_t i = 0, n = image->row_size * image->col_size; i < n; ++i) data[i] = data[i] & 0x80 ? 255 : 0;
  return status;
}

int detect_line_segments(double a1, double a2, double low, double high, int minimum_size, int window,
                         xvimage* image) {
  // The status conventions differ: detect_edges reports success as 1, this function and lvpolygon
  // as 0. If detection fails, the segment image is not touched.
  if (detect_edges(a1, a2, low, high, minimum_size, window, image) != 1) return 1;
  return lvpolygon(image, &segment_image, 0.6, 0.1, 10);
}

// Like the accessors below, needs a segment image to exist; the pointer is not checked.
int number_of_line_segments() { return int(segment_image->col_size); }

namespace {
int segment_element(std::size_t k) { return reinterpret_cast<std::int32_t*>(segment_image->imagedata)[k]; }
}  // namespace

// With n segments, x1, y1, x2 and y2 of segment i lie at i, n + i, 2n + i and 3n + i, since
// row_size is 1. For n = 5 and i = 2 these are 2, 7, 12 and 17. The index must be below
// number_of_line_segments().
int line_segment_x1(int i) { return segment_element(std::size_t(i) * segment_image->row_size); }
int line_segment_y1(int i) {
  return segment_element((std::size_t(i) + segment_image->col_size) * segment_image->row_size);
}
int line_segment_x2(int i) {
  return segment_element(2 * segment_image->col_size * segment_image->row_size + std::size_t(i) * segment_image->row_size);
}
int line_segment_y2(int i) {
  return segment_element((std::size_t(i) + 3 * segment_image->col_size) * segment_image->row_size);
}

// Ends the life of the segment image too, so coordinates have to be read before this call. The
// pointer is reset so that a second call does not free it again.
void free_xvimage(xvimage* image) {
  if (segment_image) {
    freeimage(segment_image);
    segment_image = nullptr;
  }
  freeimage(image);
}

bool line_segment_image_p() { return segment_image != nullptr; }

// ---------------------------------------------------------------------------
// The library side.

namespace {

Pgm grey_of(const Image& image, const EdgeParameters& p) {
  Pgm grey = pnm_to_pgm(image);
  if (!(p.sigma.v == 0)) grey = caldrakit::pgm_gaussian_smooth(grey, p.sigma);
  return grey;
}

// The caller owns the result and gives it back through free_xvimage. The loops use the image
// unconditionally, so the panic above them must not return.
xvimage* khoros_image(const Pgm& grey) {
  xvimage* image = create_image(grey.height(), grey.width());
  if (!image) caldrakit::native_panic("createimage: insufficient memory available");
  for (int y = 0; y < grey.height(); ++y)
    for (int x = 0; x < grey.width(); ++x) viff_set_pixel(image, y, x, int(grey.grey.integer(y, x)));
  return image;
}

}  // namespace

Pgm pnm_to_pgm_edges(const Image& image, const EdgeParameters& p) {
  Pgm grey = grey_of(image, p);
  xvimage* k = khoros_image(grey);
  if (detect_edges(p.a1, p.a2, p.low, p.high, p.minimum_size, p.window, k) != 1) {
    // Freed before the panic, because control is not expected to come back here and the buffer has
    // no other owner.
    free_xvimage(k);
    caldrakit::native_panic("edge detection failed");
  }
  // The map is copied out into a plane of its own, so the result does not depend on k, which is
  // freed next.
  caldrakit::Plane map(grey.height(), grey.width(), caldrakit::SampleKind::Byte);
  for (int y = 0; y < grey.height(); ++y)
    for (int x = 0; x < grey.width(); ++x)
      map.bytes()[std::size_t(y) * std::size_t(grey.width()) + std::size_t(x)] = std::uint8_t(edge_pixel(k, y, x));
  free_xvimage(k);
  return Pgm{grey.raw, grey.maxval, map};
}

Pgm pnm_to_pgm_line_segments(const Image& image, const EdgeParameters& p) { return pnm_to_pgm_edges(image, p); }

std::vector<LineSegment> pnm_to_line_segments(const Image& image, const EdgeParameters& p) {
  Pgm grey = grey_of(image, p);
  xvimage* k = khoros_image(grey);
  // Success is 0 here, while pnm_to_pgm_edges compares its status with 1.
  if (detect_line_segments(p.a1, p.a2, p.low, p.high, p.minimum_size, p.window, k) != 0) {
    free_xvimage(k);
    caldrakit::native_panic("line fitting failed");
  }
  std::vector<LineSegment> segments;
  // The integer ends are copied into LineSegment records before free_xvimage drops the segment
  // image they come from.
  for (int i = 0, n = number_of_line_segments(); i < n; ++i)
    segments.push_back(LineSegment(caldrakit::Point(line_segment_x1(i), line_segment_y1(i)),
                                   caldrakit::Point(line_segment_x2(i), line_segment_y2(i))));
  free_xvimage(k);
  return segments;
}

Pbm pnm_to_pbm_edges(const Image& image, const EdgeParameters& p) {
  // The map holds only 0 and 255, so a threshold of 128 separates the two without any borderline
  // values.
  return caldrakit::pgm_to_pbm(pnm_to_pgm_edges(image, p), 128);
}

Pgm video_file_frame_to_pgm(const std::string& pathname, const std::string& type, int i) {
  auto frame = caldrakit::video_file_frame_to_ppm(pathname, type, i);
  if (!frame) caldrakit::fuck_up();
  return pnm_to_pgm(Image(std::move(*frame)));
}

namespace {
Image frame_of(const std::string& pathname, const std::string& type, int i) {
  auto frame = caldrakit::video_file_frame_to_ppm(pathname, type, i);
  if (!frame) caldrakit::fuck_up();
  return Image(std::move(*frame));
}

// Applies each to the frames in reading order while the port is open. Only the current decoded
// frame is held besides the results, which matters for long videos.
template <class T, class F>
std::vector<T> over_frames(const std::string& pathname, const std::string& type, F each) {
  std::vector<T> results;
  caldrakit::call_with_video_input_file(pathname, type, [&](caldrakit::VideoInputPort port) {
    while (auto frame = caldrakit::read_ppm_from_video_input_port(port)) results.push_back(each(Image(std::move(*frame))));
    // The callback has to return a Value; the results leave through the captured vector, and this
    // one is ignored.
    return Value::boolean(false);
  });
  return results;
}
}  // namespace

Pgm video_file_frame_to_pgm_edges(const std::string& pathname, const std::string& type, int i,
                                  const EdgeParameters& p) {
  return pnm_to_pgm_edges(frame_of(pathname, type, i), p);
}

Pgm video_file_frame_to_pgm_line_segments(const std::string& pathname, const std::string& type, int i,
                                          const EdgeParameters& p) {
  return pnm_to_pgm_line_segments(frame_of(pathname, type, i), p);
}

std::vector<LineSegment> video_file_frame_to_line_segments(const std::string& pathname, const std::string& type,
                                                           int i, const EdgeParameters& p) {
  return pnm_to_line_segments(frame_of(pathname, type, i), p);
}

std::vector<Pgm> video_file_to_pgm_movie(const std::string& pathname, const std::string& type) {
  return over_frames<Pgm>(pathname, type, [](const Image& f) { return pnm_to_pgm(f); });
}

std::vector<Pgm> video_file_to_pgm_edges_movie(const std::string& pathname, const std::string& type,
                                               const EdgeParameters& p) {
  // Capturing p by reference is enough, because over_frames has made its last call to the lambda
  // by the time it returns.
  return over_frames<Pgm>(pathname, type, [&](const Image& f) { return pnm_to_pgm_edges(f, p); });
}

std::vector<Pgm> video_file_to_pgm_line_segments_movie(const std::string& pathname, const std::string& type,
                                                       const EdgeParameters& p) {
  return over_frames<Pgm>(pathname, type, [&](const Image& f) { return pnm_to_pgm_line_segments(f, p); });
}

std::vector<std::vector<LineSegment>> video_file_to_line_segments_movie(const std::string& pathname,
                                                                        const std::string& type,
                                                                        const EdgeParameters& p) {
  // Gives one inner vector per frame read, empty where no segment was found, so positions still
  // match frames. pnm_to_line_segments frees the segment image before it returns, which clears the
  // way for the next frame.
  return over_frames<std::vector<LineSegment>>(pathname, type,
                                               [&](const Image& f) { return pnm_to_line_segments(f, p); });
}

Value line_segments_to_value(const std::vector<LineSegment>& segments) {
  std::vector<Value> out;
  for (const LineSegment& s : segments)
    out.push_back(caldrakit::make_line_segment(caldrakit::point_to_value(s.p), caldrakit::point_to_value(s.q)));
  return caldrakit::list_from(out);
}

}  // namespace marlib
