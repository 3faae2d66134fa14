#include "events/listing.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/printer.h"
#include "fixture.h"
#include "models/parameters.h"

namespace marlib {
namespace {

using test::expr;

class Listing : public test::EventFixture {
 protected:
  void TearDown() override {
    colours = caldrakit::kFalse;
    EventFixture::TearDown();
  }
};

TEST_F(Listing, CompoundEventsThenAnEmptyLineThenThePrimitives) {
  pick_up_movie();
  std::vector<std::string> streamed;
  std::vector<std::string> lines =
      event_listing(marlib::event_tables, marlib::current_switches(), marlib::current_event_switches(), {},
                    [&](const std::string& l) { streamed.push_back(l); });
  EXPECT_EQ(streamed, lines);
  auto empty = std::find(lines.begin(), lines.end(), "");
  ASSERT_NE(empty, lines.end());
  std::vector<std::string> compound(lines.begin(), empty), primitives(empty + 1, lines.end());
  ASSERT_EQ(compound.size(), 1u);
  EXPECT_EQ(compound[0], format_event(expr("(PICK-UP 0 1 2)"), occurrences_of(expr("(PICK-UP 0 1 2)"))));
  EXPECT_EQ(compound[0].rfind("(PICK-UP A B C)@{", 0), 0u) << compound[0];
  EXPECT_EQ(primitives, std::vector<std::string>({"(SUPPORTED? B)@{[[0:20])}", "(SUPPORTS? A B)@{[[10:20])}",
                                                   "(SUPPORTS? C B)@{[[0:10])}", "(CONTACTS? B C)@{[[0:10])}",
                                                   "(ATTACHED? A B)@{[[10:20])}"}));
}

// The names come with the tables listed, whatever *colours* holds: the
// console's global is the programs' to copy in.
TEST_F(Listing, ObjectsAreNamedByTheColoursOfTheTables) {
  pick_up_movie();
  using caldrakit::intern;
  using caldrakit::make_vector;
  const Value rgb = make_vector({intern("RED"), intern("GREEN"), intern("BLUE")});
  const Value other = make_vector({intern("YELLOW"), intern("MOVING"), intern("RED")});
  struct Case {
    Value tables, global;
    std::string last, first;
  };
  const Case cases[] = {
      {rgb, caldrakit::kFalse, "(ATTACHED? RED GREEN)@{[[10:20])}", "(PICK-UP RED GREEN BLUE)@{"},
      {rgb, other, "(ATTACHED? RED GREEN)@{[[10:20])}", "(PICK-UP RED GREEN BLUE)@{"},
      {caldrakit::kFalse, other, "(ATTACHED? A B)@{[[10:20])}", "(PICK-UP A B C)@{"},
  };
  for (const Case& c : cases) {
    EventTables tables = event_tables;
    tables.colours = c.tables;
    colours = c.global;
    std::vector<std::string> lines = event_listing(tables, current_switches(), current_event_switches());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), c.last);
    EXPECT_EQ(lines.front().rfind(c.first, 0), 0u) << lines.front();
  }
}

TEST_F(Listing, FormatEventJoinsTheIntervalTexts) {
  IntervalSet two = spanning_intervals(3, 9, true, false, true, true);
  IntervalSet more = intervals(4, 4, true, true);
  two.insert(two.end(), more.begin(), more.end());
  EXPECT_EQ(format_event(expr("(SUPPORTS? 0 1)"), two), "(SUPPORTS? A B)@{[[3:9]), {{4}}}");
  EXPECT_EQ(format_event(expr("(SUPPORTED? 2)"), IntervalSet{}), "(SUPPORTED? C)@{}");
}

TEST_F(Listing, PluggableEvaluatorGetsEveryCompoundInstanceInOrder) {
  pick_up_movie();
  std::vector<Value> seen;
  // Claims (PUT-DOWN 2 1 0) occurs and nothing else.
  OccurrencesEvaluator evaluator = [&](const std::vector<Value>& instances) {
    seen = instances;
    std::vector<IntervalSet> out(instances.size());
    for (std::size_t n = 0; n < instances.size(); ++n)
      if (caldrakit::write_to_string(instances[n]) == "(PUT-DOWN 2 1 0)") out[n] = all_intervals();
    return out;
  };
  std::vector<std::string> lines =
      event_listing(marlib::event_tables, marlib::current_switches(), marlib::current_event_switches(), evaluator);
  ASSERT_EQ(seen.size(), 27u + 27u + 5 * 81u);
  EXPECT_EQ(caldrakit::write_to_string(seen.front()), "(PICK-UP 0 0 0)");
  EXPECT_EQ(caldrakit::write_to_string(seen[27]), "(PUT-DOWN 0 0 0)");
  EXPECT_EQ(caldrakit::write_to_string(seen.back()), "(DISASSEMBLE 2 2 2 2)");
  EXPECT_EQ(lines.front(), "(PUT-DOWN C B A)@{((-inf:inf)), ((-inf:inf)], [(-inf:inf)), [(-inf:inf)]}");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines.back(), "(ATTACHED? A B)@{[[10:20])}");  // the primitives stay local
}

