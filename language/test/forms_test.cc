// The forms a Scheme user takes for granted beyond the core ones: do, case,
// delay and force, quasiquote with unquote and unquote-splicing, and apply,
// map and for-each over several lists, each against the value R4RS gives;
// their choice points and tail calls, and their ill-formed uses.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "language/test/run_console.h"

namespace caldrakit {
namespace {

TEST(Forms, ValuesAsR4rsGivesThem) {
  expect_console_cases({
      {"do with a vector", "(do ((vec (make-vector 5 0)) (i 0 (+ i 1))) ((= i 5) vec) (vector-set! vec i i))\n",
       "#(0 1 2 3 4)\n"},
      {"do with a list, no commands",
       "(let ((x '(1 3 5 7 9))) (do ((x x (cdr x)) (sum 0 (+ sum (car x)))) ((null? x) sum)))\n", "25\n"},
      {"do without a step, and without exit expressions",
       "(do ((i 0 (+ i 1)) (k 7)) ((= i 2) k) (display i)) (do ((i 0 (+ i 1))) ((= i 1)))\n", "017\n"},
      {"do's variables are fresh on every step",
       "(map (lambda (p) (p)) (do ((i 0 (+ i 1)) (ps '() (cons (lambda () i) ps))) ((= i 3) ps)))\n",
       "(2 1 0)\n"},
      {"case", "(case (* 2 3) ((2 3 5 7) 'prime) ((1 4 6 8 9) 'composite))\n", "COMPOSITE\n"},
      {"case with else",
       "(case (car '(c d)) ((a e i o u) 'vowel) ((w y) 'semivowel) (else 'consonant))\n", "CONSONANT\n"},
      {"case compares by eqv?, and with no clause chosen gives nothing",
       "(case #\\a ((#\\b) 1) ((#\\a) 2)) (case 2.5 ((2.5) 'f)) (case \"s\" ((\"s\") 'no) (else 'yes)) (case 5 ((1) 'one))\n",
       "2\nF\nYES\n"},
      {"delay and force", "(define count 0) (define p (delay (begin (set! count (+ count 1)) (* count 10))))"
       " (force p) (force p) count (force 7)\n",
       "10\n10\n1\n7\n"},
      {"a stream of delays",
       "(define (from n) (cons n (delay (from (+ n 1))))) (define (nth s k) (if (= k 0) (car s) (nth (force (cdr s)) (- k 1))))"
       " (nth (from 5) 100)\n",
       "105\n"},
      {"quasiquote", "`(list ,(+ 1 2) 4) (let ((name 'a)) `(list ,name ',name))\n", "(LIST 3 4)\n(LIST A 'A)\n"},
      {"unquote-splicing", "`(a ,(+ 1 2) ,@(map abs '(4 -5 6)) b) `(1 ,@'() 2) `(x ,@(list 1 2))\n",
       "(A 3 4 5 6 B)\n(1 2)\n(X 1 2)\n"},
      {"a dotted template", "`((foo ,(- 10 3)) ,@(cdr '(c)) . ,(car '(cons)))\n", "((FOO 7) . CONS)\n"},
      {"a vector template", "`#(10 5 ,(+ 1 1) ,@(map - '(4 9)) 8) `#(a b)\n", "#(10 5 2 -4 -9 8)\n#(A B)\n"},
      {"nested quasiquotes", "`(a `(b ,(+ 1 2) ,(foo ,(+ 1 3) d) e) f)\n", "(A `(B ,(+ 1 2) ,(FOO 4 D) E) F)\n"},
      {"nested unquotes", "(let ((name1 'x) (name2 'y)) `(a `(b ,,name1 ,',name2 d) e))\n", "(A `(B ,X ,'Y D) E)\n"},
      // An unquoted quotation is evaluated like any other expression (values
      // as Guile gives them).
      {"an unquoted quotation in a list, a dotted tail and a vector",
       "`(,'a) `(1 . ,'x) `#(,'a) `(,''b ,@'(c) . ,'d) `#(1 ,@(list 'b ''c) ,''d) `(,'#(1) . ,'())\n",
       "(A)\n(1 . X)\n#(A)\n('B C . D)\n#(1 B 'C 'D)\n(#(1))\n"},
      {"an unquoted quotation beside nested quasiquotes",
       "`(x `(y ,@(z 1)) ,'q) `(1 `(2 ,(3 ,'x)) ,@'(4)) `(a `(b ,',(car '(c))))\n",
       "(X `(Y ,@(Z 1)) Q)\n(1 `(2 ,(3 X)) 4)\n(A `(B ,'C))\n"},
      // A splice in an unquote kept at a deeper level goes into the list
      // of that unquote's arguments.
      {"a splice into an unquote kept as it is",
       "(define x '(a b)) (quasiquote (quasiquote ((unquote (unquote-splicing x))))) `(1 `(,@,@x)) `(1 `(,,@x ,c))"
       " `(1 `(,@,@'() d)) `(1 `#(,@,@x))\n",
       "`((UNQUOTE A B))\n(1 `((UNQUOTE-SPLICING A B)))\n(1 `((UNQUOTE A B) ,C))\n(1 `((UNQUOTE-SPLICING) D))\n"
       "(1 `#((UNQUOTE-SPLICING A B)))\n"},
      {"apply with several arguments", "(apply + 1 2 '(3 4)) (apply list '()) (apply max 3 '(7 2))\n", "10\n()\n7\n"},
      {"map over several lists", "(map + '(1 2 3) '(10 20 30)) (map (lambda (x y z) (list x y z)) '(1 2) '(a b) '(p q))\n",
       "(11 22 33)\n((1 A P) (2 B Q))\n"},
      {"for-each over several lists",
       "(let ((v (make-vector 3 0))) (for-each (lambda (i x) (vector-set! v i x)) '(0 1 2) '(a b c)) v)\n",
       "#(A B C)\n"},
  });
}

TEST(Forms, ChoicePointsAndTailCalls) {
  expect_console_cases({
      {"a choice in the key of case",
       "(collect-all (case (a-member-of '(1 2 3)) ((1) 'one) ((2) 'two) (else 'many)))\n", "(ONE TWO MANY)\n"},
      {"choices in a template",
       "(collect-all `(x ,(a-boolean) ,@(list (a-member-of '(1 2)))))\n",
       "((X #T 1) (X #T 2) (X #F 1) (X #F 2))\n"},
      {"a choice on every step of do",
       "(collect-all (do ((i 0 (+ i 1)) (acc '() (cons (a-member-of '(p q)) acc))) ((= i 2) acc)))\n",
       "((P P) (Q P) (P Q) (Q Q))\n"},
      {"do and case loop in constant stack",
       "(define (down n) (do ((i n (- i 1))) ((= i 0) 'done)))"
       " (define (c n) (case n ((0) 'zero) (else (c (- n 1))))) (down 1000000) (c 1000000)\n",
       "DONE\nZERO\n"},
  });
}

// The names that the forms' expansions bind are none that a program can
// write: do's loop is not the program's procedure, variable or named let
// of the same spelling, and quasiquote's builders are not the program's
// cons, append and list->vector.
TEST(Forms, ExpansionsTakeNoNameOfTheProgram) {
  expect_console_cases({
      {"a procedure spelled as do's loop, called from the do",
       "(define (\\d\\o-\\l\\o\\o\\p . a) 'U) (do ((i 0 (+ i 1))) ((= i 2) (\\d\\o-\\l\\o\\o\\p 'x)))\n", "U\n"},
      {"a variable spelled as do's loop, read in the do",
       "(let ((\\d\\o-\\l\\o\\o\\p 5)) (do ((i 0 (+ i 1))) ((= i 2) (list i \\d\\o-\\l\\o\\o\\p))))\n", "(2 5)\n"},
      {"a named let spelled as do's loop, called from a do in it",
       "(let \\d\\o-\\l\\o\\o\\p ((n '(a b))) (if (pair? n) (do ((i 0 (+ i 1))) ((= i 1) (\\d\\o-\\l\\o\\o\\p (cdr n)))) 'end))\n",
       "END\n"},
      {"quasiquote with the program's own cons, append and list->vector",
       "(define (cons a b) 'no) (define (append a b) 'no) (define (list->vector l) 'no) `(1 ,@(list 2) #(,(+ 1 2)))\n",
       "(1 2 #(3))\n"},
  });
}

// A form's name is never shadowed, which the README's list of what the
// language leaves out says, with examples that hold.
TEST(Forms, TheReadmeSaysAFormsNameIsNeverShadowed) {
  std::ifstream readme(README_FILE);
  std::string line, row;
  while (std::getline(readme, line))
    if (line.starts_with("| shadowing a form's name |")) row = line;
  ASSERT_NE(row, "") << "no row of shadowed form names in " << README_FILE;
  const std::regex example("`([^`]+)` gives `([^`]+)`");
  int examples = 0;
  for (std::sregex_iterator m(row.begin(), row.end(), example), end; m != end; ++m, ++examples) {
    Transcript t = run_caldrakit({"-q", "-nh", "-np"}, (*m)[1].str() + "\n");
    EXPECT_EQ(t.out, (*m)[2].str() + "\n") << (*m)[1];
    EXPECT_EQ(t.status, 0) << (*m)[1];
  }
  EXPECT_GT(examples, 0) << row;
}

TEST(Forms, IllFormedUsesAreErrors) {
  expect_error_cases({
      {"(case)\n", "***** CASE Ill-formed special form: (CASE)"},
      {"(case 1 (1 2))\n", "***** CASE Ill-formed special form: (CASE 1 (1 2))"},
      {"(case 1 (else 1) ((1) 2))\n", "***** CASE Ill-formed special form: (CASE 1 (ELSE 1) ((1) 2))"},
      {"(do ((i 0)))\n", "***** DO Ill-formed special form: (DO ((I 0)))"},
      {"(do ((1 0)) (#t))\n", "***** DO Ill-formed special form: (DO ((1 0)) (#T))"},
      {"(delay)\n", "***** DELAY Ill-formed special form: (DELAY)"},
      {"`,@(list 1)\n", "***** QUASIQUOTE Ill-formed special form: `,@(LIST 1)"},
      {"`(1 ,@5)\n", "***** APPEND Argument is not a LIST: 5"},
  });
}

}  // namespace
}  // namespace caldrakit
