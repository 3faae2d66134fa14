// The batch program links what it uses: no window system, no window
// toolkit and no console language, neither in what it loads (ldd) nor in
// what its link was given (the linker's map of the program).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/test/scratch_dir.h"
#include "images/test/program_links.h"

namespace {

using imagetest::base_name;

bool unwanted(const std::string& file) {
  return imagetest::unwanted(file, {"libtoolkit.a", "libtoolkit_console_ops.a", "liblanguage.a",
                                    "libmodels_drawing.a"});
}

TEST(QuilmarLink, LoadsNoWindowSystem) {
  const caldratest::ScratchDir scratch;
  const imagetest::Loaded loaded = imagetest::loaded_libraries(QUILMAR_BINARY, scratch);
  ASSERT_EQ(loaded.ldd.status, 0) << loaded.ldd.out;
  ASSERT_NE(loaded.ldd.out.find("libc.so"), std::string::npos) << loaded.ldd.out;
  for (const std::string& library : loaded.libraries) EXPECT_FALSE(unwanted(library)) << library;
}

TEST(QuilmarLink, ItsLinkIsGivenNeitherTheToolkitNorTheLanguage) {
  const std::vector<std::string> given = imagetest::link_inputs(QUILMAR_LINK_MAP);
  ASSERT_FALSE(given.empty()) << QUILMAR_LINK_MAP;
  bool events = false;
  for (const std::string& file : given) {
    events = events || base_name(file) == "libevents.a";
    EXPECT_FALSE(unwanted(file)) << file;
  }
  EXPECT_TRUE(events) << "the map lists the libraries the link was given";
}

}  // namespace
