/*
 * Cuts the cell grid of an image into regions, measures and paints regions, and writes the flow
 * network of one cut as text. The recursive search passes each mask through connected_components,
 * cuts every piece with ratio_region and calls itself on the cut and on what remains, adding final
 * pieces to one shared result list. Masks are always as large as the whole grid, so one row-major
 * index serves masks, capacities and weights. The overloads on Value at the end check and convert
 * their arguments, call the plain C++ functions and convert the result back.
 */
#include "regions/segmentation.h"

#include "core/error.h"
#include "core/files.h"
#include "images/normal_flow.h"

namespace marlib {

using caldrakit::OStream;
using caldrakit::panic;
using caldrakit::Plane;
using caldrakit::Ppm;

namespace {

std::string number(std::int64_t x) { return std::to_string(x); }

// The cells of k that are not in cut, as 0 or 1. Both masks must have the same size, since cut is
// read at every index of k.
CellMask minus(const CellMask& k, const CellMask& cut) {
  CellMask r(k.size(), 0);
  for (std::size_t c = 0; c < k.size(); ++c) r[c] = k[c] && !cut[c];
  return r;
}

// Depth first: every piece of the cut reaches result before any piece of the remainder. With f not
// negative and g at most 1, a split needs a cut that is neither empty nor all of k, so both parts
// are smaller than k and the recursion ends.
void split(const RatioGrid& grid, const CellMask& mask, std::int64_t lg_v, double f, double g, RatioRegionForm form,
           OStream& out, std::vector<CellMask>& result) {
  // Measured against the whole grid and not the current mask, so the threshold is the same at
  // every depth: 10 × 10 cells with f = 0.05 give 5.
  const double least = double(grid.rows) * double(grid.cols) * f;
  // A cut or a remainder can fall into several pieces, so each call separates them again before
  // cutting.
  for (const CellMask& k : connected_components(mask, grid.rows, grid.cols)) {
    std::int64_t size = pixel_count(k);
    // A piece of exactly least cells is still cut. A smaller one enters no result, so the final
    // regions need not cover the image.
    if (double(size) < least) continue;
    CellMask cut = ratio_region(grid, k, lg_v, form, out);
    std::int64_t cut_size = pixel_count(cut);
    out.put("Mask: " + number(size) + ", Cut: " + number(cut_size) + "(" + number(cut_percentage(cut_size, size)) +
            "%)\n");
    // Both bounds are strict. With least = 5, g = 0.75 and a piece of 40 cells, only cuts of 6 to
    // 29 cells lead to a split.
    if (least < double(cut_size) && double(cut_size) < g * double(size)) {
      split(grid, cut, lg_v, f, g, form, out, result);
      // The remainder has size − cut_size cells and is not tested here; the next call drops those
      // of its pieces that are too small.
      split(grid, minus(k, cut), lg_v, f, g, form, out, result);
    } else {
      // The whole piece is kept, not the cut that was just tried on it.
      result.push_back(k);
    }
  }
}

CellMask everything(const RatioGrid& grid) { return CellMask(grid.cells(), 1); }

}  // namespace

std::vector<CellMask> recursive_ratio_region(const RatioGrid& grid, std::int64_t lg_v, Num f, Num g,
                                             RatioRegionForm form, OStream& out) {
  std::vector<CellMask> result;
  split(grid, everything(grid), lg_v, f.v, g.v, form, out, result);
  return result;
}

std::vector<CellMask> ratio_region_components(const RatioGrid& grid, std::int64_t lg_v, RatioRegionForm form,
                                              OStream& out) {
  // One cut without recursion or size limits: even a component of a single cell is returned.
  return connected_components(ratio_region(grid, everything(grid), lg_v, form, out), grid.rows, grid.cols);
}

// Draws the mask as a bitmap, lets the clusterer group its set cells into lists of points, and
// draws each list on an empty mask of full size. The region must hold rows × cols cells, which is
// not checked here.
std::vector<CellMask> connected_components(const CellMask& region, int rows, int cols) {
  caldrakit::Pbm pbm{true, Plane(rows, cols, caldrakit::SampleKind::Bit)};
  std::uint8_t* bits = pbm.bitmap.bytes();
  for (std::size_t c = 0; c < region.size(); ++c) bits[c] = region[c] ? 1 : 0;
  // The set-up and the clusterer below get the same radius; change them together. At radius 1 two
  // cells that touch only at a corner land in different components.
  setup_proximity_clusterer(1);
  std::vector<CellMask> components;
  for (const Cluster& cluster : c_pbm_proximity_clusterer(pbm, 1)) {
    CellMask m(region.size(), 0);
    // A point carries the column in x and the row in y, hence y times cols plus x.
    for (const caldrakit::Point& p : cluster)
      m[std::size_t(p.y.v) * std::size_t(cols) + std::size_t(p.x.v)] = 1;
    components.push_back(std::move(m));
  }
  return components;
}

// Counts nonzero cells instead of adding them up, so a cell stored as 255 still counts once.
std::int64_t pixel_count(const CellMask& region) {
  std::int64_t n = 0;
  for (std::uint8_t c : region) n += c ? 1 : 0;
  return n;
}

// Works in integers; mask must be above 0. For cut = 1 and mask = 8, 12.5 percent, it computes
// (200 + 8) / 16 = 13; for 1 of 3 it computes 203 / 6 = 33.
std::int64_t cut_percentage(std::int64_t cut, std::int64_t mask) {
  // floor(100·cut/mask + 1/2), which is the quotient itself when it is whole.
  return (200 * cut + mask) / (2 * mask);
}

// Each pair of neighbours is visited once, from its left or upper cell, and adds its capacity when
// just one of the two is in the region. The outer edge of the grid costs nothing. A corner cell of
// weight 4 with capacities 3 to the right and 5 down costs (3 + 5) / 4 = 2.
Num ratio_region_cost(const RatioGrid& grid, const CellMask& region) {
  auto in = [&](int i, int j) { return region[std::size_t(i) * std::size_t(grid.cols) + std::size_t(j)] != 0; };
  Num weight(0), boundary(0);
  for (int i = 0; i < grid.rows; ++i)
    for (int j = 0; j < grid.cols; ++j)
      if (in(i, j)) weight += Num(grid.weight(i, j));
  for (int i = 0; i < grid.rows; ++i)
    for (int j = 0; j + 1 < grid.cols; ++j)
      if (in(i, j) != in(i, j + 1)) boundary += Num(grid.right(i, j));
  for (int i = 0; i + 1 < grid.rows; ++i)
    for (int j = 0; j < grid.cols; ++j)
      if (in(i, j) != in(i + 1, j)) boundary += Num(grid.down(i, j));
  // An empty region arrives here with weight 0, as does one whose cells all weigh 0.
  return boundary / weight;
}

Ppm cuts_to_perimeter(const std::vector<CellMask>& regions, const Ppm& image) {
  // The planes are copied so that painting leaves the caller's image as it was.
  Ppm out{image.raw, 255, image.red.copy(), image.green.copy(), image.blue.copy()};
  const int h = image.height(), w = image.width();
  for (const CellMask& r : regions) {
    auto in = [&](int i, int j) { return r[std::size_t(i) * std::size_t(w) + std::size_t(j)] != 0; };
    // Leaving out the border rows and columns keeps all four neighbour reads inside the mask; an
    // image under 3 pixels high or wide gets no paint.
    for (int i = 1; i <= h - 2; ++i)
      for (int j = 1; j <= w - 2; ++j)
        if (in(i, j) && (!in(i - 1, j) || !in(i + 1, j) || !in(i, j - 1) || !in(i, j + 1))) {
          out.red.set_integer(i, j, 255);
          out.green.set_integer(i, j, 0);
          out.blue.set_integer(i, j, 0);
        }
  }
  return out;
}

void write_dimacs(OStream& out, const RatioGrid& grid, std::int64_t v) {
  const std::int64_t rows = grid.rows, cols = grid.cols, cells = rows * cols;
  if (rows < 2 || cols < 2)
    panic("WRITE-DIMACS: a grid of ~s rows and ~s columns has no DIMACS form; at least 2 of each are needed",
          Value(rows), Value(cols));
  // Nodes count from 1, which leaves cells + 1 and cells + 2 free for source and sink.
  auto node = [&](std::int64_t i, std::int64_t j) { return i * cols + j + 1; };
  auto arc = [&](std::int64_t from, std::int64_t to, std::int64_t capacity) {
    out.put("a " + number(from) + " " + number(to) + " " + number(capacity) + "\n");
  };
  // The arc count must match the loops below: cells arcs to the sink, 4·cells − 2·rows − 2·cols
  // between neighbours and 2·rows + 2·cols − 4 from the source, together 5·cells − 4. A 2 × 2 grid
  // has 4 + 8 + 4 = 16.
  out.put("p max " + number(cells + 2) + " " + number(5 * cells - 4) + "\n");
  out.put("n " + number(cells + 1) + " s\n");
  out.put("n " + number(cells + 2) + " t\n");
  for (int i = 0; i < grid.rows; ++i)
    for (int j = 0; j < grid.cols; ++j) {
      std::int64_t sink;
      // This panic can come after earlier lines have gone to out, which is why the overload that
      // writes a file collects the text in a string first.
      if (__builtin_mul_overflow(v, grid.weight(i, j), &sink)) panic("WRITE-DIMACS: V × weight exceeds the 64-bit integer range");
      arc(node(i, j), cells + 2, sink);
      if (j < grid.cols - 1) arc(node(i, j), node(i, j + 1), grid.right(i, j));
      // The left and up arcs reuse the capacity stored with the left or upper neighbour, so both
      // directions of an edge are equal.
      if (j > 0) arc(node(i, j), node(i, j - 1), grid.right(i, j - 1));
      if (i < grid.rows - 1) arc(node(i, j), node(i + 1, j), grid.down(i, j));
      if (i > 0) arc(node(i, j), node(i - 1, j), grid.down(i - 1, j));
    }
  const std::int64_t supply = 100000000;
  for (std::int64_t j = 0; j < cols; ++j) {
    arc(cells + 1, node(rows - 1, j), supply);
    arc(cells + 1, node(0, j), supply);
  }
  // Starts at row 1 and stops at rows − 2 because the loop over columns has already fed the
  // corners; each border pixel gets exactly one source arc.
  for (std::int64_t i = 1; i <= rows - 2; ++i) {
    arc(cells + 1, node(i, cols - 1), supply);
    arc(cells + 1, node(i, 0), supply);
  }
}

void write_dimacs(const std::string& pathname, const RatioGrid& grid, std::int64_t v) {
  std::string file = caldrakit::replace_extension(pathname, "dimacs");
  // Every refusal comes before the file is touched.
  caldrakit::StringOStream text;
  write_dimacs(text, grid, v);
  caldrakit::write_file_atomically(file, [&](OStream& out) { out.put(text.str()); });
}

// ---------------------------------------------------------------------------
// The value edge.

namespace {

// Tests the type only: a negative integer passes. The name in op goes into the error message.
std::int64_t integer_of(const Value& x, std::string_view op) {
  if (!x.is_fixnum()) caldrakit::runtime_error(op, "Argument is not an INTEGER: ~s", x);
  return x.fixnum_value();
}

Num number_of(const Value& x, std::string_view op) {
  if (!caldrakit::number_p(x)) caldrakit::runtime_error(op, "Argument is not a NUMBER: ~s", x);
  return caldrakit::num_from_value(x);
}

// A region's size from the matrix itself.
CellMask region_of(const Value& region, int& rows, int& cols, std::string_view op) {
  // The length is tested before element 0 is read, so an empty vector is refused here. Only the
  // first row sets cols; the conversion below holds the matrix to that shape.
  if (!caldrakit::vector_p(region) || caldrakit::vector_length(region) == 0 ||
      !caldrakit::vector_p(caldrakit::vector_ref(region, 0)))
    caldrakit::runtime_error(op, "Argument is not a matrix: ~s", region);
  rows = int(caldrakit::vector_length(region));
  cols = int(caldrakit::vector_length(caldrakit::vector_ref(region, 0)));
  return cell_mask_from_value(region, rows, cols, op);
}

// Shared body of both forms, which differ only in form and in the name used for errors. The
// matrices are converted first, so a bad one is reported before a bad lg_v, f or g.
Value recursive(const Value& c_right, const Value& c_down, const Value& weights, const Value& lg_v, const Value& f,
                const Value& g, RatioRegionForm form, const char* op) {
  RatioGrid grid = ratio_grid_from_values(c_right, c_down, weights, op);
  std::vector<CellMask> regions =
      recursive_ratio_region(grid, integer_of(lg_v, op), number_of(f, op), number_of(g, op), form);
  return cell_masks_to_value(regions, grid.rows, grid.cols);
}

Value components(const Value& c_right, const Value& c_down, const Value& weights, const Value& lg_v,
                 RatioRegionForm form, const char* op) {
  RatioGrid grid = ratio_grid_from_values(c_right, c_down, weights, op);
  return cell_masks_to_value(ratio_region_components(grid, integer_of(lg_v, op), form), grid.rows, grid.cols);
}

}  // namespace

Value recursive_ratio_region(const Value& c_right, const Value& c_down, const Value& weights, const Value& lg_v,
                             const Value& f, const Value& g) {
  return recursive(c_right, c_down, weights, lg_v, f, g, RatioRegionForm::Library, "RECURSIVE-RATIO-REGION");
}
Value c_recursive_ratio_region(const Value& c_right, const Value& c_down, const Value& weights,
                               const Value& lg_v, const Value& f, const Value& g) {
  return recursive(c_right, c_down, weights, lg_v, f, g, RatioRegionForm::Native, "C-RECURSIVE-RATIO-REGION");
}
Value ratio_region_components(const Value& c_right, const Value& c_down, const Value& weights, const Value& lg_v) {
  return components(c_right, c_down, weights, lg_v, RatioRegionForm::Library, "RATIO-REGION-COMPONENTS");
}
Value c_ratio_region_components(const Value& c_right, const Value& c_down, const Value& weights,
                                const Value& lg_v) {
  return components(c_right, c_down, weights, lg_v, RatioRegionForm::Native, "C-RATIO-REGION-COMPONENTS");
}

Value connected_components(const Value& region) {
  int rows, cols;
  CellMask m = region_of(region, rows, cols, "CONNECTED-COMPONENTS");
  return cell_masks_to_value(connected_components(m, rows, cols), rows, cols);
}

Value pixel_count(const Value& region) {
  int rows, cols;
  return caldrakit::make_integer(pixel_count(region_of(region, rows, cols, "PIXEL-COUNT")));
}

// The grid is converted first because its size is the shape the region must have.
Value ratio_region_cost(const Value& c_right, const Value& c_down, const Value& weights, const Value& region) {
  RatioGrid grid = ratio_grid_from_values(c_right, c_down, weights, "RATIO-REGION-COST");
  CellMask m = cell_mask_from_value(region, grid.rows, grid.cols, "RATIO-REGION-COST");
  return caldrakit::num_to_value(ratio_region_cost(grid, m));
}

Value cuts_to_perimeter(const Value& regions, const Value& image) {
  Ppm p = caldrakit::ppm_from_value(image);
  std::vector<CellMask> masks;
  // Each region must have the image's shape, since painting indexes it by the image's width.
  for (const Value& r : caldrakit::list_to_vector(regions))
    masks.push_back(cell_mask_from_value(r, p.height(), p.width(), "CUTS->PERIMETER"));
  return caldrakit::to_value(cuts_to_perimeter(masks, p));
}

Value write_dimacs(const Value& pathname, const Value& c_right, const Value& c_down, const Value& weights,
                   const Value& v) {
  const char* op = "WRITE-DIMACS";
  if (!caldrakit::string_p(pathname)) caldrakit::runtime_error(op, "Argument is not a STRING: ~s", pathname);
  // The pathname is judged first, as the file name is made first.
  caldrakit::replace_extension(caldrakit::string_chars(pathname), "dimacs");
  RatioGrid grid = ratio_grid_from_values(c_right, c_down, weights, op);
  // The type test must stay first, as fixnum_value is read only once v is known to be a fixnum.
  if (!v.is_fixnum() || v.fixnum_value() < 0)
    caldrakit::runtime_error(op, "Argument is not a non-negative INTEGER: ~s", v);
  write_dimacs(caldrakit::string_chars(pathname), grid, v.fixnum_value());
  return Value::boolean(false);
}

}  // namespace marlib
