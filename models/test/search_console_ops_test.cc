// The generators of the model searches as the console calls them: a frame
// given as values (polygons, contacts, tolby? vector and the relations
// chosen before) delivers, collected, the same values in the same order as
// the typed search over the frame's scene.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/printer.h"
#include "core/reader.h"
#include "core/test/console_cases.h"
#include "geometry/point.h"
#include "models/console_ops.h"
#include "models/parameters.h"
#include "models/search.h"
#include "models/segments.h"
#include "stability/contacts.h"
#include "stability/segments.h"
#include "stability/stable.h"
#include "test_util.h"

namespace marlib {
namespace {

using caldrakit::Num;
using caldrakit::Value;
using test::str;
using Strings = std::vector<std::string>;

// Console calls in these tests find their operation in the table that register_model_operations
// fills, so a name missing from the registration shows as a failure.
const caldrakit::Operations& table() { return caldratest::registered_operations<register_model_operations>(); }

Point ipt(int x, int y) { return Point(Num(x), Num(y)); }
// y grows downwards, so (x0, y0) is the upper left corner and y1 the edge a box stands on.
Polygon box(int x0, int y0, int x1, int y1) { return {ipt(x0, y0), ipt(x1, y0), ipt(x1, y1), ipt(x0, y1)}; }

Value vector_value(const BoolVector& v) {
  std::vector<Value> out;
  for (char b : v) out.push_back(Value::boolean(b != 0));
  return caldrakit::make_vector(std::move(out));
}
// A matrix is passed as a vector of row vectors, the nesting that value_str looks for when it
// writes a result.
Value matrix_value(const BoolMatrix& m) {
  std::vector<Value> rows;
  for (const BoolVector& r : m) rows.push_back(vector_value(r));
  return caldrakit::make_vector(std::move(rows));
}

// A delivered value as the typed tests write it: T/F, matrix rows joined
// by "/".
std::string value_str(const Value& v) {
  std::string s;
  for (const Value& x : caldrakit::vector_elements(v)) {
    // An element that is itself a vector is a matrix row and goes through the same function. The
    // separator waits until something has been written, so none stands before the first row.
    if (caldrakit::vector_p(x)) {
      if (!s.empty()) s += '/';
      s += value_str(x);
    } else {
      s.push_back(x.truthy() ? 'T' : 'F');
    }
  }
  return s;
}

// Every value the console operation delivers for the arguments.
Strings console_values(const char* name, const std::vector<Value>& arguments) {
  Strings out;
  // The results come back as the printed text of one list, so reading them again takes the values
  // through the printer and the reader as well.
  std::string all = caldratest::delivered_values(table(), name, arguments);
  EXPECT_NE(all, "UNREGISTERED") << name;
  // EXPECT_NE records the failure but does not leave the function; this return keeps the marker
  // word from being read as a list of results.
  if (all == "UNREGISTERED") return out;
  for (const Value& v : caldrakit::list_to_vector(caldrakit::read_from_string(all))) out.push_back(value_str(v));
  return out;
}

// Runs a typed search to its end and writes each value as text. T is named at the call, since it
// cannot be deduced from a lambda.
template <class T>
Strings typed_values(caldrakit::FunctionRef<Flow(caldrakit::Cont<const T&>)> generator) {
  Strings out;
  // Refusing each value with Flow::Fail makes the generator go on to its next choice, so out
  // receives the whole sequence in order.
  generator([&](const T& v) {
    out.push_back(str(v));
    return Flow::Fail;
  });
  return out;
}
// fast_p and cheap_p are global and would carry over from one test to the next. Clearing them
// before a test gives it a known start, and clearing them after leaves nothing behind.
struct ModelSearchConsoleOps : ::testing::Test {
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  static void reset() {
    fast_p = false;
    cheap_p = false;
  }
};

// A tower of three blocks, each standing on the one below, and a block on a
// wider one.
const PolygonFrame tower{box(50, 150, 250, 200), box(100, 100, 200, 150), box(120, 50, 180, 100)};
// Two objects make one pair, so this frame's tolby? vector has one element; the tower's three
// objects make three pairs.
const PolygonFrame block_on_block{box(50, 150, 250, 200), box(100, 100, 200, 150)};

// Each case sets a console operation and its argument values beside the typed search that should
// deliver the same. A relation takes those chosen before it as arguments, so the first cases
// follow the order of the search: ground, joined, rigid, same layer.
TEST_F(ModelSearchConsoleOps, PolygonGeneratorsDeliverTheTypedSearchesValues) {
  for (const PolygonFrame& frame : {block_on_block, tower}) {
    FrameScene scene(frame, StabilityOptions{});
    const Value p = caldrakit::polygon_frame_to_value(frame);
    const Value c = contacts_to_value(scene.contacts());
    const Value l = vector_value(scene.tolby());
    // The relations chosen before: those of the search's first model.
    const ModelList models = top_down_simplified_minimal_polygon_kinematic_models(frame, StabilityOptions{});
    // The next line reads models[0], so an empty list has to end the test here.
    ASSERT_FALSE(models.empty());
    // One joined vector serves as both the i and the j joints of the simplified model, which is
    // why jv appears twice in the same-layer cases.
    const BoolVector g = models[0].ground_p, j = models[0].joint_i_p, w = models[0].joint_w_p;
    const Value gv = vector_value(g), jv = vector_value(j), wv = vector_value(w);
    struct Case {
      const char* name;
      std::vector<Value> arguments;
      // Held as a function so that a typed search runs when its case is reached. The lambdas refer
      // to scene, g, j and w, which outlive the loop over the cases.
      std::function<Strings()> typed;
    };
    const Case cases[] = {
        {"a-top-down-polygon-ground?", {p, c, l},
         [&] { return typed_values<BoolVector>([&](VectorCont k) { return a_top_down_polygon_ground_p(scene, k); }); }},
        {"a-bottom-up-polygon-ground?", {p, c, l},
         [&] { return typed_values<BoolVector>([&](VectorCont k) { return a_bottom_up_polygon_ground_p(scene, k); }); }},
        {"a-top-down-polygon-joined?", {p, c, l, gv},
         [&] { return typed_values<BoolVector>([&](VectorCont k) { return a_top_down_polygon_joined_p(scene, g, k); }); }},
        {"a-bottom-up-polygon-joined?", {p, c, l, gv},
         [&] { return typed_values<BoolVector>([&](VectorCont k) { return a_bottom_up_polygon_joined_p(scene, g, k); }); }},
        {"a-top-down-polygon-rigid?", {p, c, l, gv, jv},
         [&] { return typed_values<BoolVector>([&](VectorCont k) { return a_top_down_polygon_rigid_p(scene, g, j, k); }); }},
        {"a-bottom-up-polygon-rigid?", {p, c, l, gv, jv},
         [&] { return typed_values<BoolVector>([&](VectorCont k) { return a_bottom_up_polygon_rigid_p(scene, g, j, k); }); }},
        {"a-top-down-polygon-same-layer?", {p, c, l, jv, jv, wv, gv},
         [&] {
           // A same-layer search delivers a matrix where the other relations deliver a vector, so
           // it takes a MatrixCont and is compared row by row. Its bottom-up form takes no tolby?
           // argument.
           return typed_values<BoolMatrix>([&](MatrixCont k) { return a_top_down_polygon_same_layer_p(scene, j, j, w, g, k); });
         }},
        {"a-bottom-up-polygon-same-layer?", {p, c, jv, jv, wv, gv},
         [&] {
           return typed_values<BoolMatrix>([&](MatrixCont k) { return a_bottom_up_polygon_same_layer_p(scene, j, j, w, g, k); });
         }},
        {"a-top-down-polygon-joint-w?", {p, c, l, gv},
         [&] { return typed_values<BoolVector>([&](VectorCont k) { return a_top_down_polygon_joint_w_p(scene, g, k); }); }},
        {"a-bottom-up-polygon-joint-w?", {p, c, l, gv},
         [&] { return typed_values<BoolVector>([&](VectorCont k) { return a_bottom_up_polygon_joint_w_p(scene, g, k); }); }},
        {"a-top-down-polygon-joint-j?", {p, c, l, wv, gv},
         [&] { return typed_values<BoolVector>([&](VectorCont k) { return a_top_down_polygon_joint_j_p(scene, w, g, k); }); }},
        {"a-bottom-up-polygon-joint-j?", {p, c, l, wv, gv},
         [&] { return typed_values<BoolVector>([&](VectorCont k) { return a_bottom_up_polygon_joint_j_p(scene, w, g, k); }); }},
        {"a-top-down-polygon-joint-i?", {p, c, l, jv, wv, gv},
         [&] {
           // The chosen relations are passed latest first, joint j, joint w and then ground, in
           // the console's arguments as in the typed call.
           return typed_values<BoolVector>([&](VectorCont k) { return a_top_down_polygon_joint_i_p(scene, j, w, g, k); });
         }},
        {"a-bottom-up-polygon-joint-i?", {p, c, l, jv, wv, gv},
         [&] {
           return typed_values<BoolVector>([&](VectorCont k) { return a_bottom_up_polygon_joint_i_p(scene, j, w, g, k); });
         }},
        {"old-a-top-down-polygon-ground?", {p, c, l},
         [&] {
           // The old searches take the tolby? vector as an argument of their own; the scene's is
           // passed, so that it equals the l given to the console.
           return typed_values<BoolVector>(
               [&](VectorCont k) { return old_a_top_down_polygon_ground_p(scene, scene.tolby(), k); });
         }},
        {"old-a-bottom-up-polygon-ground?", {p, c, l},
         [&] {
           return typed_values<BoolVector>(
               [&](VectorCont k) { return old_a_bottom_up_polygon_ground_p(scene, scene.tolby(), k); });
         }},
        {"a-cheap-polygon-joined?", {p, c, l, vector_value(BoolVector(scene.contacts().size(), 1)), gv},
         [&] {
           // The cheap search takes one more vector with a flag for each contact, here all true
           // and built alike on both sides.
           return typed_values<BoolVector>([&](VectorCont k) {
             return a_cheap_polygon_joined_p(scene, BoolVector(scene.contacts().size(), 1), g, k);
           });
         }},
    };
    for (const Case& c : cases) {
      Strings typed = c.typed();
      // The searches of the simplified model find the first model again.
      const std::string name = c.name;
      // Bottom-up searches and the names with polygon-joint, which does not match polygon-joined,
      // may deliver nothing. The others were given relations of a model already found, and an
      // empty result there would leave nothing compared.
      if (name.find("polygon-joint") == std::string::npos && name.find("bottom-up") == std::string::npos) {
        EXPECT_FALSE(typed.empty()) << c.name << " of " << frame.size();
      }
      // The lists are compared whole, so order and repeats count, and where the typed search is
      // empty the console has to be empty too.
      EXPECT_EQ(console_values(c.name, c.arguments), typed) << c.name << " of " << frame.size();
    }
  }
}

// The whole simplified search written with the generators, nested as the
// typed search nests them, finds the models that the list operation finds.
TEST_F(ModelSearchConsoleOps, NestedGeneratorsFindTheSearchsModels) {
  const PolygonFrame& frame = tower;
  FrameScene scene(frame, StabilityOptions{});
  const Value p = caldrakit::polygon_frame_to_value(frame);
  const Value c = contacts_to_value(scene.contacts());
  const Value l = vector_value(scene.tolby());
  // Fetches an operation as a value that call_nondeterministic can run, which lets the generators
  // be nested as console code nests them.
  auto nd = [](const char* name) { return caldratest::operation_value(table(), name); };
  Strings found;
  // Each level runs its generator on the values chosen further out and hands the inner flow back,
  // so a failure inside leads to the next choice of the nearest generator. The result is gathered
  // in found; what collect_all returns is not used.
  caldrakit::collect_all([&](caldrakit::Cont<const Value&> deliver) {
    return caldrakit::call_nondeterministic(nd("a-top-down-polygon-ground?"), {p, c, l}, [&](const Value& g) {
      return caldrakit::call_nondeterministic(nd("a-top-down-polygon-joined?"), {p, c, l, g}, [&](const Value& j) {
        return caldrakit::call_nondeterministic(nd("a-top-down-polygon-rigid?"), {p, c, l, g, j}, [&](const Value& w) {
          return caldrakit::call_nondeterministic(
              nd("a-top-down-polygon-same-layer?"), {p, c, l, j, j, w, g}, [&](const Value& s) {
                // j went to the same-layer operation as both joint vectors and is written as I, to
                // match the text that the expected models take from joint_i_p.
                found.push_back("G=" + value_str(g) + " I=" + value_str(j) + " W=" + value_str(w) + " S=" + value_str(s));
                return deliver(s);
              });
        });
      });
    });
  });
  // Models that write the same text are kept once, at their first place. The same is done to found
  // below, so the test compares the order of first appearances and not how often a model turns up.
  Strings expected;
  for (const KinematicModel& m : top_down_simplified_minimal_polygon_kinematic_models(frame, StabilityOptions{})) {
    std::string s = str(m.same_layer_p);
    std::string model = "G=" + str(m.ground_p) + " I=" + str(m.joint_i_p) + " W=" + str(m.joint_w_p) + " S=" + s;
    if (std::find(expected.begin(), expected.end(), model) == expected.end()) expected.push_back(model);
  }
  Strings unique;
  for (const std::string& m : found)
    if (std::find(unique.begin(), unique.end(), m) == unique.end()) unique.push_back(m);
  // Two empty lists would be equal, so the comparison after this needs at least one model to mean
  // anything.
  EXPECT_FALSE(expected.empty());
  EXPECT_EQ(unique, expected);
}

// Contacts and a tolby? vector other than the polygons' own are taken as
// given: an all-false tolby? leaves the same-layer eve nothing but itself.
TEST_F(ModelSearchConsoleOps, TheGivenTolbyVectorIsTheEvesStart) {
  FrameScene scene(tower, StabilityOptions{});
  // If the tower's own vector were all false too, the result could not show whether the given
  // vector or the scene's was used.
  ASSERT_NE(scene.tolby(), BoolVector(3, 0));
  const Value p = caldrakit::polygon_frame_to_value(tower);
  const Value c = contacts_to_value(scene.contacts());
  // One false flag for each contact, passed as the i, j and w vectors alike: nothing is jointed.
  const BoolVector none(scene.contacts().size(), 0);
  const Value g = vector_value(BoolVector{1, 1, 1});
  // An all-false start puts no two objects on one layer and has nothing to clear, so the one
  // result is a 3 by 3 matrix without a true entry.
  EXPECT_EQ(console_values("a-top-down-polygon-same-layer?",
                           {p, c, vector_value(BoolVector(3, 0)), vector_value(none), vector_value(none),
                            vector_value(none), g}),
            Strings{"FFF/FFF/FFF"});
  // The own tolby? vector gives the typed search's values.
  EXPECT_EQ(console_values("a-top-down-polygon-same-layer?",
                           {p, c, vector_value(scene.tolby()), vector_value(none), vector_value(none),
                            vector_value(none), g}),
            typed_values<BoolMatrix>(
                [&](MatrixCont k) { return a_top_down_polygon_same_layer_p(scene, none, none, none, BoolVector{1, 1, 1}, k); }));
}

// The same comparison for line segments, whose joints are matrices over the segments and not flags
// over a contact list.
TEST_F(ModelSearchConsoleOps, SegmentGeneratorsDeliverTheTypedSearchesValues) {
  // A lever leaning on a beam.
  const std::vector<LineSegment> segments{LineSegment{ipt(0, 150), ipt(200, 150)},
                                          LineSegment{ipt(100, 150), ipt(160, 90)}};
  // The scene gets its stability test as a callback, here stable_p with default options. The
  // lambda refers to segments, which therefore has to outlive the scene.
  SegmentScene scene(segments, SearchSwitches{},
                     [&](const KinematicModel& m) { return stable_p(segments, m, StabilityOptions{}); });
  std::vector<Value> sv;
  for (const LineSegment& s : segments) sv.push_back(caldrakit::line_segment_to_value(s));
  const Value s = caldrakit::list_from(sv);
  const ModelList models = top_down_minimal_kinematic_models(scene);
  ASSERT_FALSE(models.empty());
  const BoolVector g = models[0].ground_p;
  const BoolMatrix w = models[0].joint_w_matrix, j = models[0].joint_j_matrix, i = models[0].joint_i_matrix;
  const Value gv = vector_value(g), wv = matrix_value(w), jv = matrix_value(j), iv = matrix_value(i);
  const BoolVector top = joint_p_eve(scene);
  // Two segments make one pair, so a vector over pairs has one element; being false, it leaves a
  // mother one position to set.
  const BoolVector some{0};
  struct Case {
    const char* name;
    std::vector<Value> arguments;
    std::function<Strings()> typed;
  };
  using VC = VectorCont;
  // Chosen relations are again passed latest first: the same-layer operations take i, j and w,
  // then ground. The moves at the end start from one-element vectors written by hand, except for
  // the joint daughters, which start from the eve in top.
  const Case cases[] = {
      {"a-top-down-ground?", {s}, [&] { return typed_values<BoolVector>([&](VC k) { return a_top_down_ground_p(scene, k); }); }},
      {"a-bottom-up-ground?", {s}, [&] { return typed_values<BoolVector>([&](VC k) { return a_bottom_up_ground_p(scene, k); }); }},
      {"a-top-down-joint-w?", {s, gv},
       [&] { return typed_values<BoolMatrix>([&](MatrixCont k) { return a_top_down_joint_w_p(scene, g, k); }); }},
      {"a-bottom-up-joint-w?", {s, gv},
       [&] { return typed_values<BoolMatrix>([&](MatrixCont k) { return a_bottom_up_joint_w_p(scene, g, k); }); }},
      {"a-top-down-joint-j?", {s, wv, gv},
       [&] { return typed_values<BoolMatrix>([&](MatrixCont k) { return a_top_down_joint_j_p(scene, w, g, k); }); }},
      {"a-bottom-up-joint-j?", {s, wv, gv},
       [&] { return typed_values<BoolMatrix>([&](MatrixCont k) { return a_bottom_up_joint_j_p(scene, w, g, k); }); }},
      {"a-top-down-joint-i?", {s, jv, wv, gv},
       [&] { return typed_values<BoolMatrix>([&](MatrixCont k) { return a_top_down_joint_i_p(scene, j, w, g, k); }); }},
      {"a-bottom-up-joint-i?", {s, jv, wv, gv},
       [&] { return typed_values<BoolMatrix>([&](MatrixCont k) { return a_bottom_up_joint_i_p(scene, j, w, g, k); }); }},
      {"a-top-down-same-layer?", {s, iv, jv, wv, gv},
       [&] { return typed_values<BoolMatrix>([&](MatrixCont k) { return a_top_down_same_layer_p(scene, i, j, w, g, k); }); }},
      {"a-bottom-up-same-layer?", {s, iv, jv, wv, gv},
       [&] { return typed_values<BoolMatrix>([&](MatrixCont k) { return a_bottom_up_same_layer_p(scene, i, j, w, g, k); }); }},
      {"a-same-layer?-eve", {s}, [&] { return typed_values<BoolVector>([&](VC k) { return a_same_layer_p_eve(scene, k); }); }},
      {"a-lexicographic-joint?-daughter", {vector_value(top)},
       [&] { return typed_values<BoolVector>([&](VC k) { return a_lexicographic_joint_p_daughter(top, k); }); }},
      {"a-joint?-daughter", {vector_value(top)},
       [&] { return typed_values<BoolVector>([&](VC k) { return a_joint_p_daughter(top, k); }); }},
      {"a-lexicographic-joint?-mother", {s, vector_value(BoolVector(1, 0))},
       [&] {
         // A mother starts from a false flag, since a true one would leave it nothing to set. It
         // also takes the segments, while the joint daughters take just the vector.
         return typed_values<BoolVector>([&](VC k) { return a_lexicographic_joint_p_mother(scene, BoolVector(1, 0), k); });
       }},
      {"a-joint?-mother", {s, vector_value(BoolVector(1, 0))},
       [&] { return typed_values<BoolVector>([&](VC k) { return a_joint_p_mother(scene, BoolVector(1, 0), k); }); }},
      {"a-lexicographic-same-layer?-daughter", {s, vector_value(BoolVector(1, 1))},
       [&] {
         return typed_values<BoolVector>(
             [&](VC k) { return a_lexicographic_same_layer_p_daughter(scene, BoolVector(1, 1), k); });
       }},
      {"a-same-layer?-daughter", {s, vector_value(BoolVector(1, 1))},
       [&] { return typed_values<BoolVector>([&](VC k) { return a_same_layer_p_daughter(scene, BoolVector(1, 1), k); }); }},
      {"a-lexicographic-same-layer?-mother", {s, vector_value(BoolVector(1, 0))},
       [&] {
         return typed_values<BoolVector>(
             [&](VC k) { return a_lexicographic_same_layer_p_mother(scene, BoolVector(1, 0), k); });
       }},
      {"a-same-layer?-mother", {s, vector_value(some)},
       [&] { return typed_values<BoolVector>([&](VC k) { return a_same_layer_p_mother(scene, some, k); }); }},
  };
  for (const Case& c : cases) {
    Strings typed = c.typed();
    // The top-down searches find the first model's relations again.
    if (std::string(c.name).starts_with("a-top-down")) {
      // Bottom-up searches and single moves may be empty; the top-down ones were handed relations
      // of a model already found and have to deliver.
      EXPECT_FALSE(typed.empty()) << c.name;
    }
    EXPECT_EQ(console_values(c.name, c.arguments), typed) << c.name;
  }
}

// The generic moves call the console's predicate with each candidate
// vector.
TEST_F(ModelSearchConsoleOps, GenericMovesAskThePredicate) {
  Strings asked;
  // Makes a console procedure that notes each vector it is asked about and then judges it.
  // at_most_one is copied in because the parameter ends when this lambda returns; asked is held by
  // reference and outlives the procedures.
  auto counting = [&asked](bool at_most_one) {
    return caldrakit::make_procedure("P", 1, [&asked, at_most_one](std::span<const Value> a) {
      int n = 0;
      for (const Value& x : caldrakit::vector_elements(a[0])) n += x.truthy();
      asked.push_back(value_str(a[0]));
      return Value::boolean(at_most_one ? n <= 1 : n >= 2);
    });
  };
  const Value ttt = caldrakit::read_from_string("#(#t #t #t)"), fff = caldrakit::read_from_string("#(#f #f #f)");
  // FTT has two true flags, so the walk clears on after position 0 and gets FFT and FTF. TFT is
  // mended to TFF, and TTF has no later position to clear.
  EXPECT_EQ(console_values("a-daughter", {Value(-1), counting(true), ttt}), (Strings{"FFT", "FTF", "TFF"}));
  // Checked before the next calls add to asked. The predicate sees the refused vectors too, and
  // FFF is missing because an accepted vector is not cleared further.
  EXPECT_EQ(asked, (Strings{"FTT", "FFT", "FTF", "TFT", "TFF", "TTF"}));
  EXPECT_EQ(console_values("a-daughter", {Value(0), counting(true), ttt}), (Strings{"TFF"}));
  // The mirror image needs two true flags: TFF grows to TTF and TFT, FTF to FTT, and FFT has no
  // later position to set.
  EXPECT_EQ(console_values("a-mother", {Value(-1), counting(false), fff}), (Strings{"TTF", "TFT", "FTT"}));
  // Any value but false counts as true.
  const Value anything = caldrakit::make_procedure("ANY", 1, [](std::span<const Value>) { return Value(0); });
  // The number 0 counts as true, so both first candidates are accepted. Had it counted as false,
  // FFT would have been cleared on to FFF, and in the end nothing would have been delivered.
  EXPECT_EQ(console_values("a-daughter", {Value(-1), anything, caldrakit::read_from_string("#(#t #f #t)")}),
            (Strings{"FFT", "TFF"}));
}

// googletest runs suites whose names end in DeathTest ahead of the others; deriving from the
// fixture keeps its resets.
struct ModelSearchConsoleOpsDeathTest : ModelSearchConsoleOps {};

TEST_F(ModelSearchConsoleOpsDeathTest, ArgumentsAreCheckedAtTheEntry) {
  FrameScene scene(block_on_block, StabilityOptions{});
  const Value p = caldrakit::polygon_frame_to_value(block_on_block);
  const Value c = contacts_to_value(scene.contacts());
  struct Case {
    const char* name;
    std::vector<Value> arguments;
    // A regular expression looked for in the error output, so the question marks in the operation
    // names are escaped.
    const char* message;
  };
  // Two polygons have one pair, so a tolby? of length 3 is refused, as is a ground? of length 1
  // where 2 are needed. In the second a-daughter case both the start and the predicate are wrong
  // and the start is reported, so it is checked first. Two segments have one pair, so three flags
  // are too many.
  const Case cases[] = {
      {"a-top-down-polygon-ground?", {p, c, vector_value(BoolVector(3, 1))},
       "A-TOP-DOWN-POLYGON-GROUND\\? Argument is not a vector of the right length"},
      {"a-top-down-polygon-joined?", {p, c, vector_value(scene.tolby()), vector_value(BoolVector(1, 1))},
       "A-TOP-DOWN-POLYGON-JOINED\\? Argument is not a vector of the right length"},
      {"a-top-down-polygon-ground?", {caldrakit::kNil, caldrakit::kNil, vector_value({})},
       "A-TOP-DOWN-POLYGON-GROUND\\? Argument is not a non-empty LIST"},
      {"a-daughter", {Value(-1), Value(3), vector_value(BoolVector(2, 1))}, "A-DAUGHTER Argument is not a PROCEDURE: 3"},
      {"a-daughter", {caldrakit::kFalse, Value(3), vector_value(BoolVector(2, 1))}, "A-DAUGHTER Argument is not an INTEGER"},
      {"a-joint?-mother",
       {caldrakit::list({caldrakit::line_segment_to_value(LineSegment{ipt(0, 0), ipt(10, 0)}),
                         caldrakit::line_segment_to_value(LineSegment{ipt(0, 0), ipt(0, 10)})}),
        vector_value(BoolVector(3, 0))},
       "A-JOINT\\?-MOTHER Argument is not a vector of the right length"},
  };
  // EXPECT_EXIT runs the call in a child process, so an exit with code 1 ends the child and the
  // loop goes on to the next case.
  for (const Case& c : cases)
    EXPECT_EXIT(console_values(c.name, c.arguments), testing::ExitedWithCode(1), c.message) << c.name;
}

}  // namespace
}  // namespace marlib

