/*
 * Starts from a random partition of the segments and keeps shifting segments between groups until
 * no permitted move lowers the summed hull cost, so the result is a local minimum that depends on
 * the start. Search keeps groups, hulls and costs in parallel vectors; a move builds trial
 * Candidates and place writes the winners back. The metric and level are globals read during the
 * search, so they have to stay fixed while hull_group runs, or cached costs would mix metrics.
 */
#include "regions/hull_groups.h"

#include <vector>

#include "core/error.h"
#include "core/random.h"
#include "geometry/hull.h"
#include "geometry/line_segment.h"
#include "geometry/polygon.h"

namespace marlib {

using caldrakit::list_from;
using caldrakit::list_to_vector;

Value hull_metric = caldrakit::intern("AREA");
int hull_level = 0;

namespace {

using Group = std::vector<Value>;

Value end_points(const Group& g) {
  std::vector<Value> points;
  for (const Value& s : g) points.push_back(caldrakit::p(s));
  for (const Value& s : g) points.push_back(caldrakit::q(s));
  return list_from(points);
}

Value hull_of(const Group& g) { return caldrakit::convex_hull(end_points(g)); }

// Skipping a segment with no end on the hull loses no move: taking it away leaves the hull as it
// was, so the gain would be zero, while adding it elsewhere cannot shrink the other hull.
bool on_hull(const Value& segment, const Value& hull) {
  for (Value l = hull; caldrakit::pair_p(l); l = caldrakit::cdr(l))
    if (caldrakit::eq_p(caldrakit::car(l), caldrakit::p(segment)) || caldrakit::eq_p(caldrakit::car(l), caldrakit::q(segment)))
      return true;
  return false;
}

// Matches records by identity, so another segment with equal coordinates stays in. With b left
// undefined, just a is removed.
Group without(const Group& g, const Value& a, const Value& b = Value::undefined()) {
  Group out;
  for (const Value& s : g)
    if (!caldrakit::eq_p(s, a) && !caldrakit::eq_p(s, b)) out.push_back(s);
  return out;
}

Group with_front(std::initializer_list<Value> front, const Group& g) {
  Group out(front);
  out.insert(out.end(), g.begin(), g.end());
  return out;
}

bool lt(const Value& a, const Value& b) { return caldrakit::num_lt(a, b); }
Value minus(const Value& a, const Value& b) { return caldrakit::sub(a, b); }

// Index i in groups, hulls and costs refers to the same group; place keeps the three in step after
// a move.
struct Search {
  std::vector<Group> groups;
  std::vector<Value> hulls, costs;

  void place(std::size_t at, Group g, Value hull, Value cost) {
    groups[at] = std::move(g);
    hulls[at] = std::move(hull);
    costs[at] = std::move(cost);
  }

  // One candidate group: its hull and cost.
  struct Candidate {
    Group g;
    Value hull, cost;
  };
  static Candidate candidate(Group g) {
    Value h = hull_of(g);
    Value c = polygon_cost(h);
    return {std::move(g), h, c};
  }

  // Takes the first improving move found, not the best. With costs 10 and 4, if a falls to 6 the
  // gain is 4, and if b rises to 7 the growth is 3, so the sum drops from 14 to 13. A tie is
  // refused, which keeps a segment from shuttling between equally good partitions.
  bool single_move() {
    for (std::size_t a = 0; a < groups.size(); ++a)
      for (const Value& s : Group(groups[a])) {
        if (!on_hull(s, hulls[a])) continue;
        Candidate rest = candidate(without(groups[a], s));
        Value gain = minus(costs[a], rest.cost);
        for (std::size_t b = 0; b < groups.size(); ++b) {
          if (b == a) continue;
          Candidate grown = candidate(with_front({s}, groups[b]));
          if (lt(minus(grown.cost, costs[b]), gain)) {
            place(a, rest.g, rest.hull, rest.cost);
            place(b, grown.g, grown.hull, grown.cost);
            return true;
          }
        }
      }
    return false;
  }

