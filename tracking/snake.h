// Active contours: a contour of points on a grey image moves, one step at a
// time, to the positions within a square window around each point that
// minimise the sum of its segment energies (strong gradients across a
// segment, bright pixels along it, a preferred segment length), found by a
// dynamic programme over the points in order.  An open contour steps until
// it stops moving; a closed contour is stepped from each point in turn as
// its first and the cheapest closed result is kept.
//
// The native half holds one grey image and one contour at a time; the
// library half passes pgm records and contours (lists of #(x y)) in and
// out.  Every step prints the contour it starts from and the one it ends
// with on standard output.
#pragma once

#include "core/value.h"

namespace marlib {

namespace snake {

// The image and the contour held.  Rows and columns are not checked.
void snake_set_height_width(int rows, int columns);  // releases an earlier image
void set_pixel(int row, int column, int grey);
void set_ii(int n);  // the contour's length; its points are set next
void set_contour(int index, int row, int column);
int get_contour_x(int index);
int get_contour_y(int index);
void print_contour();
void snake_free_all();
// What is held: the image's size (0 x 0 when none) and the contour's length.
int image_rows();
int image_columns();
bool image_held();
int contour_points();

void copy_array(int n, int* destination, const int* source);
// array[i] := old array[(a + i) mod n].
void rotate_array(int* array, int a, int n);

// Grey gradients over the 2 x 2 cell below and right of (row, column).
float del_i_y(int row, int column);
float del_i_x(int row, int column);
// Energies of the segment from (r1, c1) to (r2, c2), sampled at ten points.
float edge_directed(int r1, int c1, int r2, int c2);
float edge(int r1, int c1, int r2, int c2);
float econ(int r1, int c1, int r2, int c2, float length);
float eline(int r1, int c1, int r2, int c2);
float snake_e(int r1, int c1, int r2, int c2, int, int, float alpha, float beta, float gamma, float delta,
              float length);

// One step of the open contour; its energy.  A contour of fewer than two
// points has no segment: it stays, with energy 0.
float c_open_step(int w, int height, float alpha, float beta, float gamma, float delta, float length);
// Steps until nothing moves, at most 30 times; the last step's energy.
float c_open_snake(int w, int height, float alpha, float beta, float gamma, float delta, float length);
// The best closed contour over every first point; its energy.
float c_closed_snake(int w, int height, float alpha, float beta, float gamma, float delta, float length);

}  // namespace snake

// The library half.  A contour is a list of #(x y) (column, row) integer
// vectors; results are the list (energy contour).  These check what the
// native half would read: `get-contour` takes no more points than the
// contour passed, and a step runs only on an image and a contour that were
// passed, the image of the size of the one given, every point at least one
// pixel inside its right and bottom border (so that the gradients of every
// segment lie in the image) and a window that is not negative; anything
// else is the operation's run-time error.
void set_pgm(const caldrakit::Value& pgm);
void pass_contour(const caldrakit::Value& contour);
caldrakit::Value get_contour(const caldrakit::Value& contour);
// The closed polygon's perimeter; two points give their distance once.
caldrakit::Value contour_length(const caldrakit::Value& contour);
caldrakit::Value open_step(const caldrakit::Value& pgm, int w, const caldrakit::Value& contour, double alpha,
                           double beta, double gamma, double delta, double length);
caldrakit::Value open_snake(const caldrakit::Value& pgm, int w, const caldrakit::Value& contour, double alpha,
                            double beta, double gamma, double delta, double length);
caldrakit::Value closed_snake(const caldrakit::Value& pgm, int w, const caldrakit::Value& contour, double alpha,
                              double beta, double gamma, double delta, double length);

}  // namespace marlib
