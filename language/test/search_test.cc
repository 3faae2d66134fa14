// The nondeterministic search in the console's evaluator: choice points
// anywhere in an expression (arguments, bindings, closures, map), the three
// search forms, failing, what backtracking undoes and what it keeps, tail
// calls inside a search, and the errors of a search as a user meets them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "language/test/run_console.h"

namespace caldrakit {
namespace {

// These tests feed source text to the console and compare what it prints, so the expected lists
// fix the order of a search as well as its values. The first two tests hand tables of name, input
// and output to expect_console_cases, while the third runs the console directly because it also
// checks the error stream and exit status. Within a search the latest choice is resumed first, and
// an earlier one moves on only when the later ones are used up.
TEST(ConsoleSearch, ChoicesAnywhereInAnExpression) {
  // In the case of several body forms, the first pass prints 123 and yields 3, then 4 from the
  // last choice without printing again. Resuming (g 2) reruns only (g 3), which prints 3; resuming
  // (g 1) reruns (g 2) and (g 3), which print 2 and 3, and the last resumption of (g 2) prints 3.
  // Together that is 1233233, with the pair 3 4 four times.
  expect_console_cases({
      {"a generator's values", "(collect-all (a-member-of '(1 2 3)))\n", "(1 2 3)\n"},
      {"the later choice varies fastest", "(collect-all (list (a-member-of '(1 2)) (a-boolean)))\n",
       "((1 #T) (1 #F) (2 #T) (2 #F))\n"},
      {"fail filters", "(collect-all (let ((x (a-member-of '(1 2 3 4)))) (if (= 0 (remainder x 2)) x (fail))))\n",
       "(2 4)\n"},
      {"closures make choices",
       "(define (pick l) (a-member-of l)) (collect-all (+ (pick '(1 2)) (pick '(10 20))))\n", "(11 21 12 22)\n"},
      {"let* sees the earlier choice",
       "(collect-all (let* ((a (a-member-of '(1 2))) (b (a-member-of (list a 3)))) (cons a b)))\n",
       "((1 . 1) (1 . 3) (2 . 2) (2 . 3))\n"},
      {"map makes a choice per element",
       "(collect-all (map (lambda (x) (a-member-of (list x (* 10 x)))) '(1 2)))\n",
       "((1 2) (1 20) (10 2) (10 20))\n"},
      {"apply, cond =>, and",
       "(collect-all (apply list (a-member-of '(1 2)) '(z)))"
       " (collect-all (cond ((a-boolean) => (lambda (x) (list 'yes x))) (else 'no)))"
       " (collect-all (and (a-boolean) (a-member-of '(p q))))\n",
       "((1 Z) (2 Z))\n((YES #T) NO)\n(P Q #F)\n"},
      {"a recursion that chooses at every level",
       "(define (bits n) (if (= n 0) '() (cons (a-boolean) (bits (- n 1))))) (collect-all (bits 2))\n",
       "((#T #T) (#T #F) (#F #T) (#F #F))\n"},
      {"nested forms", "(collect-all (collect-all (a-member-of '(1 2))))\n", "((1 2))\n"},
      {"a call of five arguments, two of them choices, each resumed with the values before it",
       "(define (f x) (* x 10))"
       " (collect-all (list (f 1) (a-member-of '(4 5)) (f 2) (a-member-of '(a b)) (f 3)))\n",
       "((10 4 20 A 30) (10 4 20 B 30) (10 5 20 A 30) (10 5 20 B 30))\n"},
      {"a choice in a body of several forms, each value running the forms after it",
       "(define (g n) (display n) (a-member-of (list n (+ n 1)))) (define (h) (g 1) (g 2) (g 3))"
       " (collect-all (h))\n",
       "1233233(3 4 3 4 3 4 3 4)\n"},
  });
}

// A plain set! survives backtracking, whereas local-vector-set! is rolled back, so v prints as
// #(0) after both values were read from it.
TEST(ConsoleSearch, FormsAndWhatBacktrackingKeeps) {
  // Operand order explains the two run-for-effects results. The choice for seen comes before seen
  // is read, so each resumption sees the longer list and the end is (3 2 1). In the sum, n is read
  // as 0 before the choice, so the passes store 0+1, 0+2 and 0+3, leaving 3 and not 6.
  expect_console_cases({
      {"first-value", "(first-value (a-member-of '(a b))) (collect-all (first-value (a-member-of '(1 2))))\n",
       "A\n(1)\n"},
      {"first-value's default", "(first-value (fail) 'none)\n", "NONE\n"},
      {"first-value without a default fails on", "(collect-all (begin (first-value (fail)) 'never))\n", "()\n"},
      {"run-for-effects keeps ordinary assignments",
       "(define seen '()) (run-for-effects (set! seen (cons (a-member-of '(1 2 3)) seen))) seen\n",
       "(3 2 1)\n"},
      {"the values taken before a choice are those of that moment",
       "(define n 0) (run-for-effects (set! n (+ n (a-member-of '(1 2 3))))) n\n", "3\n"},
      {"a backtrackable assignment is undone when the form returns",
       "(define v (vector 0)) (collect-all (begin (local-vector-set! v 0 (a-member-of '(1 2))) (vector-ref v 0))) v\n",
       "(1 2)\n#(0)\n"},
      {"a choice at the top level gives its first value, and fail resumes it",
       "(a-member-of '(x y)) (if (= (a-member-of '(1 2)) 1) (fail) 'two)\n", "X\nTWO\n"},
      {"a tail-called loop inside a search holds no frame per call (more calls than the frame bound)",
       "(first-value (let loop ((i 0)) (if (< i 2000000) (loop (+ i 1)) (a-member-of (list i)))))\n", "2000000\n"},
  });
}

// Failing outside every form and every choice is the top-level fail (a
// panic, status 255); an error after a choice shows the frames of the
// computation that the choice resumed.
TEST(ConsoleSearch, FailingAndErrorsInASearch) {
  // One failing input with the exact error text and exit status it must produce.
  struct Bad {
    const char* what;
    const char* input;
    // Compared as a whole, so a change in backtrace layout or in the abbreviation of nested forms
    // to # also fails the test.
    const char* err;
    int status;
  };
  // A fail with no choice left ends with status 255, an evaluation error with status 1. In the CAR
  // case the first value (1) succeeds and only the resumed value 5 raises the error, yet the
  // backtrace still lists the enclosing F and COLLECT-ALL calls.
  const Bad cases[] = {
      {"fail at the top level", "(fail)\n", "caldrakit: Top-level fail\nBacktrace:\n  (FAIL)\n", 255},
      {"a generator without values", "(a-member-of '())\n",
       "caldrakit: Top-level fail\nBacktrace:\n  (A-MEMBER-OF (QUOTE ()))\n", 255},
      {"first-value without a default outside every form", "(first-value (fail))\n",
       "caldrakit: Top-level fail\nBacktrace:\n  (FIRST-VALUE (FAIL))\n", 255},
      {"an error in the rest of a choice",
       "(define (f x) (car x)) (collect-all (f (a-member-of '((1) 5))))\n",
       "***** CAR Argument not a PAIR: 5\nBacktrace:\n  (CAR X)\n  (F (A-MEMBER-OF (QUOTE #)))\n"
       "  (COLLECT-ALL (F (A-MEMBER-OF #)))\n",
       1},
      {"ill-formed forms", "(first-value 1 2 3)\n", "***** FIRST-VALUE Ill-formed special form: (FIRST-VALUE 1 2 3)\n"
       "Backtrace:\n  (FIRST-VALUE 1 2 3)\n", 1},
  };
  for (const Bad& c : cases) {
    // Every case has a run of its own, so that each yields its own exit status.
    Transcript t = run_caldrakit({"-q", "-nh", "-np"}, c.input);
    EXPECT_EQ(t.err, c.err) << c.what;
    EXPECT_EQ(t.status, c.status) << c.what;
  }
}

}  // namespace
}  // namespace caldrakit
