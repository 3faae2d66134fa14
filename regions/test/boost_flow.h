// The independent judge of the ratio-region flows: Boost's push-relabel
// maximum flow on the same network, built from a grid and a mask, or read
// back from a DIMACS file.  Shared by the tests and the benchmark.
#pragma once

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/push_relabel_max_flow.hpp>
#include <boost/graph/read_dimacs.hpp>

#include <cstdint>
#include <deque>
#include <istream>
#include <vector>

#include "regions/ratio_region.h"

namespace regions_test {

using Traits = boost::adjacency_list_traits<boost::vecS, boost::vecS, boost::directedS>;
using Graph = boost::adjacency_list<
    boost::vecS, boost::vecS, boost::directedS, boost::no_property,
    boost::property<boost::edge_capacity_t, long,
                    boost::property<boost::edge_residual_capacity_t, long,
                                    boost::property<boost::edge_reverse_t, Traits::edge_descriptor>>>>;
using Edge = Traits::edge_descriptor;

// The network of one cut: a node per cell, then a source and a sink.  The
// source feeds every mask cell on the image border or beside a cell outside
// the mask without limit; each mask cell drains to the sink with V × its
// weight; neighbouring mask cells are joined both ways by one pair of arcs
// that are each other's reverse.  The sink arcs are kept so that V can be
// changed without building the graph again.
struct GridNetwork {
  Graph g;
  int source = 0, sink = 0;
  std::vector<Edge> sink_arcs;    // one per cell, valid where the cell is in the mask
  std::vector<std::int64_t> weights;
  std::vector<std::uint8_t> mask;

  GridNetwork(const marlib::RatioGrid& grid, const marlib::CellMask& m) : g(grid.cells() + 2), mask(m) {
    const int rows = grid.rows, cols = grid.cols;
    source = rows * cols;
    sink = rows * cols + 1;
    weights = grid.weights;
    sink_arcs.resize(grid.cells());
    auto in = [&](int i, int j) { return mask[std::size_t(i) * std::size_t(cols) + std::size_t(j)] != 0; };
    for (int i = 0; i < rows; ++i)
      for (int j = 0; j < cols; ++j) {
        if (!in(i, j)) continue;
        int k = i * cols + j;
        bool border = i == 0 || j == 0 || i == rows - 1 || j == cols - 1;
        bool beside = !border && (!in(i - 1, j) || !in(i + 1, j) || !in(i, j - 1) || !in(i, j + 1));
        if (border || beside) add_pair(source, k, 0, 0);  // sized by set_v
        sink_arcs[std::size_t(k)] = add_pair(k, sink, 0, 0);
        if (j + 1 < cols && in(i, j + 1)) add_pair(k, k + 1, grid.right(i, j), grid.right(i, j));
        if (i + 1 < rows && in(i + 1, j)) add_pair(k, k + cols, grid.down(i, j), grid.down(i, j));
      }
  }

  Edge add_pair(int u, int v, long forward, long backward) {
    auto cap = boost::get(boost::edge_capacity, g);
    auto rev = boost::get(boost::edge_reverse, g);
    Edge a = boost::add_edge(std::size_t(u), std::size_t(v), g).first;
    Edge b = boost::add_edge(std::size_t(v), std::size_t(u), g).first;
    cap[a] = forward;
    cap[b] = backward;
    rev[a] = b;
    rev[b] = a;
    return a;
  }

  // The sink arcs at V, and each source arc just above what its cell can
  // pass on (its edges and its sink arc): the same cuts as an unlimited
  // supply, without excess that Boost would have to send back.
  void set_v(std::int64_t v) {
    auto cap = boost::get(boost::edge_capacity, g);
    for (std::size_t k = 0; k < mask.size(); ++k)
      if (mask[k]) cap[sink_arcs[k]] = long(v * weights[k]);
    for (auto [a, end] = boost::out_edges(std::size_t(source), g); a != end; ++a) {
      std::size_t cell = boost::target(*a, g);
      long out = 1;
      for (auto [b, stop] = boost::out_edges(cell, g); b != stop; ++b) out += cap[*b];
      cap[*a] = out;
    }
  }

  long max_flow() { return boost::push_relabel_max_flow(g, std::size_t(source), std::size_t(sink)); }

  // After max_flow: the cells from which the sink can be reached in the
  // residual network (the smallest sink side of the minimum cuts).
  marlib::CellMask sink_side() const {
    auto res = boost::get(boost::edge_residual_capacity, g);
    auto rev = boost::get(boost::edge_reverse, g);
    std::vector<std::uint8_t> seen(boost::num_vertices(g), 0);
    // Walk backwards from the sink: u reaches v when the arc u -> v has
    // residual capacity; the arcs into v are the reverses of v's out-arcs.
    std::deque<std::size_t> queue{std::size_t(sink)};
    seen[std::size_t(sink)] = 1;
    while (!queue.empty()) {
      std::size_t v = queue.front();
      queue.pop_front();
      for (auto [e, end] = boost::out_edges(v, g); e != end; ++e) {
        Edge into = rev[*e];
        std::size_t u = boost::source(into, g);
        if (!seen[u] && res[into] > 0) {
          seen[u] = 1;
          queue.push_back(u);
        }
      }
    }
    marlib::CellMask out(mask.size(), 0);
    for (std::size_t k = 0; k < mask.size(); ++k) out[k] = mask[k] && seen[k];
    return out;
  }
};

// The maximum flow of a DIMACS maximum-flow problem.
inline long dimacs_max_flow(std::istream& in) {
  Graph g;
  auto cap = boost::get(boost::edge_capacity, g);
  auto rev = boost::get(boost::edge_reverse, g);
  Traits::vertex_descriptor s = 0, t = 0;
  // The reader answers 0 for a problem it could read, -1 otherwise.
  if (boost::read_dimacs_max_flow(g, cap, rev, s, t, in) != 0) return -1;
  return boost::push_relabel_max_flow(g, s, t);
}

}  // namespace regions_test
