// A frozen copy of the model search as it stood before the search was made
// faster: the same relations, scene, memo and searches, in their own
// namespace.  Only the differential test and the benchmark use it, to hold
// the search to the very models, order and output it had.  Leave it as it
// is when the search changes.

#include "models/test/reference/relations.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <utility>

#include "core/error.h"
#include "stability/contacts.h"
#include "stability/relations.h"

namespace marlib::reference {

using caldrakit::panic;

// ---------------------------------------------------------------------------
// Encodings.

BoolMatrix vector_to_upper_triangular_matrix(const BoolVector& v) {
  // The positive root of n^2 - n - 2L = 0, as quadratic1 (0.5, -0.5, -L)
  // computes it.
  const double a = 0.5, b = -0.5, c = -double(v.size());
  // With c = -L the discriminant is 0.25 + 2L. A length of 6 gives 12.25, so the root is (0.5 +
  // 3.5) / 1 = 4 objects. An empty vector gives 0.25 and the root 1: no pairs means one object,
  // not none.
  double discriminant = b * b - 4.0 * a * c;
  double root = (-b + std::sqrt(discriminant)) / (2.0 * a);
  // Only lengths of the form n(n-1)/2 give a whole root. A length of 4 gives about 3.37 and is
  // refused here, before the root is cut down to an integer.
  if (std::floor(root) != root)
    panic("The length of the vector is inappropriate for a square upper-triangular matrix");
  std::size_t n = std::size_t(root);
  BoolMatrix m(n, BoolVector(n, 0));
  // Reads v row by row, which is the pair order used throughout. For three objects v[0], v[1],
  // v[2] land at (0,1), (0,2), (1,2). The diagonal and the lower half stay 0, so readers must
  // index with the smaller object first.
  std::size_t k = 0;
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i + 1; j < n; ++j) m[i][j] = v[k++];
  return m;
}

namespace {
// Compares each row with the number of rows; a matrix without rows passes.
bool square_p(const BoolMatrix& m) {
  for (const auto& row : m)
    if (row.size() != m.size()) return false;
  return true;
}
}  // namespace

// Undoes vector_to_upper_triangular_matrix. Entries on and below the diagonal are dropped unseen,
// so nothing is lost only when they carry no news, as in a symmetric matrix. A matrix without rows
// gives the empty vector, which would be read back as one object.
BoolVector upper_triangular_matrix_to_vector(const BoolMatrix& m) {
  if (!square_p(m)) panic("Matrix must be square");
  std::size_t n = m.size();
  BoolVector v;
  v.reserve(n * (n > 0 ? n - 1 : 0) / 2);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i + 1; j < n; ++j) v.push_back(m[i][j]);
  return v;
}

BoolMatrix vector_to_matrix(const BoolVector& v) {
  // Rounds to the nearest integer so that a slightly inexact root does no harm; the integer test
  // that follows decides. A length of 9 gives 3 and passes, while 8 also rounds to 3 and is
  // refused because 9 differs from 8.
  std::size_t n = std::size_t(std::floor(std::sqrt(double(v.size())) + 0.5));
  if (n * n != v.size()) panic("The length of the vector is not a perfect square");
  BoolMatrix m(n, BoolVector(n, 0));
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) m[i][j] = v[i * n + j];
  return m;
}

// The result -1 for "not found" is part of the contract: the lexicographic moves start at the
// result plus one, and so at position 0 when nothing was found.
int last_position_vectorq(bool x, const BoolVector& v) {
  // The size becomes an int before 1 is taken off, so an empty vector starts at -1 and falls
  // straight through.
  for (int k = int(v.size()) - 1; k >= 0; --k)
    if (bool(v[k]) == x) return k;
  return -1;
}

// Works on a copy, so the caller's vector stays as it was for the next position of its loop. A
// position outside the vector gives an unchanged copy. bit_set keeps the same rules.
BoolVector bit_clear(const BoolVector& v, long k) {
  BoolVector w = v;
  if (k >= 0 && std::size_t(k) < w.size()) w[k] = 0;
  return w;
}

