// Frames of tracked movies with the model lists the search gives each of
// them alone in the default mode, written as the console writes them.
// Both are frames where lp_solve's answers are not those of the exact
// question: one meets a program lp_solve cannot invert (which counts as
// stable, with its report on standard output), the other a program lp_solve
// calls stable while two programs with more of its rows are unstable.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "core/error.h"
#include "core/printer.h"
#include "core/reader.h"
#include "models/cache.h"
#include "models/parameters.h"
#include "stability/lp.h"

namespace marlib {
namespace {

std::string file_text(const std::string& path) {
  std::ifstream in(path);
  EXPECT_TRUE(in.good()) << path;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct SearchFrame {
  const char* name;
  bool reports_failed_inversion;  // lp_solve gives up on some program of it
};

void PrintTo(const SearchFrame& f, std::ostream* os) { *os << f.name; }

class SearchFrames : public ::testing::TestWithParam<SearchFrame> {};

TEST_P(SearchFrames, GiveTheirModelListsByteForByte) {
  const char* data = std::getenv("CALDRA_TEST_DATA");
  ASSERT_NE(data, nullptr) << "CALDRA_TEST_DATA names the test data";
  const std::string base = std::string(data) + "/frames/" + GetParam().name;
  PolygonFrame frame = caldrakit::polygon_frame_from_value(caldrakit::read_from_string(file_text(base + ".frame")));
  const std::string expected = file_text(base + ".expected");
  kinematic_models_cache.clear();
  const long failures = lp_solve_failed_inversions();
  testing::internal::CaptureStdout();
  ModelList models = forward_simplified_minimal_polygon_kinematic_models(frame, StabilityOptions{}, marlib::kinematic_models_cache);
  caldrakit::flush_stdout();
  const std::string output = testing::internal::GetCapturedStdout();
  EXPECT_EQ(caldrakit::write_to_string(kinematic_models_to_value(models)) + "\n", expected);
  // What lp_solve gave up on was reported, and only that.
  EXPECT_EQ(output.find("Inverting failed") != std::string::npos, GetParam().reports_failed_inversion) << output;
  EXPECT_EQ(lp_solve_failed_inversions() != failures, GetParam().reports_failed_inversion);
}

INSTANTIATE_TEST_SUITE_P(TrackedFrames, SearchFrames,
                         ::testing::Values(SearchFrame{"m026f10", true}, SearchFrame{"m014f11", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace marlib