// A listing reads the tables it is given, not the movie under analysis,
// and results kept over one movie's tables are not taken for another's.
TEST_F(Listing, EachListingGivesTheAnswersOfItsOwnTables) {
  pick_up_movie();
  const EventTables pick_up = event_tables;
  movie(3, 4);  // the movie under analysis now: nothing occurs in it
  OccurrencesCacheScope kept;  // over the movie under analysis
  EXPECT_TRUE(occurrences_of(expr("(PICK-UP 0 1 2)")).empty());

  const std::vector<std::string> lines =
      event_listing(pick_up, marlib::current_switches(), marlib::current_event_switches());
  auto empty = std::find(lines.begin(), lines.end(), "");
  ASSERT_NE(empty, lines.end());
  ASSERT_EQ(empty - lines.begin(), 1);
  EXPECT_EQ(lines[0].rfind("(PICK-UP A B C)@{", 0), 0u) << lines[0];
  EXPECT_EQ(std::vector<std::string>(empty + 1, lines.end()),
            std::vector<std::string>({"(SUPPORTED? B)@{[[0:20])}", "(SUPPORTS? A B)@{[[10:20])}",
                                      "(SUPPORTS? C B)@{[[0:10])}", "(CONTACTS? B C)@{[[0:10])}",
                                      "(ATTACHED? A B)@{[[10:20])}"}));
  EXPECT_EQ(event_listing(event_tables, marlib::current_switches(), marlib::current_event_switches()),
            std::vector<std::string>({""}));
  EXPECT_EQ(polygon_movie.size(), 4u);
  EXPECT_EQ(pick_up.movie.size(), 20u);
}

TEST_F(Listing, NothingOccursGivesTheEmptyLineAlone) {
  movie(2, 4);
  EXPECT_EQ(event_listing(marlib::event_tables, marlib::current_switches(), marlib::current_event_switches()),
            std::vector<std::string>({""}));
}

// The event switches a listing is given are the ones it lists under, from
// its first line to its last: listings of one movie under other switches,
// run inside one cache scope one within another, give what each gives
// alone, and the globals set while a listing runs change nothing in it.
TEST_F(Listing, EachListingKeepsItsOwnEventSwitches) {
  pick_up_movie();
  supports_p[2][1][5] = 0;  // a dropout of one frame, which a delta of 2 fills
  const SearchSwitches search = current_switches();
  const EventSwitches plain{Value(0), Value(0), Value("default")};
  struct Case {
    const char* what;
    EventSwitches switches;
  };
  const std::vector<Case> cases = {
      {"delta", {Value(2), Value(0), Value("default")}},
      {"fuzz", {Value(0), Value(1), Value("default")}},
      {"set", {Value(0), Value(0), Value("debugging")}},
      {"all three", {Value(2), Value(1), Value("debugging")}},
  };
  const std::vector<std::string> plain_alone = event_listing(event_tables, search, plain);
  ASSERT_NE(std::find(plain_alone.begin(), plain_alone.end(), "(SUPPORTS? C B)@{[[0:5]), [[6:10])}"),
            plain_alone.end());
  std::vector<std::vector<std::string>> alone;
  for (const Case& c : cases) {
    alone.push_back(event_listing(event_tables, search, c.switches));
    EXPECT_NE(alone.back(), plain_alone) << c.what << " changes nothing here: the case shows nothing";
  }
  EXPECT_NE(std::find(alone[0].begin(), alone[0].end(), "(SUPPORTS? C B)@{[[0:10])}"), alone[0].end());
  EXPECT_EQ(alone[2].front().rfind("(PICK-UP1 A B C)@{", 0), 0u) << alone[2].front();

  OccurrencesCacheScope kept(event_tables, plain);
  for (std::size_t n = 0; n < cases.size(); ++n) {
    std::vector<std::string> inner;
    const std::vector<std::string> outer = event_listing(event_tables, search, plain, {}, [&](const std::string&) {
      if (inner.empty()) inner = event_listing(event_tables, search, cases[n].switches);
    });
    EXPECT_EQ(inner, alone[n]) << cases[n].what << ", within a listing under other switches";
    EXPECT_EQ(outer, plain_alone) << "around the listing under other " << cases[n].what;
    EXPECT_EQ(event_listing(event_tables, search, cases[n].switches), alone[n]) << cases[n].what << ", after";
  }

  // The globals hold the plain switches when the listing starts, and the
  // last case's from its first line on.
  const EventSwitches& changed = cases.back().switches;
  std::vector<std::string> streamed;
  const std::vector<std::string> lines =
      event_listing(event_tables, search, current_event_switches(), {}, [&](const std::string& line) {
        delta = changed.delta;
        fuzz = changed.fuzz;
        event_definition_set_name = changed.definition_set_name;
        streamed.push_back(line);
      });
  EXPECT_EQ(lines, plain_alone);
  EXPECT_EQ(streamed, plain_alone);
}

}  // namespace
}  // namespace marlib
