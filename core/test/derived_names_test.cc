#include "core/derived_names.h"

#include <gtest/gtest.h>

#include "core/files.h"

namespace caldrakit {
namespace {

// For every pathname whose last component holds at most one ".", the joined
// name is what taking the pathname apart and putting the extension in place
// gives; a second "." in the last component stays in the base.
TEST(DerivedPathname, JoinsBaseSuffixAndExtension) {
  struct Case {
    const char* pathname;
    const char* model;   // suffix "-3-most-preferred-model", extension "kgp"
    const char* events;  // suffix "-events", extension "text"
  } cases[] = {
      {"/data/run7.polygon-movie", "/data/run7-3-most-preferred-model.kgp", "/data/run7-events.text"},
      {"/data/run7", "/data/run7-3-most-preferred-model.kgp", "/data/run7-events.text"},
      {"dir.d/movie", "dir.d/movie-3-most-preferred-model.kgp", "dir.d/movie-events.text"},
      {"dir.d/movie.x", "dir.d/movie-3-most-preferred-model.kgp", "dir.d/movie-events.text"},
      {".profile", "-3-most-preferred-model.kgp", "-events.text"},
      {"a.", "a-3-most-preferred-model.kgp", "a-events.text"},
      {"pick.up.polygon-movie", "pick.up-3-most-preferred-model.kgp", "pick.up-events.text"},
      {"pick.up.x.polygon-movie", "pick.up.x-3-most-preferred-model.kgp", "pick.up.x-events.text"},
  };
  for (const auto& c : cases) {
    const std::string base = strip_extension(c.pathname);
    const std::string model = derived_pathname(base, "-3-most-preferred-model", "kgp");
    const std::string events = derived_pathname(base, "-events", "text");
    EXPECT_EQ(model, c.model) << c.pathname;
    EXPECT_EQ(events, c.events) << c.pathname;
    if (!has_extension_p(base)) {
      EXPECT_EQ(model, replace_extension(base + "-3-most-preferred-model", "kgp")) << c.pathname;
      EXPECT_EQ(events, default_extension(base + "-events", "text")) << c.pathname;
    }
  }
  // Where the two rules part: the extension replaced in a dotted base maps
  // every frame to one name.
  EXPECT_EQ(replace_extension("pick.up-3-most-preferred-model", "kgp"), "pick.kgp");
}

}  // namespace
}  // namespace caldrakit
