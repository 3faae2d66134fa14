#include "events/primitives.h"

#include <gtest/gtest.h>

#include "core/printer.h"
#include "core/reader.h"
#include "events/listing.h"
#include "fixture.h"
#include "models/parameters.h"
#include "stability/lp.h"
#include "stability/stable.h"

namespace marlib {
namespace {

using caldrakit::Point;

Polygon box(int x0, int y0, int x1, int y1) {
  return {Point(Num(x0), Num(y0)), Point(Num(x1), Num(y0)), Point(Num(x1), Num(y1)), Point(Num(x0), Num(y1))};
}

// A table (0, grounded), a block (1) and a box (2) resting on it, and a
// hand (3) touching the block's top, all on one layer.
PolygonFrame scene() { return {box(0, 100, 200, 120), box(50, 60, 90, 100), box(150, 80, 170, 100), box(60, 30, 80, 60)}; }

KinematicModel model_of(const PolygonFrame& f, std::vector<char> ground, bool one_layer = true) {
  const std::size_t n = f.size(), c = all_contacts(f, epsilon2, marlib::fast_p).size();
  KinematicModel m;
  m.same_layer_p.assign(n, BoolVector(n, 0));
  if (one_layer)
    for (std::size_t a = 0; a < n; ++a)
      for (std::size_t b = a + 1; b < n; ++b) m.same_layer_p[a][b] = 1;
  m.joint_i_p.assign(c, 0);
  m.joint_j_p.assign(c, 0);
  m.joint_w_p.assign(c, 0);
  m.ground_p = BoolVector(ground.begin(), ground.end());
  return m;
}

// Joins every contact between objects a and b.
void join(KinematicModel& m, const PolygonFrame& f, int a, int b, bool rigid) {
  ContactList cs = all_contacts(f, epsilon2, marlib::fast_p);
  for (std::size_t k = 0; k < cs.size(); ++k)
    if ((cs[k].i == a && cs[k].j == b) || (cs[k].i == b && cs[k].j == a)) {
      m.joint_i_p[k] = m.joint_j_p[k] = 1;
      m.joint_w_p[k] = rigid;
    }
}

class Primitives : public test::EventFixture {
 protected:
  void use(std::vector<PolygonFrame> frames, std::vector<KinematicModel> models) {
    polygon_movie = std::move(frames);
    kinematic_models.clear();
    for (auto& m : models) kinematic_models.push_back({m});
  }
  bool sup(int x, int y, int t = 0) { return supports_p[x][y][t]; }
};

TEST_F(Primitives, TablesOfARestingScene) {
  PolygonFrame f = scene();
  KinematicModel m = model_of(f, {1, 0, 0, 1});
  join(m, f, 1, 3, true);
  use({f}, {m});
  const RelationTable& attached = precompute(StabilityOptions{});
  EXPECT_EQ(&attached, &attached_p);
  ASSERT_EQ(contacts_.size(), 1u);
  EXPECT_EQ(contacts_[0].size(), all_contacts(f, epsilon2, marlib::fast_p).size());
  // The table holds the box up; the block, resting on the table and held
  // by the grounded hand, needs neither alone.
  EXPECT_TRUE(sup(0, 2));
  EXPECT_FALSE(sup(0, 1));
  EXPECT_FALSE(sup(3, 1));
  EXPECT_FALSE(sup(1, 2));
  for (int x = 0; x < 4; ++x) {
    for (int y : {0, 3}) EXPECT_FALSE(sup(x, y)) << x << " supports grounded " << y;
    EXPECT_FALSE(sup(x, x));
    EXPECT_FALSE(contacts_p[x][x][0]);
    EXPECT_FALSE(attached_p[x][x][0]);
  }
  EXPECT_TRUE(contacts_p[0][1][0] && contacts_p[1][0][0]);
  EXPECT_TRUE(contacts_p[1][3][0] && contacts_p[3][1][0]);
  EXPECT_FALSE(contacts_p[1][2][0]);  // same layer but apart
  EXPECT_TRUE(attached_p[1][3][0] && attached_p[3][1][0]);
  EXPECT_FALSE(attached_p[0][1][0]);
  EXPECT_FALSE(supported_p(Value(0), 0));
  EXPECT_TRUE(supported_p(Value(1), 0));
}

// The supports tests are asked under the options given: with lp_solve
// stopped after one iteration, its solves go to the tableau simplex, and
// the tables come out the same.
TEST_F(Primitives, SupportsTestsAreAskedUnderTheOptionsGiven) {
  PolygonFrame f = scene();
  KinematicModel m = model_of(f, {1, 0, 0, 1});
  join(m, f, 1, 3, true);
  use({f}, {m});
  const long stopped = lp_solve_bounded_solves();
  precompute(StabilityOptions{});
  EXPECT_EQ(lp_solve_bounded_solves(), stopped);
  const RelationTable unbounded = supports_p;
  StabilityOptions bounded;
  bounded.iteration_limit = 1;
  precompute(bounded);
  EXPECT_GT(lp_solve_bounded_solves(), stopped);
  EXPECT_EQ(supports_p, unbounded);
}

TEST_F(Primitives, RestingObjectIsSupportedByWhatItRestsOn) {
  PolygonFrame f = {box(0, 100, 200, 120), box(50, 60, 90, 100)};
  use({f}, {model_of(f, {1, 0})});
  precompute(StabilityOptions{});
  EXPECT_TRUE(sup(0, 1));
  EXPECT_FALSE(sup(1, 0));
}

TEST_F(Primitives, ContactsNeedTheSameLayer) {
  PolygonFrame f = {box(0, 100, 200, 120), box(50, 60, 90, 100)};
  use({f}, {model_of(f, {1, 1}, false)});
  precompute(StabilityOptions{});
  EXPECT_FALSE(contacts_p[0][1][0]);
  EXPECT_FALSE(contacts_p[1][0][0]);
}

TEST_F(Primitives, OnlyRigidJointsMakeOneGroupForTheSupportTest) {
  // A free hand joined to the block at two points: without the table, a
  // rigid joint lets hand and block fall together, while with pin joints
  // the hand is held fixed and the two pins hold the block.
  PolygonFrame f = {box(0, 100, 200, 120), box(50, 60, 90, 100), box(60, 30, 80, 60)};
  KinematicModel pinned = model_of(f, {1, 0, 0});
  join(pinned, f, 1, 2, false);
  KinematicModel rigid = model_of(f, {1, 0, 0});
  join(rigid, f, 1, 2, true);
  use({f, f}, {pinned, rigid});
  precompute(StabilityOptions{});
  EXPECT_FALSE(sup(0, 1, 0));
  EXPECT_TRUE(sup(0, 1, 1));
  EXPECT_TRUE(attached_p[1][2][0]);
  EXPECT_TRUE(attached_p[2][1][1]);
}

TEST_F(Primitives, SingleObjectGivesOneByOneFalseTables) {
  PolygonFrame f = {box(0, 100, 200, 120)};
  use({f, f, f}, {model_of(f, {0}), model_of(f, {0}), model_of(f, {1})});
  precompute(StabilityOptions{});
  for (const RelationTable* table : {&supports_p, &contacts_p, &attached_p}) {
    ASSERT_EQ(table->size(), 1u);
    ASSERT_EQ((*table)[0].size(), 1u);
    EXPECT_EQ((*table)[0][0], BoolVector(3, 0));
  }
}

TEST_F(Primitives, InstalledBuilderMakesTheSupportsTable) {
  PolygonFrame f = {box(0, 100, 200, 120), box(50, 60, 90, 100)};
  EventTables tables;
  tables.movie = {f, f};
  tables.models = {{model_of(f, {1, 0})}, {model_of(f, {1, 0})}};
  std::vector<std::string> calls;
  // A builder that asks the same test in the same order, as the server path
  // does, gives the local table; it is handed the tables being made.
  supports_table_builder = [&](const EventTables& given, const StabilityOptions& options) {
    EXPECT_EQ(&given, &tables);
    RelationTable t(2, std::vector<BoolVector>(2, BoolVector(2, 0)));
    for (int x = 0; x < 2; ++x)
      for (int y = 0; y < 2; ++y)
        for (int frame = 0; frame < 2; ++frame) {
          calls.push_back(std::to_string(x) + std::to_string(y) + std::to_string(frame));
          t[x][y][frame] = compute_supports_p(given.contacts, frame, x, y, given.movie[frame],
                                              chosen_model(given, frame), options);
        }
    return t;
  };
  precompute(tables, StabilityOptions{});
  supports_table_builder = nullptr;
  RelationTable remote = tables.supports_p;
  EXPECT_EQ(calls, std::vector<std::string>({"000", "001", "010", "011", "100", "101", "110", "111"}));
  EXPECT_EQ(remote, local_supports_table(tables, StabilityOptions{}));
  EXPECT_TRUE(remote[0][1][0]);
}

// A three-block tower tracked from video: the hand (0) and blue (3)
// grounded, green (2) on red (1) on blue, the three blocks on one layer, no
// joints.  Red supports green, but blue does not support red: without blue,
// with green held fixed, red stays.  Green's left and right edges end at
// y = 144, and red's top corners lie below them: (178, 148), 6 pixels left
// of the line of the left edge and 4 below its end, and (218, 150), 1.4
// pixels right of the line of the right edge and 6 below its end.  A point
// touches a segment within *epsilon1* (7) when it is that near the line and
// inside the segment's box grown by the tolerance on every side, so both
// corners touch green's sides away from a corner (the left one is more
// than 7 pixels from the edge's end, so the corner rule does not apply; the
// right one passes it, red's top edge heading up along green's edge).  The
// tilted rows of each pair keep the corner from sliding along the upright
// edge: the left corner may only move to the left, the right one only to
// the right, and red, rigid, cannot fall.  Below a tolerance of 6 pixels,
// without green, or with clean rectangles in the same places, blue supports
// red.
TEST_F(Primitives, TowerTrackedFromVideoRedHeldBetweenGreensSides) {
  auto polygon = [](std::vector<std::pair<int, int>> vs) {
    Polygon p;
    for (auto [x, y] : vs) p.push_back(Point(Num(x), Num(y)));
    return p;
  };
  const PolygonFrame tracked = {
      polygon({{126, 54}, {130, 58}, {132, 62}, {138, 78}, {138, 86}, {134, 90}, {62, 88}, {50, 84}, {0, 28}, {0, 0},
               {4, 0}}),
      polygon({{218, 150}, {220, 164}, {220, 168}, {218, 174}, {176, 174}, {178, 148}, {206, 148}}),
      polygon({{216, 144}, {212, 146}, {190, 146}, {184, 144}, {184, 124}, {214, 124}}),
      polygon({{230, 186}, {230, 190}, {226, 202}, {170, 200}, {170, 176}, {228, 176}})};
  // The model as tracked: same-layer rows, five joints, ground flags.
  KinematicModel m;
  m.same_layer_p = {{0, 0, 0, 0}, {0, 0, 1, 1}, {0, 0, 0, 1}, {0, 0, 0, 0}};
  m.joint_i_p = m.joint_j_p = m.joint_w_p = BoolVector(5, 0);
  m.ground_p = {1, 0, 0, 1};
  ASSERT_EQ(all_contacts(tracked, epsilon2, marlib::fast_p).size(), 5u);
  use({tracked}, {m});
  precompute(StabilityOptions{});
  EXPECT_TRUE(sup(1, 2)) << "red supports green";
  EXPECT_FALSE(sup(3, 1)) << "blue does not support red";
  EXPECT_FALSE(sup(3, 2));
  EXPECT_TRUE(polygon_stable_p(tracked, contacts_[0], m, StabilityOptions{}));

  struct Case {
    const char* what;
    PolygonFrame frame;
    std::vector<char> ground;
    double epsilon1;
    int blue, red;  // their indices in the frame
    bool supports;
  };
  const PolygonFrame without_green = {tracked[0], tracked[1], tracked[3]};
  const PolygonFrame rectangles = {tracked[0], box(176, 148, 220, 174), box(184, 124, 216, 146),
                                   box(170, 176, 230, 202)};
  const Case cases[] = {
      {"tolerance 6", tracked, {1, 0, 0, 1}, 6.0, 3, 1, false},
      {"tolerance 5.99", tracked, {1, 0, 0, 1}, 5.99, 3, 1, true},
      {"without green", without_green, {1, 0, 1}, 7.0, 2, 1, true},
      {"rectangles", rectangles, {1, 0, 0, 1}, 7.0, 3, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StabilityOptions options;
    options.switches.epsilon1 = c.epsilon1;
    KinematicModel k = model_of(c.frame, c.ground);
    for (std::size_t a = 0; a < c.frame.size(); ++a)
      for (std::size_t b = 0; b < c.frame.size(); ++b) k.same_layer_p[a][b] = a != 0 && a < b;
    use({c.frame}, {k});
    precompute(options);
    EXPECT_EQ(sup(c.blue, c.red), c.supports) << "blue supports red";
  }
}

TEST_F(Primitives, ValueFormsRoundTrip) {
  PolygonFrame f = scene();
  KinematicModel m = model_of(f, {1, 0, 0, 1});
  join(m, f, 1, 3, false);
  use({f}, {m});
  precompute(StabilityOptions{});
  Value table = caldrakit::read_from_string(caldrakit::write_to_string(relation_table_to_value(supports_p)));
  EXPECT_EQ(relation_table_from_value(table), supports_p);
  EXPECT_EQ(caldrakit::write_to_string(relation_table_to_value(RelationTable{{{1, 0}}})), "#(#(#(#T #F)))");
  Value cs = caldrakit::read_from_string(caldrakit::write_to_string(frame_contacts_to_value(contacts_)));
  EXPECT_EQ(frame_contacts_from_value(cs).at(0), contacts_.at(0));
  Value ms = caldrakit::read_from_string(caldrakit::write_to_string(movie_models_to_value(kinematic_models)));
  EXPECT_EQ(movie_models_from_value(ms).at(0).at(0), m);
  EXPECT_TRUE(download_contacts({}));
  EXPECT_TRUE(contacts_.empty());
}

// Two movies' tables made into records of their own, one after the other,
// and then listed: each listing is its own movie's alone, and the movie
// under analysis is left as it was.
TEST_F(Primitives, TablesPrecomputedIntoRecordsAreEachTheirOwnMovies) {
  struct Movie {
    std::vector<PolygonFrame> frames;
    std::vector<KinematicModel> models;
  };
  // A block resting on the table, then the scene of four with the hand
  // rigidly joined to the block.
  const PolygonFrame resting = {box(0, 100, 200, 120), box(50, 60, 90, 100)};
  const PolygonFrame four = scene();
  KinematicModel held = model_of(four, {1, 0, 0, 1});
  join(held, four, 1, 3, true);
  const Movie a{{resting, resting}, {model_of(resting, {1, 0}), model_of(resting, {1, 0})}};
  const Movie b{{four, four, four}, {held, held, model_of(four, {1, 0, 0, 1})}};

  auto alone = [&](const Movie& m) {
    use(m.frames, m.models);
    precompute(StabilityOptions{});
    return event_listing(event_tables, current_switches(), current_event_switches());
  };
  const std::vector<std::string> a_alone = alone(a), b_alone = alone(b);
  ASSERT_NE(a_alone, b_alone);

  const PolygonFrame one = {box(0, 100, 200, 120)};
  use({one}, {model_of(one, {1})});
  precompute(StabilityOptions{});
  const EventTables before = event_tables;

  auto record = [](const Movie& m) {
    EventTables tables;
    tables.movie = m.frames;
    for (const KinematicModel& k : m.models) tables.models.push_back({k});
    return tables;
  };
  EventTables a_tables = record(a), b_tables = record(b);
  precompute(a_tables, StabilityOptions{});
  precompute(b_tables, StabilityOptions{});
  EXPECT_EQ(event_listing(a_tables, current_switches(), current_event_switches()), a_alone);
  EXPECT_EQ(event_listing(b_tables, current_switches(), current_event_switches()), b_alone);

  EXPECT_EQ(event_tables.movie, before.movie);
  EXPECT_EQ(event_tables.models, before.models);
  EXPECT_EQ(event_tables.contacts, before.contacts);
  EXPECT_EQ(event_tables.supports_p, before.supports_p);
  EXPECT_EQ(event_tables.contacts_p, before.contacts_p);
  EXPECT_EQ(event_tables.attached_p, before.attached_p);
}

class PrimitivesDeathTest : public Primitives {};

TEST_F(PrimitivesDeathTest, MissingModelsOrFramesAreRuntimeErrors) {
  PolygonFrame f = {box(0, 100, 200, 120)};
  use({f, f}, {model_of(f, {1})});
  EXPECT_EXIT(precompute(StabilityOptions{}), testing::ExitedWithCode(1),
              "^\\*\\*\\*\\*\\* VECTOR-REF Index is not in bounds: 1\n");
  use({}, {});
  EXPECT_EXIT(precompute(StabilityOptions{}), testing::ExitedWithCode(1),
              "^\\*\\*\\*\\*\\* VECTOR-REF Argument is not a VECTOR: #F\n");
}

// A frame, or a frame's model, over fewer objects than frame 0 is an index
// out of bounds of the tables, whichever table meets it first: the support
// test (locally), or, with the supports table from elsewhere (the compute
// servers' path), the contacts table.
TEST_F(PrimitivesDeathTest, FramesAndModelsOfFewerObjectsThanFrameZeroAreRuntimeErrors) {
  const PolygonFrame three = {box(0, 100, 200, 120), box(50, 60, 90, 100), box(150, 80, 170, 100)};
  const PolygonFrame two = {three[0], three[1]};
  KinematicModel small_layers = model_of(three, {1, 0, 0});
  small_layers.same_layer_p.pop_back();
  KinematicModel short_row = model_of(three, {1, 0, 0});
  short_row.same_layer_p[0].pop_back();
  const std::string out_of_bounds = "^\\*\\*\\*\\*\\* VECTOR-REF Index is not in bounds: 2\n";
  struct Case {
    const char* what;
    std::vector<PolygonFrame> frames;
    std::vector<KinematicModel> models;
    bool builder;
  };
  const Case cases[] = {
      {"a frame of two", {three, two}, {model_of(three, {1, 0, 0}), model_of(two, {1, 0})}, false},
      {"a frame of two, supports given", {three, two}, {model_of(three, {1, 0, 0}), model_of(two, {1, 0})}, true},
      {"a model of two same-layer rows", {three, three}, {model_of(three, {1, 0, 0}), small_layers}, false},
      {"a model of two same-layer rows, supports given", {three, three}, {model_of(three, {1, 0, 0}), small_layers},
       true},
      {"a same-layer row of two", {three, three}, {model_of(three, {1, 0, 0}), short_row}, false},
      {"a same-layer row of two, supports given", {three, three}, {model_of(three, {1, 0, 0}), short_row}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    use(c.frames, c.models);
    if (c.builder)
      supports_table_builder = [](const EventTables&, const StabilityOptions&) {
        return RelationTable(3, std::vector<BoolVector>(3, BoolVector(2, 0)));
      };
    EXPECT_EXIT(precompute(StabilityOptions{}), testing::ExitedWithCode(1), out_of_bounds);
    supports_table_builder = nullptr;
  }
}

}  // namespace
}  // namespace marlib
