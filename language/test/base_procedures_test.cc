// The base procedures a Scheme user takes for granted, run in the console
// as a user writes them, against the values R4RS gives (written as the
// library writes them: a floating-point number with its point, symbols in
// capitals), and the errors of wrong arguments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "language/test/run_console.h"

namespace caldrakit {
namespace {

// Exact integers end just below 2^29, and results past that become floating-point: (expt 2 28) is
// 268435456 but (expt 2 29) is 536870912. with its point, while (expt -2 29) is still exact, since
// the range reaches one further below zero. The lcm cases check that a common factor is taken out
// even after that change: 65536 * 65537 = 4295032832., and a further argument 2 leaves it alone
// because it already divides it, where a plain product would double it.
TEST(BaseProcedures, Numbers) {
  // Several results differ from what a reader may expect. Rounding takes floor(x + 0.5), so 2.5
  // gives 3. and -2.5 gives floor(-2.0) = -2., not the nearest even number. inexact->exact drops
  // the fraction toward zero, so -2.7 gives -2. modulo follows the sign of the divisor and
  // remainder that of the dividend: -13 by 4 gives 3 and -1. (max 3.9 4) stays the exact 4, though
  // an argument is inexact. 9007199254740991. is 2^53 - 1, the largest odd number a double can
  // hold, so 1e300 must be even.
  expect_console_cases({
      {"transcendental functions give floating-point numbers",
       "(sin 0) (cos 0) (exp 0) (log 1) (exp 1) (atan 1) (* 4 (atan 1 1)) (atan 1 -1) (atan -1 -1) (asin 1) (acos 1)"
       " (tan 0.)\n",
       "0.\n1.\n1.\n0.\n2.718281828459045\n0.7853981633974483\n3.141592653589793\n2.356194490192345\n"
       "-2.356194490192345\n1.570796326794897\n0.\n0.\n"},
      {"floor, ceiling, truncate and round, R4RS's examples",
       "(floor -4.3) (ceiling -4.3) (truncate -4.3) (round -4.3) (floor 3.5) (ceiling 3.5) (truncate 3.5) (round 3.5)"
       " (round 7) (floor 7) (ceiling -7) (truncate 7)\n",
       "-5.\n-4.\n-4.\n-4.\n3.\n4.\n3.\n4.\n7\n7\n-7\n7\n"},
      {"round of a floating-point number is floor of x + 0.5", "(round 2.5) (round -2.5) (round -3.5) (round 0.5)\n",
       "3.\n-2.\n-3.\n1.\n"},
      {"exactness", "(exact->inexact 3) (inexact->exact 2.7) (inexact->exact -2.7) (inexact->exact 5) (exact? (inexact->exact 4.))\n",
       "3.\n2\n-2\n5\n#T\n"},
      {"quotient, remainder and modulo, R4RS's examples",
       "(modulo 13 4) (remainder 13 4) (modulo -13 4) (remainder -13 4) (modulo 13 -4) (remainder 13 -4)"
       " (remainder -13 -4) (quotient 17 5) (quotient -17 5) (remainder -13 -4.)\n",
       "1\n1\n3\n-1\n-3\n1\n-1\n3\n-3\n-1.\n"},
      {"gcd and lcm; an lcm past the integers is a floating-point number",
       "(gcd 32 -36) (gcd) (gcd 0 5) (gcd 7) (lcm 32 -36) (lcm) (lcm 3 0) (lcm 4 6 10) (lcm 100000 99999)\n",
       "4\n0\n5\n7\n288\n1\n0\n60\n9999900000.\n"},
      // Past 2^29 the running value is a floating-point number; each later
      // argument still comes in through its common divisor with it (values
      // as Guile gives them, made inexact).
      {"lcm of three or more arguments past the integers",
       "(lcm 65536 65537 2) (lcm 65536 65537 65536 3) (lcm 6 268435456 4) (lcm 1000000 999999 3)"
       " (lcm 100000 99999 -2) (lcm -536870912 536870911 3)"
       " (lcm 536870909 536870879 536870869 536870849 536870909 3)\n",
       "4295032832.\n12885098496.\n805306368.\n999999000000.\n9999900000.\n8.646911268445225e+17\n"
       "2.492301832893704e+35\n"},
      {"expt: exact while the result is an integer of the range",
       "(expt 2 10) (expt -3 3) (expt 0 0) (expt 7 0) (expt 2 -2) (expt 4 -2) (expt 2. 3) (expt 4 0.5) (expt 2 28)"
       " (expt 2 29) (expt -2 29) (expt 1 100000000) (expt -1 100000001) (expt 0. 0)\n",
       "1024\n-27\n1\n1\n0.25\n0.0625\n8.\n2.\n268435456\n536870912.\n-536870912\n1\n-1\n1.\n"},
      {"number->string with a radix, string->number", "(number->string 255 16) (number->string -5 2) (number->string 10)"
       " (string->number \"ff\" 16) (string->number \"101\" 2) (string->number \"17\" 8) (string->number \"abc\")"
       " (string->number \"2.5\")\n",
       "\"ff\"\n\"-101\"\n\"10\"\n255\n5\n15\n#F\n2.5\n"},
      {"string->number skips every leading sign and takes the last",
       "(string->number \"--5\") (string->number \"+-5\") (string->number \"-+5\") (string->number \"---ff\" 16)"
       " (string->number \"-+\")\n",
       "-5\n-5\n5\n-255\n#F\n"},
      {"signs and parity", "(zero? 0) (zero? 0.) (zero? 1) (positive? 3) (positive? 0) (negative? -0.5) (negative? 0)"
       " (odd? 3) (odd? -3) (odd? 0) (even? 0) (even? -4) (even? 7)\n",
       "#T\n#T\n#F\n#T\n#F\n#T\n#F\n#T\n#T\n#F\n#T\n#T\n#F\n"},
      // An integer may be inexact (integer? says so): R4RS's parity of it,
      // and gcd and lcm of it inexact.
      {"parity, gcd and lcm of floating-point integers",
       "(even? 4.) (odd? 4.) (odd? -3.) (even? 0.) (even? 1e300) (odd? 9007199254740991.)"
       " (gcd 4. 6) (gcd 32 -36.) (gcd 0. 0) (gcd 7.) (lcm 2. 3) (lcm 32. -36) (lcm 3 0.) (lcm 4 6. 10) (lcm -5.)\n",
       "#T\n#F\n#T\n#T\n#T\n#T\n2.\n4.\n0.\n7.\n6.\n288.\n0.\n60.\n5.\n"},
      {"max, min and abs: the chosen argument as it is", "(max 3 4) (max 3.9 4) (min 1 2.) (max 7) (abs -7) (abs -7.5) (abs 0)\n",
       "4\n4\n1\n7\n7\n7.5\n0\n"},
      {"square roots", "(sqrt 16) (sqrt 2) (sqrt 16.)\n", "4\n1.414213562373095\n4.\n"},
  });
}

// Each case gives a title, the console input and the exact output expected: one line for each
// value shown. A define, set-car! or set-cdr! adds no line, so the results of a change are seen by
// naming the variable afterwards.
TEST(BaseProcedures, PairsAndLists) {
  // The destructive cases check identity as well as contents. append! skips the empty list, links
  // the last pair of a to b and puts the final 4 in as the tail, so a itself then reads (1 2 3 .
  // 4). After reverse!, the pair that began l is the last pair of r, which is why (cddr r) is eq?
  // to l. member and assoc are given a fresh (list 'a), which only a comparison by equal? can
  // find.
  expect_console_cases({
      {"compositions of car and cdr",
       "(define l '((1 2) (3 4) 5 6 7)) (caar l) (cadr l) (cdar l) (cddr l) (caadr l) (caddr l) (cdddr l) (cadar l)"
       " (cadddr l) (cddddr l) (caaar '(((a)))) (caaaar '((((b)))))\n",
       "1\n(3 4)\n(2)\n(5 6 7)\n3\n5\n(6 7)\n2\n6\n(7)\nA\nB\n"},
      {"list-tail, list-ref, last-pair", "(list-tail '(a b c d) 2) (list-tail '(a) 1) (list-ref '(a b c d) 2)"
       " (last-pair '(1 2 3)) (last-pair '(1 2 . 3)) (last-pair '(x))\n",
       "(C D)\n()\nC\n(3)\n(2 . 3)\n(X)\n"},
      {"member and assoc by eq?, eqv? and equal?, R4RS's examples",
       "(memq 'a '(a b c)) (memq 'a '(b c d)) (member (list 'a) '(b (a) c)) (memq 101 '(100 101 102))"
       " (memv 101 '(100 101 102)) (memv 1.5 '(1 1.5)) (memv 'z '(a b))\n",
       "(A B C)\n#F\n((A) C)\n(101 102)\n(101 102)\n(1.5)\n#F\n"},
      {"assq, assv, assoc",
       "(define e '((a 1) (b 2) (c 3))) (assq 'a e) (assq 'b e) (assq 'd e) (assoc (list 'a) '(((a)) ((b)) ((c))))"
       " (assv 5 '((2 3) (5 7) (11 13))) (assv 2.5 '((1 a) (2.5 b))) (assv 4 '((2 3)))\n",
       "(A 1)\n(B 2)\n#F\n((A))\n(5 7)\n(2.5 B)\n#F\n"},
      {"set-car! and set-cdr!", "(define p (list 1 2)) (set-car! p 'x) (set-cdr! (cdr p) '(3)) p\n", "(X 2 3)\n"},
      {"append! joins the lists' own pairs",
       "(define a (list 1 2)) (define b (list 3)) (append! a '() b 4) a (append!) (append! '() '(5)) (append! (list 1) 2)\n",
       "(1 2 3 . 4)\n(1 2 3 . 4)\n()\n(5)\n(1 . 2)\n"},
      {"reverse! turns the list's own pairs", "(define l (list 1 2 3)) (define r (reverse! l)) r (eq? (cddr r) l) (reverse! '())\n",
       "(3 2 1)\n#T\n()\n"},
  });
}

// A list whose cdrs come back to one of its pairs is not a list: what needs
// one refuses it with its own error, and a message shows a value that holds
// itself with labels ("#0=" where it starts, "#0#" where it comes back).
#define CIRCULAR "(define c (list 1 2 3)) (set-cdr! (cddr c) c) "

// The macro is a string literal that joins to the one after it, so each input first builds c,
// whose third pair points back to its first. Only a cycle through the cdrs spoils a list: d holds
// itself in its car, yet its cdrs end after two pairs, so list? is true and length is 2.
TEST(BaseProcedures, CircularLists) {
  // The lengths prove that nothing is shortened or labelled without need. The 3000 shared elements
  // take 3000 * 3 characters for "(1)", 2999 spaces and 2 parentheses, 12001 in all. The cyclic
  // list of 0 to 4999 takes 18890 digits, 4999 spaces, 4 characters for "#0=(" and 7 for " .
  // #0#)", 23900 in all. In the last case the cycle returns to the second pair of e, so a check
  // that only compares each pair with the first would never end.
  expect_console_cases({
      {"list? of a circular list, and of a list that holds itself as an element",
       CIRCULAR "(list? c) (list? (cdr c)) (list? (cons 0 c))"
                " (define d (list 1 2)) (set-car! d d) (list? d) (length d)\n",
       "#F\n#F\n#F\n#T\n2\n"},
      {"a value that holds itself, written by format",
       CIRCULAR "(format #f \"~s\" c) (format #f \"~a\" (list c 'x c)) (format #f \"~s\" (cons 0 c))"
                " (define v (vector 1 2)) (vector-set! v 1 v) (format #f \"~s\" v)"
                " (define d (list 1 2)) (set-car! d d) (format #f \"~s\" d)"
                " (define q (list 'quote 1)) (set-car! (cdr q) q) (format #f \"~s\" q)\n",
       "\"#0=(1 2 3 . #0#)\"\n\"(#0=(1 2 3 . #0#) X #0#)\"\n\"(0 . #0=(1 2 3 . #0#))\"\n"
       "\"#0=#(1 #0#)\"\n\"#0=(#0# 2)\"\n\"#0='#0#\"\n"},
      {"shared parts that hold no cycle are written in full, however many",
       "(define x (list 1)) (define many (map (lambda (i) x) (enumerate 3000)))"
       " (string-length (format #f \"~s\" many)) (substring (format #f \"~s\" many) 0 9)"
       " (define long (enumerate 5000)) (set-cdr! (last-pair long) long)"
       " (string-length (format #f \"~s\" long))\n",
       "12001\n\"((1) (1) \"\n23900\n"},
      {"a proper list, an improper one and a cycle beyond its first pairs",
       "(last-pair '(1 2 . 3)) (length '(1 2 3 4 5)) (list? '(1 . 2))"
       " (define e (list 1 2 3 4)) (set-cdr! (cdddr e) (cdr e)) (list? e)\n",
       "(2 . 3)\n5\n#F\n#F\n"},
  });
  // Every input here must end in an error rather than loop, and the message must itself be able to
  // print the cyclic value. list-tail and list-ref refuse c although five steps along it are
  // possible, and memq and member look for a 4 that is absent, so the search cannot stop early.
  // Unquote-splicing reports its error as APPEND, and calling a value that is no procedure reports
  // it as APPLY. The last three inputs fail for their type, not for the cycle.
  expect_error_cases({
      {CIRCULAR "(length c)\n", "***** LENGTH Argument is not a LIST: #0=(1 2 3 . #0#)"},
      {CIRCULAR "(reverse c)\n", "***** REVERSE Argument is not a LIST: #0=(1 2 3 . #0#)"},
      {CIRCULAR "(append c '(4))\n", "***** APPEND Argument is not a LIST: #0=(1 2 3 . #0#)"},
      {CIRCULAR "(apply + c)\n", "***** APPLY Argument is not a LIST: #0=(1 2 3 . #0#)"},
      {CIRCULAR "(map - c)\n", "***** MAP Argument is not a LIST: #0=(1 2 3 . #0#)"},
      {CIRCULAR "(for-each display c)\n", "***** FOR-EACH Argument is not a LIST: #0=(1 2 3 . #0#)"},
      {CIRCULAR "(list->vector c)\n", "***** LIST->VECTOR Argument is not a LIST: #0=(1 2 3 . #0#)"},
      {CIRCULAR "(memq 4 c)\n", "***** MEMQ Argument is not a LIST: #0=(1 2 3 . #0#)"},
      {CIRCULAR "(member 4 c)\n", "***** MEMBER Argument is not a LIST: #0=(1 2 3 . #0#)"},
      {CIRCULAR "(assq 4 c)\n", "***** ASSQ Argument is not a LIST: #0=(1 2 3 . #0#)"},
      {CIRCULAR "(list-tail c 5)\n", "***** LIST-TAIL Argument is not a LIST: #0=(1 2 3 . #0#)"},
      {CIRCULAR "(list-ref c 5)\n", "***** LIST-REF Argument is not a LIST: #0=(1 2 3 . #0#)"},
      {CIRCULAR "(sort c <)\n", "***** SORT Argument is not a LIST: #0=(1 2 3 . #0#)"},
      {CIRCULAR "(collect-all (a-member-of c))\n", "***** A-MEMBER-OF Argument is not a LIST: #0=(1 2 3 . #0#)"},
      {CIRCULAR "`(1 ,@c)\n", "***** APPEND Argument is not a LIST: #0=(1 2 3 . #0#)"},
      {CIRCULAR "(last-pair c)\n", "***** LAST-PAIR Argument is not a LIST: #0=(1 2 3 . #0#)"},
      {CIRCULAR "(vector-ref c 0)\n", "***** VECTOR-REF Argument is not a VECTOR: #0=(1 2 3 . #0#)"},
      {CIRCULAR "(c 1)\n", "***** APPLY Argument is not a PROCEDURE: #0=(1 2 3 . #0#)"},
      {"(define v (vector 1 2)) (vector-set! v 1 v) (car v)\n", "***** CAR Argument not a PAIR: #0=#(1 #0#)"},
  });
}

#undef CIRCULAR

// Character codes run from 0 to 255: 255 must come back from integer->char as 255, not as a
// negative number. Only ASCII letters count as alphabetic, so code 233 does not.
TEST(BaseProcedures, CharactersAndStrings) {
  // Order follows the character codes, so "Z" (90) comes before "a" (97), and a string that is a
  // prefix of another is the lesser. The case of #\_ against #\a fixes how case is ignored: the
  // underscore is 95, below a small a (97) but above a capital A (65), so folding to capitals
  // would turn the answer to #F. Only the length of (make-string 4) is checked, as no fill
  // character was given.
  expect_console_cases({
      {"character codes", "(char->integer #\\a) (char->integer #\\space) (integer->char 65) (integer->char 48)"
       " (char->integer (integer->char 255))\n",
       "97\n32\n#\\A\n#\\0\n255\n"},
      {"character classes", "(map char-alphabetic? '(#\\a #\\Z #\\1 #\\space #\\_)) (map char-numeric? '(#\\0 #\\9 #\\a))"
       " (map char-whitespace? '(#\\space #\\tab #\\newline #\\a)) (map char-upper-case? '(#\\A #\\a #\\1))"
       " (map char-lower-case? '(#\\A #\\a #\\1)) (char-alphabetic? (integer->char 233))\n",
       "(#T #T #F #F #F)\n(#T #T #F)\n(#T #T #T #F)\n(#T #F #F)\n(#F #T #F)\n#F\n"},
      {"character cases", "(char-upcase #\\a) (char-upcase #\\A) (char-upcase #\\1) (char-downcase #\\A) (char-downcase #\\z)\n",
       "#\\A\n#\\A\n#\\1\n#\\a\n#\\z\n"},
      {"character comparisons", "(char=? #\\a #\\a) (char<? #\\a #\\b) (char>? #\\a #\\b) (char<=? #\\b #\\b) (char>=? #\\a #\\b)"
       " (char<? #\\A #\\a) (char=? #\\a #\\A)\n",
       "#T\n#T\n#F\n#T\n#F\n#T\n#F\n"},
      {"character comparisons without case", "(char-ci=? #\\a #\\A) (char-ci<? #\\a #\\B) (char-ci>? #\\a #\\B)"
       " (char-ci<=? #\\Z #\\z) (char-ci>=? #\\a #\\Z) (char-ci<? #\\_ #\\a)\n",
       "#T\n#T\n#F\n#T\n#F\n#T\n"},
      {"strings made and changed", "(make-string 3 #\\x) (string-length (make-string 4)) (string #\\a #\\b) (string)"
       " (define s (make-string 3 #\\-)) (string-set! s 1 #\\+) s (string-ref \"abc\" 2) (string-fill! s #\\z) s\n",
       "\"xxx\"\n4\n\"ab\"\n\"\"\n\"-+-\"\n#\\c\n\"zzz\"\n"},
      {"a copy is a new string", "(define a \"abc\") (define b (string-copy a)) (string-set! b 0 #\\X) a b (equal? a (string-copy a))\n",
       "\"abc\"\n\"Xbc\"\n#T\n"},
      {"substrings, joining, lists of characters",
       "(substring \"hello\" 1 3) (substring \"hello\" 5 5) (string-append \"foo\" \"bar\" \"\") (string-append)"
       " (string->list \"abc\") (string->list \"\") (list->string '(#\\x #\\y)) (list->string '())\n",
       "\"el\"\n\"\"\n\"foobar\"\n\"\"\n(#\\a #\\b #\\c)\n()\n\"xy\"\n\"\"\n"},
      {"string comparisons", "(string=? \"ab\" \"ab\") (string<? \"ab\" \"abc\") (string>? \"b\" \"abc\") (string<=? \"ab\" \"ab\")"
       " (string>=? \"a\" \"b\") (string<? \"Z\" \"a\") (string>? \"\" \"\")\n",
       "#T\n#T\n#T\n#T\n#F\n#T\n#F\n"},
      {"string comparisons without case", "(string-ci=? \"AbC\" \"aBc\") (string-ci<? \"abc\" \"ABD\") (string-ci>? \"B\" \"a\")"
       " (string-ci<=? \"ABC\" \"abc\") (string-ci>=? \"a\" \"AB\") (string-ci=? \"a\" \"ab\")\n",
       "#T\n#T\n#T\n#T\n#F\n#F\n"},
  });
}

TEST(BaseProcedures, VectorsAndPorts) {
  // Opening "-" for output gives a port on standard output, so b and c follow the a and its
  // newline in the same expected text. That text holds only the characters written, with no line
  // for the value of either begin.
  expect_console_cases({
      {"vectors", "(make-vector 2 'a) (vector-length (make-vector 3)) (define v (vector 1 2 3)) (vector-set! v 0 'x) v"
       " (vector-ref v 2) (vector-fill! v 7) v (vector->list '#(1 (2) 3)) (list->vector '(a b)) (vector->list '#())\n",
       "#(A A)\n3\n#(X 2 3)\n3\n#(7 7 7)\n(1 (2) 3)\n#(A B)\n()\n"},
      {"write-char to standard output and to a port",
       "(begin (write-char #\\a) (write-char #\\newline)) (define p (open-output-file \"-\"))"
       " (begin (write-char #\\b p) (write-char #\\c p) (close-output-port p))\n",
       "a\nbc"},
  });
}

// read-char and peek-char on a port, and without one on standard input
// (a script read from its file leaves standard input to the program).
TEST(BaseProcedures, ReadingCharacters) {
  std::string file = temp_path("chars"), script = temp_path("script.scm");
  // Two characters and no newline, so the third read meets the end of the file. Each temporary
  // stream closes at the end of its statement, which puts the contents on disk before the program
  // starts.
  std::ofstream(file, std::ios::binary) << "ab";
  // The expected lists rely on arguments being evaluated from left to right: each peek-char must
  // show the character that the following read-char takes. A closed port is still an input port to
  // input-port?.
  std::ofstream(script, std::ios::binary)
      << "(define p (open-input-file \"" << file << "\"))\n"
      << "(write (list (peek-char p) (read-char p) (peek-char p) (read-char p) (read-char p) (peek-char p)))\n"
      << "(write (list (input-port? p) (output-port? p) (input-port? \"x\")))\n"
      << "(close-input-port p)\n"
      << "(write (input-port? p))\n"
      << "(define c (read-char))\n"
      << "(write (list c (peek-char) (read-char) (read-line) (read-char)))\n";
  // The second argument is the program's standard input. The script takes x, peeks at y and reads
  // it, then read-line returns "z" and uses up the newline, so the final read-char finds the end
  // of the input.
  Transcript t = run_caldrakit({"-q", "-nh", "-np", script}, "xyz\n");
  // write adds no newline, and a script's values are not echoed, so the three results run
  // together.
  EXPECT_EQ(t.out, "(#\\a #\\a #\\b #\\b #*END-OF-FILE* #*END-OF-FILE*)(#T #F #F)#T(#\\x #\\y #\\y \"z\" #*END-OF-FILE*)");
  EXPECT_EQ(t.err, "");
  EXPECT_EQ(t.status, 0);
  // The EXPECT checks carry on after a failure, so both files are removed even when the output is
  // wrong.
  std::remove(file.c_str());
  std::remove(script.c_str());
}

// The message names the procedure the user called and then shows the offending value, which need
// not be the first argument.
TEST(BaseProcedures, WrongArgumentsAreRunTimeErrors) {
  // For cadr the value shown is the whole argument (1), not the part where the walk failed, but
  // assv and list->string show the bad element. An index equal to the length is already out of
  // bounds, as in (string-ref "abc" 3). (exp 1000) overflows to infinity, which is not an integer,
  // and (expt 0 -1) would divide by zero. The wording is not uniform: CADR says "Argument not a
  // PAIR" and ASSV "Argument is not a PAIR".
  expect_error_cases({
      {"(sin 'a)\n", "***** SIN Argument is not a NUMBER: A"},
      {"(atan 1 \"x\")\n", "***** ATAN Argument is not a NUMBER: \"x\""},
      {"(log -1)\n", "***** LOG Argument is out of range: -1"},
      {"(asin 2)\n", "***** ASIN Argument is out of range: 2"},
      {"(floor 'x)\n", "***** FLOOR Argument is not a NUMBER: X"},
      {"(inexact->exact 1e10)\n", "***** INEXACT->EXACT Argument is out of range: 10000000000."},
      {"(odd? 1.5)\n", "***** ODD? Argument is not an INTEGER: 1.5"},
      {"(gcd 4 'a)\n", "***** GCD Argument is not an INTEGER: A"},
      {"(lcm 2.5)\n", "***** LCM Argument is not an INTEGER: 2.5"},
      {"(even? (exp 1000))\n", "***** EVEN? Argument is not an INTEGER: inf."},
      {"(gcd 4. 1.5)\n", "***** GCD Argument is not an INTEGER: 1.5"},
      {"(expt 0 -1)\n", "***** EXPT Divisor is equal to 0: 0"},
      {"(expt -8 0.5)\n", "***** EXPT Argument is out of range: -8"},
      {"(quotient 1 0)\n", "***** QUOTIENT Divisor is equal to 0: 0"},
      {"(string->number \"11\" 3)\n", "***** STRING->NUMBER Argument is not a RADIX: 3"},
      {"(cadr '(1))\n", "***** CADR Argument not a PAIR: (1)"},
      {"(cdddr 5)\n", "***** CDDDR Argument not a PAIR: 5"},
      {"(set-car! '() 1)\n", "***** SET-CAR! Argument not a PAIR: ()"},
      {"(last-pair '())\n", "***** LAST-PAIR Argument not a PAIR: ()"},
      {"(list-tail '(1) 2)\n", "***** LIST-TAIL Index is not in bounds: 2"},
      {"(memv 1 5)\n", "***** MEMV Argument is not a LIST: 5"},
      {"(assv 1 '(2))\n", "***** ASSV Argument is not a PAIR: 2"},
      {"(append! '(1 . 2) '(3))\n", "***** APPEND! Argument is not a LIST: (1 . 2)"},
      {"(reverse! 'a)\n", "***** REVERSE! Argument is not a LIST: A"},
      {"(char->integer \"a\")\n", "***** CHAR->INTEGER Argument not a CHAR: \"a\""},
      {"(integer->char 256)\n", "***** INTEGER->CHAR Argument is out of range: 256"},
      {"(char-upcase 65)\n", "***** CHAR-UPCASE Argument not a CHAR: 65"},
      {"(char<? #\\a \"b\")\n", "***** CHAR<? Argument not a CHAR: \"b\""},
      {"(string-ref \"abc\" 3)\n", "***** STRING-REF Index is not in bounds: 3"},
      {"(string-set! \"abc\" -1 #\\a)\n", "***** STRING-SET! Index is not in bounds: -1"},
      {"(string-set! 'abc 0 #\\a)\n", "***** STRING-SET! Argument is not a STRING: ABC"},
      {"(make-string -1)\n", "***** MAKE-STRING Argument is not a non-negative INTEGER: -1"},
      {"(make-string 2 \"x\")\n", "***** MAKE-STRING Argument not a CHAR: \"x\""},
      {"(list->string '(#\\a b))\n", "***** LIST->STRING Argument not a CHAR: B"},
      {"(list->string 'a)\n", "***** LIST->STRING Argument is not a LIST: A"},
      {"(string-ci<? \"a\" 1)\n", "***** STRING-CI<? Argument is not a STRING: 1"},
      {"(string-fill! \"ab\" 1)\n", "***** STRING-FILL! Argument not a CHAR: 1"},
      {"(vector-fill! '(1) 0)\n", "***** VECTOR-FILL! Argument is not a VECTOR: (1)"},
      {"(write-char \"a\")\n", "***** WRITE-CHAR Argument not a CHAR: \"a\""},
      {"(read-char 5)\n", "***** READ-CHAR Argument is not an open INPUT-PORT: 5"},
      {"(peek-char 'p)\n", "***** PEEK-CHAR Argument is not an open INPUT-PORT: P"},
      {"(write-char #\\a 5)\n", "***** WRITE-CHAR Argument is not an open OUTPUT-PORT: 5"},
  });
}

}  // namespace
}  // namespace caldrakit
