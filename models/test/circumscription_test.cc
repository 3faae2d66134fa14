#include "models/circumscription.h"

#include <gtest/gtest.h>

#include "models/frame_scene.h"
#include "test_util.h"

namespace marlib {
namespace {

using test::bv;
using test::str;

KinematicModel grounding(const char* g) { return make_kinematic_model({}, {}, {}, {}, bv(g)); }

// A model of two objects and two contacts, told apart by its fields.
KinematicModel model(const char* g, const char* i, const char* j, const char* w, bool layer) {
  BoolMatrix sl{bv("FF"), bv("FF")};
  sl[0][1] = layer;
  return make_kinematic_model(sl, bv(i), bv(j), bv(w), bv(g));
}

std::vector<std::string> grounds(const MovieModels& chosen) {
  std::vector<std::string> out;
  for (const ModelList& frame : chosen) {
    EXPECT_EQ(frame.size(), 1u);
    out.push_back(str(frame.front().ground_p));
  }
  return out;
}

struct CircumscriptionTest : ::testing::Test {
  void SetUp() override { twice_p = new_temporal_circumscription_cost_p = false; }
  void TearDown() override { SetUp(); }
};

TEST(Lexicographically, StrictOrderOnPrefixes) {
  struct Case {
    std::vector<double> a, b;
    bool less;
  } cases[] = {
      {{1, 2}, {1, 3}, true}, {{1, 3}, {1, 2}, false}, {{1, 2}, {1, 2}, false},
      {{1}, {1, 0}, false},   {{}, {1}, false},        {{0, 9, 9}, {1, 0, 0}, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(lexicographically_less(c.a, c.b), c.less) << ::testing::PrintToString(c.a);
}

TEST(Cardinality, CountsGroundJointsRigidJointsAndLayers) {
  EXPECT_EQ(model_cardinality(model("TT", "TF", "FF", "FT", true)), (std::array<long, 4>{2, 2, 0, 1}));
  EXPECT_EQ(model_cardinality(model("FT", "TT", "TT", "TF", false)), (std::array<long, 4>{1, 2, 1, 0}));
  EXPECT_EQ(model_cardinality(grounding("")), (std::array<long, 4>{0, 0, 0, 0}));
}

TEST(Cardinality, KeepsEveryLeastModelInInputOrder) {
  ModelList l{model("TF", "TF", "TF", "TF", false), model("TF", "FF", "FF", "FF", true),
              model("TT", "FF", "FF", "FF", false), model("FT", "FF", "FF", "FF", true)};
  ModelList kept = cardinality_circumscription(l);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(str(kept[0].ground_p), "TF");
  EXPECT_EQ(str(kept[0].joint_i_p), "FF");
  EXPECT_EQ(str(kept[1].ground_p), "FT");
  ModelList distinct{grounding("TT"), grounding("TF")};
  EXPECT_EQ(cardinality_circumscription(distinct).size(), 1u);
}

TEST_F(CircumscriptionTest, OneFrame) {
  MovieModels one{{grounding("FT"), grounding("TT")}};
  EXPECT_EQ(grounds(temporal_circumscription(one, marlib::current_switches())), (std::vector<std::string>{"TT"}));
  new_temporal_circumscription_cost_p = true;
  EXPECT_EQ(grounds(temporal_circumscription(one, marlib::current_switches())), (std::vector<std::string>{"FT"}));
  MovieModels fewest{{grounding("FT"), grounding("TT"), grounding("TF")}};
  EXPECT_EQ(grounds(temporal_circumscription(fewest, marlib::current_switches())), (std::vector<std::string>{"TF"}));
}

TEST_F(CircumscriptionTest, FewestChangesAndTiesToTheLaterPath) {
  MovieModels single{{grounding("TF")}, {grounding("FT")}, {grounding("TT")}};
  EXPECT_EQ(grounds(temporal_circumscription(single, marlib::current_switches())), (std::vector<std::string>{"TF", "FT", "TT"}));
  // Two unchanging paths cost 0 each: the later one wins.
  MovieModels two{{grounding("TF"), grounding("FT")}, {grounding("TF"), grounding("FT")}};
  EXPECT_EQ(grounds(temporal_circumscription(two, marlib::current_switches())), (std::vector<std::string>{"FT", "FT"}));
  // Equal extensions into one model: built from the later model before it.
  MovieModels join{{grounding("TF"), grounding("FT")}, {grounding("TT")}};
  EXPECT_EQ(grounds(temporal_circumscription(join, marlib::current_switches())), (std::vector<std::string>{"FT", "TT"}));
  // A change avoided: TF stays TF.
  MovieModels stay{{grounding("TF")}, {grounding("FT"), grounding("TF")}, {grounding("TF"), grounding("FT")}};
  EXPECT_EQ(grounds(temporal_circumscription(stay, marlib::current_switches())), (std::vector<std::string>{"TF", "TF", "TF"}));
}

TEST_F(CircumscriptionTest, HarmonicCostPrefersKeepingOneObjectGrounded) {
  // Grounding object 0 throughout costs H(3) = 11/6; grounding a different
  // object in each frame costs 3, and switching once costs H(2) + 1 = 2.5.
  MovieModels v{{grounding("TFF"), grounding("FTF")},
                {grounding("FTF"), grounding("TFF")},
                {grounding("FFT"), grounding("TFF")}};
  EXPECT_EQ(grounds(temporal_circumscription(v, marlib::current_switches())), (std::vector<std::string>{"TFF", "TFF", "TFF"}));
  new_temporal_circumscription_cost_p = true;
  EXPECT_EQ(grounds(temporal_circumscription(v, marlib::current_switches())), (std::vector<std::string>{"TFF", "TFF", "TFF"}));
  // The costs part ways.  After frame 1 one path leads to (T T): from (F T),
  // the later of two equal ones.  Into frame 2, default: (F T) and (T F)
  // each cost one more change, and the later wins; harmonic: FT,TT,FT costs
  // H(1) + H(3) = 2.83 against H(2) + H(2) = 3 for FT,TT,TF.
  new_temporal_circumscription_cost_p = false;
  MovieModels x{{grounding("TF"), grounding("FT")}, {grounding("TT")}, {grounding("FT"), grounding("TF")}};
  EXPECT_EQ(grounds(temporal_circumscription(x, marlib::current_switches())), (std::vector<std::string>{"FT", "TT", "TF"}));
  new_temporal_circumscription_cost_p = true;
  EXPECT_EQ(grounds(temporal_circumscription(x, marlib::current_switches())), (std::vector<std::string>{"FT", "TT", "FT"}));
}

TEST_F(CircumscriptionTest, CardinalityThenTemporal) {
  MovieModels v{{model("TF", "FF", "FF", "FF", true), model("FT", "TF", "TF", "TF", false)},
                {model("FT", "TF", "TF", "TF", false)}};
  // Cardinality keeps only (T F) in frame 0, which then changes into (F T).
  EXPECT_EQ(grounds(circumscription(v, marlib::current_switches())), (std::vector<std::string>{"TF", "FT"}));
  // With *twice?*, the first temporal pass chooses (F T) for frame 0 (no
  // change), and only models grounded that way survive to cardinality.
  twice_p = true;
  EXPECT_EQ(grounds(circumscription(v, marlib::current_switches())), (std::vector<std::string>{"FT", "FT"}));
  // A frame whose models all have the chosen grounding keeps them all.
  MovieModels same{{model("TF", "FF", "FF", "FF", true), model("TF", "TF", "TF", "TF", false)}};
  MovieModels chosen = circumscription(same, marlib::current_switches());
  EXPECT_EQ(str(chosen[0].front().joint_i_p), "FF");
}

TEST(CircumscriptionDeathTest, Panics) {
  twice_p = false;
  EXPECT_PANIC(temporal_circumscription({}, marlib::current_switches()), "Empty movie");
  EXPECT_PANIC(temporal_circumscription({{grounding("T")}, {}}, marlib::current_switches()), "Some frame has no models");
  EXPECT_PANIC(temporal_circumscription({{grounding("T")}, {grounding("TF")}}, marlib::current_switches()),
               "Different frames have different numbers of objects");
  EXPECT_PANIC(temporal_circumscription({{grounding("T")}, {grounding("TF")}, {}}, marlib::current_switches()),
               "Some frame has no models");
  EXPECT_PANIC(cardinality_circumscription({}), "This shouldn't happen");
  EXPECT_PANIC(circumscription({{grounding("T")}, {}}, marlib::current_switches()), "This shouldn't happen");
  EXPECT_PANIC(circumscription({}, marlib::current_switches()), "Empty movie");
  EXPECT_PANIC(
      {
        twice_p = true;
        circumscription({{grounding("T")}, {}}, marlib::current_switches());
      },
      "Some frame has no models");
  EXPECT_PANIC(
      {
        twice_p = true;
        circumscription({}, marlib::current_switches());
      },
      "Empty movie");
}

TEST(MinimalMembers, MostRecentFirst) {
  auto less = [](int a, int b) { return a < b; };
  auto equal = [](int a, int b) { return a == b; };
  EXPECT_EQ(minimal_membersp(less, equal, std::vector<int>{3, 1, 2, 1, 1}), (std::vector<int>{1, 1, 1}));
  EXPECT_EQ(minimal_membersp(less, equal, std::vector<int>{5}), (std::vector<int>{5}));
  // Equality is asked of the current first only.
  auto same_parity = [](int a, int b) { return (a - b) % 2 == 0; };
  auto never = [](int, int) { return false; };
  EXPECT_EQ(minimal_membersp(never, same_parity, std::vector<int>{2, 4, 3, 6}),
            (std::vector<int>{6, 4, 2}));
  EXPECT_PANIC(minimal_membersp(less, equal, std::vector<int>{}), "This shouldn't happen");
}

}  // namespace
}  // namespace marlib
