// Library operations as a user of the console meets them: logic variables
// failing in the sense of the search, the permutation generators as choice
// points, the edges of enumerate and string->number, URL ports read with the
// readers of files, and the file-system, system-identification and EM step
// operations by their names.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "console/test/run_console.h"

namespace caldrakit {
namespace {

// A console session of the table: forms on standard input (quiet, no
// header, no prompt), the printed results, nothing on standard error and
// status 0.
struct Session {
  // `what` labels the failure messages, and `out` is compared whole, so every printed result needs
  // its own newline in it. Symbols come back in upper case: an input of 'x is expected as X.
  std::string what, input, out;
};

// Each case is a run of its own, so a case defines whatever variables it uses and cannot lean on a
// definition in the case before it. The checks are EXPECTs, so one bad case leaves the others
// still running.
void expect_sessions(const std::vector<Session>& cases) {
  for (const Session& c : cases) {
    Transcript t = run_caldrakit({"-q", "-nh", "-np"}, c.input);
    EXPECT_EQ(t.out, c.out) << c.what;
    EXPECT_EQ(t.err, "") << c.what;
    EXPECT_EQ(t.status, 0) << c.what;
  }
}

// A run that stops with an error: its status and the start of what it
// wrote on standard error.
struct Stop {
  // `err` is a prefix and not the whole text. An empty one would match any output, so a case
  // should give as much of the message as is fixed.
  std::string what, input, err;
  int status;
};

// Standard output is not compared here; a test that cares what was printed before or after the
// stop has to run the console itself, as AFailedUnificationOutsideEveryFormEndsTheRun does.
void expect_stops(const std::vector<Stop>& cases) {
  for (const Stop& c : cases) {
    // -q matters beyond the quiet output: with it an error ends the run, which gives the status to
    // check. EmStepsByName leaves it out to carry on after an error.
    Transcript t = run_caldrakit({"-q", "-nh", "-np"}, c.input);
    EXPECT_EQ(t.status, c.status) << c.what;
    // When the console wrote less than the prefix, substr gives the shorter text and the
    // comparison fails with both strings shown.
    EXPECT_EQ(t.err.substr(0, c.err.size()), c.err) << c.what;
  }
}

TEST(ConsoleBindings, LogicVariablesFailInTheSearch) {
  // collect-all turns failure into something printable: a body that fails on every path gives ().
  // In the case with (a-member-of '(2 1 3)) and v barred from 1, 2 passes, 1 fails and sends the
  // search back to the choice, and 3 passes, hence (2 3). The noticer case expects 2 because a
  // noticer runs once when it is attached and again when v is bound to 5.
  expect_sessions({
      {"an impossible unification fails", "(collect-all (begin (assert!-equalv 1 2) 'x))\n", "()\n"},
      {"fresh names that no symbol read is",
       "(logic-variable-name (create-logic-variable)) (eq? (logic-variable-name (create-logic-variable)) '?1)\n",
       "?0\n#F\n"},
      {"the occurs check fails",
       "(define v (create-logic-variable)) (collect-all (begin (assert!-equalv v (list 1 v)) 'x))\n", "()\n"},
      {"unequal vectors fail, and vectors of other lengths",
       "(collect-all (begin (assert!-equalv #(1 2) #(1 3)) 'x)) (collect-all (begin (assert!-equalv #(1 2) #(1 2 3)) 'x))\n",
       "()\n()\n"},
      {"two strings of the same text are not the same atom; two equal floats are",
       "(collect-all (begin (assert!-equalv (string-append \"a\") (string-append \"a\")) 'x)) (collect-all (begin (assert!-equalv 1.5 1.5) 'x))\n",
       "()\n(X)\n"},
      {"a binding, the value and groundness, undone when the form returns",
       "(define v (create-logic-variable))"
       " (collect-all (begin (assert!-equalv v '(1 2)) (list (value-of (list v 3)) (ground? v))))"
       " (ground? v)\n",
       "((((1 2) 3) #T))\n#F\n"},
      {"a variable with itself, and one bound to w with w, change nothing",
       "(define v (create-logic-variable)) (define w (create-logic-variable))"
       " (collect-all (begin (assert!-equalv v v) (ground? v)))"
       " (collect-all (begin (assert!-equalv v w) (assert!-equalv v w) (known?-equalv v w)))\n",
       "(#F)\n(#T)\n"},
      {"a disequality that becomes false fails; another value passes",
       "(define v (create-logic-variable))"
       " (collect-all (begin (assert!-notv-equalv v 1) (assert!-equalv v 1) 'x))"
       " (collect-all (begin (assert!-notv-equalv v 1) (assert!-equalv v 2) (value-of v)))\n",
       "()\n(2)\n"},
      {"the failure tries the next value of the choice before it",
       "(define v (create-logic-variable))"
       " (collect-all (begin (assert!-notv-equalv v 1) (assert!-equalv v (a-member-of '(2 1 3))) (value-of v)))\n",
       "(2 3)\n"},
      {"a disequality known at once fails at once",
       "(collect-all (begin (assert!-notv-equalv '(1 2) '(1 2)) 'x)) (collect-all (begin (assert!-notv-equalv 1 2) 'x))\n",
       "()\n(X)\n"},
      {"known?-equalv never binds",
       "(define a (create-logic-variable)) (define b (create-logic-variable))"
       " (known?-equalv a b) (collect-all (begin (assert!-equalv a b) (known?-equalv a b)))\n",
       "#F\n(#T)\n"},
      {"a noticer of the user's fails by failing; its value does not count",
       "(define v (create-logic-variable))"
       " (collect-all (begin (attach-noticer! v (lambda () (fail))) 'x))"
       " (collect-all (begin (attach-noticer! v (lambda () #f)) 'x))"
       " (define seen 0)"
       " (collect-all (begin (attach-noticer! v (lambda () (set! seen (+ seen 1)))) (assert!-equalv v 5) seen))\n",
       "()\n(X)\n(2)\n"},
      {"at the top level a failure resumes the choice made before it in the form",
       "(define v (create-logic-variable)) (begin (assert!-equalv v (a-member-of '(1 2))) (assert!-notv-equalv v 1) (value-of v))\n",
       "2\n"},
      {"first-value keeps the binding it found", "(define v (create-logic-variable))"
       " (first-value (assert!-equalv v (a-member-of '(7 8)))) (value-of v)\n",
       "#T\n7\n"},
  });
}

// Outside every form and choice a failed unification is the top-level fail.
TEST(ConsoleBindings, AFailedUnificationOutsideEveryFormEndsTheRun) {
  // No expected text is held per case, since all three must end with the same message and status.
  struct Bad {
    const char* what;
    const char* input;
  };
  const Bad cases[] = {
      {"unification", "(assert!-equalv 1 2) (display 'after)\n"},
      {"occurs check", "(define v (create-logic-variable)) (assert!-equalv v (list 1 v)) (display 'after)\n"},
      {"disequality", "(define v (create-logic-variable)) (assert!-notv-equalv v 1) (assert!-equalv v 1) (display 'after)\n"},
  };
  // expect_stops would cover the status and the message but not the output, and the point here is
  // also that the form after the failure does not run.
  for (const Bad& c : cases) {
    Transcript t = run_caldrakit({"-q", "-nh", "-np"}, c.input);
    // A failure with no choice left ends with 255, while an error such as a bad argument ends a -q
    // run with 1.
    EXPECT_EQ(t.status, 255) << c.what;
    EXPECT_EQ(t.err.rfind("caldrakit: Top-level fail\n", 0), 0u) << c.what << ": " << t.err;
    // The search is for upper case because the console would print the symbol 'after as AFTER; a
    // search for "after" would pass even if the form had run.
    EXPECT_EQ(t.out.find("AFTER"), std::string::npos) << c.what;
  }
}

TEST(ConsoleBindings, PermutationGeneratorsAreChoicePoints) {
  // The first argument is the length of the result and the second the number of items drawn from.
  // (a-permutation3 2 3) gives 3 subsets of two in 2 orders each, 6 lists, and 4 out of 3 gives
  // none. In the last case n is first 4, which has no permutation, so the failure goes back to
  // a-member-of, n becomes 2 and (0 1) is printed.
  expect_sessions({
      {"a-permutation1: the identity once", "(collect-all (a-permutation1 3 3)) (collect-all (a-permutation1 2 3))\n",
       "((0 1 2))\n()\n"},
      {"a-permutation2: in the order of a-permutation-of",
       "(collect-all (a-permutation2 3 3)) (collect-all (a-permutation2 2 3))\n",
       "((0 1 2) (1 0 2) (1 2 0) (0 2 1) (2 0 1) (2 1 0))\n()\n"},
      {"a-permutation3: every order of every subset",
       "(collect-all (a-permutation3 2 3)) (collect-all (a-permutation3 4 3))\n",
       "((0 1) (1 0) (0 2) (2 0) (1 2) (2 1))\n()\n"},
      {"a choice among the others", "(collect-all (list (a-permutation2 2 2) (a-boolean)))\n",
       "(((0 1) #T) ((0 1) #F) ((1 0) #T) ((1 0) #F))\n"},
      {"the variable is the same generator", "(collect-all ((lambda (g) (g 2 2)) a-permutation2))\n",
       "((0 1) (1 0))\n"},
      {"one value for a caller that wants one", "(a-permutation2 2 2)\n", "(0 1)\n"},
      {"no permutation at the top level backtracks into the choice before it",
       "(let ((n (a-member-of '(4 2)))) (a-permutation3 n 3)) (let ((n (a-member-of '(3 2)))) (a-permutation2 n 2))"
       " (let ((n (a-member-of '(-1 1)))) (a-subset-of-size n '(p q)))\n",
       "(0 1)\n(0 1)\n(P)\n"},
  });
}

TEST(ConsoleBindings, EnumerateAndStringToNumber) {
  // A negative count gives the empty list just as 0 does, and is no error. With no radix given,
  // "12" is read in base ten.
  expect_sessions({
      {"enumerate of a negative count", "(enumerate -3) (enumerate 0) (enumerate 3)\n", "()\n()\n(0 1 2)\n"},
      {"the four radices",
       "(string->number \"101\" 2) (string->number \"17\" 8) (string->number \"99\" 10) (string->number \"ff\" 16)"
       " (string->number \"12\")\n",
       "5\n15\n99\n255\n12\n"},
  });
  // The float case shows that the radix must be an exact integer: 10. is refused although it
  // equals the permitted 10.
  expect_stops({
      {"radix 3", "(string->number \"1\" 3)\n", "***** STRING->NUMBER Argument is not a RADIX: 3\n", 1},
      {"radix 0", "(string->number \"1\" 0)\n", "***** STRING->NUMBER Argument is not a RADIX: 0\n", 1},
      {"a float", "(string->number \"1\" 10.)\n", "***** STRING->NUMBER Argument is not a RADIX: 10.\n", 1},
      {"a symbol", "(string->number \"1\" 'x)\n", "***** STRING->NUMBER Argument is not a RADIX: X\n", 1},
  });
}

// The HTTP fixture of the URL reader's tests, on a free loopback port that
// it prints once it listens.
class ConsoleUrls : public ::testing::Test {
 protected:
  // Starts the fixture with a pipe on each side: `to` feeds its standard input and `from` carries
  // its standard output. The ASSERTs leave SetUp early on failure, and then the test body is
  // skipped but TearDown still runs.
  void SetUp() override {
    int to[2], from[2];
    ASSERT_EQ(pipe(to), 0);
    ASSERT_EQ(pipe(from), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from[1], 1);
    // The child must not keep the write end of its own standard input: while it held one, closing
    // stdin_ in TearDown would not bring it end of file, and the waitpid there would not return.
    posix_spawn_file_actions_addclose(&actions, to[1]);
    posix_spawn_file_actions_addclose(&actions, from[0]);
    // posix_spawnp takes an array of char*, so the path is copied into a string whose data() is
    // writable and which outlives the call.
    std::string script = URL_FIXTURE;
    char* argv[] = {const_cast<char*>("python3"), script.data(), nullptr};
    ASSERT_EQ(posix_spawnp(&pid_, "python3", &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(to[0]);
    // With the parent's copy of the write end closed, a fixture that dies before printing a port
    // shows up as end of file in the loop below, not as a long silence.
    close(from[1]);
    stdin_ = to[1];
    // The port line, read with a generous bound.
    std::string line;
    // `waited` counts polls of 100 ms in which nothing came, so the bound is 600 of them, about 60
    // seconds of silence. Reading one byte after each successful poll keeps read from blocking and
    // stops right at the newline.
    for (int waited = 0; waited < 600 && line.find('\n') == std::string::npos;) {
      pollfd p{from[0], POLLIN, 0};
      if (poll(&p, 1, 100) == 0) {
        ++waited;
        continue;
      }
      char c;
      // End of file or a read error leaves the loop with what has come so far; an empty line then
      // becomes port 0 and fails the ASSERT_GT.
      if (::read(from[0], &c, 1) != 1) break;
      line.push_back(c);
    }
    close(from[0]);
    port_ = std::atoi(line.c_str());
    ASSERT_GT(port_, 0) << "the HTTP fixture did not start";
  }
  // The order matters: waitpid blocks until the fixture ends, and the fixture ends when its input
  // is closed.
  void TearDown() override {
    if (stdin_ >= 0) close(stdin_);  // the fixture ends with its input
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  // The quotes are part of the result, so it can be spliced into a form as a string literal.
  // `path` is put in unescaped and must hold no quote or backslash.
  std::string url(const std::string& path) const { return "\"http://127.0.0.1:" + std::to_string(port_) + path + "\""; }

  // -1 means not started or not opened, which is what TearDown tests when SetUp stopped early.
  pid_t pid_ = -1;
  int stdin_ = -1;
  int port_ = 0;
};

TEST_F(ConsoleUrls, UrlPortsAreInputPortsOfTheReaders) {
  // The cases also pin down that closing a URL port twice is no error, and that the readers share
  // one position: after two read-char calls on "alpha", read-line gives the rest, "pha".
  expect_sessions({
      {"read-line from call-with-input-url",
       "(call-with-input-url " + url("/two") + " (lambda (p) (list (read-line p) (read-line p) (eof-object? (read-line p)))))\n",
       "(\"alpha\" \"beta\" #T)\n"},
      {"read from open-input-url, then closed",
       "(define p (open-input-url " + url("/object") + ")) (read p) (read p) (close-input-port p) (close-input-port p)\n",
       "(1 #(2.5 \"x\"))\n(IGNORED)\n"},
      {"read-char and char-ready?",
       "(define p (open-input-url " + url("/two") + ")) (read-char p) (read-char p) (read-line p) (close-input-port p)\n",
       "#\\a\n#\\l\n\"pha\"\n"},
  });
  // A closed URL port is refused as a closed file port is.
  Transcript t = run_caldrakit({"-q", "-nh", "-np"},
                               "(define p (open-input-url " + url("/two") + ")) (close-input-port p) (read-line p)\n");
  EXPECT_EQ(t.status, 1);
  EXPECT_EQ(t.err.rfind("***** READ-LINE Argument is not an open INPUT-PORT: ", 0), 0u) << t.err;
}

TEST(ConsoleBindings, FileSystemOperationsTakeEachPathnameAsOneArgument) {
  std::string dir = temp_path("files");
  // Leftovers of an earlier run would upset the first case, since mkdir of a directory that exists
  // is an error.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  // A name that a shell would split, expand or run.
  const std::string odd = dir + "/a b;$(touch pwned)&'\"";
  // Writes a pathname as a string literal of the console, with a backslash before each quote and
  // backslash: a"b becomes "a\"b". Without it the quote in `odd` would end the literal early.
  auto q = [](const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    return out + "\"";
  };
  // These cases share the disk and depend on their order: the first makes `odd`, the next two put
  // things inside it, and the last removes it with all it holds.
  expect_sessions({
      {"mkdir, directory?, file-exists?",
       "(mkdir " + q(odd) + ") (directory? " + q(odd) + ") (file-exists? " + q(odd + "/x") + ")\n", "#T\n#F\n"},
      {"create-directory-and-parents-if-necessary makes those above the file",
       "(create-directory-and-parents-if-necessary " + q(odd + "/p/q/f") + ") (directory? " + q(odd + "/p/q") +
           ") (file-exists? " + q(odd + "/p/q/f") + ")\n",
       "#T\n#F\n"},
      {"mkfifo makes a fifo, which is no directory and no plain file",
       "(mkfifo " + q(odd + "/fifo") + ") (file-exists? " + q(odd + "/fifo") + ") (file? " + q(odd + "/fifo") + ")\n",
       "#T\n#F\n"},
      {"rm removes the tree, and a missing one is no failure",
       "(rm " + q(odd) + ") (file-exists? " + q(odd) + ") (rm " + q(odd) + ")\n", "#F\n"},
  });
  // Had a shell run the $(touch pwned) in the name, the file would appear in that shell's working
  // directory, so both the test directory and this process's own are checked.
  EXPECT_FALSE(std::filesystem::exists(dir + "/pwned"));
  EXPECT_FALSE(std::filesystem::exists("pwned"));
  // `dir` itself must still be there for the first of these, which is why the cases above remove
  // `odd` and not `dir`. Failures of these operations end with 255 and a "caldrakit:" line, not
  // with the "*****" of a bad argument.
  expect_stops({
      {"mkdir of an existing directory", "(mkdir " + q(dir) + ")\n", "caldrakit: MKDIR failed\n", 255},
      {"mkfifo where the directory is missing", "(mkfifo " + q(dir + "/no/f") + ")\n", "caldrakit: MKFIFO failed\n",
       255},
      {"a parent that is a plain file",
       "(call-with-output-file " + q(dir + "/plain") + " (lambda (p) (display 1 p)))"
       " (create-directory-and-parents-if-necessary " + q(dir + "/plain/sub/f") + ")\n",
       "caldrakit: " + dir + "/plain exists but is not a directory\n", 255},
      {"a pathname without a directory", "(create-directory-and-parents-if-necessary \"f\")\n",
       "caldrakit: No directory\n", 255},
  });
  std::filesystem::remove_all(dir);
}

TEST(ConsoleBindings, SystemIdentificationCaches) {
  struct utsname u;
  ASSERT_EQ(uname(&u), 0);
  // The expected answers come from uname on the machine running the test, so no platform is
  // written into the table.
  const std::string machine = u.machine, system = u.sysname;
  // Every case starts with empty caches because it is a new run. Setting *os-version* to "9.9" and
  // getting that back shows that a filled cache is returned without asking the system.
  expect_sessions({
      {"false until the operation runs, then its answer",
       "*cpu-type* (cpu-type) *cpu-type*\n", "#F\n\"" + machine + "\"\n\"" + machine + "\"\n"},
      {"each cache", "*os-minor-version* (number? (os-minor-version)) (equal? *os-minor-version* (os-minor-version))\n",
       "#F\n#T\n#T\n"},
      {"the system's name", "(os-type) *os-type*\n", "\"" + system + "\"\n\"" + system + "\"\n"},
      {"a cache that holds something is the answer", "(set! *os-version* \"9.9\") (os-version)\n", "\"9.9\"\n"},
      {"the version parts", "(equal? (os-major-version) *os-major-version*) (number? *os-major-version*)\n",
       "#T\n#T\n"},
      {"a cache whose operation has not run", "*os-sub-version*\n", "#F\n"},
  });
}

TEST(ConsoleBindings, GlobalsAndPortOperationsByName) {
  // The constants that are products or quotients of floats are compared within 1e-12, as rounding
  // may keep them from being exactly equal. The output port opened on "-" writes to standard
  // output, which is where the X is expected.
  expect_sessions({
      {"constants", "*rand-max* log-math-precision (< (abs (- (* two-pi/360 180) pi)) 1e-12)"
                    " (< (abs (- (* three-sixty/two-pi two-pi/360) 1)) 1e-12)\n",
       "2147483647.\n35.\n#T\n#T\n"},
      {"the clock's state", "(clock-time-out) *clock-in-time-out* (number? (clock-time-in)) *clock-in-time-out*"
                            " (clock-reset) *clock-time* *time-out-time*\n",
       "#T\n#T\n#T\n#F\n0.\n0.\n0.\n"},
      {"the window's colours and the PostScript leader",
       "*foreground-color* *background-color* (substring *postscript-leader* 0 2)\n", "\"Black\"\n\"White\"\n\"%!\"\n"},
      {"flush-buffer and read-char",
       "(define p (open-output-file \"-\")) (display 'x p) (flush-buffer p) (newline)"
       " (call-with-input-file \"/dev/null\" (lambda (q) (eof-object? (read-char q))))\n",
       "X\n#T\n"},
  });
}

// The steps of an EM fit by name: a fit of two separate pairs of segments,
// stepped once more by hand, keeps its log-likelihood; a step after an
// em:em that stopped part-way is refused instead of reading the old state.
TEST(ConsoleBindings, EmStepsByName) {
  // Two pairs of parallel segments: 2 apart within a pair and about 100 between the pairs, so two
  // groups fit them clearly. Segments are numbered 0 to 3 and groups 0 to 1.
  const std::string lines =
      "(define lines (vector (make-line-segment #(0 0) #(10 0)) (make-line-segment #(0 2) #(10 2))"
      " (make-line-segment #(100 100) #(110 100)) (make-line-segment #(100 102) #(110 102))))\n";
  // The first #F is what em:em itself returns. One more round of the four compute steps must move
  // the log-likelihood by less than 1e-6, which holds because the fit has already settled. (log-f
  // 3 1) uses the last valid index of each kind.
  expect_sessions({
      {"a fit, then the steps and log-f",
       lines + "(em:em 2 lines) (define before (lem-log-likelihood))"
               " (compute-z!) (compute-pi!) (compute-mu!) (compute-sigma!)"
               " (< (abs (- (lem-log-likelihood) before)) 1e-6) (number? (log-f 3 1))"
               " (initial-s!) (initial-pi!) (initial-z!) (number? (lem-log-likelihood))\n",
       "#F\n#T\n#T\n#T\n"},
  });
  // 4 and 2 are each one past the last valid index, for segments and for groups.
  expect_stops({
      {"log-f past the segments", lines + "(em:em 2 lines) (log-f 4 0)\n", "***** LOG-F Index is not in bounds: 4\n", 1},
      {"log-f past the groups", lines + "(em:em 2 lines) (log-f 0 2)\n", "***** LOG-F Index is not in bounds: 2\n", 1},
  });
  // Where the run goes on after an error (standard input without -q), the
  // next step is refused.
  Transcript t = run_caldrakit(
      {"-nh", "-np"}, lines + "(em:em 2 lines)\n(em:em 2 (vector (make-line-segment #(0 0) #(0 0))))\n(compute-z!)\n"
                              "(display 'done)\n");
  // DONE shows that the console went on past both errors, so the refusal was an ordinary error and
  // not the end of the run.
  EXPECT_NE(t.out.find("DONE"), std::string::npos) << t.out;
  EXPECT_NE(t.err.find("***** COMPUTE-Z! No fit to work on: the last EM:EM stopped before it set one up\n"),
            std::string::npos)
      << t.err;
}

TEST(ConsoleBindings, SetFamiliesByName) {
  // Results keep the order of the first list: intersecting (3 1 2 3) with (3 2) gives (3 2 3),
  // duplicates included, while remove-duplicates keeps the first of each. A predicate gets the
  // sought item first: (positionp < 6 '(5 7 7)) tests 6 < 5, then 6 < 7, and answers index 1. In
  // the vt operations #t stands for the set of everything, so subtracting it from (1) leaves ().
  expect_sessions({
      {"adjoin and union", "(adjoin '(1) '((1) 2)) (union '(1 2 3) '(3 4)) (unionv '(1.5) '(1.5))\n",
       "((1) 2)\n(1 2 3 4)\n(1.5)\n"},
      {"intersection, difference, duplicates",
       "(intersection '(3 1 2 3) '(3 2)) (set-difference '(3 1 2 3) '(3 2)) (remove-duplicates '(2 1 2 3 1))\n",
       "(3 2 3)\n(1)\n(2 1 3)\n"},
      {"position, find and count, with a predicate first",
       "(position 7 '(5 7 7)) (positionp < 6 '(5 7 7)) (findp < 6 '(5 7 8)) (countv 7 '(5 7 7))"
       " (position-if-not (lambda (x) (= 1 (remainder x 2))) '(1 3 4)) (count-if-not (lambda (x) (= 1 (remainder x 2))) '(1 2 4))\n",
       "1\n1\n7\n2\n2\n2\n"},
      {"subsets and set equality", "(subset? '() '(1)) (set-equal? '(1 1 2) '(2 1)) (subsetq? '(x) '(y))\n",
       "#T\n#T\n#F\n"},
      {"equivalence classes", "(equivalence-classesv '(1 2 1 3 2))"
       " (transitive-equivalence-classesp (lambda (a b) (= (remainder a 2) (remainder b 2))) '(1 2 3 4))\n",
       "((1 1) (2 2) (3))\n((1 3) (2 4))\n"},
      {"the universal set", "(unionvt #t '(1)) (intersectionvt #t '(1 2)) (set-differencevt '(1) #t) (subsetvt? #t '(1))\n",
       "#T\n(1 2)\n()\n#F\n"},
  });
}

}  // namespace
}  // namespace caldrakit