BoolVector bit_set(const BoolVector& v, long k) {
  BoolVector w = v;
  if (k >= 0 && std::size_t(k) < w.size()) w[k] = 1;
  return w;
}

// The pair (i, j), i < j, at position k of the pairs of n objects listed
// (0,1), (0,2), ..., (n-2,n-1): k->i k n = 1 + k->i (k - (n-1)) (n-1) while
// k >= n-1, else 0 (and k->j = k + 1), unrolled.
namespace {
// Each round skips one row: the first object of n has n - 1 pairs. For k = 4 and n = 4, row 0
// takes 3, leaving k = 1, n = 3, i = 1; since 1 < 2 the pair is (1, 3). The position must lie from
// 0 to n(n-1)/2 - 1, because the loop ends only on meeting a row longer than k.
std::pair<int, int> k_to_pair(int k, int n) {
  int i = 0;
  while (k >= n - 1) {
    k -= n - 1;
    n -= 1;
    i += 1;
  }
  return {i, i + k + 1};
}
}  // namespace

int k_to_i(int k, int n) { return k_to_pair(k, n).first; }

int k_to_j(int k, int n) { return k_to_pair(k, n).second; }

// ---------------------------------------------------------------------------
// Generic constrained moves.

namespace {
// A depth-first walk over the positions after k. A change that satisfies p goes to c and is not
// pursued further; one that fails is kept and repaired by more changes to its right. Going down
// from 111, when p allows one true at most, it yields 001, 010, 100. As positions only increase
// along a path, no vector comes twice. Results may lie below one another, since a smaller set of
// changes can pass later in the walk.
Flow constrained_move(long k, VectorPredicate p, const BoolVector& v, VectorCont c, bool down) {
  // The arithmetic is signed so that k = -1 starts the walk at position 0.
  for (long k2 = k + 1; k2 < long(v.size()); ++k2) {
    if (bool(v[k2]) != down) continue;  // a daughter needs a true position, a mother a false
    BoolVector w = down ? bit_clear(v, k2) : bit_set(v, k2);
    if (p(w)) {
      // A Fail from c means "go on with the next value", while Stop ends the walk at every depth.
      if (c(w) == Flow::Stop) return Flow::Stop;
    } else if (constrained_move(k2, p, w, c, down) == Flow::Stop) {
      return Flow::Stop;
    }
  }
  return Flow::Fail;
}

// Unconstrained moves change exactly one position.
Flow lexicographic_daughter(const BoolVector& v, VectorCont c) {
  // Clearing only behind the last false gives each vector a single path down from all-true, so a
  // search by these moves meets it once. From 1011 the last false is at 1, and the daughters are
  // 1001 and 1010. A vector ending in false has none.
  for (long k = last_position_vectorq(false, v) + 1; k < long(v.size()); ++k)
    if (c(bit_clear(v, k)) == Flow::Stop) return Flow::Stop;
  return Flow::Fail;
}
Flow lexicographic_mother(const BoolVector& v, VectorCont c) {
  // The mirror image, counted up from all-false: 0100 has the mothers 0110 and 0101, and 1000
  // alone leads to 1100.
  for (long k = last_position_vectorq(true, v) + 1; k < long(v.size()); ++k)
    if (c(bit_set(v, k)) == Flow::Stop) return Flow::Stop;
  return Flow::Fail;
}
Flow any_daughter(const BoolVector& v, VectorCont c) {
  // Every true position is tried, so a search can meet a vector along several paths: 00 is a
  // daughter of both 01 and 10. Callers that want it once must use the lexicographic move or
  // remember what they saw.
  for (long k = 0; k < long(v.size()); ++k)
    if (v[k] && c(bit_clear(v, k)) == Flow::Stop) return Flow::Stop;
  return Flow::Fail;
}
Flow any_mother(const BoolVector& v, VectorCont c) {
  for (long k = 0; k < long(v.size()); ++k)
    if (!v[k] && c(bit_set(v, k)) == Flow::Stop) return Flow::Stop;
  return Flow::Fail;
}
}  // namespace

