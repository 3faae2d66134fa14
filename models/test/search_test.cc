// The order of the frame searches, checked on scripted scenes: the contacts,
// tolby?, the crossings and the stability verdicts come from the test, so
// the order of models and of stability questions does not depend on the
// linear program.
#include "models/search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "models/parameters.h"
#include "test_util.h"

namespace marlib {
namespace {

using test::bv;
using test::contacts_between;
using test::str;
using test::strs;
using Strings = std::vector<std::string>;

int grounded(const KinematicModel& m) {
  int n = 0;
  for (char g : m.ground_p) n += g;
  return n;
}
bool same_layer(const KinematicModel& m, int a, int b) {
  return m.same_layer_p.size() > std::size_t(std::max(a, b)) && m.same_layer_p[a][b];
}

// Parameters and statistics are process-global: every test starts from the
// defaults and leaves them so.
struct SearchTest : ::testing::Test {
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  static void reset() {
    fast_p = false;
    cheap_p = false;
  }

  // A scene of n objects whose verdicts come from `rule`; every question is
  // recorded.
  std::unique_ptr<FrameScene> scene(int n, ContactList contacts, const std::string& tolby,
                                    std::function<bool(const KinematicModel&)> rule,
                                    std::vector<std::pair<int, int>> crossing = {}) {
    return std::make_unique<FrameScene>(
        n, std::move(contacts), bv(tolby),
        [crossing](int j, int i) {
          for (auto [a, b] : crossing)
            if (a == j && b == i) return true;
          return false;
        },
        [this, rule](const KinematicModel& m) {
          asked.push_back(str(m));
          return rule(m);
        },
        with_switches());
  }
  Strings asked;
  // The options of the scenes made from here on, with the switches the test
  // has set in their globals when a scene is made.
  StabilityOptions options;
  StabilityOptions with_switches() const {
    StabilityOptions o = options;
    o.switches = current_switches();
    return o;
  }
};

// ---------------------------------------------------------------------------
// Top-down simplified search.

TEST_F(SearchTest, OnePolygonThatFallsUnlessGrounded) {
  auto rule = [](const KinematicModel& m) { return m.ground_p[0] != 0; };
  options.memo = false;
  auto s = scene(1, {}, "", rule);
  ModelList models = top_down_simplified_minimal_polygon_kinematic_models(*s);
  ASSERT_EQ(models.size(), 1u);
  EXPECT_EQ(str(models[0]), "G=T I= J= W= S=");
  EXPECT_EQ(str(models[0].same_layer_p), "F");  // the 1 x 1 matrix
  // The descent tests (F), the minimality test asks (F) again, and the
  // same-layer eve is tested under (T).  The top is never tested.
  EXPECT_EQ(asked, (Strings{"G=F I= J= W= S=", "G=F I= J= W= S=", "G=T I= J= W= S="}));
  EXPECT_EQ(s->tests(), 3);

  asked.clear();
  options.memo = true;
  auto memo = scene(1, {}, "", rule);
  EXPECT_EQ(strs(top_down_simplified_minimal_polygon_kinematic_models(*memo)), strs(models));
  EXPECT_EQ(asked, (Strings{"G=F I= J= W= S=", "G=T I= J= W= S="}));
}

TEST_F(SearchTest, GroundResultsComeInDepthFirstLexicographicOrder) {
  // Three free objects, any two grounded hold the scene.
  auto s = scene(3, {}, "FFF", [](const KinematicModel& m) { return grounded(m) >= 2; });
  EXPECT_EQ(strs(top_down_simplified_minimal_polygon_kinematic_models(*s)),
            (Strings{"G=FTT I= J= W= S=FFF", "G=TFT I= J= W= S=FFF", "G=TTF I= J= W= S=FFF"}));
}

TEST_F(SearchTest, GroundStaysAtTheUntestedTopWhenNoObjectMayBeReleased) {
  auto s = scene(2, {}, "F", [](const KinematicModel& m) { return grounded(m) == 2; });
  EXPECT_EQ(strs(top_down_simplified_minimal_polygon_kinematic_models(*s)),
            (Strings{"G=TT I= J= W= S=F"}));
  // The descent tests (FT) and (TF); the top is first tested by the
  // same-layer search, once the ground is chosen.
  ASSERT_GE(asked.size(), 3u);
  EXPECT_EQ(asked[0], "G=FT I= J= W= S=F");
  EXPECT_EQ(asked[1], "G=TF I= J= W= S=F");
  EXPECT_EQ(asked.back(), "G=TT I= J= W= S=F");
  EXPECT_EQ(std::count(asked.begin(), asked.end(), "G=TT I= J= W= S=F"), 1);
}

TEST_F(SearchTest, EndPointWithAStableAnyPositionDaughterIsDropped) {
  // Stable groundings: TTT, FTT, TTF, FTF.  (TTF) ends its descent (its last
  // element is false) but its daughter (FTF) is stable, so it is dropped;
  // (FTF) is reached from (FTT).
  auto rule = [](const KinematicModel& m) {
    std::string g = str(m.ground_p);
    return g == "TTT" || g == "FTT" || g == "TTF" || g == "FTF";
  };
  auto s = scene(3, {}, "FFF", rule);
  EXPECT_EQ(strs(top_down_simplified_minimal_polygon_kinematic_models(*s)),
            (Strings{"G=FTF I= J= W= S=FFF"}));
}

TEST_F(SearchTest, SameLayerVariesFastestGroundSlowest) {
  // Any two grounded objects, and the free one sharing a layer with some
  // grounded one.
  auto rule = [](const KinematicModel& m) {
    if (grounded(m) < 2) return false;
    for (int x = 0; x < 3; ++x) {
      if (m.ground_p[x]) continue;
      for (int y = 0; y < 3; ++y)
        if (y != x && m.ground_p[y] && same_layer(m, std::min(x, y), std::max(x, y)))
          return true;
      return false;
    }
    return true;
  };
  auto s = scene(3, {}, "TTT", rule);
  EXPECT_EQ(strs(top_down_simplified_minimal_polygon_kinematic_models(*s)),
            (Strings{"G=FTT I= J= W= S=FTF", "G=FTT I= J= W= S=TFF", "G=TFT I= J= W= S=FFT",
                     "G=TFT I= J= W= S=TFF", "G=TTF I= J= W= S=FFT", "G=TTF I= J= W= S=FTF"}));
}

TEST_F(SearchTest, JoinedEvesAndRigidDescentUnderOneGrounding) {
  // Two contacts between objects 0 and 1: object 0 must be grounded, and
  // object 1 is held when grounded or when some contact is joined; rigidity
  // is never needed.
  auto rule = [](const KinematicModel& m) {
    if (!m.ground_p[0]) return false;
    return m.ground_p[1] || m.joint_i_p[0] || m.joint_i_p[1];
  };
  auto s = scene(2, contacts_between({{0, 1}, {0, 1}}), "F", rule);
  EXPECT_EQ(strs(top_down_simplified_minimal_polygon_kinematic_models(*s)),
            (Strings{"G=TF I=FT J=FT W=FF S=F", "G=TF I=TF J=TF W=FF S=F"}));

  // Under *fast?* every joint is rigid and the rigid search is not run.
  fast_p = true;
  auto fast = scene(2, contacts_between({{0, 1}, {0, 1}}), "F", rule);
  ModelList models = top_down_simplified_minimal_polygon_kinematic_models(*fast);
  EXPECT_EQ(strs(models), (Strings{"G=TF I=FT J=FT W=FT S=F", "G=TF I=TF J=TF W=TF S=F"}));
  for (const KinematicModel& m : models) {
    EXPECT_EQ(m.joint_w_p, m.joint_i_p);
    EXPECT_NE(&m.joint_w_p, &m.joint_i_p);
  }
}

TEST_F(SearchTest, RigidFlagsStayWhereTheyAreNeeded) {
  // Object 1 hangs on a joint that must be rigid.
  auto rule = [](const KinematicModel& m) {
    if (!m.ground_p[0]) return false;
    return m.ground_p[1] || (m.joint_i_p[0] && m.joint_w_p[0]);
  };
  auto s = scene(2, contacts_between({{0, 1}}), "F", rule);
  EXPECT_EQ(strs(top_down_simplified_minimal_polygon_kinematic_models(*s)),
            (Strings{"G=TF I=T J=T W=T S=F"}));
}

TEST_F(SearchTest, SameLayerDescentMayReachOneVectorTwiceButTheListHoldsItOnce) {
  // Everything is stable: the same-layer descent reaches (FFF) from each of
  // the three daughters of (TTT).
  auto always = [](const KinematicModel&) { return true; };
  auto s = scene(3, {}, "TTT", always);
  Strings yielded;
  a_top_down_polygon_same_layer_p(*s, {}, {}, {}, bv("FFF"), [&](const BoolMatrix& m) {
    yielded.push_back(str(upper_triangular_matrix_to_vector(m)));
    return Flow::Fail;
  });
  EXPECT_EQ(yielded, (Strings{"FFF", "FFF", "FFF"}));
  EXPECT_EQ(strs(top_down_simplified_minimal_polygon_kinematic_models(*s)),
            (Strings{"G=FFF I= J= W= S=FFF"}));
}

TEST_F(SearchTest, SameLayerSearchSkipsUnstableEves) {
  // Objects 0 and 1 cross, so the eve of (TTT) is (FFT) then (FTF); only the
  // second is stable.
  auto rule = [](const KinematicModel& m) { return same_layer(m, 0, 2); };
  auto s = scene(3, {}, "TTT", rule, {{0, 1}});
  Strings yielded;
  a_top_down_polygon_same_layer_p(*s, {}, {}, {}, bv("TTT"), [&](const BoolMatrix& m) {
    yielded.push_back(str(upper_triangular_matrix_to_vector(m)));
    return Flow::Fail;
  });
  EXPECT_EQ(yielded, (Strings{"FTF"}));
}

TEST(ModelLists, DuplicatesRemovedKeepingTheFirst) {
  auto model = [](const char* g) { return make_kinematic_model({}, {}, {}, {}, bv(g)); };
  ModelList l{model("TF"), model("FT"), model("TF"), model("TT"), model("FT")};
  EXPECT_EQ(strs(remove_duplicate_models(l)),
            (Strings{"G=TF I= J= W= S=", "G=FT I= J= W= S=", "G=TT I= J= W= S="}));
  EXPECT_TRUE(model_sets_equal({model("TF"), model("FT")}, {model("FT"), model("TF"), model("FT")}));
  EXPECT_FALSE(model_sets_equal({model("TF")}, {model("TF"), model("FT")}));
  EXPECT_TRUE(model_sets_equal({}, {}));
}

// ---------------------------------------------------------------------------
// Cheap search.

// Every object is connected to a grounded object through joined contacts.
bool held_by_joints(const KinematicModel& m, const ContactList& contacts) {
  std::size_t n = m.ground_p.size();
  std::vector<char> reached(m.ground_p.begin(), m.ground_p.end());
  for (bool changed = true; changed;) {
    changed = false;
    for (std::size_t k = 0; k < contacts.size(); ++k) {
      if (!m.joint_i_p[k]) continue;
      int a = contacts[k].i, b = contacts[k].j;
      if (reached[a] != reached[b]) {
        reached[a] = reached[b] = 1;
        changed = true;
      }
    }
  }
  for (std::size_t x = 0; x < n; ++x)
    if (!reached[x]) return false;
  return true;
}

TEST_F(SearchTest, CheapSearchGroundsOneObjectPerGroupAsAnOdometer) {
  fast_p = true;
  ContactList cs = contacts_between({{0, 1}});
  auto s = scene(3, cs, "FFF", [&](const KinematicModel& m) { return held_by_joints(m, cs); });
  EXPECT_EQ(strs(cheap_simplified_minimal_polygon_kinematic_models(*s)),
            (Strings{"G=TFT I=T J=T W=T S=FFF", "G=FTT I=T J=T W=T S=FFF"}));
}

TEST_F(SearchTest, CheapSearchSpanningSetGrowsLayerByLayer) {
  fast_p = true;
  // Contacts (1,2) and (0,1) in the order all_contacts gives them.
  ContactList cs = contacts_between({{1, 2}, {0, 1}});
  auto s = scene(3, cs, "FFF", [&](const KinematicModel& m) { return held_by_joints(m, cs); });
  EXPECT_EQ(strs(cheap_simplified_minimal_polygon_kinematic_models(*s)),
            (Strings{"G=TFF I=TT J=TT W=TT S=FFF", "G=FTF I=TT J=TT W=TT S=FFF",
                     "G=FFT I=TT J=TT W=TT S=FFF"}));
  // The start vector is never tested: the first question is its first
  // lexicographic daughter.
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked.front(), "G=TFF I=FT J=FT W=FT S=FFF");
}

TEST_F(SearchTest, CheapStartVectorEndingInFalseIsKeptOnlyWhenMinimal) {
  fast_p = true;
  // A triangle of contacts (1,2), (0,2), (0,1).  Grounding 2 takes (0,2) and
  // (1,2): the start vector (TTF) has no lexicographic daughter.
  ContactList cs = contacts_between({{1, 2}, {0, 2}, {0, 1}});
  auto reach = [&](const KinematicModel& m) { return held_by_joints(m, cs); };
  auto s = scene(3, cs, "FFF", reach);
  ModelList kept = cheap_simplified_minimal_polygon_kinematic_models(*s);
  EXPECT_EQ(strs(kept), (Strings{"G=TFF I=FTT J=FTT W=FTT S=FFF", "G=FTF I=TFT J=TFT W=TFT S=FFF",
                                 "G=FFT I=TTF J=TTF W=TTF S=FFF"}));
  // When one taken contact can be freed with the scene still stable, that
  // grounding gives no model.
  auto looser = [&](const KinematicModel& m) {
    return reach(m) || (m.ground_p[2] && m.joint_i_p[1]);
  };
  auto t = scene(3, cs, "FFF", looser);
  ModelList fewer = cheap_simplified_minimal_polygon_kinematic_models(*t);
  EXPECT_EQ(strs(fewer), (Strings{"G=TFF I=FTT J=FTT W=FTT S=FFF", "G=FTF I=TFT J=TFT W=TFT S=FFF"}));
}

TEST_F(SearchTest, CheapSearchTakesTheFirstSameLayerRelationOnly) {
  fast_p = true;
  auto always = [](const KinematicModel&) { return true; };
  auto s = scene(3, {}, "TTT", always);
  EXPECT_EQ(strs(cheap_simplified_minimal_polygon_kinematic_models(*s)),
            (Strings{"G=TTT I= J= W= S=FFF"}));
  // Without a stable same-layer relation the ground choice gives nothing.
  auto never = [](const KinematicModel&) { return false; };
  auto t = scene(2, {}, "F", never);
  EXPECT_TRUE(cheap_simplified_minimal_polygon_kinematic_models(*t).empty());
}

TEST_F(SearchTest, CheapDispatchAndItsPanicWithoutFast) {
  auto rule = [](const KinematicModel& m) { return m.ground_p[0] != 0; };
  auto s = scene(1, {}, "", rule);
  EXPECT_PANIC(cheap_simplified_minimal_polygon_kinematic_models(*s), "This shouldn't happen");
  // A scene takes the switches when it is made.
  fast_p = true;
  cheap_p = true;
  s = scene(1, {}, "", rule);
  asked.clear();
  EXPECT_EQ(strs(simplified_minimal_polygon_kinematic_models(*s)), (Strings{"G=T I= J= W= S="}));
  // The cheap search grounds the one object without a ground descent.
  EXPECT_EQ(asked, (Strings{"G=T I= J= W= S="}));
}

// ---------------------------------------------------------------------------
// Bottom-up and unsimplified searches, and the cross-checks.

TEST_F(SearchTest, BottomUpGroundClimbsFromTheStarDaughter) {
  auto s = scene(1, {}, "", [](const KinematicModel& m) { return m.ground_p[0] != 0; });
  Strings ground;
  a_bottom_up_polygon_ground_p(*s, [&](const BoolVector& g) {
    ground.push_back(str(g));
    return Flow::Fail;
  });
  EXPECT_EQ(ground, (Strings{"T"}));
  EXPECT_EQ(asked.front(), "G=F I= J= W= S=");

  auto two = scene(3, {}, "FFF", [](const KinematicModel& m) { return grounded(m) >= 2; });
  ground.clear();
  a_bottom_up_polygon_ground_p(*two, [&](const BoolVector& g) {
    ground.push_back(str(g));
    return Flow::Fail;
  });
  // The lexicographic order of the lists of grounded indices.
  EXPECT_EQ(ground, (Strings{"TTF", "TFT", "FTT"}));
}

TEST_F(SearchTest, BottomUpJoinedReturnsTheEmptyVectorWhenNoJointIsNeeded) {
  auto s = scene(2, contacts_between({{0, 1}}), "F", [](const KinematicModel&) { return true; });
  Strings joined;
  a_bottom_up_polygon_joined_p(*s, bv("FF"), [&](const BoolVector& j) {
    joined.push_back(str(j));
    return Flow::Fail;
  });
  EXPECT_EQ(joined, (Strings{"F"}));
}

TEST_F(SearchTest, TopDownJointSearchesReturnTheUntestedTopWhenNoDaughterPasses) {
  auto rule = [](const KinematicModel& m) {
    for (std::size_t k = 0; k < m.joint_w_p.size(); ++k)
      if (!m.joint_w_p[k]) return false;
    return true;
  };
  auto s = scene(2, contacts_between({{0, 1}, {0, 1}}), "F", rule);
  Strings w;
  a_top_down_polygon_joint_w_p(*s, bv("TF"), [&](const BoolVector& v) {
    w.push_back(str(v));
    return Flow::Fail;
  });
  EXPECT_EQ(w, (Strings{"TT"}));
  // The joint-w? test joins every contact along both edges, even two
  // contacts of the same pair of objects.
  for (const std::string& q : asked) EXPECT_EQ(q.substr(0, 15), "G=TF I=TT J=TT ");
  auto none = scene(1, {}, "", rule);
  w.clear();
  a_top_down_polygon_joint_i_p(*none, {}, {}, bv("T"), [&](const BoolVector& v) {
    w.push_back(str(v));
    return Flow::Fail;
  });
  EXPECT_EQ(w, (Strings{""}));
}

TEST_F(SearchTest, DirectionsAgreeAsSets) {
  // A scene with joints, rigidity and layers that matter.
  auto rule = [](const KinematicModel& m) {
    if (!m.ground_p[0]) return false;
    bool one = m.ground_p[1] || (m.joint_i_p[0] && m.joint_j_p[0] && m.joint_w_p[0]) ||
               same_layer(m, 0, 1);
    bool two = m.ground_p[2] || same_layer(m, 1, 2) || same_layer(m, 0, 2);
    return one && two;
  };
  for (bool fast : {false, true}) {
    fast_p = fast;
    auto a = scene(3, contacts_between({{0, 1}}), "TTT", rule);
    ModelList simplified = check_simplified_minimal_polygon_kinematic_models(*a);
    EXPECT_FALSE(simplified.empty());
    auto b = scene(3, contacts_between({{0, 1}}), "TTT", rule);
    EXPECT_TRUE(model_sets_equal(simplified, top_down_simplified_minimal_polygon_kinematic_models(*b)));
    auto c = scene(3, contacts_between({{0, 1}}), "TTT", rule);
    EXPECT_FALSE(minimal_polygon_kinematic_models(*c).empty());
  }
}

TEST_F(SearchTest, CrossCheckPanicsWhenTheDirectionsDiffer) {
  // A verdict that is not monotone: the top-down descent stops at (TT), the
  // bottom-up climb at (FF).
  auto rule = [](const KinematicModel& m) { return str(m.ground_p) == "TT" || str(m.ground_p) == "FF"; };
  auto s = scene(2, {}, "F", rule);
  EXPECT_PANIC(check_simplified_minimal_polygon_kinematic_models(*s),
               "Top-down and bottom-up differ");
  EXPECT_PANIC(minimal_polygon_kinematic_models(*s), "Top-down and bottom-up differ");
}

TEST_F(SearchTest, EarlierGroundSearchJoinsEveryContact) {
  // Two contacts of one pair: the earlier search's test joins both, the
  // current one at most one.
  Strings joints;
  auto rule = [&](const KinematicModel& m) {
    joints.push_back(str(m.joint_i_p));
    return m.ground_p[0] != 0;
  };
  auto s = scene(2, contacts_between({{0, 1}, {0, 1}}), "F", rule);
  Strings ground;
  old_a_top_down_polygon_ground_p(*s, bv("F"), [&](const BoolVector& g) {
    ground.push_back(str(g));
    return Flow::Fail;
  });
  EXPECT_EQ(ground, (Strings{"TF"}));
  for (const std::string& j : joints) EXPECT_EQ(j, "TT");
  joints.clear();
  ground.clear();
  auto t = scene(2, contacts_between({{0, 1}, {0, 1}}), "F", rule);
  a_top_down_polygon_ground_p(*t, [&](const BoolVector& g) {
    ground.push_back(str(g));
    return Flow::Fail;
  });
  EXPECT_EQ(ground, (Strings{"TF"}));
  for (const std::string& j : joints) EXPECT_NE(j, "TT");
  ground.clear();
  auto u = scene(2, contacts_between({{0, 1}, {0, 1}}), "F", rule);
  old_a_bottom_up_polygon_ground_p(*u, bv("F"), [&](const BoolVector& g) {
    ground.push_back(str(g));
    return Flow::Fail;
  });
  EXPECT_EQ(ground, (Strings{"TF"}));
}

// ---------------------------------------------------------------------------
// The memo of verdicts changes the number of linear programs, never the
// models or their order.

TEST_F(SearchTest, MemoKeepsResultsAndOrder) {
  ContactList cs = contacts_between({{1, 2}, {0, 2}, {0, 1}, {0, 1}});
  auto rule = [&](const KinematicModel& m) {
    if (!m.ground_p[0] && !m.ground_p[1]) return false;
    int joints = 0;
    for (std::size_t k = 0; k < m.joint_i_p.size(); ++k) joints += m.joint_i_p[k] && m.joint_w_p[k];
    return joints >= 1 || grounded(m) == 3 || same_layer(m, 0, 2);
  };
  using Search = ModelList (*)(const FrameScene&);
  const std::pair<const char*, Search> searches[] = {
      {"top-down simplified", top_down_simplified_minimal_polygon_kinematic_models},
      {"bottom-up simplified", bottom_up_simplified_minimal_polygon_kinematic_models},
      {"top-down", top_down_minimal_polygon_kinematic_models},
      {"bottom-up", bottom_up_minimal_polygon_kinematic_models},
  };
  for (auto [label, search] : searches) {
    options.memo = false;
    auto plain = scene(3, cs, "TFT", rule);
    Strings without = strs(search(*plain));
    options.memo = true;
    auto memo = scene(3, cs, "TFT", rule);
    EXPECT_EQ(strs(search(*memo)), without) << label;
    EXPECT_LT(memo->tests(), plain->tests()) << label;
    EXPECT_FALSE(without.empty()) << label;
  }
}

TEST_F(SearchTest, EmptyFrameHasTheEmptyModel) {
  auto s = scene(0, {}, "", [](const KinematicModel&) -> bool { ADD_FAILURE(); return false; });
  ModelList models = top_down_simplified_minimal_polygon_kinematic_models(*s);
  ASSERT_EQ(models.size(), 1u);
  EXPECT_TRUE(models[0].ground_p.empty());
  EXPECT_TRUE(models[0].same_layer_p.empty());
}

}  // namespace
}  // namespace marlib
