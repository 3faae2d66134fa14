#include "core/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/error.h"
#include "core/globals.h"
#include "core/printer.h"
#include "core/reader.h"

using namespace caldrakit;
namespace fs = std::filesystem;

namespace {

class FilesTest : public testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/caldra-files-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  static std::string slurp(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static void spit(const std::string& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
  }
  std::size_t entries() const {
    return std::distance(fs::directory_iterator(dir_), fs::directory_iterator());
  }
  std::string dir_;
};

TEST_F(FilesTest, ReadFileLines) {
  struct Case {
    const char* text;
    const char* lines;  // written list
  };
  const Case cases[] = {
      {"", "()"},
      {"a\n\nb", "(\"a\" \"\" \"b\")"},
      {"a\nb\n", "(\"a\" \"b\")"},
      {"x\r\ny\r\n", "(\"x\r\" \"y\r\")"},
  };
  for (const auto& c : cases) {
    spit(path("t"), c.text);
    EXPECT_EQ(write_to_string(read_file(path("t"))), c.lines) << c.text;
  }
}

TEST_F(FilesTest, WriteFileDisplaysEachElement) {
  write_file(list({Value("x"), Value(3), intern("Y")}), path("out"));
  EXPECT_EQ(slurp(path("out")), "x\n3\nY\n");
}

TEST_F(FilesTest, ValueFileRoundTripAndLayout) {
  Value v = read_from_string("(#(1 2.5 \"s\") (a . b) #\\x #T ())");
  write_object_to_file(v, path("v.value"));
  EXPECT_EQ(slurp(path("v.value")), write_to_string(v) + "\n");
  EXPECT_TRUE(equal_p(read_object_from_file(path("v.value")), v));
  // Only the first value of a file is read.
  spit(path("two"), "1 2");
  EXPECT_EQ(write_to_string(read_object_from_file(path("two"))), "1");
  spit(path("empty"), "; nothing\n");
  EXPECT_TRUE(eof_object_p(read_object_from_file(path("empty"))));
}

TEST_F(FilesTest, WritingReplacesWholeAndLeavesNoScratch) {
  spit(path("m.kgp"), std::string(5000, 'z'));
  write_object_to_file(Value(1), path("m.kgp"));
  EXPECT_EQ(slurp(path("m.kgp")), "1\n");
  EXPECT_EQ(entries(), 1u);
}

TEST_F(FilesTest, FailedWriteLeavesTargetUntouched) {
  spit(path("keep"), "old\n");
  // The writer fails half-way (an internal error escapes it).
  panic_p = false;
  EXPECT_THROW(write_file_atomically(path("keep"),
                                     [](OStream& out) {
                                       out.put("new");
                                       panic("stop");
                                     }),
               InternalError);
  panic_p = true;
  EXPECT_EQ(slurp(path("keep")), "old\n");
  EXPECT_EQ(entries(), 1u);
}

TEST_F(FilesTest, DeathOnUnopenableFiles) {
  std::string missing = path("no/such/dir/file");
  EXPECT_EXIT(write_object_to_file(Value(1), missing), testing::ExitedWithCode(1),
              "\\*\\*\\*\\*\\* FILENAME->FILE No such file or directory: \"" + missing + "\"\n");
  EXPECT_EXIT(read_object_from_file(path("absent")), testing::ExitedWithCode(1),
              "\\*\\*\\*\\*\\* FILENAME->FILE No such file or directory: \"" + path("absent") + "\"\n");
  // A full device: the failure is reported and nothing is left behind.
  if (fs::exists("/dev/full")) {
    EXPECT_EXIT(
        {
          std::FILE* f = std::fopen("/dev/full", "w");
          FileOStream out(f);
          out.put(std::string(100000, 'x'));
          std::fflush(f);
          std::exit(std::ferror(f) ? 3 : 0);
        },
        testing::ExitedWithCode(1), "WRITE-CHAR No space left on device");
  }
}

TEST_F(FilesTest, CanOpenFileForInput) {
  EXPECT_TRUE(can_open_file_for_input_p("-"));
  EXPECT_FALSE(can_open_file_for_input_p(path("absent")));
  spit(path("there"), "");
  EXPECT_TRUE(can_open_file_for_input_p(path("there")));
}

TEST(Pathnames, TakingApart) {
  struct Case {
    const char* op;
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"directory", "a/b/c", "a/b"},
      {"directory", "/x", ""},
      {"directory", "a/", "a"},
      {"strip-directory", "a/b/c", "c"},
      {"strip-directory", "a/", ""},
      {"strip-directory", "movie", "movie"},
      {"has-extension?", "a.b/c", "#F"},
      {"has-extension?", "a/b.c", "#T"},
      {"has-extension?", ".profile", "#T"},
      {"has-extension?", "a.", "#T"},
      {"has-extension?", "abc", "#F"},
      {"has-directory?", "a/b", "#T"},
      {"has-directory?", "ab", "#F"},
      {"extension", "a/b.c", "c"},
      {"extension", "x.tar.gz", "tar.gz"},
      {"extension", "a.b/c.d", "d"},
      {"extension", "a.", ""},
      {"strip-extension", "a/b.c", "a/b"},
      {"strip-extension", "x.tar.gz", "x.tar"},
      {"strip-extension", "a.b/c", "a.b/c"},
      {"strip-extension", ".profile", ""},
      {"strip-extension", "a.", "a"},
      {"strip-extension", "abc", "abc"},
  };
  for (const auto& c : cases) {
    std::string op = c.op, got;
    if (op == "directory") got = directory(c.in);
    if (op == "strip-directory") got = strip_directory(c.in);
    if (op == "has-extension?") got = has_extension_p(c.in) ? "#T" : "#F";
    if (op == "has-directory?") got = has_directory_p(c.in) ? "#T" : "#F";
    if (op == "extension") got = extension(c.in);
    if (op == "strip-extension") got = strip_extension(c.in);
    EXPECT_EQ(got, c.out) << c.op << " " << c.in;
  }
  EXPECT_EQ(default_extension("movie", "polygon-movie"), "movie.polygon-movie");
  EXPECT_EQ(default_extension("m.kgp", "kgp"), "m.kgp");
  EXPECT_EQ(default_extension("dir.d/movie", "kgp"), "dir.d/movie.kgp");
  EXPECT_EQ(replace_extension("a.b.c", "d"), "a.b.d");
  EXPECT_EQ(replace_extension("a.b/c", "d"), "a.b/c.d");
  EXPECT_EQ(tmp("Caldrakit.ls"), "/tmp/Caldrakit.ls");
}

TEST(PathnamesDeathTest, Refusals) {
  EXPECT_EXIT(directory("movie"), testing::ExitedWithCode(255), ": No directory\n$");
  EXPECT_EXIT(extension("movie"), testing::ExitedWithCode(255), ": No extension\n$");
  EXPECT_EXIT(strip_directory("-"), testing::ExitedWithCode(255), ": Invalid pathname\n$");
  EXPECT_EXIT(default_extension("-", "kgp"), testing::ExitedWithCode(255), ": Invalid pathname\n$");
}

TEST(ReadLine, LastLineWithoutNewline) {
  StringIStream s("one\n\ntwo");
  EXPECT_EQ(string_chars(read_line(s)), "one");
  EXPECT_EQ(string_chars(read_line(s)), "");
  EXPECT_EQ(string_chars(read_line(s)), "two");
  EXPECT_TRUE(eof_object_p(read_line(s)));
}

}  // namespace