// Here k is the last position already settled: -1 opens the whole vector, and the lexicographic
// relations pass the last false.
Flow a_daughter(long k, VectorPredicate p, const BoolVector& v, VectorCont c) {
  return constrained_move(k, p, v, c, true);
}
// As a_daughter, but it sets false positions, and the lexicographic relations pass the last true.
Flow a_mother(long k, VectorPredicate p, const BoolVector& v, VectorCont c) {
  return constrained_move(k, p, v, c, false);
}

// ---------------------------------------------------------------------------
// ground? and joint?.

BoolVector ground_p_eve(std::size_t objects) { return BoolVector(objects, 1); }
BoolVector ground_p_star_daughter(std::size_t objects) { return BoolVector(objects, 0); }
// No predicate is involved: any mix of ground flags is admissible, so a move changes exactly one
// flag. The joint flags below follow the same scheme, with one position per contact.
Flow a_lexicographic_ground_p_daughter(const BoolVector& v, VectorCont c) {
  return lexicographic_daughter(v, c);
}
Flow a_lexicographic_ground_p_mother(const BoolVector& v, VectorCont c) {
  return lexicographic_mother(v, c);
}
Flow a_ground_p_daughter(const BoolVector& v, VectorCont c) { return any_daughter(v, c); }
Flow a_ground_p_mother(const BoolVector& v, VectorCont c) { return any_mother(v, c); }

BoolVector polygon_joint_p_eve(const ContactList& contacts) {
  return BoolVector(contacts.size(), 1);
}
BoolVector polygon_joint_p_star_daughter(const ContactList& contacts) {
  return BoolVector(contacts.size(), 0);
}
Flow a_lexicographic_polygon_joint_p_daughter(const BoolVector& v, VectorCont c) {
  return lexicographic_daughter(v, c);
}
Flow a_lexicographic_polygon_joint_p_mother(const BoolVector& v, VectorCont c) {
  return lexicographic_mother(v, c);
}
Flow a_polygon_joint_p_daughter(const BoolVector& v, VectorCont c) { return any_daughter(v, c); }
Flow a_polygon_joint_p_mother(const BoolVector& v, VectorCont c) { return any_mother(v, c); }

// ---------------------------------------------------------------------------
// joined?.

bool polygon_joined_p_consistent(const ContactList& contacts, const BoolVector& v) {
  // At most one contact may be joined for each pair of objects. Positions of v index the contact
  // list directly, so v must not be longer than contacts.
  std::size_t n = v.size();
  for (std::size_t k1 = 0; k1 < n; ++k1) {
    if (!v[k1]) continue;
    const Contact& a = contacts[k1];
    for (std::size_t k2 = 0; k2 < n; ++k2) {
      if (k2 == k1 || !v[k2]) continue;
      const Contact& b = contacts[k2];
      // The ends are compared both ways round, so contacts listed as (0,1) and (1,0) also exclude
      // each other.
      if ((a.i == b.i && a.j == b.j) || (a.i == b.j && a.j == b.i)) return false;
    }
  }
  return true;
}

Flow a_polygon_joined_p_eve(const ContactList& contacts, VectorCont c) {
  BoolVector top(contacts.size(), 1);
  // When all contacts together clash, there can be several starting points. With two contacts
  // between 0 and 1 and a third between 1 and 2, 111 fails and the walk hands c first 011, then
  // 101; clearing the third alone leaves the clash and yields nothing.
  if (polygon_joined_p_consistent(contacts, top)) return c(top);
  return a_polygon_joined_p_daughter(contacts, top, c);
}

// Joining nothing is consistent for any contact list, so this bottom needs no test.
BoolVector polygon_joined_p_star_daughter(const ContactList& contacts) {
  return BoolVector(contacts.size(), 0);
}

