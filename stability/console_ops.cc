/*
 * Binds the stability library to console operations. A typical lambda decodes its Value arguments
 * into points, segments, polygons or matrices, calls one library function and encodes the answer,
 * with the small converters at the top shared by all sections. Errors in arguments are raised
 * during decoding, under the operation's upper-case name. The switches fast_p, movak2001_bug_p and
 * epsilon2 are globals that the lambdas read when called, so an operation follows their current
 * values, not those at registration. Lambdas kept by define outlive the registering function, so
 * they capture helpers by value.
 */
#include "stability/console_ops.h"

#include <string>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/record_ops.h"
#include "geometry/matrix.h"
#include "geometry/point.h"
#include "stability/contacts.h"
#include "stability/crosscheck.h"
#include "stability/kinematic.h"
#include "stability/lp.h"
#include "stability/motion.h"
#include "stability/records.h"
#include "stability/relations.h"
#include "stability/rows.h"
#include "stability/segments.h"
#include "stability/centroid.h"
#include "stability/implies.h"
#include "stability/orientation.h"
#include "stability/stable.h"
#include "stability/tableau.h"
#include "stability/tolerance.h"

namespace marlib {

namespace {

using caldrakit::Arg;
using caldrakit::make_flonum;
using caldrakit::OperationName;
using caldrakit::Operations;
using caldrakit::runtime_error;
using V = const Value&;

// The overloads of pt and seg choose the direction by argument type: a Value is decoded, a Point
// or LineSegment is encoded. So pt(orthogonal(pt(v))) decodes v, computes and encodes the result.
Point pt(V v) { return caldrakit::point_from_value(v); }
Value pt(const Point& p) { return caldrakit::point_to_value(p); }
LineSegment seg(V v) { return caldrakit::line_segment_from_value(v); }
Value seg(const LineSegment& l) { return caldrakit::line_segment_to_value(l); }
Polygon poly(V v) { return caldrakit::polygon_from_value(v); }
// Tolerances arrive as plain Values and are converted here, so that a wrong argument is reported
// under the name of the operation that was called.
double tol(V v, const char* op) { return Arg<double>::from(v, op); }

// Lets every caller take a vector or a list for the same argument. The result is a separate
// std::vector of the elements; anything else leaves through runtime_error, which is why no return
// follows it.
std::vector<Value> elements(V v, const char* op) {
  if (caldrakit::vector_p(v)) return caldrakit::vector_elements(v);
  if (caldrakit::list_p(v)) return caldrakit::list_to_vector(v);
  runtime_error(op, "Argument is not a VECTOR: ~s", v);
}

Value segments_value(const std::vector<LineSegment>& segments) {
  std::vector<Value> out;
  for (const LineSegment& l : segments) out.push_back(seg(l));
  return caldrakit::list_from(out);
}

// Entries are judged by truthiness, so a row need not hold booleans proper. Row lengths are taken
// as they come; a caller that needs a square of a known size checks it afterwards, as square_of
// does.
BoolMatrix bool_matrix(V v, const char* op) {
  BoolMatrix m;
  for (const Value& row : elements(v, op)) {
    BoolVector r;
    for (const Value& x : elements(row, op)) r.push_back(x.truthy() ? 1 : 0);
    m.push_back(std::move(r));
  }
  return m;
}

// Gives vectors of booleans, a form bool_matrix reads back, so the result of transitive-closure
// can be passed straight to another relation operation.
Value bool_matrix_value(const BoolMatrix& m) {
  std::vector<Value> rows;
  for (const BoolVector& r : m) {
    std::vector<Value> row;
    for (char x : r) row.push_back(Value::boolean(x != 0));
    rows.push_back(caldrakit::make_vector(std::move(row)));
  }
  return caldrakit::make_vector(std::move(rows));
}

// R and C are deduced from the argument, so one template serves the differently sized matrices of
// the motion operations. The outer vector holds the rows.
template <std::size_t R, std::size_t C>
Value mat_value(const Mat<R, C>& m) {
  std::vector<Value> rows;
  for (const auto& r : m) {
    std::vector<Value> row;
    for (double x : r) row.push_back(make_flonum(x));
    rows.push_back(caldrakit::make_vector(std::move(row)));
  }
  return caldrakit::make_vector(std::move(rows));
}

Value reals_value(const std::vector<double>& xs) {
  std::vector<Value> out;
  for (double x : xs) out.push_back(make_flonum(x));
  return caldrakit::make_vector(std::move(out));
}

// A matrix of rows (a vector or a list of vectors of numbers); its column
// count is that of its first row, or `columns` when it has none.
LpMatrix lp_matrix(V v, const char* op, int columns = 0) {
  // The rows are gathered as doubles first, because the column count can be settled and checked
  // only once they are all read.
  std::vector<std::vector<double>> rows;
  for (const Value& row : elements(v, op)) {
    std::vector<double> r;
    for (const Value& x : elements(row, op)) r.push_back(Arg<double>::from(x, op));
    rows.push_back(std::move(r));
  }
  // With no rows there is nothing to measure, so the caller's count is used: an empty A with a C
  // of 3 entries becomes a matrix of 0 rows and 3 columns. When rows exist, the first one decides
  // and `columns` is ignored.
  int cols = rows.empty() ? columns : int(rows.front().size());
  // from_rows is given a single column count, so a ragged matrix is refused here, with the whole
  // argument shown in the message.
  for (const auto& r : rows)
    if (int(r.size()) != cols) runtime_error(op, "Rows of unequal length: ~s", v);
  return LpMatrix::from_rows(rows, cols);
}

std::vector<double> lp_vector(V v, const char* op) {
  std::vector<double> out;
  for (const Value& x : elements(v, op)) out.push_back(Arg<double>::from(x, op));
  return out;
}

// The three arguments (A, B, C) of a consistency question.
template <class F>
void define_question(Operations& ops, const char* name, const char* op, F f) {
  // The lambda keeps op as a bare pointer and uses it in later calls, so op must outlive the
  // registration; the callers pass string literals. It is the upper-case form of name, used in
  // error messages.
  ops.define(name, {"a", "b", "c"}, [op, f](V a, V b, V c) {
    // C is read before A and B because its length gives the width of a matrix without rows.
    std::vector<double> cv = lp_vector(c, op);
    int n = int(cv.size());
    return f(lp_matrix(a, op, n), lp_matrix(b, op, n), cv);
  });
}

// The three outcomes stay distinguishable at the console: an optimum is a list of two index
// vectors (row variables, then column variables), an unbounded program is true, and an infeasible
// one leaves the switch and returns false.
Value simplex_result_value(const caldrakit::SimplexResult& r) {
  auto ints = [](const std::vector<int>& v) {
    std::vector<Value> out;
    for (int x : v) out.push_back(Value(x));
    return caldrakit::make_vector(std::move(out));
  };
  switch (r.kind) {
    case caldrakit::SimplexResult::Kind::Optimal:
      return caldrakit::list({ints(r.row_variables), ints(r.column_variables)});
    case caldrakit::SimplexResult::Kind::Unbounded:
      return caldrakit::kTrue;
    case caldrakit::SimplexResult::Kind::Infeasible:
      break;
  }
  return caldrakit::kFalse;
}

// A tableau value changed in place by a simplex variant.
template <class F>
Value on_tableau(V tableau, const char* op, F f) {
  // These Values are the caller's own rows. They are kept beside the double copy t so that the
  // results can be stored back into them after the pivoting.
  std::vector<Value> rows = elements(tableau, op);
  caldrakit::Tableau t;
  for (const Value& row : rows) t.push_back(lp_vector(row, op));
  // f works only on the copy t. It must keep at least as many rows as it was given and must not
  // widen them, since the loops below index t by the old row count and write as many entries as
  // t's rows then have.
  caldrakit::SimplexResult r = f(t);
  // The store happens whatever the outcome, so the tableau is also changed when the answer is
  // unbounded or infeasible. Each entry comes back as a flonum, even one that went in as an
  // integer.
  for (std::size_t i = 0; i < rows.size(); ++i)
    for (std::size_t k = 0; k < t[i].size(); ++k)
      caldrakit::vector_set(rows[i], std::int64_t(k), make_flonum(t[i][k]));
  return simplex_result_value(r);
}

}  // namespace

// Lambdas that report errors take an OperationName first, whose upper member supplies the name for
// the message; the remaining parameters match the listed argument names in order.
void register_stability_operations(Operations& ops) {
  // ---- Kinematic records and the parameters.
  caldrakit::define_record_operations(ops, contact_record_type());
  caldrakit::define_record_operations(ops, kinematic_model_record_type());
  // The addresses of the globals are registered, not their values, so the console and the library
  // share one variable. Copying such a switch into a lambda's capture would freeze it at its value
  // during registration.
  ops.define_variable("*epsilon1*", &epsilon1);
  ops.define_variable("*epsilon2*", &epsilon2);
  ops.define_variable("*fast?*", &fast_p);
  ops.define_variable("*movak2001-bug?*", &movak2001_bug_p);
  // The Values go to implies undecoded, as they do for centroid below; whatever checking they get
  // happens in those functions.
  ops.define("implies", {"a", "b"}, [](V a, V b) { return implies(a, b); });
  ops.define("centroid", {"polygon"}, [](V p) { return centroid(p); });
  ops.define("orientation", {"a", "b"}, [](V a, V b) { return orientation(pt(a), pt(b)); });

  // ---- Tolerance geometry.
  ops.define("vector-remove", {"vector", "k"}, [](OperationName self, V v, std::int64_t k) {
    // Stricter than the other vector operations: a list is refused here, since the elements are
    // taken with vector_elements directly.
    if (!caldrakit::vector_p(v)) runtime_error(self.upper, "Argument is not a VECTOR: ~s", v);
    const std::vector<Value>& e = caldrakit::vector_elements(v);
    // The sign is tested before the cast, because a negative k turned into std::size_t would
    // become a huge index. For a vector of 3 elements, k may be 0, 1 or 2; an empty vector admits
    // none.
    if (k < 0 || std::size_t(k) >= e.size()) runtime_error(self.upper, "Index is not in bounds: ~s", Value(k));
    return caldrakit::make_vector(vector_remove(e, std::size_t(k)));
  });
  ops.define("inexactify-line-segment", {"s"}, [](V s) { return seg(inexactify_line_segment(seg(s))); });
  ops.define("orthogonal", {"v"}, [](V v) { return pt(orthogonal(pt(v))); });
  ops.define("midpoint", {"s"}, [](V s) { return pt(midpoint(seg(s))); });
  ops.define("swap-endpoints", {"s"}, [](V s) { return seg(swap_endpoints(seg(s))); });
  // The library function takes the switch as a parameter, while the console operation has only the
  // two segments, so the global supplies it at each call.
  ops.define("maybe-swap-endpoints", {"s", "u"}, [](V s, V u) { return seg(maybe_swap_endpoints(seg(s), seg(u), movak2001_bug_p)); });
  // Parameters declared double or int are converted by define itself, so such a lambda needs
  // neither tol nor the operation name.
  ops.define("sin-atan", {"a", "b"}, [](double a, double b) { return sin_atan(a, b); });
  ops.define("cos-atan", {"a", "b"}, [](double a, double b) { return cos_atan(a, b); });
  ops.define("sin-line-segment-orientation", {"s"}, [](V s) { return sin_line_segment_orientation(seg(s), movak2001_bug_p); });
  ops.define("cos-line-segment-orientation", {"s"}, [](V s) { return cos_line_segment_orientation(seg(s)); });
  ops.define("line-segment-orientation", {"s"}, [](V s) { return line_segment_orientation(seg(s)); });
  ops.define("rho", {"a", "s"}, [](V a, V s) { return rho(pt(a), seg(s)); });
  ops.define("point-of-intersection-of-lines", {"s", "u"},
             [](V s, V u) { return pt(point_of_intersection_of_lines(seg(s), seg(u))); });
  ops.define("closest-point-on-line-to-point", {"a", "s"},
             [](V a, V s) { return pt(closest_point_on_line_to_point(pt(a), seg(s))); });
  ops.define("distance-from-point-to-line", {"a", "s"}, [](V a, V s) { return distance_from_point_to_line(pt(a), seg(s)); });
  ops.define("lines-intersect?", {"s", "u"}, [](V s, V u) { return lines_intersect_p(seg(s), seg(u)); });
  ops.define("point-touches-point?", {"a", "b", "tolerance"},
             [](OperationName self, V a, V b, V t) { return point_touches_point_p(pt(a), pt(b), tol(t, self.upper)); });
  ops.define("point-touches-line?", {"a", "s", "tolerance"},
             [](OperationName self, V a, V s, V t) { return point_touches_line_p(pt(a), seg(s), tol(t, self.upper)); });
  ops.define("point-touches-line-segment?", {"a", "s", "tolerance"}, [](OperationName self, V a, V s, V t) {
    return point_touches_line_segment_p(pt(a), seg(s), tol(t, self.upper));
  });
  ops.define("point-of-intersection-of-line-segments", {"s", "u", "tolerance"}, [](OperationName self, V s, V u, V t) {
    return pt(point_of_intersection_of_line_segments(seg(s), seg(u), tol(t, self.upper)));
  });
  ops.define("line-segments-intersect?", {"s", "u", "tolerance"}, [](OperationName self, V s, V u, V t) {
    return line_segments_intersect_p(seg(s), seg(u), tol(t, self.upper));
  });
  // Two tolerances are at work: the caller's t, and the global epsilon2 as the crossing tolerance.
  // The polygon operations that rest on crossing pass epsilon2 in the same way, so changing that
  // variable changes all of their answers.
  ops.define("line-segments-cross?", {"s", "u", "tolerance"}, [](OperationName self, V s, V u, V t) {
    return line_segments_cross_p(seg(s), seg(u), tol(t, self.upper), epsilon2);
  });
  ops.define("line-segments-touch?", {"s", "u", "tolerance"}, [](OperationName self, V s, V u, V t) {
    return line_segments_touch_p(seg(s), seg(u), tol(t, self.upper));
  });
  ops.define("endpoint-touches-at-non-corner?", {"end", "other", "s", "u", "tolerance"},
             [](OperationName self, V end, V other, V s, V u, V t) {
               // Turns the symbol P or Q into the endpoint it names. symbol_p is tested first so
               // that symbol_name is asked only of symbols, and the comparison is exact, so a
               // symbol whose name is a lower-case p is refused.
               auto which = [self](V e) {
                 if (caldrakit::symbol_p(e) && caldrakit::symbol_name(e) == "P") return End::p;
                 if (caldrakit::symbol_p(e) && caldrakit::symbol_name(e) == "Q") return End::q;
                 runtime_error(self.upper, "Argument is not P or Q: ~s", e);
               };
               return endpoint_touches_at_non_corner_p(which(end), which(other), seg(s), seg(u), tol(t, self.upper));
             });
  // v is a polygon vertex, with before and after its neighbours along the boundary; the polygon
  // test in contacts.cc passes vertices k, k - 1 and k + 1 in these places.
  ops.define("polygon-endpoint-touches-at-non-corner?", {"v", "before", "after", "e", "tolerance"},
             [](OperationName self, V v, V before, V after, V e, V t) {
               return polygon_endpoint_touches_at_non_corner_p(pt(v), pt(before), pt(after), seg(e),
                                                               tol(t, self.upper));
             });
  ops.define("line-segments-touch-at-non-corner?", {"s", "u", "tolerance"}, [](OperationName self, V s, V u, V t) {
    return line_segments_touch_at_non_corner_p(seg(s), seg(u), tol(t, self.upper));
  });

  // ---- Contacts between polygons.
  ops.define("polygon->line-segments", {"polygon"}, [](V p) { return segments_value(polygon_to_line_segments(poly(p))); });
  ops.define("polygons->line-segments", {"polygons"},
             [](V p) { return segments_value(polygons_to_line_segments(caldrakit::polygon_frame_from_value(p))); });
  // Each call decodes the polygon and builds its edge list anew. Code that asks about the same
  // polygons many times is better served by PolygonShapes, which keeps them.
  ops.define("point-touches-polygon?", {"a", "polygon", "tolerance"}, [](OperationName self, V a, V p, V t) {
    return point_touches_polygon_p(pt(a), poly(p), tol(t, self.upper));
  });
  ops.define("contact-orthogonality", {"contact"}, [](V c) { return contact_orthogonality(contact_from_value(c)); });
  // i and j do not select anything: they are labels stored in every contact found, so the caller
  // must pass the positions of a and b in its own frame if later operations are to match contacts
  // with polygons.
  ops.define("contacts", {"a", "b", "i", "j", "tolerance"}, [](OperationName self, V a, V b, int i, int j, V t) {
    return contacts_to_value(contacts(poly(a), poly(b), i, j, tol(t, self.upper), fast_p));
  });
  // Here the labels i and j come from the positions in the frame, and the frame is checked for
  // coordinate range and zero-length edges first, which the pairwise operation above does not do.
  ops.define("all-contacts", {"polygons", "tolerance"}, [](OperationName self, V p, V t) {
    return contacts_to_value(all_contacts(caldrakit::polygon_frame_from_value(p), tol(t, self.upper), fast_p));
  });
  ops.define("point-inside-polygon?", {"a", "polygon", "tolerance"}, [](OperationName self, V a, V p, V t) {
    return point_inside_polygon_p(pt(a), poly(p), tol(t, self.upper));
  });
  ops.define("polygons-cross?", {"a", "b", "tolerance"},
             [](OperationName self, V a, V b, V t) { return polygons_cross_p(poly(a), poly(b), tol(t, self.upper), epsilon2); });
  ops.define("polygons-touch?", {"a", "b", "tolerance"},
             [](OperationName self, V a, V b, V t) { return polygons_touch_p(poly(a), poly(b), tol(t, self.upper), epsilon2); });
  ops.define("polygons-touch-at-non-corner?", {"a", "b", "tolerance"}, [](OperationName self, V a, V b, V t) {
    return polygons_touch_at_non_corner_p(poly(a), poly(b), tol(t, self.upper), epsilon2);
  });

  // ---- Boolean relation matrices.
  ops.define("square-matrix?", {"m"},
             [](OperationName self, V m) { return square_matrix_p(bool_matrix(m, self.upper)); });
  ops.define("boolean-upper-triangular?", {"m"},
             [](OperationName self, V m) { return boolean_upper_triangular_p(bool_matrix(m, self.upper)); });
  ops.define("upper-triangular-transitive?", {"m"},
             [](OperationName self, V m) { return upper_triangular_transitive_p(bool_matrix(m, self.upper)); });
  ops.define("transitive-closure", {"m"},
             [](OperationName self, V m) { return bool_matrix_value(transitive_closure(bool_matrix(m, self.upper))); });
  ops.define("reflexive-transitive-closure", {"m"}, [](OperationName self, V m) {
    return bool_matrix_value(reflexive_transitive_closure(bool_matrix(m, self.upper)));
  });
  // The vectors come as one argument, a list or vector of them, rather than as separate arguments.
  ops.define("vector-append", {"vectors"}, [](OperationName self, V vs) {
    std::vector<std::vector<Value>> parts;
    for (const Value& v : elements(vs, self.upper)) parts.push_back(elements(v, self.upper));
    return caldrakit::make_vector(vector_append(parts));
  });
  ops.define("matrix-append", {"matrices"}, [](OperationName self, V ms) {
    std::vector<std::vector<std::vector<Value>>> parts;
    // Three levels are opened: the matrices, their rows, and the entries, which stay Values
    // because appending needs no arithmetic.
    for (const Value& m : elements(ms, self.upper)) {
      std::vector<std::vector<Value>> rows;
      for (const Value& r : elements(m, self.upper)) rows.push_back(elements(r, self.upper));
      parts.push_back(std::move(rows));
    }
    // Rows are joined side by side, so a matrix of 2 rows cannot be put beside one of 3; widths
    // may differ. With no matrices the loop does not run, and front() is not called on an empty
    // vector.
    for (const auto& m : parts)
      if (m.size() != parts.front().size()) runtime_error(self.upper, "Matrices of unequal height: ~s", ms);
    std::vector<Value> rows;
    for (auto& r : matrix_append(parts)) rows.push_back(caldrakit::make_vector(std::move(r)));
    return caldrakit::make_vector(std::move(rows));
  });

  // ---- Motion of contact points.
  ops.define("d", {"l"}, [](V l) { return mat_value(d(seg(l))); });
  ops.define("d-polygon", {"l", "polygon"}, [](V l, V p) { return mat_value(d_polygon(seg(l), poly(p))); });
  ops.define("d-polygon2", {"l", "polygon"}, [](V l, V p) { return mat_value(d_polygon2(seg(l), poly(p))); });
  ops.define("dlrhodalpha", {"rho", "l"}, [](double r, V l) { return mat_value(dlrhodalpha(r, seg(l))); });
  ops.define("dlrhodalpha-polygon", {"rho", "l", "polygon"},
             [](double r, V l, V p) { return mat_value(dlrhodalpha_polygon(r, seg(l), poly(p))); });
  ops.define("drhodalpha", {"l1", "l2"}, [](V a, V b) {
    // The six entries come back as a flat vector rather than a matrix; they are copied into a
    // std::vector because that is what reals_value takes.
    Vec6 v = drhodalpha(seg(a), seg(b), movak2001_bug_p);
    return reals_value(std::vector<double>(v.begin(), v.end()));
  });
  ops.define("drhodalpha-polygon", {"l1", "l2", "p1", "p2"}, [](V a, V b, V p1, V p2) {
    Vec6 v = drhodalpha_polygon(seg(a), seg(b), poly(p1), poly(p2), movak2001_bug_p);
    return reals_value(std::vector<double>(v.begin(), v.end()));
  });

  // ---- The linear-program drivers and the cross-checks.
  ops.define("presolve", {"a", "b", "c"}, [](OperationName self, V a, V b, V c) {
    // As in define_question, C comes first to give empty matrices their width. This operation is
    // written out by itself because its answer is a presolved record, not a truth value.
    std::vector<double> cv = lp_vector(c, self.upper);
    int n = int(cv.size());
    return presolved_to_value(presolve(lp_matrix(a, self.upper, n), lp_matrix(b, self.upper, n), cv));
  });
  // The six questions share their arguments and decoding, so the drivers can be compared on the
  // same A, B and C. Of them, only lp-solve-consistent? and check-consistent2? also receive
  // stability_options().
  define_question(ops, "lp-solve-consistent?", "LP-SOLVE-CONSISTENT?",
                  [](const LpMatrix& a, const LpMatrix& b, const std::vector<double>& c) {
                    return lp_solve_consistent_p(a, b, c, stability_options());
                  });
  define_question(ops, "numrec-consistent?", "NUMREC-CONSISTENT?",
                  [](const LpMatrix& a, const LpMatrix& b, const std::vector<double>& c) {
                    return numrec_consistent_p(a, b, c);
                  });
  define_question(ops, "maple-consistent?", "MAPLE-CONSISTENT?",
                  [](const LpMatrix& a, const LpMatrix& b, const std::vector<double>& c) {
                    return maple_consistent_p(a, b, c);
                  });
  define_question(ops, "matlab-consistent?", "MATLAB-CONSISTENT?",
                  [](const LpMatrix& a, const LpMatrix& b, const std::vector<double>& c) {
                    return matlab_consistent_p(a, b, c);
                  });
  define_question(ops, "check-consistent1?", "CHECK-CONSISTENT1?",
                  [](const LpMatrix& a, const LpMatrix& b, const std::vector<double>& c) {
                    return check_consistent1_p(a, b, c);
                  });
  define_question(ops, "check-consistent2?", "CHECK-CONSISTENT2?",
                  [](const LpMatrix& a, const LpMatrix& b, const std::vector<double>& c) {
                    return check_consistent2_p(a, b, c, stability_options());
                  });
  ops.define("write-matlab-matrix", {"matrix"}, [](V m) { write_matlab_matrix(m); });
  // Capturing m1, m2 and m3 by reference is sound here because on_tableau calls the function
  // before it returns and does not keep it.
  ops.define("patched-simplex", {"tableau", "m1", "m2", "m3"}, [](OperationName self, V t, int m1, int m2, int m3) {
    return on_tableau(t, self.upper, [&](caldrakit::Tableau& tab) { return patched_simplex(tab, m1, m2, m3); });
  });
  ops.define("specialized-simplex", {"tableau"}, [](OperationName self, V t) {
    return on_tableau(t, self.upper, [](caldrakit::Tableau& tab) { return specialized_simplex(tab); });
  });

  // ---- The rows of the stability program of a polygon frame (as values: lists
  // of rows; the objective a vector).
  auto rows_value = [](const LpMatrix& m) {
    std::vector<Value> rows;
    for (int r = 0; r < m.rows; ++r) rows.push_back(reals_value(std::vector<double>(m.row(r), m.row(r) + m.cols)));
    return caldrakit::list_from(rows);
  };
  auto bools = [](V v, const char* op) {
    BoolVector out;
    for (const Value& x : elements(v, op)) out.push_back(x.truthy() ? 1 : 0);
    return out;
  };
  ops.define("make-inequalities-for-polygons-on-same-layer", {"polygons", "same-layer"},
             [rows_value](OperationName self, V p, V m) {
               return rows_value(make_inequalities_for_polygons_on_same_layer(caldrakit::polygon_frame_from_value(p),
                                                                              bool_matrix(m, self.upper),
                                                                              current_stability_options().switches));
             });
  // Registers one of the three joint operations, which differ only in the library function f. ops
  // is captured by reference because it is used only during registration; the inner lambda is
  // kept, so it copies rows_value, bools, op and f.
  auto joints = [&ops, rows_value, bools](const char* name, const char* op, auto f) {
    ops.define(name, {"polygons", "contacts", "joints"}, [rows_value, bools, op, f](V p, V c, V j) {
      return rows_value(f(caldrakit::polygon_frame_from_value(p), contacts_from_value(c), bools(j, op)));
    });
  };
  joints("polygon-make-equations-for-joints-with-i-rigid", "POLYGON-MAKE-EQUATIONS-FOR-JOINTS-WITH-I-RIGID",
         [](const PolygonFrame& p, const ContactList& c, const BoolVector& j) {
           // The switches are fetched inside the lambda, so each call uses the options then in
           // force.
           return polygon_make_equations_for_joints_with_i_rigid(p, c, j, current_stability_options().switches);
         });
  joints("polygon-make-equations-for-joints-with-j-rigid", "POLYGON-MAKE-EQUATIONS-FOR-JOINTS-WITH-J-RIGID",
         [](const PolygonFrame& p, const ContactList& c, const BoolVector& j) {
           return polygon_make_equations_for_joints_with_j_rigid(p, c, j, current_stability_options().switches);
         });
  joints("polygon-make-equations-for-joints-with-w-rigid", "POLYGON-MAKE-EQUATIONS-FOR-JOINTS-WITH-W-RIGID",
         [](const PolygonFrame& p, const ContactList& c, const BoolVector& j) {
           return polygon_make_equations_for_joints_with_w_rigid(p, c, j, current_stability_options().switches);
         });
  ops.define("polygon-make-equations-for-ground", {"polygons", "ground"},
             [rows_value, bools](OperationName self, V p, V g) {
               // Unlike the joint equations, the ground equations depend on no search switches,
               // only on the frame and its truth values.
               return rows_value(
                   polygon_make_equations_for_ground(caldrakit::polygon_frame_from_value(p), bools(g, self.upper)));
             });
  ops.define("polygon-make-equation-for-dpe", {"polygons"},
             [](V p) { return reals_value(polygon_make_equation_for_dpe(caldrakit::polygon_frame_from_value(p))); });

  // ---- The same rows for a frame of line segments; the matrix of joints or
  // layers is one row and one column per segment, the ground vector one
  // entry per segment.
  auto segments_of = [](V s, const char* op) {
    // The order of the segments is kept, since the joint and layer matrices and the ground vector
    // refer to segments by position.
    LineSegments segments;
    for (const Value& l : elements(s, op)) segments.push_back(seg(l));
    return segments;
  };
  // Requires n rows of n entries. For 3 segments, a matrix of 3 rows in which one row has 2
  // entries clears fits, and later good rows cannot set it again. The check comes before the
  // library receives the matrix together with the segments.
  auto square_of = [](V m, std::size_t n, const char* op) {
    BoolMatrix matrix = bool_matrix(m, op);
    bool fits = matrix.size() == n;
    for (const BoolVector& row : matrix) fits = fits && row.size() == n;
    if (!fits) caldrakit::runtime_error(op, "Argument does not match the number of line segments: ~s", m);
    return matrix;
  };
  ops.define("make-inequalities-for-line-segments-on-same-layer", {"line-segments", "same-layer"},
             [rows_value, segments_of, square_of](OperationName self, V s, V m) {
               const char* op = self.upper;
               // The segments must be decoded first, because their number is the size demanded of
               // the matrix.
               LineSegments segments = segments_of(s, op);
               return rows_value(make_inequalities_for_line_segments_on_same_layer(segments, square_of(m, segments.size(), op),
                                                                                   current_stability_options().switches));
             });
  using SegmentJoints = LpMatrix (*)(const LineSegments&, const BoolMatrix&, const SearchSwitches&);
  // The three functions have one signature, so a table of names and pointers replaces three
  // registrations. A further variant of the same signature needs only another entry.
  const std::pair<const char*, SegmentJoints> segment_joints[] = {
      {"make-equations-for-joints-with-i-rigid", make_equations_for_joints_with_i_rigid},
      {"make-equations-for-joints-with-j-rigid", make_equations_for_joints_with_j_rigid},
      {"make-equations-for-joints-with-w-rigid", make_equations_for_joints_with_w_rigid},
  };
  for (const auto& [name, f] : segment_joints) {
    // The upper-case name is built at run time, so the lambda captures the string itself; a
    // pointer from c_str() would dangle once this iteration ends. f = f makes a copy of the
    // structured binding for the capture.
    const std::string upper = caldrakit::Operations::upper_case(name);
    ops.define(name, {"line-segments", "joints"}, [rows_value, segments_of, square_of, upper, f = f](V s, V m) {
      LineSegments segments = segments_of(s, upper.c_str());
      return rows_value(f(segments, square_of(m, segments.size(), upper.c_str()), current_stability_options().switches));
    });
  }
  ops.define("make-equations-for-ground", {"line-segments", "ground"},
             [rows_value, segments_of, bools](OperationName self, V s, V g) {
               const char* op = self.upper;
               LineSegments segments = segments_of(s, op);
               BoolVector ground = bools(g, op);
               // There must be one truth value per segment: 4 segments with 3 values are refused
               // here.
               if (ground.size() != segments.size())
                 caldrakit::runtime_error(op, "Argument does not match the number of line segments: ~s", g);
               return rows_value(make_equations_for_ground(segments, ground));
             });
  ops.define("make-equation-for-dpe", {"line-segments"}, [segments_of](OperationName self, V s) {
    return reals_value(make_equation_for_dpe(segments_of(s, self.upper)));
  });

  // ---- The stability tests.
  ops.define("polygon-stable?", {"polygons", "contacts", "model"}, [](V p, V c, V m) {
    return polygon_stable_p(caldrakit::polygon_frame_from_value(p), contacts_from_value(c),
                            kinematic_model_from_value(m), current_stability_options());
  });
  ops.define("stable?", {"line-segments", "model"}, [](OperationName self, V s, V m) {
    LineSegments segments;
    for (const Value& l : elements(s, self.upper)) segments.push_back(seg(l));
    return stable_p(segments, kinematic_model_from_value(m), current_stability_options());
  });
}

}  // namespace marlib
