// The capture's scratch copy of the movie: written whole under its name, and
// a link planted under that name is replaced, never written through.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/files.h"
#include "core/test/scratch_dir.h"
#include "ostrel/capture.h"

namespace {

using caldratest::text_of;

TEST(ScratchCopy, WrittenWholeAndAPlantedLinkIsReplacedNotFollowed) {
  caldratest::ScratchDir dir;
  std::ofstream(dir.path("movie")) << "#((#(#(0 0) #(4 0) #(4 4))))\n";
  const caldrakit::Value movie = caldrakit::read_object_from_file(dir.path("movie"));
  std::ofstream(dir.path("victim")) << "precious\n";
  ASSERT_EQ(::symlink(dir.path("victim").c_str(), dir.path("saved.polygon-movie").c_str()), 0);
  ostrel::write_scratch_copy(movie, dir.path("saved.polygon-movie"));
  EXPECT_EQ(text_of(dir.path("victim")), "precious\n");
  EXPECT_FALSE(std::filesystem::is_symlink(dir.path("saved.polygon-movie")));
  EXPECT_TRUE(caldrakit::equal_p(caldrakit::read_object_from_file(dir.path("saved.polygon-movie")), movie));
  // Nothing else is left beside it.
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"movie", "saved.polygon-movie", "victim"}));
}

}  // namespace
