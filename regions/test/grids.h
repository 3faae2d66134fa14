// Small grids for the ratio-region tests: uniform and random networks, and
// their value forms for the library operations.
#pragma once

#include "core/test/expected_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "core/printer.h"
#include "core/reader.h"
#include "regions/capacities.h"
#include "regions/ratio_region.h"

namespace regions_test {

using caldrakit::Value;
using marlib::CellMask;
using marlib::RatioGrid;

using caldratest::exact_text;
using caldratest::rd;
using caldratest::w;

inline RatioGrid uniform_grid(int rows, int cols, std::int64_t capacity, std::int64_t weight) {
  RatioGrid g;
  g.rows = rows;
  g.cols = cols;
  g.c_right.assign(std::size_t(rows) * std::size_t(cols - 1), capacity);
  g.c_down.assign(std::size_t(rows - 1) * std::size_t(cols), capacity);
  g.weights.assign(std::size_t(rows) * std::size_t(cols), weight);
  return g;
}

// Capacities 0..max_capacity, weights 0..max_weight.
inline RatioGrid random_grid(std::mt19937& rng, int rows, int cols, int max_capacity, int max_weight) {
  RatioGrid g = uniform_grid(rows, cols, 0, 0);
  std::uniform_int_distribution<int> cap(0, max_capacity), wt(0, max_weight);
  for (auto& c : g.c_right) c = cap(rng);
  for (auto& c : g.c_down) c = cap(rng);
  for (auto& c : g.weights) c = wt(rng);
  return g;
}

// Every cell in with probability `keep`.
inline CellMask random_mask(std::mt19937& rng, const RatioGrid& g, double keep) {
  std::bernoulli_distribution in(keep);
  CellMask m(g.cells());
  for (auto& c : m) c = in(rng) ? 1 : 0;
  return m;
}

inline CellMask full_mask(const RatioGrid& g) { return CellMask(g.cells(), 1); }

inline Value matrix_value(const std::vector<std::int64_t>& cells, int rows, int cols) {
  marlib::IntMatrix m;
  m.rows = rows;
  m.cols = cols;
  m.cells = cells;
  return marlib::int_matrix_to_value(m);
}
inline Value c_right_value(const RatioGrid& g) { return matrix_value(g.c_right, g.rows, g.cols - 1); }
inline Value c_down_value(const RatioGrid& g) { return matrix_value(g.c_down, g.rows - 1, g.cols); }
inline Value weights_value(const RatioGrid& g) { return matrix_value(g.weights, g.rows, g.cols); }

// The lines of a text.
inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      out.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) out.push_back(line);
  return out;
}

// A counters line of a run whose flow is `flow` (the rest depends on the
// order of the algorithm, which the two forms share).
inline bool counters_line_with_flow(const std::string& line, std::int64_t flow) {
  static const std::regex shape(
      "^[0-9]+ push(es)?, [0-9]+ lifts?, [0-9]+ relabels?, [0-9]+ waves?, flow=([0-9]+)(, e\\.t\\.)?$");
  std::smatch m;
  return std::regex_match(line, m, shape) && m[2] == std::to_string(flow);
}

// Standard output of a call.
template <class F>
std::string stdout_of(F f) {
  testing::internal::CaptureStdout();
  f();
  caldrakit::standard_output().flush();
  return testing::internal::GetCapturedStdout();
}

}  // namespace regions_test