  // Finds gains that single moves miss: when two segments lie side by side far from the rest,
  // removing either one barely changes the hull, while removing both shrinks it.
  bool pair_move() {
    for (std::size_t a = 0; a < groups.size(); ++a)
      for (const Value& s : Group(groups[a])) {
        if (!on_hull(s, hulls[a])) continue;
        for (const Value& t : Group(groups[a])) {
          if (caldrakit::eq_p(t, s) || !on_hull(t, hulls[a])) continue;
          Candidate rest = candidate(without(groups[a], s, t));
          Value gain = minus(costs[a], rest.cost);
          for (std::size_t b = 0; b < groups.size(); ++b) {
            if (b == a) continue;
            Candidate grown = candidate(with_front({t, s}, groups[b]));
            if (lt(minus(grown.cost, costs[b]), gain)) {
              place(a, rest.g, rest.hull, rest.cost);
              place(b, grown.g, grown.hull, grown.cost);
              return true;
            }
          }
          if (hull_level <= 1) continue;
          for (std::size_t b = 0; b < groups.size(); ++b) {
            if (b == a) continue;
            Candidate with_s = candidate(with_front({s}, groups[b]));
            for (std::size_t c = 0; c < groups.size(); ++c) {
              if (c == a || c == b) continue;
              Candidate with_t = candidate(with_front({t}, groups[c]));
              // Groups a, b and c are all different, so the two growths simply add: 2 and 3 beat a
              // gain of 6 but not a gain of 5.
              if (lt(caldrakit::add(minus(with_s.cost, costs[b]), minus(with_t.cost, costs[c])), gain)) {
                place(a, rest.g, rest.hull, rest.cost);
                place(b, with_s.g, with_s.hull, with_s.cost);
                place(c, with_t.g, with_t.hull, with_t.cost);
                return true;
              }
            }
          }
        }
      }
    return false;
  }
};

}  // namespace

Value polygon_cost(const Value& polygon) {
  if (caldrakit::symbol_p(hull_metric) && caldrakit::symbol_name(hull_metric) == "AREA")
    return caldrakit::area_of_polygon(polygon);
  if (caldrakit::symbol_p(hull_metric) && caldrakit::symbol_name(hull_metric) == "PERIMETER")
    return caldrakit::perimeter_of_polygon(polygon);
  caldrakit::fuck_up();
}

Value convex_hull_of_line_segments(const Value& segments) { return hull_of(list_to_vector(segments)); }

Value cost_of_partition(const Value& groups) {
  Value total(0);
  for (const Value& g : list_to_vector(groups)) total = caldrakit::add(total, polygon_cost(end_points(list_to_vector(g))));
  return total;
}

Value points_to_line_segments(const Value& points) {
  std::vector<Value> p = list_to_vector(points);
  std::vector<Value> out;
  if (p.size() < 2) return Value::nil();
  out.push_back(caldrakit::make_line_segment(p[0], p.back()));
  for (std::size_t k = 1; k < p.size(); ++k) out.push_back(caldrakit::make_line_segment(p[k], p[k - 1]));
  return list_from(out);
}

Value hull_group(std::int64_t k, const Value& segments) {
  Search search;
  for (const Value& g : list_to_vector(caldrakit::random_partition_of_size(k, segments))) {
    Search::Candidate c = Search::candidate(list_to_vector(g));
    search.groups.push_back(c.g);
    search.hulls.push_back(c.hull);
    search.costs.push_back(c.cost);
  }
  // Pair moves are tried once single moves run out, and after a successful pair move the cheaper
  // single moves get their turn again.
  while (search.single_move() || (hull_level > 0 && search.pair_move())) {
  }
  std::vector<Value> out;
  for (const Group& g : search.groups) out.push_back(list_from(g));
  return list_from(out);
}

}  // namespace marlib
