/*
 * Checks the file-system operations on real files, where possible against what ls, find and printf
 * themselves print. The fixture points the working directory and the shared scratch directory at
 * one new directory, so relative names and scratch files both land where the tests can list them,
 * and it puts both back before deleting that directory. Calls that end the process run in a death
 * test's child, which shares the disk with the parent, so the parent can go on to check what the
 * child left behind.
 */
#include "core/file_system.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/globals.h"
#include "core/printer.h"
#include "core/reader.h"

namespace caldrakit {
namespace {

namespace fs = std::filesystem;

// Values are compared in written form, which keeps strings apart from symbols: a list of the
// string a gives ("a") with its quotes.
std::string text(const Value& x) { return write_to_string(x); }

// What a fixed command prints (run by the shell, for an independent check).
std::string shell_output(const std::string& command) {
  // The status from pclose is dropped, so a command that fails shows up as output that differs
  // from the expected text.
  std::FILE* p = ::popen(command.c_str(), "r");
  EXPECT_NE(p, nullptr);
  std::string out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  ::pclose(p);
  return out;
}

// The lines of a text as a list of strings.
Value lines_of(const std::string& out) {
  std::vector<Value> lines;
  size_t start = 0;
  // "a\nb\n" gives "a" and "b": after the last newline start equals the size and the loop ends
  // without adding an empty string. A last line without a newline runs to the end of the text, and
  // an empty text gives the empty list.
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    lines.push_back(Value(out.substr(start, end - start)));
    start = end + 1;
  }
  return list_from(lines);
}

// Each test works in a fresh directory, which is also the scratch
// directory and the working directory.
class FileUtilsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char name[] = "/tmp/file_utils_test.XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    dir_ = name;
    // tmp_ is shared by the whole process, so the old value is kept before it is replaced; later
    // tests would otherwise use a directory that is gone.
    saved_tmp_ = tmp_;
    tmp_ = dir_;
    saved_cwd_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override {
    // The process leaves the directory before it is removed, so the next test does not start in a
    // deleted one.
    fs::current_path(saved_cwd_);
    tmp_ = saved_tmp_;
    // One test clears this flag; it is set to true here whatever it was before.
    system_v_p = true;
    fs::remove_all(dir_);
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  void write(const std::string& name, const std::string& contents) const {
    std::ofstream(path(name), std::ios::binary) << contents;
  }
  // Entries of the test directory other than those the test made.
  std::vector<std::string> scratch_left() const {
    std::vector<std::string> left;
    // rfind from position 0 is a prefix test. Scratch files are told apart by a name that begins
    // with "Caldrakit", so a test must not give its own files such a name.
    for (const auto& e : fs::directory_iterator(dir_))
      if (e.path().filename().string().rfind("Caldrakit", 0) == 0) left.push_back(e.path().filename());
    return left;
  }

  std::string dir_;
  std::string saved_tmp_;
  fs::path saved_cwd_;
};

// A text matched literally by a death test's regular expression.
std::string literally(const std::string& s) {
  // Each character with a meaning in a regular expression gets a backslash, so "a.Z" becomes
  // "a\.Z" and the dot matches a dot alone.
  std::string r;
  for (char c : s) {
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) r += '\\';
    r += c;
  }
  return r;
}

// The statement runs in a child process, so setting program there does not touch the parent. The
// pattern is anchored at both ends: standard error must hold the one message line and nothing
// else, and the status must be 255. A statement that returns normally fails the check.
#define EXPECT_PANIC(statement, message)                                           \
  EXPECT_EXIT(                                                                     \
      {                                                                            \
        program = Value("ostrel");                                                 \
        statement;                                                                 \
      },                                                                           \
      testing::ExitedWithCode(255), "^ostrel: " + literally(message) + "\n$")

// Each name goes through a real shell, which must give it back byte for byte, with $HOME and `x`
// not expanded and the newline kept.
TEST(Quotify, ShellReadsBackExactlyThePathname) {
  const char* names[] = {"plain", "with space", "it's", "'", "''", "$HOME", "a;b&c|d", "`x`", "\"q\"", "-rf", "",
                         "back\\slash", "new\nline", "*?[a]"};
  for (const char* n : names) {
    EXPECT_EQ(shell_output("printf %s " + quotify(n)), n) << n;
  }
  // A single quote cannot stand inside single quotes, so the quoted part is closed, an escaped
  // quote added and a new part opened: 'it' then \' then 's'.
  EXPECT_EQ(quotify("it's"), "'it'\\''s'");
}

