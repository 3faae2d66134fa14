// The off-line road links what it uses: no window system, no window toolkit
// and none of the interactive program, neither in what it loads (ldd) nor
// in what its link was given (the linker's map of the program).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/test/scratch_dir.h"
#include "images/test/program_links.h"

namespace {

using imagetest::base_name;

bool unwanted(const std::string& file) {
  return imagetest::unwanted(file, {"libtoolkit.a", "libostrel_app.a", "libcapture.a", "libmodels_drawing.a"});
}

TEST(RoadLink, LoadsNoWindowSystem) {
  const caldratest::ScratchDir scratch;
  const imagetest::Loaded loaded = imagetest::loaded_libraries(ROAD, scratch);
  ASSERT_EQ(loaded.ldd.status, 0) << loaded.ldd.out;
  ASSERT_NE(loaded.ldd.out.find("libc.so"), std::string::npos) << loaded.ldd.out;
  for (const std::string& library : loaded.libraries) EXPECT_FALSE(unwanted(library)) << library;
}

TEST(RoadLink, ItsLinkIsGivenNeitherTheToolkitNorTheWindow) {
  const std::vector<std::string> given = imagetest::link_inputs(ROAD_LINK_MAP);
  ASSERT_FALSE(given.empty()) << ROAD_LINK_MAP;
  bool tracker = false;
  for (const std::string& file : given) {
    tracker = tracker || base_name(file) == "libcapture_tracker.a";
    EXPECT_FALSE(unwanted(file)) << file;
  }
  EXPECT_TRUE(tracker) << "the map lists the libraries the link was given";
}

}  // namespace
