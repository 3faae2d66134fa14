// The frame search end to end on real polygons: contacts, tolby?, crossings
// and the linear-program stability test.
#include <gtest/gtest.h>

#include "core/printer.h"
#include "core/reader.h"
#include "models/cache.h"
#include "models/parameters.h"
#include "models/search.h"
#include "models/test/real_frames.h"
#include "stability/stable.h"
#include "test_util.h"

namespace marlib {
namespace {

using test::box;
using test::count;
using test::ipt;
using test::str;
using test::strs;
using Strings = std::vector<std::string>;

struct RealSceneTest : test::RealFrameTest<> {
  // Object 0 a wide block, object 1 a narrower block standing on it.
  PolygonFrame block_on_wider_block{box(50, 150, 250, 200), box(100, 100, 200, 150)};
};

TEST_F(RealSceneTest, OnePolygonFallsUnlessGrounded) {
  ModelList models = simplified_minimal_polygon_kinematic_models(PolygonFrame{box(10, 10, 60, 40)}, current_options());
  EXPECT_EQ(strs(models), (Strings{"G=T I= J= W= S="}));
}

// Default parameters: the top block held up by a rigid joint at one of its
// two corner contacts (the top grounded, the bottom hanging), once for each
// contact, and then the bottom grounded with the top resting on it in one
// layer.
TEST_F(RealSceneTest, BlockOnWiderBlock) {
  ModelList models = simplified_minimal_polygon_kinematic_models(block_on_wider_block, current_options());
  ASSERT_EQ(all_contacts(block_on_wider_block, epsilon2, marlib::fast_p).size(), 2u);
  ASSERT_EQ(models.size(), 3u) << ::testing::PrintToString(strs(models));
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(str(models[k].ground_p), "FT");
    EXPECT_EQ(count(models[k].joint_i_p), 1);
    EXPECT_EQ(models[k].joint_w_p, models[k].joint_i_p);  // the joint must be rigid
    EXPECT_EQ(str(models[k].same_layer_p), "FF/FF");
  }
  EXPECT_EQ(str(models[0].joint_i_p), "FT");  // the joined eve without the first contact first
  EXPECT_EQ(str(models[1].joint_i_p), "TF");
  EXPECT_EQ(str(models[2]), "G=TF I=FF J=FF W=FF S=T");
  for (const KinematicModel& m : models)
    EXPECT_TRUE(
        polygon_stable_p(block_on_wider_block, all_contacts(block_on_wider_block, epsilon2, marlib::fast_p), m, current_options()));
}

TEST_F(RealSceneTest, BlockOnWiderBlockFast) {
  fast_p = true;
  EXPECT_EQ(strs(simplified_minimal_polygon_kinematic_models(block_on_wider_block, current_options())),
            (Strings{"G=FT I=T J=T W=T S=F", "G=TF I=F J=F W=F S=T"}));
}

TEST_F(RealSceneTest, BlockOnWiderBlockCheap) {
  fast_p = true;
  cheap_p = true;
  // One object of the group grounded at a time, the smaller index first.
  EXPECT_EQ(strs(simplified_minimal_polygon_kinematic_models(block_on_wider_block, current_options())),
            (Strings{"G=TF I=F J=F W=F S=T", "G=FT I=T J=T W=T S=F"}));
}

// A search takes its switches in its options, once: two searches of the
// same frame under different switches give each its own models, however
// they are interleaved, and switches set at the console while a search runs
// (here from inside its stability test) change nothing in it.
TEST_F(RealSceneTest, SearchesKeepTheSwitchesTheyStartedWith) {
  const Strings plain_models{"G=FT I=FT J=FT W=FT S=F", "G=FT I=TF J=TF W=TF S=F", "G=TF I=FF J=FF W=FF S=T"};
  const Strings cheap_models{"G=TF I=F J=F W=F S=T", "G=FT I=T J=T W=T S=F"};
  StabilityOptions plain;
  StabilityOptions cheap;
  cheap.switches.fast = true;
  cheap.switches.cheap = true;
  FrameScene a(block_on_wider_block, plain), b(block_on_wider_block, cheap);
  EXPECT_EQ(a.contacts().size(), 2u);
  EXPECT_EQ(b.contacts().size(), 1u);
  EXPECT_EQ(strs(simplified_minimal_polygon_kinematic_models(b)), cheap_models);
  EXPECT_EQ(strs(simplified_minimal_polygon_kinematic_models(a)), plain_models);
  EXPECT_EQ(strs(simplified_minimal_polygon_kinematic_models(block_on_wider_block, cheap)), cheap_models);

  int tests = 0;
  auto meddling = [&tests](const PolygonFrame& p, const ContactList& c, const KinematicModel& m,
                           const StabilityOptions& o) {
    if (tests++ == 0) {
      fast_p = true;
      cheap_p = true;
      epsilon1 = 0.5;
      epsilon2 = 0.5;
      movak2001_bug_p = true;
    }
    return polygon_stable_p(p, c, m, o);
  };
  FrameScene meddled(block_on_wider_block, plain, meddling);
  EXPECT_EQ(strs(top_down_simplified_minimal_polygon_kinematic_models(meddled)), plain_models);
  EXPECT_GT(tests, 1);
  EXPECT_TRUE(fast_p);  // the globals were set, and left for the fixture to reset
  epsilon1 = 7.0;
  epsilon2 = 3.0;
  movak2001_bug_p = false;
}

TEST_F(RealSceneTest, ValueFormForTheComputeServer) {
  fast_p = true;
  Value models = simplified_minimal_polygon_kinematic_models(
      caldrakit::read_from_string("(#(#(50 150) #(250 150) #(250 200) #(50 200)) "
                                  "#(#(100 100) #(200 100) #(200 150) #(100 150)))"),
      current_options());
  EXPECT_EQ(caldrakit::write_to_string(models),
            "(#(KINEMATIC-MODEL #(#(#F #F) #(#F #F)) #(#T) #(#T) #(#T) #(#F #T)) "
            "#(KINEMATIC-MODEL #(#(#F #T) #(#F #F)) #(#F) #(#F) #(#F) #(#T #F)))");
}

TEST_F(RealSceneTest, MemoChangesOnlyTheNumberOfLinearPrograms) {
  for (bool fast : {false, true}) {
    fast_p = fast;
    StabilityOptions plain, memo;
    plain.memo = false;
    memo.memo = true;
    plain.switches.fast = memo.switches.fast = fast;
    search_statistics = {};
    Strings without = strs(simplified_minimal_polygon_kinematic_models(block_on_wider_block, plain));
    auto plain_tests = search_statistics.stability_tests;
    search_statistics = {};
    EXPECT_EQ(strs(simplified_minimal_polygon_kinematic_models(block_on_wider_block, memo)), without);
    EXPECT_LT(search_statistics.stability_tests, plain_tests);
    EXPECT_GT(search_statistics.memo_hits, 0);
  }
}

TEST_F(RealSceneTest, BothDirectionsAgreeOnTheBlocks) {
  for (bool fast : {false, true}) {
    fast_p = fast;
    EXPECT_FALSE(check_simplified_minimal_polygon_kinematic_models(block_on_wider_block, current_options()).empty());
    EXPECT_FALSE(minimal_polygon_kinematic_models(block_on_wider_block, current_options()).empty());
  }
}

// ---------------------------------------------------------------------------
// The model test and the cache.

TEST_F(RealSceneTest, ModelTestAcceptsTheSearchResultsAndRejectsOthers) {
  ModelList models = simplified_minimal_polygon_kinematic_models(block_on_wider_block, current_options());
  for (const KinematicModel& m : models)
    EXPECT_TRUE(simplified_minimal_polygon_kinematic_model_p(m, block_on_wider_block, current_options())) << str(m);
  // Both grounded: a ground daughter is stable.
  KinematicModel both = models[2];
  both.ground_p = test::bv("TT");
  EXPECT_FALSE(simplified_minimal_polygon_kinematic_model_p(both, block_on_wider_block, current_options()));
  // Not stable: the top block out of the bottom's layer.
  KinematicModel apart = models[2];
  apart.same_layer_p = {test::bv("FF"), test::bv("FF")};
  EXPECT_FALSE(simplified_minimal_polygon_kinematic_model_p(apart, block_on_wider_block, current_options()));
  // Another number of objects or of contacts never fits.
  EXPECT_FALSE(simplified_minimal_polygon_kinematic_model_p(
      models[2], PolygonFrame{box(50, 150, 250, 200), box(100, 100, 200, 150), box(0, 0, 10, 10)}, current_options()));
  EXPECT_FALSE(simplified_minimal_polygon_kinematic_model_p(
      models[2], PolygonFrame{box(50, 150, 250, 200), box(100, 20, 200, 70)}, current_options()));
  // A same-layer pair that crosses is refused before any stability test.
  PolygonFrame crossing{box(50, 150, 250, 200), box(100, 120, 200, 170)};
  search_statistics = {};
  KinematicModel no_contacts = models[2];
  no_contacts.joint_i_p = no_contacts.joint_j_p = no_contacts.joint_w_p =
      BoolVector(all_contacts(crossing, epsilon2, marlib::fast_p).size(), 0);
  EXPECT_FALSE(simplified_minimal_polygon_kinematic_model_p(no_contacts, crossing, current_options()));
  EXPECT_EQ(search_statistics.stability_tests, 0);
}

TEST_F(RealSceneTest, ModelTestSkipsTheRigidCheckUnderFast) {
  // A triangle standing on its apex on a block: one contact either way.  The
  // verdicts come from a table in which the joint needs no rigidity.
  PolygonFrame apex{box(100, 150, 200, 200), {ipt(150, 150), ipt(130, 120), ipt(170, 120)}};
  ASSERT_EQ(all_contacts(apex, epsilon2, marlib::fast_p).size(), 1u);
  const PolygonStabilityTest table = [](const PolygonFrame&, const ContactList&, const KinematicModel& m,
                                        const StabilityOptions&) {
    return m.ground_p[0] && (m.ground_p[1] || (m.joint_i_p[0] && m.joint_j_p[0]));
  };
  KinematicModel rigid = make_kinematic_model({test::bv("FF"), test::bv("FF")}, test::bv("T"),
                                              test::bv("T"), test::bv("T"), test::bv("TF"));
  EXPECT_FALSE(simplified_minimal_polygon_kinematic_model_p(rigid, apex, current_options(), table));
  fast_p = true;
  EXPECT_TRUE(simplified_minimal_polygon_kinematic_model_p(rigid, apex, current_options(), table));
  KinematicModel free = rigid;
  free.joint_w_p = test::bv("F");
  fast_p = false;
  EXPECT_TRUE(simplified_minimal_polygon_kinematic_model_p(free, apex, current_options(), table));
}

TEST_F(RealSceneTest, CacheOffSearchesEveryTime) {
  ModelList a = forward_simplified_minimal_polygon_kinematic_models(block_on_wider_block, current_options(), marlib::kinematic_models_cache);
  EXPECT_TRUE(kinematic_models_cache.empty());
  EXPECT_EQ(strs(a), strs(simplified_minimal_polygon_kinematic_models(block_on_wider_block, current_options())));
}

TEST_F(RealSceneTest, CacheHitsMissesAndEmptyEntries) {
  cache_p = true;
  ModelList first = forward_simplified_minimal_polygon_kinematic_models(block_on_wider_block, current_options(), marlib::kinematic_models_cache);
  EXPECT_EQ(kinematic_models_cache.size(), 1u);

  // The top block moved a little along the bottom one: the same models fit.
  PolygonFrame moved{box(50, 150, 250, 200), box(110, 100, 210, 150)};
  ModelList second = forward_simplified_minimal_polygon_kinematic_models(moved, current_options(), marlib::kinematic_models_cache);
  EXPECT_EQ(strs(second), strs(first));
  EXPECT_EQ(kinematic_models_cache.size(), 1u);  // a hit does not grow the cache

  // Another number of objects: a miss, pushed in front.
  PolygonFrame lone{box(10, 10, 60, 40)};
  EXPECT_EQ(strs(forward_simplified_minimal_polygon_kinematic_models(lone, current_options(), marlib::kinematic_models_cache)),
            (Strings{"G=T I= J= W= S="}));
  EXPECT_EQ(kinematic_models_cache.size(), 2u);
  EXPECT_EQ(strs(kinematic_models_cache.front()), (Strings{"G=T I= J= W= S="}));

  // An empty entry matches every frame that reaches it: the frame is
  // searched afresh and pushed, and older entries are not reached.
  kinematic_models_cache.push_front(ModelList{});
  ModelList again = forward_simplified_minimal_polygon_kinematic_models(moved, current_options(), marlib::kinematic_models_cache);
  EXPECT_EQ(strs(again), strs(first));
  EXPECT_EQ(kinematic_models_cache.size(), 4u);
}

// A scene shares one FrameStability among its models only while its
// stability test is polygon_stable_p: by default, given, or copied; any
// other test is asked itself, a captureless one too.
TEST_F(RealSceneTest, SharedTestOnlyForPolygonStableP) {
  using Fn = bool (*)(const PolygonFrame&, const ContactList&, const KinematicModel&, const StabilityOptions&);
  const Fn always = [](const PolygonFrame&, const ContactList&, const KinematicModel&, const StabilityOptions&) {
    return true;
  };
  const PolygonStabilityTest given = polygon_stable_p;
  struct Case {
    const char* what;
    PolygonStabilityTest test;
    bool shared;
  };
  const Case cases[] = {
      {"polygon_stable_p given", polygon_stable_p, true},
      {"a copy of polygon_stable_p", PolygonStabilityTest(given), true},
      {"a captureless lambda",
       [](const PolygonFrame&, const ContactList&, const KinematicModel&, const StabilityOptions&) { return true; },
       false},
      {"another function", always, false},
      {"a lambda around polygon_stable_p",
       [](const PolygonFrame& p, const ContactList& c, const KinematicModel& m, const StabilityOptions& options) {
         return polygon_stable_p(p, c, m, options);
       },
       false},
  };
  for (const Case& c : cases) {
    FrameScene scene(block_on_wider_block, current_options(), c.test);
    EXPECT_EQ(scene.frame_stability() != nullptr, c.shared) << c.what;
  }
  EXPECT_NE(FrameScene(block_on_wider_block, current_options()).frame_stability(), nullptr) << "the default";
}

}  // namespace
}  // namespace marlib
