/*
 * Finds straight line segments in a grey image. line_segments runs the whole path: pgm_chains
 * traces non-zero pixels into chains of points, efficient_connected_chains joins chains whose ends
 * are close, filter_chain thins them to their corners, and merge_adjacent_endpoints snaps together
 * the nearly touching ends of the pieces that are long enough. Four global thresholds steer this;
 * they hold squared distances, so the tests need no square root. The overloads at the end offer
 * the steps on library values.
 */
#include "regions/find_lines.h"

#include <algorithm>
#include <cctype>

#include "core/error.h"
#include "core/sort.h"
#include "geometry/line_segment.h"
#include "geometry/vectors.h"

namespace marlib {

using caldrakit::panic;

// Stored as squares: 9 means a distance of 3 pixels, 4 means 2 and 144 means 12. The setters take
// the plain distance, and the new value holds for all later calls.
Num line_threshold(9);
Num neighbour_threshold(4);
Num length_threshold(144);
Num point_proximity_threshold(4);

namespace {

// The sign is checked first because squaring would hide it: −3 would otherwise be stored as 9.
Num set_squared(Num& threshold, Num d, const char* message) {
  if (d < Num(0)) panic(message);
  threshold = d * d;
  return threshold;
}

}  // namespace

Num set_line_threshold(Num d) { return set_squared(line_threshold, d, "Line threshold must not be less than zero"); }
Num set_neighbour_threshold(Num d) {
  return set_squared(neighbour_threshold, d, "Neighbour threshold must not be less than zero");
}
Num set_length_threshold(Num d) {
  return set_squared(length_threshold, d, "Length threshold must not be less than zero");
}
Num set_point_proximity_threshold(Num d) {
  return set_squared(point_proximity_threshold, d, "Point proximity threshold must not be less than zero");
}

// Scans column by column and lets each non-zero pixel extend a chain ending at the neighbour
// visited before it in x or in y. Diagonal neighbours do not count. Default starts at the largest
// x and y.
std::vector<Chain> pgm_chains(const caldrakit::Pgm& pgm, ChainScan scan) {
  const int h = pgm.height(), w = pgm.width();
  std::vector<Chain> out;
  if (scan == ChainScan::None) return out;
  // Chains grow at their back; a cell names the chain whose newest pixel it is.
  std::vector<Chain> chains;
  std::vector<int> cell(std::size_t(w) * std::size_t(h), -1);
  auto at = [&](int x, int y) -> int& { return cell[std::size_t(x) * std::size_t(h) + std::size_t(y)]; };
  const bool columns_up = scan != ChainScan::Default;
  const bool rows_up = scan == ChainScan::Down || scan == ChainScan::Top;
  const bool y_first = scan == ChainScan::Top || scan == ChainScan::Bottom;
  const int dx = columns_up ? -1 : 1, dy = rows_up ? -1 : 1;  // towards the pixel visited before
  for (int xi = 0; xi < w; ++xi) {
    const int x = columns_up ? xi : w - 1 - xi;
    for (int yi = 0; yi < h; ++yi) {
      const int y = rows_up ? yi : h - 1 - yi;
      if (pgm.grey.integer(y, x) == 0) continue;
      const bool has_x = xi > 0, has_y = yi > 0;
      // Moves the end of a chain from the neighbour to this pixel. Clearing the neighbour's cell
      // leaves each chain in exactly one cell, so a chain cannot branch and the final sweep meets
      // it once.
      auto take = [&](bool exists, int nx, int ny) {
        if (!exists || at(nx, ny) < 0) return false;
        int c = at(nx, ny);
        at(nx, ny) = -1;
        chains[std::size_t(c)].push_back(Point(Num(x), Num(y)));
        at(x, y) = c;
        return true;
      };
      // The || stops at the first success, so a pixel joins one chain at most. When chains end at
      // both neighbours, Top and Bottom prefer the one in y, the other scans the one in x.
      bool moved = y_first ? (take(has_y, x, y + dy) || take(has_x, x + dx, y))
                           : (take(has_x, x + dx, y) || take(has_y, x, y + dy));
      if (!moved) {
        chains.push_back(Chain{Point(Num(x), Num(y))});
        at(x, y) = int(chains.size() - 1);
      }
    }
  }
  // Each chain is found at its newest pixel and turned round to begin there. Reversing the list
  // then puts the chain with the largest x, and within that the largest y, first.
  for (int x = 0; x < w; ++x)
    for (int y = 0; y < h; ++y)
      if (at(x, y) >= 0) {
        Chain c = chains[std::size_t(at(x, y))];
        std::reverse(c.begin(), c.end());
        out.push_back(std::move(c));
      }
  std::reverse(out.begin(), out.end());
  return out;
}

// The distance is to the endless line through a and b, not to the piece between them. For a =
// (0,0), b = (3,4) and point (5,0) the cross product is −20, giving 400 / 25 = 16, a distance of
// 4.
Num square_of_distance_from_2d_point_to_line(const Point& point, const Point& a, const Point& b) {
  Num dx = b.x - a.x, dy = b.y - a.y;
  if (dx == Num(0)) return caldrakit::sqr(point.x - a.x);
  if (dy == Num(0)) return caldrakit::sqr(point.y - a.y);
  return caldrakit::sqr(dx * (point.y - a.y) - dy * (point.x - a.x)) / (dx * dx + dy * dy);
}

bool neighbours_p(const Point& a, const Point& b) { return caldrakit::distance_squared(a, b) <= neighbour_threshold; }

// Tries the four pairings of ends in a fixed order and turns a chain round just when two like ends
// meet. If c1 is A B and c2 is C D, A near D gives C D A B, while A near C gives B A C D.
std::optional<Chain> connected(const Chain& c1, const Chain& c2) {
  if (c1.empty() || c2.empty()) panic("Null chain detected in function CONNECTED");
  auto join = [](Chain a, const Chain& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  if (neighbours_p(c1.front(), c2.back())) return join(c2, c1);
  if (neighbours_p(c1.back(), c2.front())) return join(c1, c2);
  if (neighbours_p(c1.front(), c2.front())) return join(Chain(c1.rbegin(), c1.rend()), c2);
  if (neighbours_p(c1.back(), c2.back())) return join(c1, Chain(c2.rbegin(), c2.rend()));
  return std::nullopt;
}

// The head chain is tried against the others, and a joined chain goes back to the head so that its
// new ends are tried too. Each pass leaves at least one chain fewer, so the loop ends.
std::vector<Chain> connected_chains(std::vector<Chain> chains) {
  std::vector<Chain> finished;  // in order of finishing
  while (chains.size() > 1) {
    std::optional<Chain> joined;
    std::size_t partner = 0;
    for (std::size_t k = 1; k < chains.size() && !joined; ++k)
      if ((joined = connected(chains[0], chains[k]))) partner = k;
    if (joined) {
      Chain p = chains[partner];
      std::vector<Chain> next{std::move(*joined)};
      for (std::size_t k = 1; k < chains.size(); ++k)
        if (chains[k] != p) next.push_back(std::move(chains[k]));
      chains = std::move(next);
    } else {
      finished.push_back(std::move(chains[0]));
      chains.erase(chains.begin());
    }
  }
  std::vector<Chain> out;
  if (!chains.empty()) out.push_back(std::move(chains[0]));
  out.insert(out.end(), finished.rbegin(), finished.rend());
  return out;
}

// Keeps both ends and, by recursion, the points too far off the line between kept ones. With a
// threshold of 9, (0,0), (5,3), (10,0) loses its middle point, whose squared distance is just 9,
// while (5,5) with 25 would stay.
Chain filter_chain(const Chain& chain) {
  if (chain.size() <= 1) return chain;
  Chain out;
  // Each call writes the start of its stretch but not the end, which the next stretch writes as
  // its own start. The very last point is therefore added after the recursion.
  auto split = [&](auto& self, std::size_t a, std::size_t b) -> void {
    if (a == b) return;
    if (b == a + 1) {
      out.push_back(chain[a]);
      return;
    }
    std::size_t best = a + 1;
    Num most = square_of_distance_from_2d_point_to_line(chain[a + 1], chain[a], chain[b]);
    for (std::size_t k = a + 2; k < b; ++k) {
      Num d = square_of_distance_from_2d_point_to_line(chain[k], chain[a], chain[b]);
      if (d > most) most = d, best = k;
    }
    if (most <= line_threshold) {
      out.push_back(chain[a]);
      return;
    }
    self(self, a, best);
    self(self, best, b);
  };
  split(split, 0, chain.size() - 1);
  out.push_back(chain.back());
  return out;
}

// Sorting comes before thinning so that length means the count of traced pixels. Thinning keeps
// both ends, and connected tests nothing else, so the end tests come out the same on shorter
// chains.
std::vector<Chain> efficient_connected_chains(const std::vector<Chain>& chains) {
  std::vector<Chain> sorted = caldrakit::sort(
      chains, [](std::size_t a, std::size_t b) { return a > b; }, [](const Chain& c) { return c.size(); });
  for (Chain& c : sorted) c = filter_chain(c);
  return connected_chains(std::move(sorted));
}

// n points give n − 1 segments, and an empty or single-point chain gives none.
std::vector<LineSegment> chain_to_line_segments(const Chain& chain) {
  std::vector<LineSegment> out;
  for (std::size_t k = 1; k < chain.size(); ++k) out.emplace_back(chain[k - 1], chain[k]);
  return out;
}

bool over_threshold_length_p(const LineSegment& s) { return caldrakit::distance_squared(s.p, s.q) >= length_threshold; }

// Equal points do not count as adjacent. Otherwise a pair that merge_adjacent_endpoints has just
// snapped would match again on its shared point, and its loop would not end.
bool adjacent_p(const Point& a, const Point& b) {
  return a != b && caldrakit::distance_squared(a, b) <= point_proximity_threshold;
}

// Moves the matching end of s2 onto s1 and returns the moved segment with the old s2. For s1
// (0,0)–(10,0) and s2 (11,0)–(11,20), s1.q and s2.p are 1 apart, so s2 becomes (10,0)–(11,20).
std::optional<std::pair<LineSegment, LineSegment>> adjacent_line(const LineSegment& s1, const LineSegment& s2) {
  std::optional<LineSegment> snapped;
  if (adjacent_p(s1.p, s2.q))
    snapped = LineSegment(s2.p, s1.p);
  else if (adjacent_p(s1.q, s2.p))
    snapped = LineSegment(s1.q, s2.q);
  else if (adjacent_p(s1.p, s2.p))
    snapped = LineSegment(s1.p, s2.q);
  else if (adjacent_p(s1.q, s2.q))
    snapped = LineSegment(s2.p, s1.q);
  if (!snapped) return std::nullopt;
  return std::pair{*snapped, s2};
}

std::optional<std::pair<LineSegment, LineSegment>> find_adjacent_line(const LineSegment& s,
                                                                      const std::vector<LineSegment>& list) {
  for (const LineSegment& other : list)
    if (auto a = adjacent_line(s, other)) return a;
  return std::nullopt;
}

std::vector<LineSegment> merge_adjacent_endpoints(std::vector<LineSegment> segments) {
  std::vector<LineSegment> finished;
  while (segments.size() > 1) {
    std::vector<LineSegment> rest(segments.begin() + 1, segments.end());
    std::optional<std::pair<LineSegment, LineSegment>> a = find_adjacent_line(segments[0], rest);
    if (!a) {
      finished.push_back(segments[0]);
      segments = std::move(rest);
      continue;
    }
    // The moved segment becomes the head in place of its old form. The former head stays in the
    // list behind it, since the loop runs over all of segments.
    std::vector<LineSegment> next{a->first};
    for (const LineSegment& s : segments)
      if (!(s == a->second)) next.push_back(s);
    segments = std::move(next);
  }
  std::vector<LineSegment> out(segments);
  out.insert(out.end(), finished.rbegin(), finished.rend());
  return out;
}

std::vector<LineSegment> line_segments(const caldrakit::Pgm& pgm) {
  std::vector<Chain> chains = efficient_connected_chains(pgm_chains(pgm));
  std::vector<LineSegment> kept;
  // Joining turns former chain ends into inner points, so the chains are thinned again. Lengths
  // are tested before ends are snapped, and not again afterwards.
  for (const Chain& c : chains)
    for (const LineSegment& s : chain_to_line_segments(filter_chain(c)))
      if (over_threshold_length_p(s)) kept.push_back(s);
  return merge_adjacent_endpoints(std::move(kept));
}

// ---------------------------------------------------------------------------
// The value edge.

namespace {

Chain chain_of(const Value& list) {
  Chain out;
  for (const Value& p : caldrakit::list_to_vector(list)) out.push_back(caldrakit::point_from_value(p));
  return out;
}
Value chain_value(const Chain& c) {
  std::vector<Value> out;
  for (const Point& p : c) out.push_back(caldrakit::point_to_value(p));
  return caldrakit::list_from(out);
}
std::vector<Chain> chains_of(const Value& list) {
  std::vector<Chain> out;
  for (const Value& c : caldrakit::list_to_vector(list)) out.push_back(chain_of(c));
  return out;
}
Value chains_value(const std::vector<Chain>& chains) {
  std::vector<Value> out;
  for (const Chain& c : chains) out.push_back(chain_value(c));
  return caldrakit::list_from(out);
}
std::vector<LineSegment> segments_of(const Value& list) {
  std::vector<LineSegment> out;
  for (const Value& s : caldrakit::list_to_vector(list)) out.push_back(caldrakit::line_segment_from_value(s));
  return out;
}
Value segments_value(const std::vector<LineSegment>& s) {
  std::vector<Value> out;
  for (const LineSegment& l : s) out.push_back(caldrakit::line_segment_to_value(l));
  return caldrakit::list_from(out);
}
Value pair_value(const std::optional<std::pair<LineSegment, LineSegment>>& a) {
  if (!a) return Value::boolean(false);
  return caldrakit::list({caldrakit::line_segment_to_value(a->first), caldrakit::line_segment_to_value(a->second)});
}
// Non-numbers stop here, before set_squared compares or squares them.
Num distance_of(const Value& d) {
  if (!caldrakit::number_p(d)) caldrakit::runtime_error("*", "Argument is not a NUMBER: ~s", d);
  return caldrakit::num_from_value(d);
}

}  // namespace

// #F gives the default scan. Symbols match whatever their case, and one that matches no known name
// gives None and so an empty list.
Value pgm_chains(const Value& pgm, const Value& direction) {
  ChainScan scan = ChainScan::Default;
  if (direction.truthy()) {
    std::string name = caldrakit::symbol_p(direction) ? caldrakit::symbol_name(direction) : "";
    for (char& c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
    if (name == "CHARM") panic("This program is not for you");
    scan = name == "DOWN" ? ChainScan::Down : name == "UP" ? ChainScan::Up : name == "TOP" ? ChainScan::Top
           : name == "BOTTOM" ? ChainScan::Bottom : ChainScan::None;
  }
  return chains_value(pgm_chains(caldrakit::pgm_from_value(pgm), scan));
}
Value line_segments(const Value& pgm) { return segments_value(line_segments(caldrakit::pgm_from_value(pgm))); }
Value square_of_distance_from_2d_point_to_line(const Value& point, const Value& a, const Value& b) {
  return caldrakit::num_to_value(square_of_distance_from_2d_point_to_line(
      caldrakit::point_from_value(point), caldrakit::point_from_value(a), caldrakit::point_from_value(b)));
}
bool neighbours_p(const Value& a, const Value& b) {
  return neighbours_p(caldrakit::point_from_value(a), caldrakit::point_from_value(b));
}
Value connected(const Value& c1, const Value& c2) {
  std::optional<Chain> c = connected(chain_of(c1), chain_of(c2));
  return c ? chain_value(*c) : Value::boolean(false);
}
Value connected_chains(const Value& chains) { return chains_value(connected_chains(chains_of(chains))); }
Value efficient_connected_chains(const Value& chains) { return chains_value(efficient_connected_chains(chains_of(chains))); }
bool over_threshold_length_p(const Value& s) { return over_threshold_length_p(caldrakit::line_segment_from_value(s)); }
Value filter_chain(const Value& chain) { return chain_value(filter_chain(chain_of(chain))); }
Value chain_to_line_segments(const Value& chain) { return segments_value(chain_to_line_segments(chain_of(chain))); }
bool adjacent_p(const Value& a, const Value& b) {
  return adjacent_p(caldrakit::point_from_value(a), caldrakit::point_from_value(b));
}
Value adjacent_line(const Value& s1, const Value& s2) {
  return pair_value(adjacent_line(caldrakit::line_segment_from_value(s1), caldrakit::line_segment_from_value(s2)));
}
Value find_adjacent_line(const Value& s, const Value& list) {
  return pair_value(find_adjacent_line(caldrakit::line_segment_from_value(s), segments_of(list)));
}
Value merge_adjacent_endpoints(const Value& segments) {
  return segments_value(merge_adjacent_endpoints(segments_of(segments)));
}
// The caller gets back the stored square: setting 3 returns 9.
Value set_line_threshold(const Value& d) { return caldrakit::num_to_value(set_line_threshold(distance_of(d))); }
Value set_neighbour_threshold(const Value& d) { return caldrakit::num_to_value(set_neighbour_threshold(distance_of(d))); }
Value set_length_threshold(const Value& d) { return caldrakit::num_to_value(set_length_threshold(distance_of(d))); }
Value set_point_proximity_threshold(const Value& d) {
  return caldrakit::num_to_value(set_point_proximity_threshold(distance_of(d)));
}

}  // namespace marlib
