// The frame search against the frozen earlier search (models/test/reference):
// on towers, rows, hands holding blocks and piles of 2 to 6 objects, drawn
// exactly, jittered and as tracked outlines, under the default parameters,
// -fast and -cheap, with the verdict memo on and off, both searches give
// the same models in the same order and write the same text on standard
// output (the reports of failed basis inversions included).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/error.h"
#include "models/parameters.h"
#include "models/search.h"
#include "models/test/reference/search.h"
#include "search_scenes.h"
#include "stability/stable.h"
#include "test_util.h"

namespace marlib {
namespace {

using test::Outline;
using test::SceneMaker;

struct Parameters {
  bool fast, cheap, memo;
};
constexpr Parameters kEveryCombination[] = {{false, false, true}, {false, false, false}, {true, false, true},
                                            {true, false, false}, {true, true, true},    {true, true, false}};
constexpr Parameters kFastAndCheap[] = {{true, false, true}, {true, false, false}, {true, true, true},
                                        {true, true, false}};
constexpr Parameters kMemoOn[] = {{false, false, true}, {true, false, true}, {true, true, true}};

std::string describe(const Parameters& p) {
  return std::string(p.cheap ? "-cheap" : p.fast ? "-fast" : "default") + (p.memo ? ", memo" : ", no memo");
}

// The search's options under the parameters.
StabilityOptions set_parameters(const Parameters& p) {
  fast_p = p.fast;
  cheap_p = p.cheap;
  reference::stability_memo_p = p.memo;
  StabilityOptions options;
  options.memo = p.memo;
  // The reference reads the globals; the search, the record.
  options.switches.fast = p.fast;
  options.switches.cheap = p.cheap;
  return options;
}

struct Outcome {
  ModelList models;
  std::string output;
};

template <class Search>
Outcome captured(Search search) {
  testing::internal::CaptureStdout();
  Outcome o;
  o.models = search();
  caldrakit::flush_stdout();
  o.output = testing::internal::GetCapturedStdout();
  return o;
}

// Counts over one test, so that each can show that it compared something.
struct Tally {
  int frames = 0;
  int models = 0;
  int failed_inversions = 0;  // reports written by the earlier search
  std::int64_t kept = 0;  // verdicts the search took from those it kept of the same programs
};

bool same_outcome(const Outcome& earlier, const Outcome& now, const std::string& what) {
  bool same = earlier.output == now.output && earlier.models.size() == now.models.size();
  for (std::size_t k = 0; same && k < now.models.size(); ++k) same = earlier.models[k] == now.models[k];
  EXPECT_TRUE(same) << what << "\nearlier: " << ::testing::PrintToString(test::strs(earlier.models))
                    << "\nnow:     " << ::testing::PrintToString(test::strs(now.models)) << "\nearlier output:\n"
                    << earlier.output << "\nnow output:\n"
                    << now.output;
  return same;
}

int reports(const std::string& output) {
  int n = 0;
  for (std::size_t at = output.find("Inverting failed"); at != std::string::npos;
       at = output.find("Inverting failed", at + 1))
    ++n;
  return n;
}

void compare_frame(const PolygonFrame& frame, const Parameters& p, const std::string& what, Tally& tally) {
  const StabilityOptions options = set_parameters(p);
  Outcome earlier = captured([&] { return reference::simplified_minimal_polygon_kinematic_models(frame); });
  std::int64_t kept = search_statistics.memo_hits;
  Outcome now = captured([&] { return simplified_minimal_polygon_kinematic_models(frame, options); });
  tally.kept += search_statistics.memo_hits - kept;
  same_outcome(earlier, now, what + ", " + describe(p));
  ++tally.frames;
  tally.models += int(earlier.models.size());
  tally.failed_inversions += reports(earlier.output);
}

enum class Family { tower, row, hand, pile };

const char* family_name(Family f) {
  switch (f) {
    case Family::tower: return "tower";
    case Family::row: return "row";
    case Family::hand: return "hand";
    case Family::pile: return "pile";
  }
  return "?";
}

PolygonFrame make(SceneMaker& maker, Family f, int objects, Outline o) {
  switch (f) {
    case Family::tower: return maker.tower(objects, o);
    case Family::row: return maker.row(objects, o);
    case Family::hand: return maker.hand(objects, o);
    case Family::pile: return maker.pile(objects, o);
  }
  return {};
}

// One group of frames: `scenes` frames of each family and outline, each
// searched under every parameter set given.
struct Group {
  const char* name;
  int objects;
  int scenes;
  std::vector<Parameters> parameters;
  std::vector<Family> families = {Family::tower, Family::row, Family::hand, Family::pile};
  // Each frame searched twice in a row, the second time with the verdicts
  // the first left (as for a frame of a movie that did not change).
  bool twice = false;
};

void PrintTo(const Group& g, std::ostream* os) {
  *os << g.name << ": " << g.scenes << " scenes of " << g.objects << " objects of each of";
  for (Family f : g.families) *os << " " << family_name(f);
  *os << ", under";
  for (const Parameters& p : g.parameters) *os << " (" << describe(p) << ")";
}

class SearchDifferential : public ::testing::TestWithParam<Group> {
 protected:
  void TearDown() override {
    fast_p = false;
    cheap_p = false;
    reference::stability_memo_p = true;
  }
};

TEST_P(SearchDifferential, SameModelsSameOrderSameOutput) {
  const Group& g = GetParam();
  Tally tally;
  unsigned seed = 1000u;
  for (const char* c = g.name; *c; ++c) seed = seed * 31u + unsigned(*c);
  SceneMaker maker(seed);
  for (Family f : g.families)
    for (Outline o : {Outline::exact, Outline::jittered, Outline::tracked})
      for (int k = 0; k < g.scenes; ++k) {
        PolygonFrame frame = make(maker, f, g.objects, o);
        std::string what = std::string(family_name(f)) + " of " + std::to_string(g.objects) + ", " +
                           test::outline_name(o) + ", scene " + std::to_string(k);
        for (const Parameters& p : g.parameters) {
          compare_frame(frame, p, what, tally);
          if (g.twice) compare_frame(frame, p, what + ", again", tally);
        }
        if (HasFailure()) return;
      }
  // Frames with models, and some without, were compared.
  EXPECT_GT(tally.models, tally.frames / 4);
  RecordProperty("frames", tally.frames);
  RecordProperty("failed_inversions", tally.failed_inversions);
  // Kept verdicts were among those compared wherever the memo was on.
  bool memo = false;
  for (const Parameters& p : g.parameters) memo = memo || p.memo;
  if (g.objects >= 3 && memo) {
    EXPECT_GT(tally.kept, 0);
  }
  std::printf("%d frames, %d models, %d failed inversions reported, %lld verdicts kept\n", tally.frames,
              tally.models, tally.failed_inversions, static_cast<long long>(tally.kept));
}

// lp_solve gives up on a program now and then in jittered and tracked
// frames.  The second tower this maker draws is such a frame: its search
// meets some programs lp_solve gives up on, so the reports must come the
// same under every parameter set, with the memo on (once per model) and off
// (at every question).
TEST_F(SearchDifferential, FrameWithFailedInversionsReportsTheSame) {
  SceneMaker maker(926664346u);
  maker.tower(5, Outline::exact);
  PolygonFrame frame = maker.tower(5, Outline::jittered);
  Tally tally;
  int memo_on = 0, memo_off = 0;
  for (const Parameters& p : kEveryCombination) {
    int before = tally.failed_inversions;
    compare_frame(frame, p, "jittered tower of 5", tally);
    (p.memo ? memo_on : memo_off) += tally.failed_inversions - before;
  }
  EXPECT_GT(memo_on, 0);
  // Some verdicts of this frame were kept, beside the programs lp_solve
  // gave up on.
  EXPECT_GT(tally.kept, 0);
  EXPECT_GT(memo_off, memo_on);
}

std::vector<Parameters> all(const Parameters* begin, const Parameters* end) { return {begin, end}; }

// Bounded by counts: about two thousand frames in all, most of them small,
// the six-object ones few and under -fast and -cheap only (the earlier
// search takes seconds a frame there under the default parameters).
INSTANTIATE_TEST_SUITE_P(
    Frames, SearchDifferential,
    ::testing::Values(Group{"two", 2, 80, all(std::begin(kEveryCombination), std::end(kEveryCombination))},
                      Group{"three", 3, 30, all(std::begin(kEveryCombination), std::end(kEveryCombination))},
                      Group{"three_memo", 3, 30, all(std::begin(kMemoOn), std::end(kMemoOn))},
                      Group{"four", 4, 3, all(std::begin(kEveryCombination), std::end(kEveryCombination))},
                      Group{"four_memo", 4, 5, all(std::begin(kMemoOn), std::end(kMemoOn))},
                      Group{"five_fast", 5, 2, all(std::begin(kFastAndCheap), std::end(kFastAndCheap))},
                      Group{"five", 5, 1, {{false, false, true}}, {Family::tower, Family::hand}},
                      Group{"six_fast", 6, 1, {{true, false, true}, {true, true, true}}, {Family::tower, Family::hand}},
                      // Dense piles of seeds of their own, each searched twice.
                      Group{"dense_five", 5, 3, {{false, false, true}, {true, false, true}}, {Family::pile}, true},
                      Group{"dense_six_fast", 6, 2, {{true, false, true}, {true, true, true}}, {Family::pile}, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace marlib