Flow a_lexicographic_polygon_joined_p_daughter(const ContactList& contacts, const BoolVector& v,
                                               VectorCont c) {
  auto p = [&](const BoolVector& w) { return polygon_joined_p_consistent(contacts, w); };
  // One move may clear several positions, because the walk goes on clearing until no pair is
  // joined twice.
  return a_daughter(last_position_vectorq(false, v), p, v, c);
}
Flow a_lexicographic_polygon_joined_p_mother(const ContactList& contacts, const BoolVector& v,
                                             VectorCont c) {
  auto p = [&](const BoolVector& w) { return polygon_joined_p_consistent(contacts, w); };
  // Setting more contacts never removes a clash, so the deeper walk below a failed value finds
  // nothing, and from a consistent v each mother has exactly one more contact.
  return a_mother(last_position_vectorq(true, v), p, v, c);
}
Flow a_polygon_joined_p_daughter(const ContactList& contacts, const BoolVector& v, VectorCont c) {
  auto p = [&](const BoolVector& w) { return polygon_joined_p_consistent(contacts, w); };
  return a_daughter(-1, p, v, c);
}
Flow a_polygon_joined_p_mother(const ContactList& contacts, const BoolVector& v, VectorCont c) {
  auto p = [&](const BoolVector& w) { return polygon_joined_p_consistent(contacts, w); };
  return a_mother(-1, p, v, c);
}

// ---------------------------------------------------------------------------
// rigid?.

namespace {
std::size_t count_true(const BoolVector& v) {
  std::size_t n = 0;
  for (char b : v) n += b ? 1 : 0;
  return n;
}
}  // namespace

// The vector has one position per joined contact, not per contact: a joined vector 1011 gives
// length 3. It is therefore tied to the joined vector it was made from and must be rebuilt when
// that changes.
BoolVector polygon_rigid_p_eve(const BoolVector& joined) {
  return BoolVector(count_true(joined), 1);
}
BoolVector polygon_rigid_p_star_daughter(const BoolVector& joined) {
  return BoolVector(count_true(joined), 0);
}
Flow a_lexicographic_polygon_rigid_p_daughter(const BoolVector& v, VectorCont c) {
  return lexicographic_daughter(v, c);
}
Flow a_lexicographic_polygon_rigid_p_mother(const BoolVector& v, VectorCont c) {
  return lexicographic_mother(v, c);
}
Flow a_polygon_rigid_p_daughter(const BoolVector& v, VectorCont c) { return any_daughter(v, c); }
Flow a_polygon_rigid_p_mother(const BoolVector& v, VectorCont c) { return any_mother(v, c); }

// ---------------------------------------------------------------------------
// same-layer?.

bool polygon_same_layer_p_consistent(CrossingTest crosses, const BoolVector& v,
                                     const ContactList& contacts, const BoolVector& joint_i,
                                     const BoolVector& joint_j, const BoolVector& joint_w) {
  // The conversion panics when the length of v fits no number of objects. Transitivity is tested
  // first and rules out a value before any contact or crossing is looked at.
  BoolMatrix m = vector_to_upper_triangular_matrix(v);
  if (!upper_triangular_transitive_p(m)) return false;
  int n = int(m.size());
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < i; ++j) {
      if (!m[j][i]) continue;
      for (std::size_t k = 0; k < contacts.size(); ++k) {
        const Contact& c = contacts[k];
        // The joint vectors share the index of the contact list and must be at least as long. One
        // flag of any kind on one contact of the pair is enough to keep the two objects out of a
        // common layer.
        if (((c.i == i && c.j == j) || (c.i == j && c.j == i)) &&
            (joint_i[k] || joint_j[k] || joint_w[k]))
          return false;
      }
      // The crossing test comes last and is asked only for pairs that v puts in one layer, with
      // the smaller object first.
      if (crosses(j, i)) return false;
    }
  return true;
}

namespace {
// The same-layer moves on up to 64 pairs, with the vector as a bit mask.
// During one move the joints and the crossings are fixed, so consistency is
// a transitivity test on the mask and a test that no pair is blocked (held
// by a joint flag of any kind, or crossing).  The walk is the one of
// a_daughter and a_mother, position by position, so the values come in the
// same order as with the generic moves.
struct SameLayerSpace {
  std::size_t pairs = 0;
  // Bit k is set when the pair at position k can never be in one layer during this move.
  std::uint64_t blocked = 0;
  std::vector<std::array<std::uint8_t, 3>> triples;  // positions of (a,b), (b,c), (a,c)

