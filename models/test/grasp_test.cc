// When a hand that touches a block holds it, and when it merely rests on
// it.  A hand's hull 2 pixels above the top of a red block (within the
// 3-pixel joint tolerance, so they touch) that rests on a blue block; the
// frame search with its default parameters and the choice of one model.
// An object's weight acts at the mean of its vertices: when that lies over
// the red block's top, the hand can rest on the block, and a model without
// any joint and with one grounded object (the blue block) is least; when it
// lies beside the block, the hand would tip off it, so no model without a
// joint is stable, and every least model joins the hand to the block.
#include <gtest/gtest.h>

#include "models/cache.h"
#include "models/circumscription.h"
#include "models/parameters.h"
#include "models/search.h"
#include "models/test/real_frames.h"
#include "stability/stable.h"
#include "test_util.h"

namespace marlib {
namespace {

using test::box;
using test::count;
using test::str;
using test::strs;

// Object order as the capture gives it: the hand (found by motion) first,
// then the red block, then the blue one.
constexpr int kHand = 0, kRed = 1, kBlue = 2;
const Polygon red = box(130, 140, 190, 180);
const Polygon blue = box(100, 180, 220, 220);

struct Case {
  const char* what;
  Polygon hand;
  bool over;  // the hand's vertex mean lies over the red block's top
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.what << (c.over ? " (over the top)" : " (beside it)"); }

const Case cases[] = {
    // A flat palm on the block with the forearm going straight up: vertex
    // mean (160, 99), over the top edge (x 130 to 190).
    {"palm over the block", box(135, 60, 185, 138), true},
    // The same bottom edge's right end over the block's top-left part, the
    // hand reaching in from the right: vertex mean (215, 99), beside it.
    {"hand beside the block", box(170, 60, 260, 138), false},
};

struct GraspTest : test::RealFrameTest<::testing::TestWithParam<Case>> {};

// Whether the model joins the hand and the red block at some contact.
bool hand_joined_to_red(const ContactList& contacts, const KinematicModel& m) {
  for (std::size_t c = 0; c < contacts.size(); ++c) {
    const bool pair = (contacts[c].i == kHand && contacts[c].j == kRed) || (contacts[c].i == kRed && contacts[c].j == kHand);
    if (pair && m.joint_i_p[c] && m.joint_j_p[c]) return true;
  }
  return false;
}

TEST_P(GraspTest, TheHandRestsOnTheBlockOnlyWhenItsWeightActsOverIt) {
  const Case& c = GetParam();
  const PolygonFrame frame{c.hand, red, blue};
  const ContactList contacts = all_contacts(frame, epsilon2, marlib::fast_p);
  // The hand touches the red block's top, the red block the blue one's top,
  // and nothing else touches.
  bool hand_red = false;
  for (const Contact& k : contacts) {
    const int a = std::min(k.i, k.j), b = std::max(k.i, k.j);
    EXPECT_TRUE((a == kHand && b == kRed) || (a == kRed && b == kBlue)) << a << " " << b;
    hand_red = hand_red || (a == kHand && b == kRed);
  }
  ASSERT_TRUE(hand_red) << c.what;

  const ModelList models = simplified_minimal_polygon_kinematic_models(frame, StabilityOptions{});
  ASSERT_FALSE(models.empty()) << c.what;
  const ModelList least = cardinality_circumscription(models);
  const MovieModels chosen = circumscription(MovieModels{models}, marlib::current_switches());
  ASSERT_EQ(chosen.size(), 1u);
  ASSERT_EQ(chosen[0].size(), 1u);
  const KinematicModel& m = chosen[0][0];
  // One object grounded in every least model: nothing else holds the
  // scene up, and one suffices.
  for (const KinematicModel& l : least) EXPECT_EQ(count(l.ground_p), 1) << c.what << " " << str(l);
  if (c.over) {
    // The blue block grounded, the red block on it and the hand on the red
    // block, each pair in one layer, no joint anywhere.
    EXPECT_EQ(strs(least).size(), 1u) << ::testing::PrintToString(strs(least));
    EXPECT_EQ(str(m.ground_p), "FFT") << str(m);
    EXPECT_EQ(count(m.joint_i_p) + count(m.joint_j_p) + count(m.joint_w_p), 0) << str(m);
    EXPECT_TRUE(m.same_layer_p[kHand][kRed]) << str(m);
    EXPECT_TRUE(m.same_layer_p[kRed][kBlue]) << str(m);
  } else {
    // Resting would tip the hand off the block: every stable model with
    // the fewest grounded objects holds hand and block together.
    for (const KinematicModel& l : least) EXPECT_TRUE(hand_joined_to_red(contacts, l)) << str(l);
    EXPECT_TRUE(hand_joined_to_red(contacts, m)) << str(m);
    // The hand alone cannot rest there: with only the blue block grounded
    // and no joints the frame is not stable in any layering.
    KinematicModel resting = m;
    resting.ground_p = test::bv("FFT");
    std::fill(resting.joint_i_p.begin(), resting.joint_i_p.end(), 0);
    std::fill(resting.joint_j_p.begin(), resting.joint_j_p.end(), 0);
    std::fill(resting.joint_w_p.begin(), resting.joint_w_p.end(), 0);
    resting.same_layer_p = {test::bv("FTT"), test::bv("FFT"), test::bv("FFF")};
    EXPECT_FALSE(polygon_stable_p(frame, contacts, resting, StabilityOptions{}));
  }
}

INSTANTIATE_TEST_SUITE_P(Hands, GraspTest, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.over ? "Over" : "Beside"; });

}  // namespace
}  // namespace marlib
