// The console's evaluator as a user meets it: forms on caldrakit's standard
// input (quiet, no header, no prompt) and the printed results; scripts that
// stop at their first error; bad input that stays an error; the debugger
// over closures' frames.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "language/test/run_console.h"

namespace caldrakit {
namespace {

TEST(Evaluator, SpecialForms) {
  expect_console_cases({
      {"quote", "'(a \"b\" 1.5 #(c)) (quote x) ''y\n", "(A \"b\" 1.5 #(C))\nX\n'Y\n"},
      {"if", "(if 1 'yes 'no) (if #f 'yes 'no) (if '() 'yes 'no) (if #f #f)\n", "YES\nNO\nNO\n"},
      {"let", "(let ((a 1) (b 2)) (+ a b)) (let () 5) (let ((x 1)) (let ((x 2) (y x)) y))\n", "3\n5\n1\n"},
      {"let*", "(let* ((a 1) (b (+ a 1))) (list a b))\n", "(1 2)\n"},
      {"letrec",
       "(letrec ((ev? (lambda (n) (if (= n 0) #t (od? (- n 1))))) (od? (lambda (n) (if (= n 0) #f (ev? (- n 1))))))"
       " (list (ev? 10) (od? 7)))\n",
       "(#T #T)\n"},
      {"named let", "(let loop ((i 0) (acc '())) (if (= i 3) acc (loop (+ i 1) (cons i acc))))\n", "(2 1 0)\n"},
      {"begin", "(begin 1 2 3) (begin)\n", "3\n"},
      {"and, or", "(and 1 2) (and) (and 1 #f 3) (or #f 3) (or) (or #f #f)\n", "2\n#T\n#F\n3\n#F\n#F\n"},
      {"cond", "(cond (#f 1) ((= 1 2) 2) (else 3)) (cond ((assq 'b '((a 1) (b 2))) => second)) (cond (5)) (cond (#f 1))\n",
       "3\n2\n5\n"},
      {"when, unless", "(when (> 2 1) 'a 'b) (unless (> 2 1) 'c) (unless #f 'd) (when #f 'e)\n", "B\nD\n"},
      {"lambda parameters",
       "((lambda (a . r) (list a r)) 1 2 3) ((lambda args args)) ((lambda args args) 1 2) ((lambda () 7))\n",
       "(1 (2 3))\n()\n(1 2)\n7\n"},
      {"apply, map, for-each",
       "(apply + 1 2 '(3 4)) (map (lambda (x) (* x x)) '(1 2 3)) (map + '(1 2 3) '(10 20)) (for-each display '(1 2))\n",
       "10\n(1 4 9)\n(11 22)\n12"},
      {"an operation as a value", "(define plus +) (plus 1 2) (procedure? car) ((if #t car cdr) '(1 2))\n", "3\n#T\n1\n"},
  });
}

TEST(Evaluator, ClosuresCaptureTheirVariables) {
  expect_console_cases({
      {"an adder", "(define (adder k) (lambda (x) (+ x k))) (define add3 (adder 3)) (add3 4) ((adder 10) 1)\n",
       "7\n11\n"},
      {"counters keep their own state",
       "(define (make-counter) (let ((n 0)) (lambda () (set! n (+ n 1)) n)))"
       " (define c (make-counter)) (define d (make-counter)) (c) (c) (d) (c)\n",
       "1\n2\n1\n3\n"},
      {"two closures share a captured variable",
       "(define (account) (let ((balance 0)) (list (lambda (a) (set! balance (+ balance a)) balance)"
       " (lambda () balance))))"
       " (define acc (account)) ((first acc) 10) ((first acc) 5) ((second acc))\n",
       "10\n15\n15\n"},
      {"set! of a parameter is local to the call",
       "(define x 1) (define (f x) (set! x (* x 10)) x) (f 2) x\n", "20\n1\n"},
      {"set! of a global from a closure", "(define total 0) (define (add! n) (set! total (+ total n))) (add! 4) (add! 5) total\n",
       "9\n"},
      {"a closure sees later definitions", "(define (g) (h)) (define (h) 'h) (g)\n", "H\n"},
  });
}

// Operations that take a procedure take a closure, an operation as a
// value, or an operation's name.
TEST(Evaluator, ProceduresGoToTheLibrarysOperations) {
  expect_console_cases({
      {"sorted? with an operation", "(sorted? #(1 2 2 3) <) (sorted? #(1 3 2) <)\n", "#T\n#F\n"},
      {"sorted? with a closure", "(sorted? #(3 2 1) (lambda (a b) (> a b))) (sorted? (list 1 2) (lambda (a b) (> a b)))\n",
       "#T\n#F\n"},
      {"sorted? with an operation's name", "(sorted? #(1 2) '<)\n", "#T\n"},
      {"map called by a library operation", "((memoize map) car '((1) (2)))\n", "(1 2)\n"},
      {"murt:sort with a closure over a captured key",
       "(define (by key) (lambda (a b) (< (key a) (key b)))) (murt:sort (list '(3 c) '(1 a) '(2 b)) (by first))\n",
       "((1 A) (2 B) (3 C))\n"},
  });
}

TEST(Evaluator, DefinitionsAtTheTopLevelAndInsideBodies) {
  expect_console_cases({
      {"variables and procedures", "(define x 5) (define (sq y) (* y y)) (sq x) (define x 6) (sq x)\n", "25\n36\n"},
      {"inside a procedure's body",
       "(define (f x) (define y (* x 2)) (define (g z) (+ y z)) (g 1)) (f 5)\n", "11\n"},
      {"inner definitions are not global", "(define (f) (define hidden 1) hidden) (f) (procedure? f)\n", "1\n#T\n"},
      {"inside let and named let bodies",
       "(let ((a 1)) (define b (+ a 1)) (* a b)) (let loop ((i 0)) (define j (+ i 1)) (if (< j 3) (loop j) j))\n",
       "2\n3\n"},
      {"closures made as arguments, each over its own call",
       "(define (mk n) (list (lambda () n) (lambda (m) (+ m n)))) (let ((a (mk 5)) (b (mk 6)))"
       " (list ((car a)) ((cadr a) 2) ((car b)) ((cadr b) 2)))\n",
       "(5 7 6 8)\n"},
      {"a failure in a form of a body before its last",
       "(collect-all (let ((x (a-member-of '(1 2 3)))) (sort '(2 1) (lambda (a b) (if (= x 2) (fail) #t))) x))\n",
       "(1 3)\n"},
      {"mutually recursive inner procedures",
       "(define (parity n) (define (ev? n) (if (= n 0) 'even (od? (- n 1)))) (define (od? n) (if (= n 0) 'odd"
       " (ev? (- n 1)))) (ev? n)) (parity 7)\n",
       "ODD\n"},
  });
}

// A call means what its operator's name means at the time of the call,
// however often the same form has run before: a definition or a set! of
// the name at the top level, a parameter of that name, or a change made by
// a closure that an operation of the same form called.
TEST(Evaluator, CallsFollowWhatNamesMeanNow) {
  expect_console_cases({
      {"an operation defined anew", "(define (f p) (car p)) (f '(1 2)) (define (car p) 'mine) (f '(1 2))\n",
       "1\nMINE\n"},
      {"an arithmetic operation defined anew", "(define (g a) (+ a 1)) (g 2) (define (+ a b) (* a b 10)) (g 2)\n",
       "3\n20\n"},
      {"a name given one operation, then others",
       "(define first car) (define (f p) (first p)) (f '(1 2)) (set! first cdr) (f '(1 2)) (define first length)"
       " (f '(1 2))\n",
       "1\n(2)\n2\n"},
      {"a parameter with an operation's name",
       "(define (h car x) (car x)) (h cdr '(1 2)) (h (lambda (p) 'mine) '(1 2)) (h car '(1 2)) (car '(3))\n",
       "(2)\nMINE\n1\n3\n"},
      {"a name changed by a closure an operation calls, in the same form",
       "(define first car) (define (p a b) (set! first cdr) #t) (define (f) (cons (sorted? #(1 2) p) (first '(1 2))))"
       " (f) (first '(1 2))\n",
       "(#F 2)\n(2)\n"},
      // The loop's proceed is an operation of the table while the loop
      // runs: the same call, made in the inner loop and then in the outer
      // one, leaves the loop it is made in.
      {"an operation of the table replaced between two calls of one form",
       "(define (done v) (proceed v))\n(caldrakit-read-eval-print '(quiet header #f prompt \"\"))\n(done 1)\n"
       "(done 2)\n(+ 1 1)\n",
       "1\n"},
      // The environment the loop is given is the caller's list: a binding
      // put in it, and taken out, after the closure's body has run.
      {"a variable of the environment that takes an operation's name, and lets it go",
       "(define e (list (cons 'x 1)))\n(caldrakit-read-eval-print (list 'env e 'quiet 'header #f 'prompt \"\"))\n"
       "(define (f) (car '(1 2)))\n(f)\n(set-cdr! e (list (cons 'car cdr)))\n(f)\n(set-cdr! e '())\n(f)\n"
       "(proceed 'done)\n",
       "1\n(2)\n1\nDONE\n"},
      {"the same environment changed within a form, and after its loop has ended",
       "(define e (list (cons 'x 1)))\n(caldrakit-read-eval-print (list 'env e 'quiet 'header #f 'prompt \"\"))\n"
       "(define (f) (car '(1 2)))\n(begin (set-cdr! e (list (cons 'car cdr))) (f))\n(set-cdr! e '())\n"
       "(proceed 'out)\n(f)\n(set-cdr! e (list (cons 'car cdr)))\n(f)\n",
       "(2)\nOUT\n1\n(2)\n"},
      // A name is found at the top level without a look through the
      // environment while nothing binds it: once something does, its
      // bindings count.
      {"names bound after their use as operations",
       "(define (f) (+ 1 2)) (f) ((lambda (+) (f)) -) ((lambda (+) (+ 5 1)) -)"
       " (define (g x) (car x)) (g '(1)) (let ((car cdr)) (list (g '(1 2)) (car '(1 2))))"
       " (define (h) (define (abs x) 'mine) (abs -1)) (abs -1) (h) (do ((list 0 (+ list 1))) ((= list 2) list))"
       " (let loop ((max 0)) (if (= max 2) (list max) (loop (+ max 1)))) (max 1 5)\n",
       "3\n3\n4\n1\n(1 (2))\n1\nMINE\n2\n(2)\n5\n"},
  });
}

// Forms typed one after the other are freed once evaluated; a new form
// may be made where an old one was, and means what it says.
TEST(Evaluator, AFormMadeWhereAFreedOneWasMeansItself) {
  std::string input, output;
  for (int k = 0; k < 20000; ++k) {
    const std::string n = std::to_string(k);
    input += k % 2 == 0 ? "(car '(" + n + " 0))\n" : "(cdr '(0 " + n + "))\n";
    output += k % 2 == 0 ? n + "\n" : "(" + n + ")\n";
  }
  Transcript t = run_caldrakit({"-q", "-nh", "-np"}, input);
  EXPECT_EQ(t.out, output);
  EXPECT_EQ(t.err, "");
  EXPECT_EQ(t.status, 0);
}

// Closures made from many lambda forms, each typed once and freed once
// evaluated (so a new form may be made where an old one was), each with
// its own parameters and internal definitions; a closure made before them
// all and one made by a do loop evaluated again and again still take
// their own.
TEST(Evaluator, EachLambdaFormGivesItsClosuresItsOwnParameters) {
  std::string input = "(define kept (lambda (p q) (define z (+ p q)) z))\n"
                      "(define (count-to n) (do ((i 0 (+ i 1)) (acc '() (cons i acc))) ((= i n) acc)))\n";
  std::string output;
  for (int k = 0; k < 20000; ++k) {
    const std::string n = std::to_string(k);
    switch (k % 4) {
      case 0:
        input += "((lambda (a) (list a " + n + ")) 1)\n";
        output += "(1 " + n + ")\n";
        break;
      case 1:
        input += "((lambda (a . r) (list a r " + n + ")) 1 2)\n";
        output += "(1 (2) " + n + ")\n";
        break;
      case 2:
        input += "((lambda r (list r " + n + ")) 1 2)\n";
        output += "((1 2) " + n + ")\n";
        break;
      default:
        input += "((lambda () (define y " + n + ") (list y)))\n";
        output += "(" + n + ")\n";
        break;
    }
  }
  input += "(kept 3 4)\n(let loop ((k 0) (s '())) (if (= k 10000) s (loop (+ k 1) (count-to 3))))\n";
  output += "7\n(2 1 0)\n";
  Transcript t = run_caldrakit({"-q", "-nh", "-np"}, input);
  EXPECT_EQ(t.out, output);
  EXPECT_EQ(t.err, "");
  EXPECT_EQ(t.status, 0);
}

// A name that a form calls as an operation of one value may become a
// choice point (a generator, a closure that chooses) while the same form
// runs, through a closure that an operation of the form calls: the form
// then goes on as if it had been evaluated step by step from the start,
// so the call made after the change is a choice point of the form.  Each
// form runs twice, and both runs give the value.
struct RenamedCase {
  const char* what;
  const char* definitions;  // before the form; `p` is the closure that renames
  const char* reset;        // what each run starts with
  const char* form;
  const char* value;
};

TEST(Evaluator, AFormGoesOnAsTheMachineWouldWhenANameItCallsIsRenamed) {
  const std::string generator = temp_path("generator.scm"), chooser = temp_path("chooser.scm");
  std::ofstream(generator) << "(define first a-member-of)\n";
  std::ofstream(chooser) << "(define (first l) (a-member-of l))\n";
  const std::string load_generator = "(define (p a b) (load \"" + generator + "\") #t)";
  const std::string load_chooser = "(define (p a b) (load \"" + chooser + "\") #t)";
  const char* const sorted_then_first = "(collect-all (cons (sort '(2 1) p) (first '(1 2))))";
  const char* const both = "(((2 1) . 1) ((2 1) . 2))";
  const RenamedCase cases[] = {
      {"set! to a generator in a sort's comparison", "(define first car) (define (p a b) (set! first a-member-of) #t)",
       "(set! first car)", sorted_then_first, both},
      {"set! to a closure that chooses",
       "(define first car) (define (g l) (a-member-of l)) (define (p a b) (set! first g) #t)", "(set! first car)",
       sorted_then_first, both},
      {"set! from a generator back to an operation of one value",
       "(define first a-member-of) (define (p a b) (set! first car) #t)", "(set! first a-member-of)", sorted_then_first,
       "(((2 1) . 1))"},
      {"set! to another operation of one value", "(define first car) (define (p a b) (set! first cadr) #t)",
       "(set! first car)", sorted_then_first, "(((2 1) . 2))"},
      {"set! of an operation's own name", "(define (p a b) (set! second a-member-of) #t)", "(set! second cadr)",
       "(collect-all (cons (sort '(2 1) p) (second '(5 6))))", "(((2 1) . 5) ((2 1) . 6))"},
      {"define of a generator by a file loaded in the comparison", load_generator.c_str(), "(set! first car)",
       sorted_then_first, both},
      {"define of a closure that chooses by a file loaded in the comparison", load_chooser.c_str(), "(set! first car)",
       sorted_then_first, both},
      {"in a map's procedure", "(define first car) (define (p a b) (set! first a-member-of) #t)", "(set! first car)",
       "(collect-all (map (lambda (l) (cons (sort '(2 1) p) (first l))) '((1 2))))",
       "((((2 1) . 1)) (((2 1) . 2)))"},
      {"set! by a map's procedure", "(define first car) (define (q x) (set! first a-member-of) x)", "(set! first car)",
       "(collect-all (cons (sort (map q '(2 1)) <) (first '(1 2))))", "(((1 2) . 1) ((1 2) . 2))"},
      {"in a nested call", "(define first car) (define (p a b) (set! first a-member-of) #t)", "(set! first car)",
       "(collect-all (list (car (sort '(2 1) p)) (+ 10 (first '(1 2)))))", "((2 11) (2 12))"},
      {"in a nested call, with arguments found before and after",
       "(define first car) (define (p a b) (set! first a-member-of) #t)", "(set! first car)",
       "(collect-all (list 'a (sort '(2 1) p) (list 'b (first '(1 2)) 'c) 'd))",
       "((A (2 1) (B 1 C) D) (A (2 1) (B 2 C) D))"},
      {"in the test of an if", "(define first car) (define (p a b) (set! first a-member-of) #t)", "(set! first car)",
       "(collect-all (list (if (= 1 (+ (car (sort '(1 0) p)) (first '(0 1)))) 'one 'other)))", "((ONE) (OTHER))"},
      {"in a branch of an if", "(define first car) (define (p a b) (set! first a-member-of) #t)", "(set! first car)",
       "(collect-all (list (if (pair? (sort '(2 1) p)) (first '(1 2)) 'no)))", "((1) (2))"},
      {"in an and", "(define first car) (define (p a b) (set! first a-member-of) #t)", "(set! first car)",
       "(collect-all (list (and (pair? (sort '(2 1) p)) (first '(#f 1)) (first '(3 4)))))", "((#F) (3) (4))"},
      {"in an or", "(define first car) (define (p a b) (set! first a-member-of) #t)", "(set! first car)",
       "(collect-all (list (or (null? (sort '(2 1) p)) (first '(#f 5)) 'z)))", "((Z) (5))"},
      {"set! of a local variable", "", "",
       "(let ((pick car)) (let ((p (lambda (a b) (set! pick a-member-of) #t)))"
       " (collect-all (cons (sort '(2 1) p) (pick '(1 2))))))",
       both},
      {"in a form of a body before its last", "(define first car) (define (p a b) (set! first a-member-of) #t)",
       "(set! first car)",
       "(collect-all (let ((v (make-vector 1 0))) (vector-set! v 0 (cons (sort '(2 1) p) (first '(1 2))))"
       " (vector-ref v 0)))",
       both},
      {"in a form of a body whose value is not used",
       "(define first car) (define (p a b) (set! first a-member-of) #t)", "(set! first car)",
       "(collect-all (begin (vector (sort '(2 1) p) (first '(1 2))) (first '(3 4))))", "(3 4 3 4)"},
      {"after a lambda expression's closure", "(define first car) (define (p a b) (set! first a-member-of) #t)",
       "(set! first car)", "(collect-all (list (procedure? (lambda (x) x)) (sort '(2 1) p) (first '(1 2))))",
       "((#T (2 1) 1) (#T (2 1) 2))"},
      {"a change to a name the rest does not call keeps the values found",
       "(define other car) (define (p a b) (set! other cdr) #t)", "(set! other car)",
       "(list 1 (sort '(2 1) p) (+ 1 2) (car '(5)) (other '(6 7)))", "(1 (2 1) 3 5 (7))"},
  };
  for (const RenamedCase& c : cases) {
    const std::string input =
        std::string(c.definitions) + "\n(define (run) " + c.reset + " " + c.form + ")\n(run)\n(run)\n";
    Transcript t = run_caldrakit({"-q", "-nh", "-np"}, input);
    EXPECT_EQ(t.out, std::string(c.value) + "\n" + c.value + "\n") << c.what;
    EXPECT_EQ(t.err, "") << c.what;
    EXPECT_EQ(t.status, 0) << c.what;
  }
  std::remove(generator.c_str());
  std::remove(chooser.c_str());
  // Read afresh each time at the top level, as a user types it.
  expect_console_cases({
      {"the same form typed twice",
       "(define first car) (define (p a b) (set! first a-member-of) #t)"
       " (collect-all (cons (sort '(2 1) p) (first '(1 2)))) (collect-all (cons (sort '(2 1) p) (first '(1 2))))\n",
       "(((2 1) . 1) ((2 1) . 2))\n(((2 1) . 1) ((2 1) . 2))\n"},
  });
  expect_error_cases({
      {"(define other car) (define (p a b) (set! other cdr) #t) (list (sort '(2 1) p) (car 5))\n",
       "***** CAR Argument not a PAIR: 5"},
  });
}

// Forms read one after another, each dropped once evaluated, each give
// their own value, though a new form takes the place of one before it.
TEST(Evaluator, EachFormReadIsEvaluatedAsItself) {
  std::string input, expected;
  for (int k = 0; k < 3000; ++k) {
    const std::string n = std::to_string(k);
    switch (k % 3) {
      case 0:
        input += "(+ " + n + " 1)\n";
        expected += std::to_string(k + 1) + "\n";
        break;
      case 1:
        input += "(car (cdr (list 0 " + n + ")))\n";
        expected += n + "\n";
        break;
      default:
        input += "(if (< " + n + " 1500) (- " + n + ") (* 2 " + n + "))\n";
        expected += std::to_string(k < 1500 ? -k : 2 * k) + "\n";
        break;
    }
  }
  Transcript t = run_caldrakit({"-q", "-nh", "-np"}, input);
  EXPECT_EQ(t.out, expected);
  EXPECT_EQ(t.err, "");
  EXPECT_EQ(t.status, 0);
}

// The commonest operations give what the library's own arithmetic and
// lists give, at the edges of the small integers and on wrong arguments.
TEST(Evaluator, CommonOperationsAtTheirEdges) {
  expect_console_cases({
      {"sums and products leave the small integers",
       "(define (f a b) (list (+ a b) (- (- a) b 1) (* a a))) (f 536870911 1) (f 65536 0)\n",
       "(536870912. -536870913. 2.882303750779699e+17)\n(65536 -65537 4294967296.)\n"},
      {"integers beside floats", "(define (f a b) (list (< a b) (= a b) (>= a b) (+ a b))) (f 2 2.) (f 1 2.5)\n",
       "(#F #T #T 4.)\n(#T #F #F 3.5)\n"},
      {"more or fewer arguments", "(define (f a) (list (+ a a a) (- a) (*) (< a))) (f 2)\n", "(6 -2 1 #T)\n"},
      {"truth and sameness", "(define (f x) (list (not x) (null? x) (pair? x) (eq? x x))) (f '()) (f '(1))\n",
       "(#T #T #F #T)\n(#F #F #T #T)\n"},
      {"vectors made, read and changed",
       "(define (f v k) (vector-set! v k 'x) (vector-ref v k)) (f (make-vector 2 0) 1)"
       " (define (g n) (make-vector n)) (g 2) (define (h n x) (make-vector n x)) (h 0 1)\n",
       "X\n#(#F #F)\n#()\n"},
      {"a let's initial forms in turn, beside a closure's call and a lambda",
       "(define trace '()) (define (note x) (set! trace (cons x trace)) x)"
       " (define (l x) (let ((a (+ x 1)) (b (note x)) (c (car (list trace))) (d)) (list a b c))) (l 5)"
       " (let ((sq (lambda (x) (* x x)))) (sq 3)) (map (lambda (x) (+ x 1)) '(1 2))"
       " (define (m v) (let ((k (vector-length v)) (w (lambda () v))) (list k (eq? (w) v)))) (m (vector 1 2))\n",
       "(6 5 (5))\n9\n(2 3)\n(2 #T)\n"},
      {"a choice among a let's initial forms",
       "(collect-all (let ((a (a-member-of '(1 2))) (b (+ 1 1))) (list a b)))"
       " (collect-all (let ((b (+ 1 1)) (a (a-member-of '(1 2)))) (list a b)))\n",
       "((1 2) (2 2))\n((1 2) (2 2))\n"},
  });
  expect_error_cases({
      {"(define (f x) (car x)) (f 5)\n", "***** CAR Argument not a PAIR: 5"},
      {"(define (f x) (cdr x)) (f '())\n", "***** CDR Argument not a PAIR: ()"},
      {"(define (f x) (+ 1 x)) (f \"a\")\n", "***** + Argument is not a NUMBER: \"a\""},
      {"(define (f x) (< x 1)) (f 'a)\n", "***** < Argument is not a NUMBER: A"},
      {"(define (f x) (cons x)) (f 1)\n", "***** APPLY Wrong number of arguments to CONS"},
      {"(define (f v k) (vector-ref v k)) (f (vector 1 2) 2)\n", "***** VECTOR-REF Index is not in bounds: 2"},
      {"(define (f v k) (vector-ref v k)) (f (vector 1 2) -1)\n", "***** VECTOR-REF Index is not in bounds: -1"},
      {"(define (f v k) (vector-ref v k)) (f '(1) 0)\n", "***** VECTOR-REF Argument is not a VECTOR: (1)"},
      {"(define (f v k) (vector-set! v k 0)) (f (vector 1 2) 1.5)\n",
       "***** VECTOR-SET! Argument is not an INTEGER: 1.5"},
      {"(define (f v k) (vector-set! v k 0)) (f (vector 1 2) 2)\n", "***** VECTOR-SET! Index is not in bounds: 2"},
      {"(define (f v k) (vector-set! v k 0)) (f \"ab\" 0)\n", "***** VECTOR-SET! Argument is not a VECTOR: \"ab\""},
      {"(define (f v) (vector-set! v 0)) (f (vector 1))\n", "***** APPLY Wrong number of arguments to VECTOR-SET!"},
      {"(define (f n) (make-vector n)) (f -1)\n", "***** MAKE-VECTOR Argument is not a non-negative INTEGER: -1"},
      {"(define (f n) (make-vector n)) (f 'a)\n", "***** MAKE-VECTOR Argument is not an INTEGER: A"},
      {"(list (lambda))\n", "***** LAMBDA Ill-formed special form: (LAMBDA)"},
      {"(let ((a (lambda))) a)\n", "***** LAMBDA Ill-formed special form: (LAMBDA)"},
  });
}

TEST(Evaluator, LibraryGlobalsAreTheLibrarysOwn) {
  expect_console_cases({
      {"*language*", "*language* (set! *language* 'english) *language*\n", "#F\nENGLISH\n"},
      {"*delta*", "(set! *delta* 0.5) *delta* (define *delta* 2) *delta*\n", "0.5\n2\n"},
      {"*sound-device*", "(set! *sound-device* \"/tmp/x\") *sound-device*\n", "\"/tmp/x\"\n"},
      {"*hull-metric*", "*hull-metric* (set! *hull-metric* 'perimeter) *hull-metric*\n", "AREA\nPERIMETER\n"},
      {"*ild?*", "*ild?* (set! *ild?* #t) *ild?*\n", "#F\n#T\n"},
  });
}

// A loop written as recursion runs in constant stack and memory: a million
// calls in tail position, by define, named let, mutual recursion and through
// cond, and/or, when; the peak size of the process does not grow with the
// number of calls.
TEST(Evaluator, TailCallsRunInConstantMemory) {
  auto program = [](int n) {
    std::string k = std::to_string(n);
    return "(define (count-down i acc) (if (= i 0) acc (count-down (- i 1) (+ acc 1))))\n"
           "(count-down " + k + " 0)\n"
           "(let loop ((i 0)) (if (< i " + k + ") (loop (+ i 1)) i))\n"
           "(define (ev? n) (cond ((= n 0) #t) (else (od? (- n 1)))))\n"
           "(define (od? n) (and (not (= n 0)) (ev? (- n 1))))\n"
           "(ev? " + k + ")\n"
           "(define (w i) (when (> i 0) (w (- i 1))))\n"
           "(w " + k + ") 'done\n";
  };
  Transcript small = run_caldrakit({"-q", "-nh", "-np"}, program(100000));
  EXPECT_EQ(small.out, "100000\n100000\n#T\nDONE\n");
  Transcript large = run_caldrakit({"-q", "-nh", "-np"}, program(1000000));
  EXPECT_EQ(large.out, "1000000\n1000000\n#T\nDONE\n");
  EXPECT_EQ(large.err, "");
  EXPECT_EQ(large.status, 0);
  // Ten times the calls, not more than a few megabytes more (not under the
  // address sanitizer, which holds freed blocks back from reuse for a while).
#if !defined(__SANITIZE_ADDRESS__)
  EXPECT_LT(large.max_rss_kb, small.max_rss_kb + 8 * 1024) << small.max_rss_kb;
#endif
}

// A script stops at its first error: the run-time error's form and the
// frames on standard error, status 1; nothing after it runs.
TEST(Evaluator, ScriptsStopAtTheirFirstError) {
  Transcript t = run_caldrakit({"-q", "-nh", "-np"},
                               "(display \"before\") (newline)\n"
                               "(define (inner x) (car x))\n"
                               "(define (outer y) (list (inner y)))\n"
                               "(outer 5)\n"
                               "(display \"after\")\n");
  EXPECT_EQ(t.out, "before\n");
  EXPECT_EQ(t.err,
            "***** CAR Argument not a PAIR: 5\n"
            "Backtrace:\n"
            "  (CAR X)\n"
            "  (INNER Y)\n"
            "  LIST\n"
            "  (OUTER 5)\n"
            "  (OUTER 5)\n");
  EXPECT_EQ(t.status, 1);

  // The same from a file, and a panic with its own status.
  std::string path = temp_path("script.scm");
  std::ofstream(path) << "(display 1)\n(hsv->rgb #(500 50 50))\n(display 2)\n";
  t = run_caldrakit({path}, "");
  EXPECT_EQ(t.out, "1");
  EXPECT_EQ(t.err, "caldrakit: Inappropriate hue angle\nBacktrace:\n  (HSV->RGB #(500 50 50))\n  (HSV->RGB #(500 50 50))\n");
  EXPECT_EQ(t.status, 255);
  std::ofstream(path) << "(define (f) 1)\n(display (f))\n";
  t = run_caldrakit({path}, "");
  EXPECT_EQ(t.out, "1");
  EXPECT_EQ(t.status, 0);
  std::remove(path.c_str());
}

// Bad input stays an error with a clear message, never a crash.
TEST(Evaluator, BadInputIsAnError) {
  struct Bad {
    const char* what;
    const char* input;
    const char* first_line;
  };
  const Bad cases[] = {
      {"unbalanced parentheses", "(+ 1 (* 2 3)\n", "***** READ Unexpected end-of-file"},
      {"an unbound variable", "(+ 1 nothing-here)\n", "***** NOTHING-HERE is undefined"},
      {"too few arguments to a closure", "(define (f a b) a) (f 1)\n", "***** APPLY Wrong number of arguments to F"},
      {"too many arguments to a closure", "((lambda (a) a) 1 2)\n", "***** APPLY Wrong number of arguments to LAMBDA"},
      {"a closure where a number is needed", "(+ 1 (lambda (x) x))\n", "***** + Argument is not a NUMBER: #*PROCEDURE*"},
      {"a number called", "(5 1)\n", "***** APPLY Argument is not a PROCEDURE: 5"},
      {"an ill-formed form", "(if)\n", "***** IF Ill-formed special form: (IF)"},
      {"a lambda with a number for a parameter", "(lambda (1) 1)\n", "***** LAMBDA Ill-formed special form: (LAMBDA (1) 1)"},
      {"set! of an undefined variable", "(set! nowhere 1)\n", "***** NOWHERE is undefined"},
  };
  for (const Bad& c : cases) {
    Transcript t = run_caldrakit({"-q", "-nh", "-np"}, c.input);
    EXPECT_EQ(t.err.substr(0, t.err.find('\n')), c.first_line) << c.what;
    EXPECT_EQ(t.status, 1) << c.what;
  }
  // Deep recursion without a tail call stops with a clear error before the
  // stack runs out; its report shows the newest and the oldest frames.
  Transcript deep = run_caldrakit({"-q", "-nh", "-np"},
                                  "(define (depth n) (if (= n 0) 0 (+ 1 (depth (- n 1))))) (depth 100000000)\n");
  std::vector<std::string> lines;
  for (std::size_t at = 0, next; (next = deep.err.find('\n', at)) != std::string::npos; at = next + 1)
    lines.push_back(deep.err.substr(at, next - at));
  ASSERT_EQ(lines.size(), 28u) << deep.err.substr(0, 2000);
  EXPECT_EQ(lines[0], "***** EVAL Recursion too deep");
  EXPECT_EQ(deep.status, 1);
  EXPECT_EQ(lines[1], "Backtrace:");
  EXPECT_EQ(lines[22].substr(0, 6), "  ... ");
  EXPECT_EQ(lines[24], "  (DEPTH (- N 1))");
  EXPECT_EQ(lines[25], "  +");
  EXPECT_EQ(lines[26], "  (DEPTH 100000000)");
  EXPECT_EQ(lines[27], "  (DEPTH 100000000)");
  // At a prompt (no -q) the loop goes on after the message.
  Transcript t = run_caldrakit({"-nh", "-np"}, "(car 1)\n(+ 1 2)\n");
  EXPECT_EQ(t.out, "3\n\n");
  EXPECT_EQ(t.err, "***** CAR Argument not a PAIR: 1\nBacktrace:\n  (CAR 1)\n  (CAR 1)\n");
  EXPECT_EQ(t.status, 0);
}

// The debugger as a person types at it, through a pipe: an error in a
// nested call of closures, :B lists the frames, :N and :P move, an
// expression is evaluated in a frame's bindings, :X goes back to the top
// level, where the definitions are still there.
TEST(Evaluator, DebuggerOverClosureFrames) {
  Transcript t = run_caldrakit({"-d", "-nh", "-np"},
                               "(define (inner x) (car x))\n"
                               "(define (outer y) (let ((z (* y 2))) (list (inner z))))\n"
                               "(outer 5)\n"
                               ":B\n"
                               ":N\n"
                               "(* x 3)\n"
                               ":N\n"
                               ":N\n"
                               "(list y $)\n"
                               ":P\n"
                               "nowhere\n"
                               ":X\n"
                               ":X\n"
                               "(inner '(1))\n");
  EXPECT_EQ(t.out,
            "#*UNDEFINED*\n"
            "#*UNDEFINED*\n"
            "\n"
            ">>Error: Argument not a PAIR: 10\n"
            "(CAR X):\n"
            "  PAIR: 10\n"
            ">> -> (CAR X)\n"
            "   (INNER Z)\n"
            "   LIST\n"
            "   (OUTER 5)\n"
            "   (OUTER 5)\n"
            ">> (INNER Z):\n"
            "  X: 10\n"
            ">> 30\n"
            ">> LIST:\n"
            ">> (OUTER 5):\n"
            "  Y: 5\n"
            ">> (5 30)\n"
            ">> LIST:\n"
            ">> \n"
            ">>Error: NOWHERE is undefined\n"
            "(CAR X):\n"
            "  PAIR: 10\n"
            ">>> >>Error: Argument not a PAIR: 10\n"
            "LIST:\n"
            ">> Back to top level\n"
            "1\n"
            "\n");
  EXPECT_EQ(t.status, 0);
}

// A form evaluated directly whose call's name is changed while it runs
// (by the closure that sort calls): the machine takes over the calls still
// open, and an error in the new procedure shows them as frames, named.
TEST(Evaluator, FramesOfAFormTakenOverWhileItRuns) {
  Transcript t = run_caldrakit({"-q", "-nh", "-np"},
                               "(define g2 car)\n"
                               "(define (rename a b) (set! g2 (lambda (x) (car 5))) (< a b))\n"
                               "(display (list (sort '(2 1) rename) (g2 '(1 2))))\n");
  EXPECT_EQ(t.err,
            "***** CAR Argument not a PAIR: 5\n"
            "Backtrace:\n"
            "  (CAR 5)\n"
            "  (G2 (QUOTE (1 2)))\n"
            "  LIST\n"
            "  DISPLAY\n"
            "  (DISPLAY (LIST (SORT # RENAME) (G2 #)))\n");
  EXPECT_EQ(t.status, 1);
}

// A closure that calls itself in tail position, stopped twice by a break
// in the body that ends each call and continued with :C: each stop shows
// the call that runs then, with its own bindings and environment, never
// those the debugger saw at the stop before.
TEST(Evaluator, DebuggerOverTailCallsContinued) {
  Transcript t = run_caldrakit({"-d", "-nh", "-np"},
                               "(define (f i)\n"
                               "  (if (= i 3) 'done\n"
                               "      (begin (if (< i 2) (debugger 'break \"at ~s\" (list i))) (f (+ i 1)))))\n"
                               "(f 0)\n"
                               ":B\n"
                               ":N\n"
                               "(list i)\n"
                               ":C\n"
                               ":B\n"
                               ":N\n"
                               "(list i)\n"
                               ":N\n"
                               ":C\n");
  EXPECT_EQ(t.out,
            "#*UNDEFINED*\n"
            "\n"
            ">>Break: at 0\n"
            "(DEBUGGER (QUOTE BREAK) \"at ~s\" (LIST I)):\n"
            "  KIND: BREAK\n"
            "  FORMAT-STRING: \"at ~s\"\n"
            "  ARGUMENTS: (0)\n"
            ">> -> (DEBUGGER (QUOTE BREAK) \"at ~s\" (LIST I))\n"
            "   (F 0)\n"
            "   (F 0)\n"
            ">> (F 0):\n"
            "  I: 0\n"
            ">> (0)\n"
            ">> \n"
            ">>Break: at 1\n"
            "(DEBUGGER (QUOTE BREAK) \"at ~s\" (LIST I)):\n"
            "  KIND: BREAK\n"
            "  FORMAT-STRING: \"at ~s\"\n"
            "  ARGUMENTS: (1)\n"
            ">> -> (DEBUGGER (QUOTE BREAK) \"at ~s\" (LIST I))\n"
            "   (F (+ I 1))\n"
            "   (F 0)\n"
            ">> (F (+ I 1)):\n"
            "  I: 1\n"
            ">> (1)\n"
            ">> (F 0):\n"
            ">> DONE\n"
            "\n");
  EXPECT_EQ(t.status, 0);
}

}  // namespace
}  // namespace caldrakit
