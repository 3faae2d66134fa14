// Motion between two frames from point sets, as native routines with their
// state in globals (one problem at a time).
//
// XOR velocity: two sets of integer points are compared under integer
// translations (dx, dy) with |dx| <= X and |dy| <= Y.  The score of a
// translation is the size of the symmetric difference of the shifted first
// set and the second set; the velocity is the translation of least score,
// found exhaustively (dy outer, dx inner, the first least one kept) or by
// hill climbing from (0, 0).  A variant scores by the sum over the first
// set of the Manhattan distance from the shifted point to the nearest point
// of the second set, capped at 10, from per-point tables made beforehand.
//
// The searches merge the two sets in (y, x) order.  The working sets are
// made sorted that way from the full sets, whatever order the points were
// given in, so a caller's unsorted points still get the right score; the
// full sets keep the caller's indices.
//
// Edge flow: for every point of the first frame, the point of the second
// frame within a distance whose colour (or grey) neighbourhood differs
// least.
//
// No routine checks an index: points and pixels must lie within the counts
// and sizes given to the allocation routines.  Running out of memory stops
// the process through the native panic with the allocator's name
// ("set_n_points: out of memory error").
#pragma once

#include <cstdint>

namespace marlib {

// ---------------------------------------------------------------------------
// XOR velocity.

struct XorPoint {
  std::int32_t x = 0, y = 0;
  // The point's table of (2Y + 1) rows by (2X + 1) columns (the augmented
  // variant only): row dy + Y, column dx + X is the Manhattan distance from
  // the point shifted by (dx, dy) to the nearest second-set point, or -1
  // when the second set is empty.
  std::int32_t** table = nullptr;
};

extern XorPoint* full_points1;
extern int n_full_points1;
extern XorPoint* full_points2;
extern int n_full_points2;
extern XorPoint* points1;
extern int n_points1;
extern XorPoint* points2;
extern int n_points2;
extern int x_velocity;
extern int y_velocity;

void set_n_points(int n1, int n2);
void augmented_set_n_points(int n1, int n2, int X, int Y);
void set_point1(int i, int x, int y);
void set_point2(int i, int x, int y);
void augmented_model(int X, int Y);

// The working sets := all points (or those with x0 <= x <= x1 and
// y0 <= y <= y1 of both sets), sorted by (y, x); then the exhaustive search.
void full_xor_velocity_points(int X, int Y);
void clipped_xor_velocity_points(int X, int Y, int x0, int y0, int x1, int y1);
// Hill climbing, then the exhaustive search on the current working sets;
// prints "good (hx hy) vs. (ex ey)" or "bad ..." on standard output.  The
// exhaustive result is the one kept.
void xor_velocity_points(int X, int Y);
void exhaustive_xor_velocity_points(int X, int Y);
// Prints the nine scores around its result as three lines "%d %d %d" (rows
// dy - 1 .. dy + 1, columns dx - 1 .. dx + 1; -1 outside the window).
void hill_climbing_xor_velocity_points(int X, int Y);
int xor_points_count(int dx, int dy);

// Working first set := all first-set points (or those in the box) with
// their tables; then the sum-of-minima search.  The tables must have been
// made by augmented_model with the same X and Y.
void full_sum_min_velocity_points(int X, int Y);
void clipped_sum_min_velocity_points(int X, int Y, int x0, int y0, int x1, int y1);

int get_x_velocity();
int get_y_velocity();

void free_points();
// Also frees every first-set point's table of 2Y + 1 rows; the first
// argument is not used.
void augmented_free_points(int ignored, int Y);

// ---------------------------------------------------------------------------
// Edge flow.

extern std::int32_t (*edge_flow_points1)[2];
extern int edge_flow_n_points1;
extern std::int32_t (*edge_flow_points2)[2];
extern int edge_flow_n_points2;
extern std::int32_t* edge_flow_map;
extern int edge_flow_height;
extern int edge_flow_width;
// height rows of width pixels, three integers a pixel (red, green, blue).
extern std::int32_t* edge_flow_image1;
extern std::int32_t* edge_flow_image2;

void edge_flow_set_n_points(int n1, int n2);
void edge_flow_set_point1(int i, int x, int y);
void edge_flow_set_point2(int i, int x, int y);
void edge_flow_set_height_width(int height, int width);
void edge_flow_set_rgb1(int x, int y, int red, int green, int blue);
void edge_flow_set_rgb2(int x, int y, int red, int green, int blue);
// map[i] := the second-set point j with (xi - xj)² + (yi - yj)² <= D² whose
// window difference is least (the first such j on ties), or -1.
void edge_flow(int D, int X, int Y);
void edge_flow_grey(int D, int X, int Y);
// The sum over offsets |dx| <= X, |dy| <= Y that keep both windows inside
// the images of the squared differences of the three components (the grey
// form: of the first only).
double edge_flow_absolute_difference(int x1, int y1, int x2, int y2, int X, int Y);
double edge_flow_grey_difference(int x1, int y1, int x2, int y2, int X, int Y);
int edge_flow_get(int i);
void edge_flow_free();

}  // namespace marlib