  bool consistent(std::uint64_t m) const {
    if (m & blocked) return false;
    for (const auto& t : triples) {
      // Being in one layer must carry over: if two of the three pairs hold, the third must too.
      // Counts of 0, 1 and 3 are fine; (0,1) and (1,2) without (0,2) count 2 and fail.
      int c = int((m >> t[0]) & 1) + int((m >> t[1]) & 1) + int((m >> t[2]) & 1);
      if (c == 2) return false;
    }
    return true;
  }
  // Bit k becomes position k, so the mask 5 over three pairs is 1, 0, 1. mask_of is the way back.
  BoolVector vector(std::uint64_t m) const {
    BoolVector v(pairs, 0);
    for (std::size_t k = 0; k < pairs; ++k) v[k] = (m >> k) & 1;
    return v;
  }
  // The counterpart of constrained_move, and the two must keep the same order. For three objects
  // with nothing blocked, going down from 7 tries 6, which fails, then yields 4 and 2; then 5
  // fails and yields 1; last, 3 fails with no position left. The values are 001, 010, 100 as
  // vectors.
  Flow move(long k, std::uint64_t v, bool down, VectorCont c) const {
    for (long k2 = k + 1; k2 < long(pairs); ++k2) {
      if (bool((v >> k2) & 1) != down) continue;
      // The one being shifted must be 64 bits wide, since positions can pass 31.
      std::uint64_t w = down ? v & ~(std::uint64_t(1) << k2) : v | (std::uint64_t(1) << k2);
      if (consistent(w)) {
        if (c(vector(w)) == Flow::Stop) return Flow::Stop;
      } else if (move(k2, w, down, c) == Flow::Stop) {
        return Flow::Stop;
      }
    }
    return Flow::Fail;
  }
};

// The number of objects of a pair vector of this length, 0 when there is
// none or too many pairs for a mask.
int objects_of_pairs(std::size_t length) {
  // The largest scene that fits has 11 objects with 55 pairs; 12 objects already need 66.
  if (length > 64) return 0;
  // A length of 0 matches n = 1, in agreement with vector_to_upper_triangular_matrix. The move
  // then has no position to try and fails.
  for (int n = 1; n <= 12; ++n)
    if (std::size_t(n) * (n - 1) / 2 == length) return n;
  return 0;
}

// Gathers what stays fixed during one move. The result holds only for these joint flags and
// crossings, so it is built afresh for each move. Unlike the generic test, it settles every pair
// in advance, including pairs the walk may never set.
SameLayerSpace same_layer_space(int n, CrossingTest crosses, const ContactList& contacts,
                                const BoolVector& ji, const BoolVector& jj, const BoolVector& jw) {
  SameLayerSpace s;
  s.pairs = std::size_t(n) * (n - 1) / 2;
  for (int j = 0; j < n; ++j)
    for (int i = j + 1; i < n; ++i) {
      bool blocked = false;
      for (std::size_t k = 0; k < contacts.size() && !blocked; ++k) {
        const Contact& c = contacts[k];
        if (((c.i == i && c.j == j) || (c.i == j && c.j == i)) && (ji[k] || jj[k] || jw[k]))
          blocked = true;
      }
      // A pair already held by a joint flag is not put to the crossing test.
      if (!blocked) blocked = crosses(j, i);
      // The bit must be the pair's position in the vector, or the mask and the vectors handed to c
      // would speak of different pairs.
      if (blocked) s.blocked |= std::uint64_t(1) << pair_position(j, i, n);
    }
  // Lists each a < b < c once, so every set of three objects is tested by a single count: one for
  // three objects, four for four.
  for (int c = 0; c < n; ++c)
    for (int b = 0; b < c; ++b)
      for (int a = 0; a < b; ++a)
        s.triples.push_back({std::uint8_t(pair_position(a, b, n)), std::uint8_t(pair_position(b, c, n)),
                             std::uint8_t(pair_position(a, c, n))});
  return s;
}

// The vector must have at most 64 positions; objects_of_pairs has made sure of that before the
// call.
std::uint64_t mask_of(const BoolVector& v) {
  std::uint64_t m = 0;
  for (std::size_t k = 0; k < v.size(); ++k)
    if (v[k]) m |= std::uint64_t(1) << k;
  return m;
}

Flow same_layer_move_after(long k, bool down, CrossingTest crosses, const BoolVector& v,
                           const ContactList& contacts, const BoolVector& ji, const BoolVector& jj,
                           const BoolVector& jw, VectorCont c) {
  // Both routes give the same values in the same order; only the cost differs.
  if (int n = objects_of_pairs(v.size()); n > 0)
    return same_layer_space(n, crosses, contacts, ji, jj, jw).move(k, mask_of(v), down, c);
  // Taken with 12 objects or more, or when the length fits no number of objects, in which case the
  // first test of a value panics. Here each candidate is checked in full, contacts and crossings
  // included.
  auto p = [&](const BoolVector& w) {
    return polygon_same_layer_p_consistent(crosses, w, contacts, ji, jj, jw);
  };
  return down ? a_daughter(k, p, v, c) : a_mother(k, p, v, c);
}

Flow same_layer_daughter_after(long k, CrossingTest crosses, const BoolVector& v,
                               const ContactList& contacts, const BoolVector& ji,
                               const BoolVector& jj, const BoolVector& jw, VectorCont c) {
  return same_layer_move_after(k, true, crosses, v, contacts, ji, jj, jw, c);
}
Flow same_layer_mother_after(long k, CrossingTest crosses, const BoolVector& v,
                             const ContactList& contacts, const BoolVector& ji,
                             const BoolVector& jj, const BoolVector& jw, VectorCont c) {
  return same_layer_move_after(k, false, crosses, v, contacts, ji, jj, jw, c);
}
}  // namespace

