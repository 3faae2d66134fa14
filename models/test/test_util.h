// Small helpers of the model tests: vectors written as T/F strings, scripted
// scenes, and collecting the values of a generator.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "models/frame_scene.h"
#include "models/relations.h"

namespace marlib::test {

inline BoolVector bv(const std::string& s) {
  BoolVector v;
  for (char c : s) v.push_back(c == 'T' ? 1 : 0);
  return v;
}

inline std::string str(const BoolVector& v) {
  std::string s;
  for (char b : v) s.push_back(b ? 'T' : 'F');
  return s;
}

// Rows joined by "/".
inline std::string str(const BoolMatrix& m) {
  std::string s;
  for (std::size_t r = 0; r < m.size(); ++r) {
    if (r) s += '/';
    s += str(m[r]);
  }
  return s;
}

// A model as "G=.. I=.. J=.. W=.. S=.." (S the pairs above the diagonal).
inline std::string str(const KinematicModel& m) {
  BoolVector pairs;
  for (std::size_t i = 0; i < m.same_layer_p.size(); ++i)
    for (std::size_t j = i + 1; j < m.same_layer_p.size(); ++j) pairs.push_back(m.same_layer_p[i][j]);
  return "G=" + str(m.ground_p) + " I=" + str(m.joint_i_p) + " J=" + str(m.joint_j_p) +
         " W=" + str(m.joint_w_p) + " S=" + str(pairs);
}

inline std::vector<std::string> strs(const std::vector<KinematicModel>& ms) {
  std::vector<std::string> out;
  for (const auto& m : ms) out.push_back(str(m));
  return out;
}

// Every value of a vector generator, in order.
inline std::vector<std::string> values_of(FunctionRef<Flow(VectorCont)> generator) {
  std::vector<std::string> out;
  generator([&](const BoolVector& v) {
    out.push_back(str(v));
    return Flow::Fail;
  });
  return out;
}

inline Contact contact_between(int i, int j) {
  Contact c;
  c.i = i;
  c.j = j;
  return c;
}

inline ContactList contacts_between(const std::vector<std::pair<int, int>>& pairs) {
  ContactList cs;
  for (auto [i, j] : pairs) cs.push_back(contact_between(i, j));
  return cs;
}

}  // namespace marlib::test

#include <gtest/gtest.h>

#include "core/globals.h"
#include "core/strings.h"

// The statement ends the program with the panic `text` (status 255).
#define EXPECT_PANIC(statement, text)                                             \
  EXPECT_EXIT(                                                                    \
      {                                                                           \
        ::caldrakit::panic_p = true;                                              \
        ::caldrakit::program = ::caldrakit::Value("ostrel");                      \
        statement;                                                                \
      },                                                                          \
      ::testing::ExitedWithCode(255), ::testing::Eq(std::string("ostrel: ") + (text) + "\n"))

// The statement ends the program with the run-time error "***** OP message"
// and a backtrace (status 1).
#define EXPECT_RUNTIME_ERROR(statement, line)                                     \
  EXPECT_EXIT(statement, ::testing::ExitedWithCode(1),                            \
              ::caldrakit::concat("^", ::marlib::test::regex_quote(std::string("***** ") + (line) + "\n")))

namespace marlib::test {
// The text as a pattern that matches exactly it.
inline std::string regex_quote(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (std::string_view(".^$|()[]{}*+?\\").find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}
}  // namespace marlib::test
