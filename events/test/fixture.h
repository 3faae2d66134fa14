// A movie under analysis made directly from its relations: n objects over
// some frames, with the supported?, supports?, contacts? and attached?
// relations given per frame instead of derived from polygons.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "core/globals.h"
#include "core/reader.h"
#include "events/allen.h"
#include "events/expression.h"
#include "events/interval.h"
#include "events/primitives.h"
#include "events/series.h"

namespace marlib::test {

inline std::string text(const IntervalSet& set) {
  std::string out;
  for (const auto& u : set) {
    if (!out.empty()) out += " ";
    out += extended_spanning_interval_to_string(u);
  }
  return out;
}

// The texts sorted, for comparing sets whose order is not the point.
inline std::vector<std::string> sorted_texts(const IntervalSet& set) {
  std::vector<std::string> out;
  for (const auto& u : set) out.push_back(extended_spanning_interval_to_string(u));
  std::sort(out.begin(), out.end());
  return out;
}

// Whether the family holds the interval from s to e, closed at both ends as
// given.
inline bool holds_over(const IntervalSet& set, double s, double e, bool closed_start = true,
                       bool closed_end = false) {
  auto in = [](double x, Num lo, Num hi, bool lo_in, bool hi_in) {
    return (x > lo.v || (lo_in && x == lo.v)) && (x < hi.v || (hi_in && x == hi.v));
  };
  for (const auto& u : set)
    if (u.alpha_p == closed_start && u.beta_p == closed_end && in(s, u.i, u.j, u.gamma_p, u.delta_p) &&
        in(e, u.k, u.l, u.epsilon_p, u.zeta_p) && (s < e || (s == e && closed_start && closed_end)))
      return true;
  return false;
}

inline Value expr(const char* text) { return caldrakit::read_from_string(text); }

// The exact text of one line on standard error, as a death-test pattern.
inline std::string exactly(const std::string& text) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  return "^" + std::regex_replace(text, special, R"(\$&)") + "\n$";
}

class EventFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    caldrakit::panic_p = true;
    caldrakit::program = Value("quilmar");
    delta = Value(0);
    fuzz = Value(0);
    event_definition_set_name = Value("default");
    fast_p = false;
  }
  void TearDown() override {
    polygon_movie.clear();
    kinematic_models.clear();
    contacts_.clear();
    supports_p.clear();
    contacts_p.clear();
    attached_p.clear();
    fast_p = false;
    delta = caldrakit::make_flonum(1e-11);
    fuzz = caldrakit::kFalse;
    event_definition_set_name = caldrakit::kFalse;
    caldrakit::program = caldrakit::kFalse;
  }

  // n objects over the frames, nothing related, everything grounded.
  void movie(std::size_t n, std::size_t frames) {
    polygon_movie.assign(frames, PolygonFrame(n));
    kinematic_models.clear();
    for (std::size_t t = 0; t < frames; ++t) {
      KinematicModel m;
      m.same_layer_p.assign(n, BoolVector(n, 0));
      m.ground_p.assign(n, 1);
      kinematic_models.push_back({m});
    }
    RelationTable none(n, std::vector<BoolVector>(n, BoolVector(frames, 0)));
    supports_p = contacts_p = attached_p = none;
  }
  // Object x is supported (not grounded) over frames [b, e).
  void supported(int x, int b, int e) {
    for (int t = b; t < e; ++t) kinematic_models[t][0].ground_p[x] = 0;
  }
  void set(RelationTable& table, int x, int y, int b, int e, bool symmetric = false) {
    for (int t = b; t < e; ++t) {
      table[x][y][t] = 1;
      if (symmetric) table[y][x][t] = 1;
    }
  }

  // A hand (0) picks a block (1) up from a table (2): the block rests on
  // the table over frames 0..9 and is held by the hand over 10..19.
  void pick_up_movie() {
    movie(3, 20);
    supported(1, 0, 20);
    set(supports_p, 2, 1, 0, 10);
    set(contacts_p, 1, 2, 0, 10, true);
    set(supports_p, 0, 1, 10, 20);
    set(attached_p, 0, 1, 10, 20, true);
  }
};

}  // namespace marlib::test