Flow a_polygon_same_layer_p_eve(CrossingTest crosses, const ContactList& contacts,
                                const BoolVector& v, const BoolVector& joint_i,
                                const BoolVector& joint_j, const BoolVector& joint_w,
                                VectorCont c) {
  // The start v is the caller's choice and need not be all-true. If it is inconsistent, c receives
  // the consistent values that the downward walk from v reaches, possibly several.
  if (polygon_same_layer_p_consistent(crosses, v, contacts, joint_i, joint_j, joint_w))
    return c(v);
  return a_polygon_same_layer_p_daughter(crosses, v, contacts, joint_i, joint_j, joint_w, c);
}

// The guard keeps the unsigned objects - 1 from wrapping at zero. Four objects give six false
// positions; none and one both give an empty vector.
BoolVector polygon_same_layer_p_star_daughter(std::size_t objects) {
  return BoolVector(objects * (objects > 0 ? objects - 1 : 0) / 2, 0);
}

Flow a_lexicographic_polygon_same_layer_p_daughter(CrossingTest crosses, const BoolVector& v,
                                                   const ContactList& contacts,
                                                   const BoolVector& joint_i,
                                                   const BoolVector& joint_j,
                                                   const BoolVector& joint_w, VectorCont c) {
  // Starts behind the last false, but may still clear several pairs in one move to restore
  // transitivity.
  return same_layer_daughter_after(last_position_vectorq(false, v), crosses, v, contacts, joint_i,
                                   joint_j, joint_w, c);
}
Flow a_lexicographic_polygon_same_layer_p_mother(CrossingTest crosses, const BoolVector& v,
                                                 const ContactList& contacts,
                                                 const BoolVector& joint_i,
                                                 const BoolVector& joint_j,
                                                 const BoolVector& joint_w, VectorCont c) {
  // Starts behind the last true. For three objects with nothing blocked, 100 leads to 111 by way
  // of the failing 110, while 010 has no mother here: 011 fails and no position is left.
  return same_layer_mother_after(last_position_vectorq(true, v), crosses, v, contacts, joint_i,
                                 joint_j, joint_w, c);
}
Flow a_polygon_same_layer_p_daughter(CrossingTest crosses, const BoolVector& v,
                                     const ContactList& contacts, const BoolVector& joint_i,
                                     const BoolVector& joint_j, const BoolVector& joint_w,
                                     VectorCont c) {
  return same_layer_daughter_after(-1, crosses, v, contacts, joint_i, joint_j, joint_w, c);
}
Flow a_polygon_same_layer_p_mother(CrossingTest crosses, const BoolVector& v,
                                   const ContactList& contacts, const BoolVector& joint_i,
                                   const BoolVector& joint_j, const BoolVector& joint_w,
                                   VectorCont c) {
  // Starting at -1 opens the positions before the last true as well, so 010 now also reaches 111,
  // by way of 110. The same value can thus come from several daughters.
  return same_layer_mother_after(-1, crosses, v, contacts, joint_i, joint_j, joint_w, c);
}

