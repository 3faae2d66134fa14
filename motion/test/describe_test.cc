// Descriptions of model states in both languages, over psis built column
// by column: the sentences of each outcome, their order, the rate words and
// the boundaries the thresholds draw.
#include "motion/describe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "core/test/expected_text.h"
#include "core/operations.h"
#include "motion/description_ops.h"
#include "motion/psi.h"

namespace marlib {
namespace {

using caldratest::w;
using F = Feature;

// Angles in these tests are in radians, and several cases sit exactly on a boundary such as kPi /
// 8, so the constant is given to full double precision.
constexpr double kPi = 3.141592653589793;

// (feature, i, j) of a column: j is -1 for a per-object feature.
using Key = std::tuple<F, int, int>;

// A one-state psi of kk objects over the features, every column
// (type 0.0 1.0) unless `set` gives its (centre, spread) as stored.
Value one_state_psi(int kk, const Value& features, const std::map<Key, std::pair<double, double>>& set) {
  // The row follows the order column_layout returns, so the number of columns and their places
  // come from the same layout as the psi's feature list. A key in `set` that matches no column of
  // that layout is silently ignored, which makes a mistyped key look like a default column.
  std::vector<Value> row;
  for (const Column& c : column_layout(kk, feature_set_of(features))) {
    auto found = set.find(Key{c.feature, c.i, c.j});
    double centre = found != set.end() ? found->second.first : 0.0;
    // For a radial feature this second number is the concentration, called kappa in the relative
    // position test, so a larger value means a better known angle. For a continuous feature it
    // works the other way round: a large value means an uncertain mean.
    double spread = found != set.end() ? found->second.second : 1.0;
    row.push_back(caldrakit::list({feature_info(c.feature).radial ? radial_symbol() : continuous_symbol(),
                                   caldrakit::make_flonum(centre), caldrakit::make_flonum(spread)}));
  }
  // One state needs one row of columns, a one by one matrix and a vector of length one. The three
  // have to agree in size, just as the psi without states further down passes three empty vectors.
  return make_psi(Value(0), features, Value(kk), caldrakit::make_vector({caldrakit::make_vector(std::move(row))}),
                  caldratest::rd("#(#(1.0))"), caldratest::rd("#(1.0)"));
}

Value features_of(std::initializer_list<F> fs) {
  std::vector<Value> out;
  for (F f : fs) out.push_back(feature_symbol(f));
  return caldrakit::list_from(out);
}

// The describing functions read the globals language, roles and fast_motion_threshold, so their
// output depends on more than their arguments. The fixture sets the language before a test and
// puts all three back afterwards, so that a test which changes them does not alter the next one.
class Describe : public ::testing::Test {
 protected:
  void SetUp() override { language = caldrakit::intern("ENGLISH"); }
  void TearDown() override {
    language = caldrakit::kFalse;
    roles = caldrakit::kFalse;
    // 20.0 is the value the speed cases rely on: a mean of 20.0 must already read as quick. The
    // console test raises it to 30.0 and leaves the reset to this line.
    fast_motion_threshold = 20.0;
  }
};

// The model of a walker: moving quickly rightward, not accelerating.
Value walker() {
  // 25.0 lies above the fast threshold of 20.0 and gives "quickly", an angle of 0.1 radians falls
  // in the rightward sector, and a speed change of 0.5 is too small to count as accelerating.
  return one_state_psi(1, partial_features(),
                       {{{F::magnitude_of_the_velocity_vector, 0, -1}, {25.0, 2.0}},
                        {{F::orientation_of_the_velocity_vector, 0, -1}, {0.1, 5.0}},
                        {{F::finite_difference_of_the_magnitude_of_the_velocity_vector, 0, -1}, {0.5, 1.0}}});
}

TEST_F(Describe, InterpretInBothLanguages) {
  // The result is one flat list: a heading for the state, then its sentences, each indented by two
  // spaces and naming the object by its index.
  EXPECT_EQ(w(interpret(true, walker())), "(\"state 0\" \"  0 is-moving quickly rightward\" \"  0 is-not-accelerating\")");
  // The language is looked up at the time of the call, so the same model can be described again in
  // the other language without being rebuilt.
  language = caldrakit::intern("JAPANESE");
  EXPECT_EQ(w(interpret(true, walker())),
            "(\"jotai 0\" \"  0 ga migi no-hou-he subayaku ugoiteimasu\" \"  0 ga-kasoku-shiteimasen\")");

  // An undetermined speed: said only when asked for.
  language = caldrakit::intern("ENGLISH");
  // The mean is still the walker's 25.0, but a spread of 20000.0 is too wide to decide whether the
  // object moves. The acceleration column keeps its default of 0.0 and 1.0, so that sentence is
  // still definite.
  Value unsure = one_state_psi(1, partial_features(), {{{F::magnitude_of_the_velocity_vector, 0, -1}, {25.0, 20000.0}}});
  EXPECT_EQ(w(interpret(true, unsure)),
            "(\"state 0\" \"  it-is-not-known-whether 0 is-moving\" \"  0 is-not-accelerating\")");
  // With false as the first argument the undecided sentence is dropped altogether, while the
  // definite one stays.
  EXPECT_EQ(w(interpret(false, unsure)), "(\"state 0\" \"  0 is-not-accelerating\")");

  // No states: () without looking at the language.
  language = caldrakit::kFalse;
  // A psi without states has empty vectors for its rows, its matrix and its last vector. With
  // language unset, the call below can only succeed if nothing is worded before the first state is
  // reached.
  Value empty = make_psi(Value(0), partial_features(), Value(1), caldrakit::make_vector({}), caldratest::rd("#()"),
                         caldratest::rd("#()"));
  EXPECT_EQ(w(interpret(true, empty)), "()");
  // The same unset language ends the program with status 255 as soon as there is a state to
  // describe. EXPECT_EXIT runs the call in a child process, so the test itself goes on.
  EXPECT_EXIT(interpret(true, walker()), testing::ExitedWithCode(255), "This shouldn't happen");
}

TEST_F(Describe, PairsFollowTheObjectsLargerIndexFirst) {
  // The acceleration feature is left out of this list, and so no sentence about accelerating
  // appears in the expected text.
  Value features = features_of({F::magnitude_of_the_velocity_vector, F::orientation_of_the_velocity_vector,
                                F::finite_difference_of_the_distance_between_ellipse_centres});
  // Object 0 keeps the default speed of 0.0 and does not move. Object 1 moves at 15.0, between the
  // slow and fast limits, so it gets no rate word. The pair column has key (1, 0), and its change
  // of -25.0 means approaching, with a size above 20.0 and hence "quickly".
  Value psi = one_state_psi(2, features,
                            {{{F::magnitude_of_the_velocity_vector, 1, -1}, {15.0, 1.0}},
                             {{F::finite_difference_of_the_distance_between_ellipse_centres, 1, 0}, {-25.0, 1.0}}});
  EXPECT_EQ(w(interpret(true, psi)),
            "(\"state 0\" \"  0 is-not-moving\" \"  1 is-moving rightward\" \"  1 is-moving quickly towards 0\")");
  // roles is indexed by object number, so object 1 becomes "block" and object 0 "hand". The names
  // replace the numbers in both languages and are not themselves translated.
  roles = caldratest::rd("#(\"hand\" \"block\")");
  EXPECT_EQ(w(describe_relative_motion(true, psi, Value(0), Value(1), Value(0))),
            "\"block is-moving quickly towards hand\"");
  language = caldrakit::intern("JAPANESE");
  EXPECT_EQ(w(describe_relative_motion(true, psi, Value(0), Value(1), Value(0))),
            "\"block ga hand no-hou-he subayaku ugoiteimasu\"");
}

TEST_F(Describe, RatesAnglesAndTheirBoundaries) {
  // The means pin both rate limits from the side that matters: 10.0 is no longer slow while 9.99
  // is, and 20.0 is already quick. At 0.5 the object counts as not moving, and the direction is
  // dropped along with the rate.
  struct Speed {
    double mean;
    const char* sentence;
  } speeds[] = {{10.0, "\"0 is-moving rightward\""}, {20.0, "\"0 is-moving quickly rightward\""},
                {9.99, "\"0 is-moving slowly rightward\""}, {0.5, "\"0 is-not-moving\""}};
  for (const Speed& s : speeds) {
    Value psi = one_state_psi(1, partial_features(), {{{F::magnitude_of_the_velocity_vector, 0, -1}, {s.mean, 1.0}}});
    EXPECT_EQ(w(describe_motion(true, psi, Value(0), Value(0))), s.sentence) << s.mean;
  }

  const Value& table = english_velocity_descriptions();
  // A sector owns its lower edge but not its upper one: -kPi / 8 is still rightward, while kPi / 8
  // already belongs to the next sector. Both kPi and -kPi must give leftward, since they are the
  // same direction.
  struct Angle {
    double theta;
    const char* word;
  } angles[] = {{kPi / 8, "rightward-and-upward"}, {-kPi / 8, "rightward"}, {kPi, "leftward"},
                {-kPi, "leftward"},                {kPi / 2, "upward"},    {-kPi / 2, "downward"}};
  for (const Angle& a : angles) EXPECT_EQ(caldrakit::string_chars(describe_angle(a.theta, table)), a.word) << a.theta;

  // Growth: a mean of exactly 0 is shrinking slowly.
  Value features = features_of({F::finite_difference_of_the_area, F::angular_velocity,
                                F::finite_difference_of_the_orientation_of_the_vector_between_ellipse_centres});
  auto rad = [](double degrees) { return degrees * kPi / 180.0; };
  // Each case checks three independent sentences over one psi. An area change of 75.0 gets no rate
  // word and -150.0 is quick. Around the other object, 0.05 radians, about 2.9 degrees, is no
  // motion, while 0.2, about 11.5 degrees, is slow.
  struct Case {
    std::map<Key, std::pair<double, double>> set;
    const char* growth;
    const char* rotation;
    const char* around;
  } cases[] = {
      {{}, "\"0 is-shrinking slowly\"", "\"0 is-not-rotating\"", "\"1 is-not-moving-around 0\""},
      // Angular velocity is stored doubled.
      {{{{F::angular_velocity, 0, -1}, {2 * rad(-40), 1.0}},
        {{F::finite_difference_of_the_area, 0, -1}, {75.0, 1.0}},
        {{F::finite_difference_of_the_orientation_of_the_vector_between_ellipse_centres, 1, 0}, {0.2, 1.0}}},
       "\"0 is-growing\"",
       "\"0 is-rotating quickly clockwise\"",
       "\"1 is-moving slowly counterclockwise around 0\""},
      {{{{F::angular_velocity, 0, -1}, {2 * rad(40), 1.0}},
        {{F::finite_difference_of_the_area, 0, -1}, {-150.0, 1.0}},
        {{F::finite_difference_of_the_orientation_of_the_vector_between_ellipse_centres, 1, 0}, {0.05, 1.0}}},
       "\"0 is-shrinking quickly\"",
       "\"0 is-rotating quickly counterclockwise\"",
       "\"1 is-not-moving-around 0\""},
      {{{{F::angular_velocity, 0, -1}, {2 * rad(4), 1.0}}}, "\"0 is-shrinking slowly\"", "\"0 is-not-rotating\"",
       "\"1 is-not-moving-around 0\""},
  };
  for (const Case& c : cases) {
    // Two objects are needed although growth and rotation look only at object 0, because the
    // sentence about moving around describes the pair (1, 0).
    Value psi = one_state_psi(2, features, c.set);
    EXPECT_EQ(w(describe_growth(true, psi, Value(0), Value(0))), c.growth);
    EXPECT_EQ(w(describe_rotation(true, psi, Value(0), Value(0))), c.rotation);
    EXPECT_EQ(w(describe_changing_relative_position(true, psi, Value(0), Value(1), Value(0))), c.around);
  }
}

TEST_F(Describe, RelativePositionAndEventNames) {
  Value features = features_of({F::distance_between_ellipse_centres, F::orientation_of_the_vector_between_ellipse_centres});
  // A distance_sigma of 20000.0 makes the distance unknown and a kappa of -1.0 makes the direction
  // unknown. The five cases cover far and close with a known direction, each part missing alone,
  // and both missing.
  struct Case {
    double distance_sigma, distance, kappa;
    const char* english;
    const char* japanese;
  } cases[] = {
      {1.0, 80.0, 2.0, "\"1 is far-from and to-the-left-of 0\"", "\"1 ga 0 no hidari no-hanareta-tokoro-ni-arimasu\""},
      {1.0, 10.0, 2.0, "\"1 is close-to and to-the-left-of 0\"", "\"1 ga 0 no-sugu hidari ni-arimasu\""},
      {1.0, 10.0, -1.0, "\"1 is close-to 0\"", "\"1 ga 0 no-chikaku ni-arimasu\""},
      {20000.0, 10.0, 2.0, "\"1 is to-the-left-of 0\"", "\"1 ga 0 no hidari ni-arimasu\""},
      {20000.0, 10.0, -1.0, "\"the-relative-position-of 1 and 0 is-not-known\"",
       "\"1 to 0 no-soutaiteki-ichi-ha-wakarimasen\""},
  };
  for (const Case& c : cases) {
    // The angle 0.0 is that of the vector from object 1 to object 0. It points right, so object 1
    // is the one to the left.
    Value psi = one_state_psi(2, features,
                              {{{F::distance_between_ellipse_centres, 1, 0}, {c.distance, c.distance_sigma}},
                               {{F::orientation_of_the_vector_between_ellipse_centres, 1, 0}, {0.0, c.kappa}}});
    language = caldrakit::intern("ENGLISH");
    EXPECT_EQ(w(describe_relative_position(true, psi, Value(0), Value(1), Value(0))), c.english);
    language = caldrakit::intern("JAPANESE");
    EXPECT_EQ(w(describe_relative_position(true, psi, Value(0), Value(1), Value(0))), c.japanese);
  }
  // The loop above ends with the language set to Japanese, and these lookups depend on that: in
  // Japanese a name is translated, and one without a translation, such as "lift", ends the
  // program.
  EXPECT_EQ(english_event_name_to_language("tip"), "katamukeru");
  EXPECT_EQ(english_event_name_to_language("pick-up"), "hirou");
  EXPECT_EXIT(english_event_name_to_language("lift"), testing::ExitedWithCode(255), "This shouldn't happen");
  // In English the name comes back unchanged.
  language = caldrakit::intern("ENGLISH");
  EXPECT_EQ(english_event_name_to_language("tip"), "tip");
}

// The operations and globals by their console names.
TEST_F(Describe, ReachedByNameFromTheConsolesTable) {
  caldrakit::Operations ops;
  register_description_operations(ops);
  // Applies an operation by name and returns its result as written text. An unknown name is
  // recorded as a failure and yields an empty string, so the remaining checks still run.
  auto call = [&](const char* name, std::vector<Value> args) {
    const caldrakit::Operation* op = ops.find(name);
    if (op == nullptr) ADD_FAILURE() << name;
    return op ? w(caldrakit::Operations::apply(*op, args)) : std::string();
  };
  // Setting the global through the table has to reach the variable that interpret reads, which the
  // Japanese text below shows.
  ops.find_global("*language*")->set(caldrakit::intern("JAPANESE"));
  EXPECT_EQ(call("interpret", {caldrakit::kTrue, walker()}),
            "(\"jotai 0\" \"  0 ga migi no-hou-he subayaku ugoiteimasu\" \"  0 ga-kasoku-shiteimasen\")");
  // The walker's 25.0 is now under the threshold, so "subayaku" disappears from the sentence.
  ops.find_global("*fast-motion-threshold*")->set(caldrakit::make_flonum(30.0));
  EXPECT_EQ(call("describe-motion", {caldrakit::kTrue, walker(), Value(0), Value(0)}),
            "\"0 ga migi no-hou-he ugoiteimasu\"");
  EXPECT_EQ(call("describe-angle", {caldrakit::make_flonum(kPi / 2), ops.find_global("*english-velocity-descriptions*")->get()}),
            "\"upward\"");
  // A rate of 5 is below the slow limit of 10. The word carries its own leading space, so it can
  // be joined to a sentence without a double space when there is no rate word.
  EXPECT_EQ(call("describe-rate", {Value(5), Value(10), Value(20)}), "\" yukkuri\"");
  // The low eight bits of -2 in two's complement are 254, so a negative number gives a value from
  // 0 to 255.
  EXPECT_EQ(call("low-byte", {Value(-2)}), "254");
  // Applied directly rather than through `call`, because the vector itself is needed below and not
  // its printed form.
  Value v = caldrakit::Operations::apply(*ops.find("make-float-vector"), std::vector<Value>{Value(2)});
  // The write goes through a copy of the handle, yet signal-ref later finds 0.25 at index 1, so
  // copies of a Value refer to the same vector.
  call("float-vector-set!", {v, Value(1), caldrakit::make_flonum(0.25)});
  Value signal = caldrakit::Operations::apply(
      *ops.find("make-signal"),
      std::vector<Value>{caldrakit::cons(v, Value(2)), Value(0), Value(0), caldrakit::make_string(""), Value(0),
                         Value(2), Value(0), Value(1), Value(1), Value(22050)});
  EXPECT_EQ(call("signal-ref", {signal, Value(1)}), "0.25");
  EXPECT_EQ(call("signal-up-sample-factor", {signal}), "1");
  EXPECT_EQ(w(ops.find_global("*sound-device*")->get()), "\"/dev/dsp\"");
}

}  // namespace
}  // namespace marlib
