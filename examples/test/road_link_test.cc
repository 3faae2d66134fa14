// The off-line road links what it uses: no window system, no window toolkit
// and none of the interactive program, neither in what it loads (ldd) nor
// in what its link was given (the linker's map of the program).
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/test/scratch_dir.h"
#include "images/test/test_files.h"

namespace {

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::string base_name(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

bool unwanted(const std::string& file) {
  const std::string name = base_name(file);
  return name.rfind("libX", 0) == 0 || name.rfind("libxcb", 0) == 0 || name == "libtoolkit.a" ||
         name == "libostrel_app.a" || name == "libcapture.a" || name == "libmodels_drawing.a";
}

TEST(RoadLink, LoadsNoWindowSystem) {
  const caldratest::ScratchDir scratch;
  const imagetest::ProgramRun ldd = imagetest::run_program({"ldd", ROAD}, scratch);
  ASSERT_EQ(ldd.status, 0) << ldd.out;
  ASSERT_NE(ldd.out.find("libc.so"), std::string::npos) << ldd.out;
  for (const std::string& line : lines(ldd.out)) {
    std::istringstream fields(line);
    std::string library;
    fields >> library;
    EXPECT_FALSE(unwanted(library)) << line;
  }
}

TEST(RoadLink, ItsLinkIsGivenNeitherTheToolkitNorTheWindow) {
  const std::string map = imagetest::slurp(ROAD_LINK_MAP);
  ASSERT_FALSE(map.empty()) << ROAD_LINK_MAP;
  bool tracker = false;
  for (const std::string& line : lines(map)) {
    if (line.rfind("LOAD ", 0) != 0) continue;
    const std::string file = line.substr(5);
    tracker = tracker || base_name(file) == "libcapture_tracker.a";
    EXPECT_FALSE(unwanted(file)) << file;
  }
  EXPECT_TRUE(tracker) << "the map lists the libraries the link was given";
}

}  // namespace