// ---------------------------------------------------------------------------
// Over the polygons of a frame.

namespace {
// Keeps a reference to the frame, so it must not outlive it. It computes the crossing on every
// call and remembers nothing, whereas FrameScene::crosses asks once per pair.
struct PolygonCrossing {
  const PolygonFrame& polygons;
  bool operator()(int j, int i) const { return polygons_cross_p(polygons[j], polygons[i], epsilon1, marlib::epsilon2); }
};
}  // namespace

bool polygon_same_layer_p_consistent(const PolygonFrame& polygons, const BoolVector& v,
                                     const ContactList& contacts, const BoolVector& joint_i,
                                     const BoolVector& joint_j, const BoolVector& joint_w) {
  // A named local, so that it lives through the whole call, including whatever the continuation
  // does in the other overloads that follow this pattern. Its type also selects the overload
  // taking a crossing test.
  PolygonCrossing crosses{polygons};
  return polygon_same_layer_p_consistent(crosses, v, contacts, joint_i, joint_j, joint_w);
}

Flow a_polygon_same_layer_p_eve(const PolygonFrame& polygons, const ContactList& contacts,
                                const BoolVector& v, const BoolVector& joint_i,
                                const BoolVector& joint_j, const BoolVector& joint_w,
                                VectorCont c) {
  PolygonCrossing crosses{polygons};
  return a_polygon_same_layer_p_eve(crosses, contacts, v, joint_i, joint_j, joint_w, c);
}

Flow a_polygon_same_layer_p_daughter(const PolygonFrame& polygons, const BoolVector& v,
                                     const ContactList& contacts, const BoolVector& joint_i,
                                     const BoolVector& joint_j, const BoolVector& joint_w,
                                     VectorCont c) {
  PolygonCrossing crosses{polygons};
  return a_polygon_same_layer_p_daughter(crosses, v, contacts, joint_i, joint_j, joint_w, c);
}

// Fills the relation for every ordered pair, the diagonal included, so the closure does not depend
// on the touching test being symmetric in its arguments or on a mirrored half.
BoolVector tolby_p(const PolygonFrame& polygons) {
  std::size_t n = polygons.size();
  BoolMatrix h(n, BoolVector(n, 0));
  for (std::size_t r = 0; r < n; ++r)
    for (std::size_t s = 0; s < n; ++s)
      h[r][s] = polygons_touch_at_non_corner_p(polygons[r], polygons[s], epsilon1, marlib::epsilon2);
  return tolby_from_touching(h);
}

// The closure links objects through chains of touching ones, and the upper half then gives one
// flag per pair in the usual order. With four objects where 0 touches 1 and 1 touches 2, both ways
// round, the pair (0,2) holds too and the result is 1, 1, 0, 1, 0, 0.
BoolVector tolby_from_touching(const BoolMatrix& touching) {
  return upper_triangular_matrix_to_vector(transitive_closure(touching));
}

}  // namespace marlib::reference
