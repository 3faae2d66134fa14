// Cycles dropped on every step of a loop are given back, whatever holds
// them: vectors of every size, and the procedures the library makes that
// hold values (memoized procedures, compositions, recognizers, noticers).
// The peak size of the console does not grow with the number of steps.
#include <gtest/gtest.h>

#include <string>

#include "language/test/run_console.h"

namespace caldrakit {
namespace {

// The program that runs body `count` times, i counting the steps, and
// writes the count.
std::string loop_program(const std::string& body, long count) {
  return "(let loop ((i 0)) (if (< i " + std::to_string(count) + ") (begin " + body + " (loop (+ i 1))) i))\n";
}

struct Row {
  const char* what;
  std::string body;
  long small, large;  // the two counts of steps
};

// Each row at both counts: ten times the steps, not more than a few
// megabytes more (but for the address sanitizer, which holds freed blocks
// back from reuse for a while; its leak check at the end stands in).
void expect_flat(const Row& row) {
  Transcript small = run_caldrakit({"-q", "-nh", "-np"}, loop_program(row.body, row.small));
  Transcript large = run_caldrakit({"-q", "-nh", "-np"}, loop_program(row.body, row.large));
  EXPECT_EQ(small.out, std::to_string(row.small) + "\n") << row.what << small.err;
  EXPECT_EQ(large.out, std::to_string(row.large) + "\n") << row.what << large.err;
  EXPECT_EQ(large.status, 0) << row.what;
#if !defined(__SANITIZE_ADDRESS__)
  EXPECT_LT(large.max_rss_kb, small.max_rss_kb + 8 * 1024)
      << row.what << ": " << small.max_rss_kb << " KB at " << row.small << " steps, " << large.max_rss_kb
      << " KB at " << row.large;
#endif
}

// A vector holding itself in its first element, dropped at once; through
// local-vector-set! inside a form that keeps the assignment.  A collection
// waits for twice what the last one found alive, so a vector's elements
// must count the same way whether it lives or not.
TEST(ReclaimedCycles, VectorsOfEverySize) {
  struct Size {
    int n;
    long small, large;
  };
  const Size sizes[] = {{1, 100000, 1000000}, {2, 100000, 1000000}, {3, 100000, 1000000}, {8, 30000, 300000},
                        {1000, 3000, 30000}};
  for (const Size& s : sizes) {
    const std::string make = "(let ((v (make-vector " + std::to_string(s.n) + " i))) ";
    expect_flat({"vector-set! of a vector of this many elements", make + "(vector-set! v 0 v))", s.small, s.large});
    expect_flat({"local-vector-set! in first-value", "(first-value " + make + "(local-vector-set! v 0 v)))",
                 s.small, s.large});
  }
}

// Each procedure-making operation in a cycle through the procedure it
// makes, used once and dropped (a memoized procedure inside first-value,
// so that no choice point is left behind on each step).
TEST(ReclaimedCycles, ProceduresTheLibraryMakes) {
  const Row rows[] = {
      {"memoize, f calling the memoized procedure",
       "(letrec ((g (memoize (lambda (x) (if (> x 0) (g (- x 1)) i))))) (first-value (g 2)))", 10000, 100000},
      {"memoize, the table holding the memoized procedure",
       "(letrec ((g (memoize (lambda (x) (list x g))))) (first-value (g i)))", 10000, 100000},
      {"compose", "(letrec ((h (compose (lambda (x) (if h x x)) car))) (h (list i)))", 10000, 100000},
      {"terminal", "(letrec ((r (terminal (lambda () r)))) (recognize? r (list i)))", 10000, 100000},
      {"seq", "(letrec ((r (seq (terminal 'a) (lambda (tokens) (if r tokens tokens))))) (recognize? r '(a)))",
       10000, 100000},
      {"k*, its repetition",
       "(let ((box (list #f))) (set-car! box (collect-all (k* (lambda (tokens) (if box (cdr tokens)))))) "
       "(recognize? (cadr (car box)) '(a b)))",
       10000, 100000},
      {"assert!-notv-equalv's noticer",
       "(first-value (let ((x (create-logic-variable)) (y (create-logic-variable))) "
       "(assert!-notv-equalv x y) (assert!-equalv x i)))",
       10000, 100000},
  };
  for (const Row& row : rows) expect_flat(row);
}

}  // namespace
}  // namespace caldrakit
