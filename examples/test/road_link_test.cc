// The off-line road links what it uses: no window system, no window toolkit
// and none of the interactive program, neither in what it loads (ldd) nor
// in what its link was given (the linker's map of the program).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "images/test/program_links.h"

namespace {

const std::vector<std::string> unwanted = {"libtoolkit.a", "libostrel_app.a", "libcapture.a",
                                           "libmodels_drawing.a"};

TEST(RoadLink, LoadsNoWindowSystem) { imagetest::expect_loads_none(ROAD, unwanted); }

TEST(RoadLink, ItsLinkIsGivenNeitherTheToolkitNorTheWindow) {
  imagetest::expect_link_given_none(ROAD_LINK_MAP, "libcapture_tracker.a", unwanted);
}

}  // namespace
