// Cycles that the evaluator's values make (pairs, vectors, forced promises,
// closures and their environments) are given back once nothing holds them,
// and kept whole while something does.  Each structure holds a sentinel
// whose destructor tells whether it was freed; the forms run in this
// process on the core library's operations.
#include <gtest/gtest.h>

#include <string>

#include "core/console_ops.h"
#include "core/operations.h"
#include "core/reader.h"
#include "language/evaluator.h"

namespace caldrakit {
namespace {

struct Sentinel : Opaque {
  int* alive;
  explicit Sentinel(int* a) : alive(a) { ++*alive; }
  ~Sentinel() override { --*alive; }
};

Value run(const std::string& text) {
  static const bool registered = [] {
    register_core_operations(console_operations());
    register_evaluator_operations(console_operations());
    return true;
  }();
  (void)registered;
  return evaluate(read_from_string(text));
}

struct Kind {
  const char* name;
  const char* make;    // (lambda (s) ...): a structure that refers to itself and holds s
  const char* intact;  // (lambda (x) ...): #T while the structure has its shape
};

const Kind kinds[] = {
    {"pair cycle", "(lambda (s) (let ((c (list s 2 3))) (set-cdr! (cddr c) c) c))",
     "(lambda (c) (and (eq? (cdddr c) c) (= (cadr c) 2)))"},
    {"vector that holds itself", "(lambda (s) (let ((v (make-vector 2 s))) (vector-set! v 0 v) v))",
     "(lambda (v) (eq? (vector-ref v 0) v))"},
    {"forced promise that holds itself", "(lambda (s) (letrec ((p (delay (list s p)))) (force p) p))",
     "(lambda (p) (eq? (cadr (force p)) p))"},
    {"closure in the vector it closes over",
     "(lambda (s) (let ((v (make-vector 1 s))) (vector-set! v 0 (lambda () (list s v))) v))",
     "(lambda (v) (eq? (cadr ((vector-ref v 0))) v))"},
    {"named let", "(lambda (s) (let loop ((i 0)) (if (< i 3) (loop (+ i 1)) (lambda () (list s loop)))))",
     "(lambda (f) (procedure? (cadr (f))))"},
    {"closure kept in its own environment",
     "(lambda (s) (define slot #f) (define (keep! c) (set! slot c) (list s slot)) (keep! keep!) keep!)",
     "(lambda (k) (eq? (cadr (k k)) k))"},
    {"pair, vector, promise and closure in one cycle",
     "(lambda (s) (let* ((c (list s)) (v (vector c)) (d (delay v)) (f (lambda () d)))"
     " (set-cdr! c (list f)) (force d) c))",
     "(lambda (c) (eq? (vector-ref (force ((cadr c))) 0) c))"},
    // Each closed by one kind of change, and given back through a member
    // made after the changed one and never changed itself.
    {"closed by set-car!", "(lambda (s) (let* ((m (list #f)) (e (cons s m))) (set-car! m e) e))",
     "(lambda (e) (eq? (cadr e) e))"},
    {"closed by set-cdr!", "(lambda (s) (let* ((m (list #f)) (e (cons s m))) (set-cdr! m e) e))",
     "(lambda (e) (eq? (cddr e) e))"},
    {"closed by vector-set!", "(lambda (s) (let* ((m (make-vector 1 #f)) (e (cons s m))) (vector-set! m 0 e) e))",
     "(lambda (e) (eq? (vector-ref (cdr e) 0) e))"},
    {"closed by vector-fill!", "(lambda (s) (let* ((m (make-vector 2 #f)) (e (cons s m))) (vector-fill! m e) e))",
     "(lambda (e) (eq? (vector-ref (cdr e) 1) e))"},
    {"closed by forcing a promise", "(lambda (s) (define p (delay (list s p))) (force p))",
     "(lambda (v) (eq? (force (cadr v)) v))"},
    {"closed by defining a closure", "(lambda (s) (define (f) (list s f)) (f))",
     "(lambda (v) (eq? (cadr ((cadr v))) (cadr v)))"},
    {"closed by set! of a closure", "(lambda (s) (let ((g #f)) (set! g (lambda () (list s g))) (g)))",
     "(lambda (v) (eq? (cadr ((cadr v))) (cadr v)))"},
};

TEST(Cycles, EachKindIsFreedOnceNothingHoldsIt) {
  for (const Kind& k : kinds) {
    int alive = 0;
    Value make = run(k.make);
    call(make, {Value::adopt(new Sentinel(&alive))});
    EXPECT_EQ(alive, 1) << k.name << ": the counts alone free no cycle";
    collect_cycles();
    EXPECT_EQ(alive, 0) << k.name;
  }
}

TEST(Cycles, EachKindIsKeptWholeWhileHeld) {
  for (const Kind& k : kinds) {
    int alive = 0;
    Value make = run(k.make), intact = run(k.intact);
    Value kept = call(make, {Value::adopt(new Sentinel(&alive))});
    collect_cycles();
    EXPECT_EQ(alive, 1) << k.name;
    EXPECT_EQ(call(intact, {kept}), kTrue) << k.name;
    // Held only by a list inside a closure's environment.
    Value holder = call(run("(lambda (x) (let ((l (list 1 x))) (lambda () l)))"), {kept});
    kept = Value();
    collect_cycles();
    EXPECT_EQ(alive, 1) << k.name;
    EXPECT_EQ(call(intact, {car(cdr(call(holder, {})))}), kTrue) << k.name;
    holder = Value();
    collect_cycles();
    EXPECT_EQ(alive, 0) << k.name;
  }
}

TEST(Cycles, ALoopThatDropsCyclesGivesThemBack) {
  // Run by the evaluator itself: the collector starts as roots are noted.
  int alive = 0;
  Value make = run(kinds[6].make);
  Value loop = run("(lambda (make s) (let loop ((i 0)) (if (< i 50000) (begin (make s) (loop (+ i 1))) i)))");
  Value sentinel = Value::adopt(new Sentinel(&alive));
  EXPECT_EQ(call(loop, {make, sentinel}), Value(50000));
  const std::uint32_t count = sentinel.object()->refcount;
  // Of the 50,000 cycles, each holding the sentinel once, those still
  // waiting for the next collection.
  EXPECT_LT(count, 25000u);
  collect_cycles();
  EXPECT_EQ(sentinel.object()->refcount, 1u);
  sentinel = Value();
  EXPECT_EQ(alive, 0);
}

}  // namespace
}  // namespace caldrakit
