/*
 * Checks reading and writing of text and value files, the taking apart of pathnames and the
 * reporting of failed writes. Most file tests write through the library and then compare the text,
 * the mode and the whole directory listing, so that a leftover scratch file shows as an extra
 * name. Failures that end the process run in a child, by a death test or a plain fork, and the
 * parent then looks at the directory both share. The working directory is not changed, so tests
 * build full names with path().
 */
#include "core/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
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
  // The bytes come back unchanged, newlines and carriage returns included. A file that cannot be
  // opened gives "".
  static std::string slurp(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Opening empties an existing file, and the stream closes on return, so the text is in the file
  // before the code under test looks at it.
  static void spit(const std::string& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
  }
  // Hidden entries are counted too, but not "." and "..", so 1 means the one file the test wrote
  // and nothing beside it.
  std::size_t entries() const {
    return std::distance(fs::directory_iterator(dir_), fs::directory_iterator());
  }
  // The names in a directory (the test directory by default).
  std::set<std::string> names(const std::string& where = "") const {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(where.empty() ? dir_ : where)) out.insert(e.path().filename());
    return out;
  }
  // lstat does not follow links, so a link is reported as a link. The result holds the file type
  // as well as the permissions; callers mask it with 07777 to compare permissions.
  static mode_t mode_of(const std::string& p) {
    struct stat st;
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode;
  }
  std::string dir_;
};

TEST(Pathnames, StripLeavesTheBareName) {
  struct Case {
    const char* pathname;
    std::vector<std::string> suffixes;
    bool digits;
    const char* expected;
  } cases[] = {
      {"/data/run-clipped-corresponded3.ppm", {"clipped", "corresponded"}, true, "run"},
      {"/data/run-clipped-corresponded3.ppm", {"clipped", "corresponded"}, false, "run-clipped-corresponded3"},
      {"a/b.c/run7.tar.gz", {}, true, "run"},
      {"run-x-clipped", {"clipped"}, false, "run-x"},
      {"2024", {}, true, ""},
      {"plain", {"clipped"}, true, "plain"},
  };
  // In the first row the directory, ".ppm" and the digit 3 go, then "-corresponded" and
  // "-clipped", which leaves "run". With digits kept, the 3 stands after the suffix, so no suffix
  // matches. A suffix not in the list stops the stripping, as in "run-x", and a name of digits
  // alone becomes empty.
  for (const auto& c : cases) EXPECT_EQ(strip(c.pathname, c.suffixes, c.digits), c.expected) << c.pathname;
}

TEST_F(FilesTest, ReadFileLines) {
  struct Case {
    const char* text;
    const char* lines;  // written list
  };
  // A newline ends a line and does not start another, so "a\nb\n" is two lines and an empty file
  // has none. Blank lines are kept, and a carriage return stays part of its line.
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
  // Elements are displayed, not written, so the string x appears without quotes, each element on a
  // line of its own.
  write_file(list({Value("x"), Value(3), intern("Y")}), path("out"));
  EXPECT_EQ(slurp(path("out")), "x\n3\nY\n");
}

TEST_F(FilesTest, ValueFileRoundTripAndLayout) {
  Value v = read_from_string("(#(1 2.5 \"s\") (a . b) #\\x #T ())");
  write_object_to_file(v, path("v.value"));
  // The file holds the written form and one newline. The string keeps its quotes here, which is
  // what lets the value be read back equal.
  EXPECT_EQ(slurp(path("v.value")), write_to_string(v) + "\n");
  EXPECT_TRUE(equal_p(read_object_from_file(path("v.value")), v));
  // Only the first value of a file is read.
  spit(path("two"), "1 2");
  EXPECT_EQ(write_to_string(read_object_from_file(path("two"))), "1");
  // A file with nothing but a comment holds no value, and reading it gives the end-of-file object
  // instead of an error.
  spit(path("empty"), "; nothing\n");
  EXPECT_TRUE(eof_object_p(read_object_from_file(path("empty"))));
}