TEST_F(FileUtilsTest, Existence) {
  EXPECT_FALSE(file_exists_p(path("missing")));
  EXPECT_TRUE(file_exists_p(dir_));
  write("f", "x");
  EXPECT_TRUE(file_exists_p("f"));
  // The link's target does not exist, yet the answer is true: the link itself is what is looked
  // for.
  fs::create_symlink("nowhere", path("dangling"));
  EXPECT_TRUE(file_exists_p(path("dangling")));
  EXPECT_FALSE(file_exists_p(""));
  EXPECT_TRUE(scratch_left().empty());
  // Elsewhere "-" names a standard stream, as in write_object_to_file. These operations need a
  // real file and refuse it.
  EXPECT_PANIC(file_exists_p("-"), "Invalid pathname");
  // A path through a plain file cannot be examined at all.
  EXPECT_PANIC(file_exists_p(path("f/x")), "This shouldn't happen");
}

TEST_F(FileUtilsTest, DirectoryListAgreesWithLs) {
  fs::create_directory(path("d"));
  for (const char* n : {"a", ".b", "B", "c d", "-x"}) write(std::string("d/") + n, "");
  Value names = directory_list(path("d"));
  // The C locale makes ls sort by byte value, the order the list must have: "-" is 45, "." 46, "B"
  // 66, "a" 97 and "c" 99. With -A, hidden names are listed but "." and ".." are not.
  EXPECT_EQ(text(names), text(lines_of(shell_output("LC_ALL=C ls -A " + quotify(path("d"))))));
  EXPECT_EQ(text(names), "(\"-x\" \".b\" \"B\" \"a\" \"c d\")");
  // A missing directory gives the empty list and a plain file gives a list of its own name as
  // passed; neither is a failure.
  EXPECT_EQ(text(directory_list(path("missing"))), "()");
  EXPECT_EQ(text(directory_list(path("d/a"))), text(list({Value(path("d/a"))})));
  fs::create_directory_symlink(path("d"), path("link-to-d"));
  EXPECT_EQ(text(directory_list(path("link-to-d"))), text(names));  // followed, as ls does
}

TEST_F(FileUtilsTest, RecursiveDirectoryListAgreesWithFind) {
  fs::create_directories(path("t/u/v"));
  write("t/f", "");
  write("t/u/g h", "");
  fs::create_directory_symlink(path("t/u"), path("t/link"));
  Value paths = recursive_directory_list(path("t"));
  // find prints entries in the order it walks them, without sorting, so this checks the order of
  // the walk as well as the set of paths.
  EXPECT_EQ(text(paths), text(lines_of(shell_output("find " + quotify(path("t")) + " -print"))));
  EXPECT_EQ(length(paths), 6u);  // t, f, u, u/v, u/g h, link (not followed)
  // A trailing slash on the starting name must come out in the paths just as find spells it.
  EXPECT_EQ(text(recursive_directory_list(path("t/") )),
            text(lines_of(shell_output("find " + quotify(path("t/")) + " -print"))));
  EXPECT_EQ(text(recursive_directory_list(path("t/f"))), text(list({Value(path("t/f"))})));
  // Unlike directory_list, which gives () here, the recursive form panics on a missing start.
  EXPECT_PANIC(recursive_directory_list(path("missing")), "Can't get recursive directory list for nonexistent file");
  EXPECT_PANIC(recursive_directory_list("-"), "Invalid pathname");
}

