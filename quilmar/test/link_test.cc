// The batch program links what it uses: no window system, no window
// toolkit and no console language, neither in what it loads (ldd) nor in
// what its link was given (the linker's map of the program).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "images/test/program_links.h"

namespace {

const std::vector<std::string> unwanted = {"libtoolkit.a", "libtoolkit_console_ops.a", "liblanguage.a",
                                           "libmodels_drawing.a"};

TEST(QuilmarLink, LoadsNoWindowSystem) { imagetest::expect_loads_none(QUILMAR_BINARY, unwanted); }

TEST(QuilmarLink, ItsLinkIsGivenNeitherTheToolkitNorTheLanguage) {
  imagetest::expect_link_given_none(QUILMAR_LINK_MAP, "libevents.a", unwanted);
}

}  // namespace
