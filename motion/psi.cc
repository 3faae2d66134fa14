/*
 * Derives everything about the features from one constant table: their symbols, the sets made from
 * feature lists, and the order, number and kind of the columns. A list is first reduced to a bit
 * set; walk_layout then runs through the columns that the set and kk give, and column_layout,
 * feature_index and radial_p are visitors on that walk, so their numbering agrees.
 * number_of_features counts by formula instead and has to change whenever the walk does. The
 * overloads that take Values convert their arguments and call the integer ones.
 */
#include "motion/psi.h"

#include <cmath>

#include "core/error.h"
#include "core/files.h"

namespace marlib {

using caldrakit::car;
using caldrakit::cdr;
using caldrakit::intern;
using caldrakit::kNil;
using caldrakit::make_integer;
using caldrakit::pair_p;

namespace {

using F = Feature;
using K = FeatureKind;

// Row order decides column order, so moving a row renumbers the columns that a psi's parameters
// are stored by. The two flags that end a row are radial and doubled, in that order.
constexpr std::array<FeatureInfo, feature_count> kTable = {{
    {F::magnitude_of_the_velocity_vector, "MAGNITUDE-OF-THE-VELOCITY-VECTOR", K::per_object, 2, false, false},
    {F::orientation_of_the_velocity_vector, "ORIENTATION-OF-THE-VELOCITY-VECTOR", K::per_object, 2, true, false},
    {F::angular_velocity, "ANGULAR-VELOCITY", K::per_object, 2, true, true},
    {F::finite_difference_of_the_area, "FINITE-DIFFERENCE-OF-THE-AREA", K::per_object, 2, false, false},
    {F::finite_difference_of_the_eccentricity, "FINITE-DIFFERENCE-OF-THE-ECCENTRICITY", K::per_object, 2, false,
     false},
    {F::finite_difference_of_the_magnitude_of_the_velocity_vector,
     "FINITE-DIFFERENCE-OF-THE-MAGNITUDE-OF-THE-VELOCITY-VECTOR", K::per_object, 3, false, false},
    {F::finite_difference_of_the_orientation_of_the_velocity_vector,
     "FINITE-DIFFERENCE-OF-THE-ORIENTATION-OF-THE-VELOCITY-VECTOR", K::per_object, 3, true, false},
    {F::finite_difference_of_the_angular_velocity, "FINITE-DIFFERENCE-OF-THE-ANGULAR-VELOCITY", K::per_object, 3,
     true, false},
    {F::second_finite_difference_of_the_area, "SECOND-FINITE-DIFFERENCE-OF-THE-AREA", K::per_object, 3, false,
     false},
    {F::second_finite_difference_of_the_eccentricity, "SECOND-FINITE-DIFFERENCE-OF-THE-ECCENTRICITY", K::per_object,
     3, false, false},
    {F::distance_between_ellipse_centres, "DISTANCE-BETWEEN-ELLIPSE-CENTRES", K::unordered_pair, 1, false, false},
    {F::orientation_of_the_vector_between_ellipse_centres, "ORIENTATION-OF-THE-VECTOR-BETWEEN-ELLIPSE-CENTRES",
     K::unordered_pair, 1, true, false},
    {F::difference_between_the_orientations_of_the_major_axes,
     "DIFFERENCE-BETWEEN-THE-ORIENTATIONS-OF-THE-MAJOR-AXES", K::unordered_pair, 1, true, true},
    {F::mouthful, "MOUTHFUL", K::ordered_pair, 1, true, true},
    {F::finite_difference_of_the_distance_between_ellipse_centres,
     "FINITE-DIFFERENCE-OF-THE-DISTANCE-BETWEEN-ELLIPSE-CENTRES", K::unordered_pair, 2, false, false},
    {F::finite_difference_of_the_orientation_of_the_vector_between_ellipse_centres,
     "FINITE-DIFFERENCE-OF-THE-ORIENTATION-OF-THE-VECTOR-BETWEEN-ELLIPSE-CENTRES", K::unordered_pair, 2, true,
     false},
    {F::finite_difference_of_the_difference_between_the_orientations_of_the_major_axes,
     "FINITE-DIFFERENCE-OF-THE-DIFFERENCE-BETWEEN-THE-ORIENTATIONS-OF-THE-MAJOR-AXES", K::unordered_pair, 2, true,
     false},
    {F::finite_difference_of_mouthful, "FINITE-DIFFERENCE-OF-MOUTHFUL", K::ordered_pair, 2, true, false},
}};

// Refuses to compile when row n does not hold feature number n, because feature_info and symbols
// index the table by number without searching.
static_assert([] {
  for (int n = 0; n < feature_count; ++n)
    if (int(kTable[std::size_t(n)].feature) != n) return false;
  return true;
}());

const std::array<Value, feature_count>& symbols() {
  static const std::array<Value, feature_count> s = [] {
    std::array<Value, feature_count> out;
    for (int n = 0; n < feature_count; ++n) out[std::size_t(n)] = intern(kTable[std::size_t(n)].name);
    return out;
  }();
  return s;
}

Value list_of_features(std::initializer_list<int> rows) {
  std::vector<Value> elements;
  for (int row : rows) elements.push_back(symbols()[std::size_t(row - 1)]);
  return caldrakit::list_from(elements);
}

// For three objects unordered pairs give (1, 0), (2, 0) and (2, 1), and ordered pairs give all six
// (i, j) with j ≠ i. Per-object rows get false here because the walk visits them before its loop
// over j.
bool admits(FeatureKind kind, int i, int j) {
  switch (kind) {
    case K::unordered_pair:
      return j < i;
    case K::ordered_pair:
      return j != i;
    case K::per_object:
      break;
  }
  return false;
}

// The layout walk: calls visit(column) for every column in order, stopping
// when it returns true; the result is whether it stopped.
template <class Visit>
bool walk_layout(int kk, FeatureSet features, Visit visit) {
  // With kk = 2 and rows 1, 11 and 14 the visits are 1 at (0), 14 at (0, 1), 1 at (1), 11 at (1,
  // 0) and 14 at (1, 0): five columns, numbered 0 to 4.
  for (int i = 0; i < kk; ++i) {
    for (const FeatureInfo& info : kTable)
      if (info.kind == K::per_object && features[std::size_t(info.feature)] && visit(Column{info.feature, i}))
        return true;
    for (int j = 0; j < kk; ++j)
      for (const FeatureInfo& info : kTable)
        if (info.kind != K::per_object && features[std::size_t(info.feature)] && admits(info.kind, i, j) &&
            visit(Column{info.feature, i, j}))
          return true;
  }
  return false;
}

int kk_of(const Value& kk) { return int(caldrakit::integer_value(kk)); }

}  // namespace

const std::array<FeatureInfo, feature_count>& feature_table() { return kTable; }

// *out is written only on a match, so a caller must not read it after false.
bool feature_of_symbol(const Value& symbol, Feature* out) {
  const auto& s = symbols();
  for (int n = 0; n < feature_count; ++n)
    if (s[std::size_t(n)] == symbol) {
      *out = Feature(n);
      return true;
    }
  return false;
}

const Value& feature_symbol(Feature f) { return symbols()[std::size_t(f)]; }

const Value& full_features() {
  static const Value v = list_of_features({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18});
  return v;
}

const Value& partial_features() {
  static const Value v = list_of_features({1, 2, 6, 7, 11, 12, 15, 16});
  return v;
}

FeatureSet feature_set_of(const Value& features) {
  FeatureSet set;
  for (const Value& symbol : caldrakit::list_to_vector(features)) {
    Feature f;
    if (feature_of_symbol(symbol, &f)) set.set(std::size_t(f));
  }
  return set;
}

std::vector<Column> column_layout(int kk, FeatureSet features) {
  std::vector<Column> columns;
  walk_layout(kk, features, [&](const Column& c) {
    columns.push_back(c);
    return false;
  });
  return columns;
}

int number_of_features(int kk, FeatureSet features) {
  int p = 0, u = 0, o = 0;
  for (const FeatureInfo& info : kTable) {
    if (!features[std::size_t(info.feature)]) continue;
    (info.kind == K::per_object ? p : info.kind == K::unordered_pair ? u : o) += 1;
  }
  // The walk visits nothing for kk ≤ 0, while the formula would count pairs for a negative kk: at
  // −1 it gives one per unordered row.
  if (kk <= 0) return 0;
  // Unordered pairs number kk(kk − 1)/2, and the division is exact since one of kk and kk − 1 is
  // even. Rows 1, 11 and 14 with kk = 2 give 2 + 1 + 2 = 5, as the walk does.
  return p * kk + u * (kk * (kk - 1) / 2) + o * kk * (kk - 1);
}

Value number_of_features(const Value& kk, const Value& features) {
  return make_integer(number_of_features(kk_of(kk), feature_set_of(features)));
}

int feature_index(Feature f, int i, int j, int kk, FeatureSet features) {
  int n = 0, found = -1;
  walk_layout(kk, features, [&](const Column& c) {
    // A per-object column carries j = −1, so the caller has to pass −1 to match it. A pair the
    // feature does not admit, such as (0, 1) for an unordered one, matches nothing and ends in the
    // panic.
    if (c.feature == f && c.i == i && c.j == j) {
      found = n;
      return true;
    }
    ++n;
    return false;
  });
  if (found < 0) caldrakit::panic("Feature not found");
  return found;
}

Value feature_index(const Value& designator, const Value& kk, const Value& features) {
  // A designator is (symbol i) or (symbol i j) with exact integer indices;
  // anything else names no column.
  std::vector<Value> parts;
  if (caldrakit::list_p(designator)) parts = caldrakit::list_to_vector(designator);
  Feature f;
  // f is set only when this holds, and the panic on !shaped comes before its first use.
  bool shaped = (parts.size() == 2 || parts.size() == 3) && feature_of_symbol(parts[0], &f);
  for (std::size_t n = 1; shaped && n < parts.size(); ++n) shaped = caldrakit::integer_p(parts[n]);
  int k = kk_of(kk);
  // Converted before the designator is judged, so a features value that is no proper list is
  // reported ahead of "Feature not found".
  FeatureSet set = feature_set_of(features);
  if (!shaped) caldrakit::panic("Feature not found");
  bool pair = parts.size() == 3;
  if (pair == (feature_info(f).kind == K::per_object)) caldrakit::panic("Feature not found");
  std::int64_t i = parts[1].fixnum_value(), j = pair ? parts[2].fixnum_value() : -1;
  // Compared in 64 bits, before the casts to int below could wrap a large index into range.
  if (i < 0 || i >= k || (pair && (j < 0 || j >= k))) caldrakit::panic("Feature not found");
  return make_integer(feature_index(f, int(i), int(j), k, set));
}

bool radial_p(int kk, FeatureSet features, long index) {
  long n = 0;
  bool radial = false;
  // A negative index skips the walk and one past the last column never equals n, so both leave
  // found false.
  bool found = index >= 0 && walk_layout(kk, features, [&](const Column& c) {
                 if (n++ == index) {
                   radial = feature_info(c.feature).radial;
                   return true;
                 }
                 return false;
               });
  if (!found) caldrakit::panic("Feature index out of bounds");
  return radial;
}

bool radial_p(const Value& kk, const Value& features, const Value& index) {
  int k = kk_of(kk);
  FeatureSet set = feature_set_of(features);
  double x = caldrakit::number_value(index);
  // A column number equal to the index as a number; no integer equals a
  // fractional or out-of-range index.
  if (!(x == std::floor(x)) || x < 0 || x > 1e9) caldrakit::panic("Feature index out of bounds");
  // 3.0 names column 3 as 3 does; the negated comparison above also turns away NaN, and the limit
  // of 1e9 keeps infinity and huge values from this cast.
  return radial_p(k, set, long(x));
}

const Value& continuous_symbol() {
  static const Value s = intern("CONTINUOUS");
  return s;
}

const Value& radial_symbol() {
  static const Value s = intern("RADIAL");
  return s;
}

Value read_psis(const std::string& pathname) {
  Value models = caldrakit::read_object_from_file(caldrakit::replace_extension(pathname, "psis"));
  std::vector<Value> out;
  for (Value rest = models; !caldrakit::null_p(rest); rest = cdr(rest)) {
    const Value& p = car(rest);
    const Value& features = psi_features(p);
    // A boolean stands for a standard list. The parameters go over unchanged, so their columns
    // have to follow the layout of the list chosen here.
    if (caldrakit::boolean_p(features))
      out.push_back(make_psi(psi_name(p), features.truthy() ? full_features() : partial_features(), psi_kk(p),
                             psi_parameters(p), psi_a(p), psi_b(p)));
    else
      out.push_back(p);
  }
  return caldrakit::list_from(out);
}

}  // namespace marlib