namespace marlib {
namespace {

// Goes from T/F text straight to a console value, so that the cases below can be written as
// literals.
Value bools_text(const char* tf) { return vector_value(test::bv(tf)); }

// The lattices of the relations: the moves of each family, with the
// contacts or polygons they are constrained by.
TEST_F(ModelSearchConsoleOps, LatticeMoves) {
  // The expected values are written out here and not taken from the typed moves, so a mistake that
  // both sides shared would still show.
  struct Case {
    const char* name;
    std::vector<Value> arguments;
    Strings expected;
  };
  const Value same_pair = contacts_to_value(test::contacts_between({{0, 1}, {0, 1}, {0, 1}}));
  // The first two contacts belong to one pair and the third to another, so a joined vector may
  // have flag 0 or flag 1 but not both.
  const Value two_pairs = contacts_to_value(test::contacts_between({{0, 1}, {0, 1}, {1, 2}}));
  // Three boxes apart: no contacts, no crossings.
  const Value apart = caldrakit::polygon_frame_to_value(
      PolygonFrame{box(0, 0, 10, 10), box(100, 0, 110, 10), box(200, 0, 210, 10)});
  // Without contacts the contact list is empty, and so are the i, j and w vectors, which have one
  // element for each contact.
  const Value none = caldrakit::kNil, empty = bools_text("");
  // FT has nothing after its last true, so it has no lexicographic rigid mother, while the plain
  // move sets position 0 and gives TT. The same-layer eve from TTF has (0, 1) and (0, 2) without
  // (1, 2); clearing either of the two restores transitivity and gives FTF and TFF.
  const Case cases[] = {
      {"a-lexicographic-ground?-daughter", {bools_text("TTT")}, {"FTT", "TFT", "TTF"}},
      {"a-lexicographic-ground?-daughter", {bools_text("FTT")}, {"FFT", "FTF"}},
      {"a-lexicographic-ground?-daughter", {bools_text("TFT")}, {"TFF"}},
      {"a-lexicographic-ground?-mother", {bools_text("TFF")}, {"TTF", "TFT"}},
      {"a-ground?-daughter", {bools_text("TFT")}, {"FFT", "TFF"}},
      {"a-ground?-mother", {bools_text("TFT")}, {"TTT"}},
      {"a-lexicographic-polygon-joint?-daughter", {bools_text("TT")}, {"FT", "TF"}},
      {"a-lexicographic-polygon-joint?-mother", {bools_text("FF")}, {"TF", "FT"}},
      {"a-polygon-joint?-daughter", {empty}, {}},
      {"a-polygon-joint?-mother", {bools_text("TF")}, {"TT"}},
      {"a-lexicographic-polygon-rigid?-daughter", {bools_text("TT")}, {"FT", "TF"}},
      {"a-lexicographic-polygon-rigid?-mother", {bools_text("FT")}, {}},
      {"a-polygon-rigid?-daughter", {bools_text("TT")}, {"FT", "TF"}},
      {"a-polygon-rigid?-mother", {bools_text("FT")}, {"TT"}},
      {"a-polygon-joined?-eve", {none}, {""}},
      {"a-polygon-joined?-eve", {same_pair}, {"FFT", "FTF", "TFF"}},
      {"a-polygon-joined?-eve", {two_pairs}, {"FTT", "TFT"}},
      {"a-polygon-joined?-daughter", {two_pairs, bools_text("FTT")}, {"FFT", "FTF"}},
      {"a-lexicographic-polygon-joined?-daughter", {two_pairs, bools_text("FTT")}, {"FFT", "FTF"}},
      {"a-polygon-joined?-mother", {two_pairs, bools_text("FFT")}, {"TFT", "FTT"}},
      {"a-lexicographic-polygon-joined?-mother", {two_pairs, bools_text("TFF")}, {"TFT"}},
      {"a-polygon-same-layer?-daughter", {apart, bools_text("TTT"), none, empty, empty, empty}, {"FFT", "FTF", "TFF"}},
      {"a-lexicographic-polygon-same-layer?-daughter", {apart, bools_text("TTT"), none, empty, empty, empty},
       {"FFT", "FTF", "TFF"}},
      {"a-polygon-same-layer?-mother", {apart, bools_text("FFF"), none, empty, empty, empty}, {"TFF", "FTF", "FFT"}},
      // Setting (0, 2) alone breaks transitivity, so the move goes on to (1, 2).
      {"a-lexicographic-polygon-same-layer?-mother", {apart, bools_text("TFF"), none, empty, empty, empty}, {"TTT"}},
      {"a-polygon-same-layer?-eve", {apart, none, bools_text("TTT"), empty, empty, empty}, {"TTT"}},
      {"a-polygon-same-layer?-eve", {apart, none, bools_text("TTF"), empty, empty, empty}, {"FTF", "TFF"}},
  };
  for (const Case& c : cases) EXPECT_EQ(console_values(c.name, c.arguments), c.expected) << c.name;

  // The tops and bottoms.
  auto written = [](const char* name, Value argument) {
    // A top or bottom is a single value, so these operations are applied directly and not run as
    // generators.
    return value_str(caldratest::apply_operation(table(), name, {argument}));
  };
  EXPECT_EQ(written("ground?-eve", apart), "TTT");
  EXPECT_EQ(written("ground?-star-daughter", apart), "FFF");
  // The joint? top is all true even where two contacts share a pair; the limit of one for each
  // pair belongs to joined?, whose eves for these contacts are FTT and TFT.
  EXPECT_EQ(written("polygon-joint?-eve", two_pairs), "TTT");
  EXPECT_EQ(written("polygon-joint?-star-daughter", two_pairs), "FFF");
  EXPECT_EQ(written("polygon-joined?-star-daughter", two_pairs), "FFF");
  // The argument is a joined vector, and the result has one element for each of its three true
  // flags, not five.
  EXPECT_EQ(written("polygon-rigid?-eve", bools_text("TFTFT")), "TTT");
  EXPECT_EQ(written("polygon-rigid?-star-daughter", bools_text("TFTFT")), "FFF");
  // Length 3 counts the pairs of the three boxes here, while for ground? above it counts the boxes
  // themselves.
  EXPECT_EQ(written("polygon-same-layer?-star-daughter", apart), "FFF");
}

}  // namespace
}  // namespace marlib