TEST_F(FilesTest, WritingReplacesWholeAndLeavesNoScratch) {
  // The old text is far longer than the new one: writing over it in place without cutting it short
  // would leave z's after "1\n".
  spit(path("m.kgp"), std::string(5000, 'z'));
  write_object_to_file(Value(1), path("m.kgp"));
  EXPECT_EQ(slurp(path("m.kgp")), "1\n");
  EXPECT_EQ(entries(), 1u);
}

TEST_F(FilesTest, FailedWriteLeavesTargetUntouched) {
  spit(path("keep"), "old\n");
  // The writer fails half-way (an internal error escapes it).
  panic_p = false;
  // With panic_p false a panic throws InternalError instead of ending the process, so the test can
  // look at the directory afterwards. By then "new" has been put out, and it must not reach the
  // target.
  EXPECT_THROW(write_file_atomically(path("keep"),
                                     [](OStream& out) {
                                       out.put("new");
                                       panic("stop");
                                     }),
               InternalError);
  // The flag is shared by the whole process, and the tests below that expect exit status 255 need
  // it true again.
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
    // The stream has to notice the failure itself and end the process with status 1. If it let the
    // error pass, the child would reach its own exit and give 3 or 0.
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

TEST_F(FilesTest, RewritingKeepsTheModeOfTheOldFile) {
  // 0400 comes last because an ordinary user could not open such a file again with spit. That it
  // can still be rewritten shows that the old file itself need not be writable.
  for (mode_t mode : {0600, 0640, 0755, 0400}) {
    spit(path("f"), "old\n");
    ASSERT_EQ(::chmod(path("f").c_str(), mode), 0);
    write_object_to_file(Value(1), path("f"));
    EXPECT_EQ(slurp(path("f")), "1\n");
    EXPECT_EQ(mode_of(path("f")) & 07777, mode) << std::oct << mode;
  }
  // A new file gets what an ordinary create gives.
  mode_t saved = ::umask(027);
  // An ordinary create asks for 0666, and the mask 027 takes away group write and all rights of
  // others: 0640. The mask belongs to the whole process, so it is put back before the checks.
  write_object_to_file(Value(2), path("new"));
  ::umask(saved);
  EXPECT_EQ(mode_of(path("new")) & 07777, mode_t(0640));
  EXPECT_EQ(names(), (std::set<std::string>{"f", "new"}));
}

TEST_F(FilesTest, LinksAreFollowedAndTheFileTheyNameIsRewritten) {
  struct Case {
    const char* link;    // made in the test directory
    const char* target;  // the link's text; "@" stands for the test directory
    const char* file;    // the file that gets the text
  };
  // A link's text is read from the directory the link is in: a/up with "../b/real" leads to
  // b/real. "chain" passes through "same" to reach real, and "dangling" names a file that the
  // write has to make.
  const Case cases[] = {
      {"same", "real", "real"},
      {"a/up", "../b/real", "b/real"},
      {"absolute", "@/b/real", "b/real"},
      {"chain", "same", "real"},
      {"dangling", "b/made", "b/made"},
  };
  fs::create_directories(path("a"));
  fs::create_directories(path("b"));
  spit(path("real"), "old\n");
  spit(path("b/real"), "old\n");
  ::chmod(path("real").c_str(), 0600);
  ::chmod(path("b/real").c_str(), 0600);
  for (const Case& c : cases) {
    std::string target = c.target;
    // "@/b/real" becomes the test directory followed by "/b/real", an absolute target.
    if (target[0] == '@') target = dir_ + target.substr(1);
    fs::create_symlink(target, path(c.link));
  }
  int n = 0;
  for (const Case& c : cases) {
    // Each write puts out its own number, so the text shows which write reached the file: real
    // holds 1 after "same" and 4 after "chain".
    write_object_to_file(Value(++n), path(c.link));
    EXPECT_TRUE(fs::is_symlink(path(c.link))) << c.link;
    EXPECT_EQ(slurp(path(c.file)), std::to_string(n) + "\n") << c.link;
    // b/made is new, so there is no old mode for it to keep.
    if (std::string(c.file) != "b/made") {
      EXPECT_EQ(mode_of(path(c.file)) & 07777, mode_t(0600)) << c.link;
    }
  }
  // All three directories are listed, since a scratch file could be left beside the link or beside
  // its target.
  EXPECT_EQ(names(), (std::set<std::string>{"a", "b", "real", "same", "absolute", "chain", "dangling"}));
  EXPECT_EQ(names(path("a")), (std::set<std::string>{"up"}));
  EXPECT_EQ(names(path("b")), (std::set<std::string>{"real", "made"}));
}

TEST_F(FilesTest, NamesNearTheLengthLimit) {
  // Linux file systems commonly allow 255 bytes in a name. A scratch name built by adding to the
  // target's name would go over that, while the target itself is still valid.
  for (std::size_t length : {250, 255}) {
    std::string name(length, 'n');
    spit(path(name), "old\n");
    write_object_to_file(Value(1), path(name));
    EXPECT_EQ(slurp(path(name)), "1\n") << length;
    EXPECT_EQ(names(), std::set<std::string>{name}) << length;
    fs::remove(path(name));
  }
}

TEST_F(FilesTest, FifosAndDevicesAreWrittenWhereTheyAre) {
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  fs::create_symlink("fifo", path("to-fifo"));
  for (const char* name : {"fifo", "to-fifo"}) {
    // The reader is there first, so the write neither blocks nor fills the
    // pipe's buffer.
    int reader = ::open(path("fifo").c_str(), O_RDONLY | O_NONBLOCK);
    // Opening the reading end with O_NONBLOCK returns at once though no writer is there yet. The
    // flag is then cleared so that the reads below behave in the ordinary way.
    ASSERT_GE(reader, 0);
    ASSERT_EQ(::fcntl(reader, F_SETFL, 0), 0);
    write_object_to_file(list({Value(1), Value("two")}), path(name));
    std::string got;
    char buffer[256];
    ssize_t k;
    while ((k = ::read(reader, buffer, sizeof buffer)) > 0) got.append(buffer, std::size_t(k));
    ::close(reader);
    // The open reader gets the text only if the fifo itself was written. A new file moved into its
    // place would leave the reader with nothing and the name no longer a fifo.
    EXPECT_EQ(got, "(1 \"two\")\n") << name;
    EXPECT_TRUE(S_ISFIFO(mode_of(path("fifo"))));
  }
  // A device of our own, the same as /dev/null.
  if (::mknod(path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) GTEST_SKIP() << "no mknod here";
  // As with the fifo, the write must go into the device and must not put a plain file where it
  // stood.
  write_object_to_file(Value(1), path("null"));
  EXPECT_TRUE(S_ISCHR(mode_of(path("null"))));
  EXPECT_EQ(names(), (std::set<std::string>{"fifo", "to-fifo", "null"}));
}

TEST_F(FilesTest, DeathOnLinksAndFifosPlantedInASharedDirectory) {
  // In a sticky directory that everyone may write, a link or a fifo of
  // another user is neither followed nor written; one's own link is.
  if (::geteuid() != 0) GTEST_SKIP() << "needs to give files away";
  // Any id that differs from the effective user, who is root here, would serve.
  const uid_t other = 65534;
  fs::create_directory(path("shared"));
  // 01777 is the mode /tmp commonly has: everyone may create entries, and the sticky bit keeps
  // users from removing those of others.
  ASSERT_EQ(::chmod(path("shared").c_str(), 01777), 0);
  spit(path("victim"), "old\n");
  fs::create_symlink("../victim", path("shared/planted"));
  // lchown changes the owner of the link; chown would follow it and give away victim instead.
  ASSERT_EQ(::lchown(path("shared/planted").c_str(), other, other), 0);
  ASSERT_EQ(::mkfifo(path("shared/fifo").c_str(), 0666), 0);
  ASSERT_EQ(::chown(path("shared/fifo").c_str(), other, other), 0);
  // A reader, so that a write that went ahead would not block.
  int reader = ::open(path("shared/fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  for (const char* name : {"shared/planted", "shared/fifo"})
    EXPECT_EXIT(write_object_to_file(Value(1), path(name)), testing::ExitedWithCode(1),
                "^\\*\\*\\*\\*\\* FILENAME->FILE Permission denied: \"" + path(name) + "\"\n")
        << name;
  char byte;
  // A read of 0 bytes means no writer and nothing in the pipe, so the refused write put nothing
  // into the fifo.
  EXPECT_EQ(::read(reader, &byte, 1), 0);
  ::close(reader);
  EXPECT_EQ(slurp(path("victim")), "old\n");
  EXPECT_EQ(names(path("shared")), (std::set<std::string>{"planted", "fifo"}));
  // This link has the same target as the planted one but belongs to the user who writes, so it is
  // followed.
  fs::create_symlink("../victim", path("shared/own"));
  write_object_to_file(Value(2), path("shared/own"));
  EXPECT_EQ(slurp(path("victim")), "2\n");
}

TEST_F(FilesTest, StopSignalsLeaveNoScratchFile) {
  struct Case {
    int signal;
    bool own_handler;  // the program's own handler, which exits with 7
  };
  for (const Case& c : {Case{SIGHUP, false}, Case{SIGINT, false}, Case{SIGTERM, false}, Case{SIGTERM, true}}) {
    spit(path("keep"), "old\n");
    // The child reports through ready and waits on hold. Nothing is written to hold, so the child
    // stays inside its writer until the signal comes.
    int ready[2], hold[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(hold), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The handler is a plain function pointer and cannot capture, so it finds the descriptor
      // through a static variable.
      static int ready_fd;
      ready_fd = ready[1];
      ::close(ready[0]);
      ::close(hold[1]);
      if (c.own_handler) {
        struct sigaction own {};
        // The handler keeps to write and _exit, which may be called from a signal handler. It is
        // installed before the file is written, so the writing code finds it already in place.
        own.sa_handler = [](int) {
          ssize_t ignored = ::write(ready_fd, "own\n", 4);
          (void)ignored;
          ::_exit(7);
        };
        ::sigaction(c.signal, &own, nullptr);
      }
      // "ready" goes out from inside the writer, so the scratch file exists by the time the parent
      // looks. Should the writer return, the child exits with 99, which matches neither outcome
      // expected below.
      write_file_atomically(path("keep"), [&](OStream& out) {
        out.put("partial");
        ssize_t ignored = ::write(ready[1], "ready\n", 6);
        char byte;
        ignored = ::read(hold[0], &byte, 1);  // held here until the signal
        (void)ignored;
      });
      ::_exit(99);
    }
    ::close(ready[1]);
    ::close(hold[0]);
    // Reads a line one character at a time, so that nothing past its newline is taken from the
    // pipe. Each wait is limited to a minute, so a child that hangs fails the test instead of
    // blocking it, and a closed pipe ends the line early.
    auto line = [&] {
      std::string text;
      char ch;
      pollfd p{ready[0], POLLIN, 0};
      while (::poll(&p, 1, 60000) == 1 && ::read(ready[0], &ch, 1) == 1 && ch != '\n') text += ch;
      return text;
    };
    EXPECT_EQ(line(), "ready");
    // The scratch file is there while the writer works: hidden, short.
    std::set<std::string> during = names();
    // The two names are "keep" and the scratch file.
    EXPECT_EQ(during.size(), 2u);
    for (const std::string& name : during) {
      if (name == "keep") continue;
      EXPECT_EQ(name[0], '.') << name;
      EXPECT_LT(name.size(), 20u) << name;
    }
    ASSERT_EQ(::kill(child, c.signal), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The program's own handler must run, shown by "own" and status 7. It leaves through _exit,
    // which runs no cleanup, so the directory is emptied here for whatever comes next.
    if (c.own_handler) {
      EXPECT_EQ(line(), "own");
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << status;
      fs::remove_all(dir_);
      fs::create_directory(dir_);
    } else {
      // The child must die of the signal itself, not exit with a code, so that its parent can tell
      // what stopped it. The scratch file has to be gone all the same.
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
      EXPECT_EQ(names(), std::set<std::string>{"keep"}) << c.signal;
      EXPECT_EQ(slurp(path("keep")), "old\n");
    }
    ::close(ready[0]);
    ::close(hold[1]);
  }
  // The handler is there only while a file is being written.
  write_object_to_file(Value(1), path("keep"));
  for (int sig : {SIGHUP, SIGINT, SIGTERM}) {
    // With a null new action sigaction just reports the current one. After a finished write each
    // of the three signals has its default action again.
    struct sigaction now;
    ASSERT_EQ(::sigaction(sig, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, SIG_DFL) << sig;
  }
}

TEST_F(FilesTest, DeathOnWriteFailuresNamesTheFile) {
  // Each failure stops the program, names the file and leaves the old file
  // and no scratch file behind: a file over the size limit, written in
  // large and small pieces, and a full device written where it is.
  spit(path("keep"), "old\n");
  // Both sizes go over the limit of 1000 bytes set in the child. Passing the limit normally kills
  // the process with SIGXFSZ; with that signal ignored the write fails with "File too large",
  // which is the error to be reported.
  for (std::size_t size : {2000, 100000}) {
    EXPECT_EXIT(
        {
          ::signal(SIGXFSZ, SIG_IGN);
          rlimit limit;
          limit.rlim_cur = limit.rlim_max = 1000;
          ::setrlimit(RLIMIT_FSIZE, &limit);
          write_object_to_file(Value(std::string(size, 'x')), path("keep"));
        },
        testing::ExitedWithCode(1), "^\\*\\*\\*\\*\\* WRITE-CHAR File too large: \"" + path("keep") + "\"\n")
        << size;
    EXPECT_EQ(slurp(path("keep")), "old\n");
    EXPECT_EQ(names(), std::set<std::string>{"keep"});
  }
  if (::mknod(path("full").c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) GTEST_SKIP() << "no mknod here";
  fs::create_symlink("full", path("to-full"));
  // The message gives the name the caller passed, "to-full", and not the device the link leads to.
  EXPECT_EXIT(write_object_to_file(Value(1), path("to-full")), testing::ExitedWithCode(1),
              "^\\*\\*\\*\\*\\* WRITE-CHAR No space left on device: \"" + path("to-full") + "\"\n");
  EXPECT_TRUE(S_ISCHR(mode_of(path("full"))));
  // A loop of links is refused before anything is made.
  fs::create_symlink("loop-b", path("loop-a"));
  fs::create_symlink("loop-a", path("loop-b"));
  // loop-a leads to loop-b and back, so following the links reaches no file. The listing below
  // shows that no scratch file was made on the way.
  EXPECT_EXIT(write_object_to_file(Value(1), path("loop-a")), testing::ExitedWithCode(1),
              "^\\*\\*\\*\\*\\* FILENAME->FILE Too many levels of symbolic links: \"" + path("loop-a") + "\"\n");
  EXPECT_EQ(names(), (std::set<std::string>{"keep", "full", "to-full", "loop-a", "loop-b"}));
}

// Standard output on /dev/full (or closed): every way of writing to it ends
// with the run-time error naming "-" when the data cannot be written, and
// the program's end flushes and closes it.
TEST(StandardOutputDeathTest, FailedWritesAreNeverSuccess) {
  // Each body stands in for a main function and is run by run_program. The status and message are
  // those of the whole process, so a body that returns 0 can still end with 1.
  struct Case {
    const char* name;
    const char* stdout_on;  // nullptr: closed
    int (*body)(int, char**);
    int status;
    const char* message;
  };
  const std::string failed = "^\\*\\*\\*\\*\\* WRITE-CHAR No space left on device: \"-\"\n";
  // In "the program's end" the text may still sit in a buffer when the body returns, so the
  // failure comes out in the final flush; "before a message" asks for the flush itself. The last
  // two rows are the opposite check: data that can be written, or a closed output that nothing was
  // written to, gives status 0 and no message.
  const Case cases[] = {
      {"value to -", "/dev/full",
       [](int, char**) {
         write_object_to_file(Value(1), "-");
         return 0;
       },
       1, failed.c_str()},
      {"lines to -", "/dev/full",
       [](int, char**) {
         write_file(list({Value("a")}), "-");
         return 0;
       },
       1, failed.c_str()},
      {"the program's end", "/dev/full",
       [](int, char**) {
         display(Value(1));
         return 0;
       },
       1, failed.c_str()},
      {"before a message", "/dev/full",
       [](int, char**) {
         display(Value(1));
         flush_stdout();
         return 0;
       },
       1, failed.c_str()},
      {"more than a buffer", "/dev/full",
       [](int, char**) {
         display(Value(std::string(100000, 'x')));
         return 0;
       },
       1, failed.c_str()},
      {"written", "/dev/null",
       [](int, char**) {
         display(Value(1));
         return 0;
       },
       0, "^$"},
      {"closed, unused", nullptr, [](int, char**) { return 0; }, 0, "^$"},
  };
  for (const Case& c : cases) {
    // Standard output is flushed before it is moved, so text already waiting in the buffer does
    // not go to the device under test. The move happens in the child, and the parent keeps its
    // output.
    EXPECT_EXIT(
        {
          std::fflush(stdout);
          if (c.stdout_on)
            std::freopen(c.stdout_on, "w", stdout);
          else
            ::close(STDOUT_FILENO);
          std::exit(run_program(c.body, 0, nullptr));
        },
        testing::ExitedWithCode(c.status), c.message)
        << c.name;
  }
}

TEST_F(FilesTest, CanOpenFileForInput) {
  // "-" stands for standard input here and needs no file of that name. For other names it is
  // enough that the file can be opened, even when empty.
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
  // extension starts after the first dot of the last component and strip-extension cuts at the
  // last one, so "x.tar.gz" gives "tar.gz" and "x.tar", which do not join back into the name. Dots
  // in directories do not count. ".profile" is all extension and strips to "", while "a." has an
  // extension that is empty.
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
  // A row whose op matches none of these leaves got empty, so a new operation needs a line here as
  // well as in the table.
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
  // default_extension adds the extension where there is none and otherwise leaves the name alone.
  // replace_extension strips the last one first: "a.b.c" becomes "a.b" and then "a.b.d".
  EXPECT_EQ(default_extension("movie", "polygon-movie"), "movie.polygon-movie");
  EXPECT_EQ(default_extension("m.kgp", "kgp"), "m.kgp");
  EXPECT_EQ(default_extension("dir.d/movie", "kgp"), "dir.d/movie.kgp");
  EXPECT_EQ(replace_extension("a.b.c", "d"), "a.b.d");
  EXPECT_EQ(replace_extension("a.b/c", "d"), "a.b/c.d");
  EXPECT_EQ(tmp("Caldrakit.ls"), "/tmp/Caldrakit.ls");
}

TEST(PathnamesDeathTest, Refusals) {
  // A name without a slash has no directory and is refused, whereas "/x" has an empty one.
  // extension is strict in the same way, though strip_extension returns such a name unchanged. The
  // patterns are open at the front because the program's name comes first.
  EXPECT_EXIT(directory("movie"), testing::ExitedWithCode(255), ": No directory\n$");
  EXPECT_EXIT(extension("movie"), testing::ExitedWithCode(255), ": No extension\n$");
  EXPECT_EXIT(strip_directory("-"), testing::ExitedWithCode(255), ": Invalid pathname\n$");
  EXPECT_EXIT(default_extension("-", "kgp"), testing::ExitedWithCode(255), ": Invalid pathname\n$");
}

TEST(ReadLine, LastLineWithoutNewline) {
  // The blank line is read as "", which differs from the end-of-file object that comes after
  // "two".
  StringIStream s("one\n\ntwo");
  EXPECT_EQ(string_chars(read_line(s)), "one");
  EXPECT_EQ(string_chars(read_line(s)), "");
  EXPECT_EQ(string_chars(read_line(s)), "two");
  EXPECT_TRUE(eof_object_p(read_line(s)));
}

}  // namespace
