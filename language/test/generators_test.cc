// The library's generators and choice points typed at the console: each
// value a generator delivers runs the rest of the console computation, and
// failing there tries the generator's next value.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "language/test/run_console.h"

namespace caldrakit {
namespace {

// Results come depth first: failing goes back to the latest choice that still has values, so in
// the first case 1 stays chosen while the second argument gives #T and then #F, and only then does
// 2 come. The expected texts fix this order as well as the values. Each case runs in a process of
// its own, so its definitions never reach another case.
TEST(ConsoleGenerators, ChoicesResumeTheRestOfTheComputation) {
  // The unbounded generator needs first-value, as collect-all would never finish; it stops at 8
  // because 7 * 7 is 49, not above 50. In the last case slot 0 holds 1, then 2, while collecting,
  // and printing v afterwards shows it back at 0.
  expect_console_cases({
      {"two choices, the later fastest", "(collect-all (list (a-member-of '(1 2)) (a-boolean)))\n",
       "((1 #T) (1 #F) (2 #T) (2 #F))\n"},
      {"choices among many arguments, some found by closures",
       "(define (id x) x) (collect-all (list (id 1) (id 2) (a-member-of '(3 4)) (id 5) (id 6) 7))"
       " (collect-all (list 0 (a-member-of '(1 2)) (id 3) (a-member-of '(4 5)) (id 6)))\n",
       "((1 2 3 5 6 7) (1 2 4 5 6 7))\n((0 1 3 4 6) (0 1 3 5 6) (0 2 3 4 6) (0 2 3 5 6))\n"},
      {"partitions", "(collect-all (a-partition-of-size 3 '(1 2 3))) (collect-all (a-partition-of-size 2 '(1 2 3)))\n",
       "(((1) (2) (3)))\n(((1 2) (3)) ((1 3) (2)))\n"},
      {"an unbounded generator, bounded by the first value",
       "(first-value (let ((x (an-integer-above 1))) (if (> (* x x) 50) x (fail))))\n", "8\n"},
      {"the generators of lists",
       "(collect-all (a-split-of '(1 2))) (collect-all (a-permutation-of '(a b))) (collect-all (a-subset-of '(x y)))\n",
       "((() (1 2)) ((1) (2)) ((1 2) ()))\n((A B) (B A))\n((X Y) (Y) (X) ())\n"},
      {"a closure that chooses, under my-map",
       "(collect-all (my-map (lambda (x) (a-member-of (list x (- x)))) '(1 2)))\n",
       "((1 2) (1 -2) (-1 2) (-1 -2))\n"},
      {"subsets of a size, distinct members",
       "(collect-all (a-subset-of-size 2 '(p q r))) (collect-all (n-distinct-members-of 2 '(p q r)))\n",
       "((P Q) (P R) (Q R))\n((P Q) (P R) (Q R))\n"},
      {"a backtrackable assignment is undone on the way back",
       "(define v (vector 0)) (collect-all (begin (local-vector-set! v 0 (a-member-of '(1 2))) (vector-ref v 0))) v\n",
       "(1 2)\n#(0)\n"},
  });
}

// The counter tells a replay from a new run. The body runs once for argument 2 although it
// delivers two values, since failing resumes at a-member-of, after the set!. The second call
// leaves calls at 1, and the new argument 3 raises it to 2.
TEST(ConsoleGenerators, MemoizedClosuresShareTheirResults) {
  expect_console_cases({
      {"results newest first on the second call",
       "(define calls 0)"
       " (define g (memoize (lambda (x) (set! calls (+ calls 1)) (a-member-of (list x (* x 10))))))"
       " (collect-all (g 2)) (collect-all (g 2)) calls (collect-all (g 3)) calls\n",
       "(2 20)\n(20 2)\n1\n(3 30)\n2\n"},
  });
}

TEST(ConsoleGenerators, RecognizersOfClosuresAndCombinators) {
  // A choice made while the recognizer is being built runs recognize? once for each alternative,
  // hence a list of answers: against (b), the first alternative of alt gives #F and the second #T.
  // A failure inside recognize? becomes #F instead. With two any, x and b are both consumed and
  // nothing is left for the terminal.
  expect_console_cases({
      {"terminal and seq", "(define ab (seq (terminal 'a) (terminal 'b))) (recognize? ab '(a b)) (recognize? ab '(b a))\n",
       "#T\n#F\n"},
      {"alt chooses when it is called",
       "(collect-all (recognize? (alt (terminal 'a) (terminal 'b)) '(b)))"
       " (collect-all (recognize? (opt (terminal 'a)) '(a)))\n",
       "(#F #T)\n(#F #T)\n"},
      {"k* repeats inside recognize?", "(collect-all (recognize? (k* (seq (terminal 'a) (terminal 'b))) '(a b a b)))\n",
       "(#F #T)\n"},
      {"a closure as a recognizer, failing when it cannot consume",
       "(define any (lambda (t) (if (pair? t) (cdr t) (fail))))"
       " (recognize? (seq any (terminal 'b)) '(x b)) (recognize? (seq any any (terminal 'b)) '(x b))\n",
       "#T\n#F\n"},
  });
}

TEST(ConsoleGenerators, SearchesOfTheLibrary) {
  // The three variables range independently over three objects, the same one allowed twice, so
  // there are 3 * 3 * 3 = 27 instances.
  expect_console_cases({
      {"event instances of three objects",
       "(define t (list (vector 0 0) (vector 10 0) (vector 10 10)))"
       " (set! *polygon-movie* (vector (list t t t)))"
       " (length (collect-all (an-event '(pick-up x y z)))) (first-value (an-event '(pick-up x y z)))\n",
       "27\n(PICK-UP 0 0 0)\n"},
      {"a model generator and the list search agree",
       "(define ps (list (list (vector 50 150) (vector 250 150) (vector 250 200) (vector 50 200))"
       " (list (vector 100 100) (vector 200 100) (vector 200 150) (vector 100 150))))"
       " (define grounds (collect-all (a-top-down-polygon-ground? ps (all-contacts ps *epsilon2*) (tolby? ps))))"
       " (every (lambda (m) (member (kinematic-model-ground? m) grounds))"
       " (top-down-simplified-minimal-polygon-kinematic-models ps))\n",
       "#T\n"},
      {"a generic move with a closure as its test",
       "(collect-all (a-daughter -1 (lambda (v) (not (vector-ref v 0))) '#(#t #t #t)))\n",
       "(#(#F #T #T))\n"},
  });
}

// No collect-all or first-value encloses the form, so the empty list's failure ends the program.
// Neither table helper fits: one wants status 0 and an empty standard error, the other status 1.
TEST(ConsoleGenerators, NoValueOutsideEveryFormIsTheTopLevelFail) {
  Transcript t = run_caldrakit({"-q", "-nh", "-np"}, "(a-member-of '())\n");
  EXPECT_EQ(t.status, 255);
  EXPECT_NE(t.err.find("Top-level fail"), std::string::npos) << t.err;
}

}  // namespace
}  // namespace caldrakit
