// Closures and environments that refer to each other are given back: a
// named let run on every step of a loop, and a closure kept in the
// environment of the one before it, which is then dropped.  The peak size
// of the process does not grow with the number of steps.
#include <gtest/gtest.h>

#include <string>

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
  // Ten times the steps, not more than a few megabytes more.
  EXPECT_LT(large.max_rss_kb, small.max_rss_kb + 16 * 1024) << small.max_rss_kb;
}

}  // namespace
}  // namespace caldrakit
