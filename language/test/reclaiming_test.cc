// Closures and environments that refer to each other are given back: a
// named let run on every step of a loop, and a closure kept in the
// environment of the one before it, which is then dropped.  The peak size
// of the process does not grow with the number of steps.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "language/test/run_console.h"

namespace caldrakit {
namespace {

TEST(Reclaiming, CyclesOfClosuresAndEnvironmentsAreFreed) {
  auto program = [](int n) {
    std::string k = std::to_string(n);
    return "(define (step i) (let loop ((j 0) (acc i)) (if (= j 3) acc (loop (+ j 1) (+ acc 1)))))\n"
           "(let outer ((i 0) (sum 0)) (if (= i " + k + ") sum (outer (+ i 1) (+ sum (- (step i) i)))))\n"
           "(define (make) (define slot #f) (define (keep! c) (set! slot c) slot) keep!)\n"
           "(let loop ((i 0) (last (make)))\n"
           "  (if (= i " + k + ") i (let ((new (make))) (last new) (loop (+ i 1) new))))\n";
  };
  Transcript small = run_caldrakit({"-q", "-nh", "-np"}, program(30000));
  EXPECT_EQ(small.out, "90000\n30000\n");
  Transcript large = run_caldrakit({"-q", "-nh", "-np"}, program(300000));
  EXPECT_EQ(large.out, "900000\n300000\n");
  EXPECT_EQ(large.err, "");
  EXPECT_EQ(large.status, 0);
  // Ten times the steps, not more than a few megabytes more (but for the
  // address sanitizer, which holds freed blocks back from reuse for a while;
  // its leak check at the end of the program stands in).
#if !defined(__SANITIZE_ADDRESS__)
  EXPECT_LT(large.max_rss_kb, small.max_rss_kb + 16 * 1024) << small.max_rss_kb;
#endif
}

// A correct script, from its file and from the standard input, ends with
// status 0 and writes nothing on the standard error.  Built with the
// address sanitizer, the program checks for leaks at its end (asked for
// here, whatever the environment says) and fails with a report if one is
// found: cycles dropped just before the end and values still defined at
// the end must all be accounted for.
TEST(Reclaiming, ACorrectScriptEndsWithStatusZeroAndNoReport) {
  const std::string script =
      "(define kept (list 1 2 3)) (set-cdr! (cddr kept) kept)\n"
      "(define (make) (define slot #f) (define (keep! c) (set! slot c) slot) keep!)\n"
      "(define k (make)) (define k1 (k k))\n"
      "(let loop ((i 0)) (when (< i 1000)\n"
      "  (let ((c (list i 2 3)) (v (make-vector 2 i)))\n"
      "    (set-cdr! (cddr c) c) (vector-set! v 0 v) (vector-set! v 1 (lambda () v))\n"
      "    (letrec ((p (delay (list i p)))) (force p)))\n"
      "  (loop (+ i 1))))\n"
      "(define p (delay (list p))) (define p1 (force p))\n"
      "(display (car kept)) (newline)\n";
  const char* options = std::getenv("ASAN_OPTIONS");
  std::vector<std::string> env =
      environment_with({std::string("ASAN_OPTIONS=") + (options ? options : "") + ":detect_leaks=1"});
  std::string path = temp_path("correct.scm");
  std::ofstream(path) << script;
  struct Case {
    const char* how;
    std::vector<std::string> args;
    std::string input;
  };
  const Case cases[] = {
      {"from its file", {path}, ""},
      {"from the standard input", {"-q", "-nh", "-np"}, script},
  };
  for (const Case& c : cases) {
    Transcript t = run_caldrakit(c.args, c.input, &env);
    EXPECT_EQ(t.out, "1\n") << c.how;
    EXPECT_EQ(t.err, "") << c.how;
    EXPECT_EQ(t.status, 0) << c.how;
  }
  std::remove(path.c_str());
}

}  // namespace
}  // namespace caldrakit