TEST_F(FileUtilsTest, ListingLineAndItsFields) {
  write("five", "12345");
  std::string line = file_info(path("five"));
  // -d lists the name itself. The returned line has no newline, so one is added before comparing.
  std::string ls = shell_output("LC_ALL=C ls -l -d " + quotify(path("five")));
  EXPECT_EQ(line + "\n", ls);
  // The second argument asks for numeric user and group ids, as ls -n shows them.
  EXPECT_EQ(file_info(path("five"), true) + "\n", shell_output("LC_ALL=C ls -n -d " + quotify(path("five"))));
  EXPECT_TRUE(scratch_left().empty());

  // The status is taken before the chmod but stays good for the checks below: chmod changes
  // neither the owner, the group nor the modification time.
  struct stat st;
  ASSERT_EQ(::lstat(path("five").c_str(), &st), 0);
  ASSERT_EQ(::chmod(path("five").c_str(), 0640), 0);
  // The first character is the kind of file, then three per digit of 0640: 6 is rw-, 4 is r-- and
  // 0 is ---.
  EXPECT_EQ(file_permission_flags(path("five")), "-rw-r-----");
  EXPECT_EQ(file_length(path("five")), Value(5));
  EXPECT_EQ(file_number_of_links(path("five")), Value(1));
  EXPECT_EQ(file_uid(path("five")), Value(static_cast<long long>(st.st_uid)));
  EXPECT_EQ(file_gid(path("five")), Value(static_cast<long long>(st.st_gid)));
  // An id may have no entry in the user database, as in some containers; the name is then not
  // checked.
  if (struct passwd* pw = ::getpwuid(st.st_uid)) {
    EXPECT_EQ(string_chars(file_userid(path("five"))), pw->pw_name);
  }
  if (struct group* gr = ::getgrgid(st.st_gid)) {
    EXPECT_EQ(string_chars(file_groupid(path("five"))), gr->gr_name);
  }
  struct tm local;
  ::localtime_r(&st.st_mtime, &local);
  // tm_mon counts from 0, so January is 0 there and 1 in the listing.
  EXPECT_EQ(file_mtime_month(path("five")), Value(local.tm_mon + 1));
  EXPECT_EQ(file_mtime_date(path("five")), Value(local.tm_mday));
  char hhmm[8];
  std::snprintf(hhmm, sizeof hhmm, "%02d:%02d", local.tm_hour, local.tm_min);
  // ls shows the time of day for a recent file and the year for an old one. This file was just
  // written, so the field holds hours and minutes.
  EXPECT_EQ(file_mtime_time_year(path("five")), hhmm);

  EXPECT_PANIC(file_info(path("missing")), "Can't get info for nonexistent file");
  EXPECT_PANIC(file_info("-"), "Invalid pathname");
}

