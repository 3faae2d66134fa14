// What the evaluator keeps beside the forms it evaluates (the notes of
// direct forms, the expansions of do and quasiquote, the shapes of lambda
// forms) lives as long as its form: a program of many more forms than a
// few thousand, all in use, never has one taken apart or expanded again,
// and the entries of forms that nothing holds any more are given back.
// Counted in this process, with the evaluator's own counts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/console_ops.h"
#include "core/operations.h"
#include "core/reader.h"
#include "language/detail/kept_forms.h"
#include "language/evaluator.h"

namespace caldrakit {
namespace {

using namespace language_detail;

// Evaluates every form of the text at the top level, the last value returned.
Value run(const std::string& text) {
  static const bool registered = [] {
    register_core_operations(console_operations());
    register_evaluator_operations(console_operations());
    return true;
  }();
  (void)registered;
  StringIStream in(text);
  Value last;
  for (;;) {
    Value form = read(in);
    if (eof_object_p(form)) return last;
    FramePush top(kNil, form, kNil);
    last = evaluate(form, kNil);
  }
}

// Far more procedures than the tables held before they were emptied
// (8,192 entries each).
constexpr int procedures = 20000;

std::string numbered(const std::string& before, const std::string& after) {
  std::string text;
  for (int k = 0; k < procedures; ++k) text += before + std::to_string(k) + after + "\n";
  return text;
}

// Each procedure of the program called once, in turn; the sum of their
// values.
std::string call_each() {
  return "(let loop ((k 0) (s 0)) (if (= k (vector-length ps)) s (loop (+ k 1) (+ s ((vector-ref ps k) 1)))))\n";
}

TEST(KeptForms, FormsInUseAreNeverRedoneAndUnusedOnesGo) {
  struct Case {
    const char* what;
    std::string definition;  // of p0 ... pN, each a procedure of one argument
    long long sum;           // of their values on 1
  };
  const long long n = procedures;
  const Case cases[] = {
      {"a do in each", numbered("(define (p", " x) (do ((i 0 (+ i 1)) (a x (+ a 1))) ((= i 2) a)))"), 3 * n},
      {"a lambda expression in each", numbered("(define (p", " x) ((lambda (y) (* y 2)) x))"), 2 * n},
      {"a quasiquote in each", numbered("(define (p", " x) (car `(,x ,@(list x))))"), n},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string vector = "(define ps (vector";
    for (int k = 0; k < procedures; ++k) vector += " p" + std::to_string(k);
    run(c.definition + vector + "))\n");
    EXPECT_EQ(run(call_each()), Value(c.sum));
    const std::size_t kept = forms_kept();
    EXPECT_GE(kept, std::size_t(procedures));
    // Every form is in use: called again, none is taken apart or expanded
    // anew, whatever the tables hold (the few made are those of the calling
    // form, read anew each time), and a round of letting go keeps them all.
    const std::size_t made = kept_entries_made();
    EXPECT_EQ(run(call_each() + call_each()), Value(c.sum));
    EXPECT_LT(kept_entries_made() - made, std::size_t(100));
    EXPECT_GE(let_go_of_unused_forms() + 100, kept);
    EXPECT_EQ(run(call_each()), Value(c.sum));
    EXPECT_LT(kept_entries_made() - made, std::size_t(100));
    // Once the procedures are gone, so are their forms' entries.
    run(numbered("(define p", " #f)") + "(define ps #f)\n");
    EXPECT_LT(let_go_of_unused_forms(), std::size_t(1000));
  }
}

// Forms read, evaluated once and dropped (a session's forms, one after
// another) leave nothing kept for long: the tables stay some thousands of
// entries large, however many forms go by (600,000 entries here).
TEST(KeptForms, FormsEvaluatedOnceAreLetGo) {
  std::size_t most = 0;
  for (int round = 0; round < 10; ++round) {
    std::string text;
    for (int k = 0; k < 10000; ++k)
      text += "(do ((i 0 (+ i 1))) ((= i 1) `(" + std::to_string(k) + " ,i ,((lambda (x) x) i))))\n";
    run(text);
    most = std::max(most, forms_kept());
  }
  EXPECT_LT(most, std::size_t(40000));
  EXPECT_LT(let_go_of_unused_forms(), std::size_t(1000));
}

}  // namespace
}  // namespace caldrakit