TEST_F(FileUtilsTest, KindsOfFileAndLinks) {
  write("f", "");
  fs::create_directory(path("d"));
  // This is the library's symlink, as the std::string argument shows. The text "f" is stored as
  // given and is read relative to the link's own directory.
  symlink("f", path("l"));
  mkfifo(path("p"));
  struct Case {
    const char* name;
    // The link is judged as itself: "l" leads to a plain file and still counts as no file. The
    // fifo is none of the three kinds.
    bool dir, link, file;
  } cases[] = {{"f", false, false, true}, {"d", true, false, false}, {"l", false, true, false}, {"p", false, false, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(directory_p(path(c.name)), c.dir) << c.name;
    EXPECT_EQ(symlink_p(path(c.name)), c.link) << c.name;
    EXPECT_EQ(file_p(path(c.name)), c.file) << c.name;
    // The position of the case in the table picks the expected letter from "-dlp", so the rows
    // must stay in the order file, directory, link, fifo.
    EXPECT_EQ(file_permission_flags(path(c.name))[0], "-dlp"[&c - cases]) << c.name;
  }
  EXPECT_EQ(symlink_target(path("l")), "f");
  EXPECT_EQ(fs::read_symlink(path("l")), "f");
  // A link made in an existing directory goes inside it.
  symlink(path("f"), path("d"));
  // The new link takes the target's last component as its name, here "f", and holds the whole
  // target as its text.
  EXPECT_EQ(fs::read_symlink(path("d/f")), path("f"));
  EXPECT_PANIC(symlink_target(path("f")), "Not a link");
  EXPECT_PANIC(directory_p(path("missing")), "Can't get info for nonexistent file");
  EXPECT_PANIC(symlink("f", path("l")), "SYMLINK failed");
  EXPECT_PANIC(symlink("-", path("m")), "Invalid pathname");
  EXPECT_PANIC(symlink("f", "-"), "Invalid pathname");
  EXPECT_PANIC(mkfifo(path("p")), "MKFIFO failed");
}

// The last case spells out EXPECT_EXIT because rm's own line comes first on standard error, where
// EXPECT_PANIC allows nothing before the program's name.
TEST_F(FileUtilsTest, MakingAndRemoving) {
  mkdir(path("d"));
  EXPECT_TRUE(fs::is_directory(path("d")));
  EXPECT_PANIC(mkdir(path("d")), "MKDIR failed");
  fs::create_directories(path("d/e/f"));
  write("d/e/f/g", "x");
  // The directory is not empty, so this checks that the whole tree below it goes.
  rm(path("d"));
  EXPECT_FALSE(fs::exists(path("d")));
  rm(path("missing"));  // no failure
  write("keep", "");
  write("-rf", "");  // as an option it would be harmless here, but it must be a name
  rm("-rf");
  EXPECT_FALSE(fs::exists(path("-rf")));
  EXPECT_TRUE(fs::exists(path("keep")));
  // rm says why on standard error, in the C locale.
  EXPECT_EXIT(
      {
        program = Value("ostrel");
        rm(".");
      },
      testing::ExitedWithCode(255), "^rm: refusing to remove '\\.' or '\\.\\.' directory: skipping '\\.'\nostrel: RM failed\n$");
}

TEST_F(FileUtilsTest, PathnamesReachProgramsAsOneLiteralArgument) {
  const std::string odd = "a b'c\"d$HOME;e&f`g`";
  // Were the odd name split at its space, the first piece would be this file. It must still exist
  // at the end.
  write("a", "decoy");
  write(odd, "hello hello hello hello\n");
  EXPECT_TRUE(file_exists_p(odd));
  std::string line = file_info(odd);
  EXPECT_EQ(line.substr(line.size() - odd.size()), odd);
  EXPECT_EQ(compress(odd), 0);
  EXPECT_TRUE(fs::exists(path(odd + ".Z")));
  EXPECT_EQ(uncompress(compressed(odd)), 0);
  EXPECT_TRUE(fs::exists(path(odd)));
  rm(odd);
  EXPECT_FALSE(fs::exists(path(odd)));
  EXPECT_TRUE(fs::exists(path("a")));
  // A name that begins with "-" is never an option.
  write("-l", "");
  // The space before "-l" matters: a name handed over as "./-l" and listed that way would end in
  // "/-l".
  EXPECT_EQ(file_info("-l").substr(file_info("-l").size() - 3), " -l");
  EXPECT_EQ(compress("-l"), 0);
  EXPECT_TRUE(fs::exists(path("-l.Z")));
  EXPECT_TRUE(scratch_left().empty());
}

TEST_F(FileUtilsTest, CreateDirectoryAndParents) {
  fs::create_directory(path("real"));
  fs::create_directory_symlink("real", path("link"));
  struct Case {
    std::string pathname;
    const char* made;  // relative to the test directory, the working one
  };
  // The rows run in order in one directory, and the second repeats the first to show that existing
  // directories are accepted. Everything up to the last slash is made, so "top/" makes top, while
  // "/f" has an empty directory part and needs nothing.
  const Case cases[] = {
      {path("x/y/f"), "x/y"},
      {path("x/y/f"), "x/y"},  // nothing left to do
      {"new/sub/f", "new/sub"},
      {"./dot/f", "dot"},
      {"two//slashes//f", "two/slashes"},
      {"link/inner/f", "real/inner"},
      {"top/", "top"},
      {"/f", "."},
  };
  for (const Case& c : cases) {
    create_directory_and_parents_if_necessary(c.pathname);
    EXPECT_TRUE(fs::is_directory(path(c.made))) << c.pathname;
    // The last component is taken for a file still to come and must not be made as a directory.
    EXPECT_FALSE(fs::exists(path(c.made) + "/f")) << c.pathname;
  }
  EXPECT_TRUE(fs::is_symlink(path("link")));
  write("plain", "");
  // The message names the component that is in the way: for "plain/sub/f" that is plain, the first
  // one that is no directory, and not plain/sub.
  EXPECT_PANIC(create_directory_and_parents_if_necessary(path("plain/f")), path("plain") + " exists but is not a directory");
  EXPECT_PANIC(create_directory_and_parents_if_necessary("plain/sub/f"), "plain exists but is not a directory");
  EXPECT_PANIC(create_directory_and_parents_if_necessary("f"), "No directory");
  EXPECT_PANIC(create_directory_and_parents_if_necessary("-"), "Invalid pathname");
}

TEST_F(FileUtilsTest, SameContents) {
  write("a", "same bytes");
  write("b", "same bytes");
  // The length is that of a, so the contents have to be read. In d, a is a prefix, and the pair is
  // tried both ways round.
  write("c", "same bytez");
  write("d", "same bytes and more");
  std::string big(200000, 'x');
  write("big1", big);
  // The sizes stay equal and the difference lies 150000 bytes in, so a comparison that stops after
  // a first block would miss it.
  big[150000] = 'y';
  write("big2", big);
  EXPECT_TRUE(same_contents_p(path("a"), path("b")));
  EXPECT_TRUE(same_contents_p(path("a"), path("a")));
  EXPECT_FALSE(same_contents_p(path("a"), path("c")));
  EXPECT_FALSE(same_contents_p(path("a"), path("d")));
  EXPECT_FALSE(same_contents_p(path("d"), path("a")));
  EXPECT_FALSE(same_contents_p(path("big1"), path("big2")));
  EXPECT_PANIC(same_contents_p(path("a"), path("missing")), "SAME-CONTENTS? failed");
  // A directory cannot be compared, and that is a failure and not the answer false.
  EXPECT_PANIC(same_contents_p(dir_, path("a")), "SAME-CONTENTS? failed");
  EXPECT_PANIC(same_contents_p("-", path("a")), "Invalid pathname");
}

TEST_F(FileUtilsTest, CompressedFiles) {
  // The suffix is a capital Z, and a name made of nothing else still counts.
  EXPECT_TRUE(compressed_p("a.Z"));
  EXPECT_FALSE(compressed_p("a.z"));
  EXPECT_TRUE(compressed_p(".Z"));
  EXPECT_EQ(compressed("a"), "a.Z");
  write("text", std::string(1000, 'a'));
  write("copy", std::string(1000, 'a'));
  // A status of 0 means success, after which text.Z has taken the place of text. Trouble comes
  // back as another status, as for the missing files below, and does not panic.
  EXPECT_EQ(compress(path("text")), 0);
  EXPECT_FALSE(fs::exists(path("text")));
  EXPECT_LT(fs::file_size(path("text.Z")), 1000u);
  EXPECT_EQ(uncompress(path("text.Z")), 0);
  EXPECT_TRUE(same_contents_p(path("text"), path("copy")));
  EXPECT_NE(compress(path("missing")), 0);
  EXPECT_NE(uncompress(path("missing.Z")), 0);
  EXPECT_PANIC(compressed_p("-"), "Invalid pathname");
  EXPECT_PANIC(compressed("-"), "Invalid pathname");
  EXPECT_PANIC(compress("-"), "Invalid pathname");
  EXPECT_PANIC(uncompress("-"), "Invalid pathname");
  // The suffix has two characters and the name one, so the index is 1 - 2 = -1. This is a run-time
  // error, with status 1, and not a panic, with 255.
  EXPECT_EXIT(compressed_p("a"), testing::ExitedWithCode(1),
              "^\\*\\*\\*\\*\\* STRING-REF Argument is out of range: -1\n");
}

TEST_F(FileUtilsTest, ProgramThatCannotBeStartedCountsAsFailure) {
  write("f", "");
  // A shell exits with 127 for a command it cannot find, and a wait status keeps the exit code in
  // its high byte: 127 << 8 is 32512. The child turns the comparison into status 3 or 4, since
  // that is how the answer reaches the parent. PATH changes in the child alone.
  EXPECT_EXIT(
      {
        ::setenv("PATH", "/nonexistent", 1);
        std::exit(compress(path("f")) == (127 << 8) ? 3 : 4);
      },
      testing::ExitedWithCode(3), "");
  // rm turns the same failure into a panic where compress returns it.
  EXPECT_EXIT(
      {
        program = Value("ostrel");
        ::setenv("PATH", "/nonexistent", 1);
        rm(path("f"));
      },
      testing::ExitedWithCode(255), "^ostrel: RM failed\n$");
  EXPECT_TRUE(fs::exists(path("f")));
}

TEST_F(FileUtilsTest, ListingThatGoesWrongLeavesNoScratchFile) {
  write("f", "");
  // The child inherits this setting, and TearDown sets it back.
  system_v_p = false;  // no System V ls on this machine
  EXPECT_PANIC(file_info(path("f")), "This shouldn't happen");
  EXPECT_TRUE(scratch_left().empty());
}

TEST_F(FileUtilsTest, LdHandsEveryValueToTheEvaluator) {
  // The name is given without ".sc", which is added because it has no extension; other.txt is used
  // as it stands. The reader skips the comment and turns foo into FOO.
  write("prog.sc", "1 (2 3) ; a comment\n foo \"s\"");
  std::vector<std::string> seen;
  ld(path("prog"), [&](const Value& v) { seen.push_back(text(v)); });
  EXPECT_EQ(seen, (std::vector<std::string>{"1", "(2 3)", "FOO", "\"s\""}));
  seen.clear();
  write("other.txt", "x");
  ld(path("other.txt"), [&](const Value& v) { seen.push_back(text(v)); });
  EXPECT_EQ(seen, (std::vector<std::string>{"X"}));
  ld(path("prog"));  // read and dropped
  EXPECT_EXIT(ld(path("missing")), testing::ExitedWithCode(1), "^\\*\\*\\*\\*\\* FILENAME->FILE ");
}

}  // namespace
}  // namespace caldrakit
