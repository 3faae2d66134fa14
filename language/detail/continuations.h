// Continuations: frames on the heap, each waiting for the value of the form
// being evaluated (continuations.cc).  A frame is never changed once
// something else refers to it, so a continuation that a choice point holds
// can be resumed as often as the choice point has values; a frame that only
// the running evaluation holds is reused in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "core/search.h"
#include "core/value.h"
#include "language/detail/frames.h"
#include "language/evaluator.h"

namespace caldrakit::language_detail {

enum class KKind : std::uint8_t {
  Native,   // the end of this evaluation: its value goes to a C++ continuation
  Seq,      // the remaining forms of a body
  If,       // the branches
  Define,   // the target of a define
  Set,      // the variable of a set!
  Let,      // the initial values of a let (or named let)
  LetStar,  // of a let*
  Letrec,   // of a letrec
  AndOr,    // the remaining forms of an and / or
  Cond,     // the clauses from the one whose test is evaluated
  CondArrow,  // the procedure of a (test => procedure) clause
  When,     // the body of a when / unless
  Head,     // the operator of a call
  Args,     // the arguments of a call (shown by the debugger, named by a)
  Body,     // a closure's call (shown by the debugger); when its body ends
            // the call, the forms of the body still to go (a, in env)
  Map,      // the next call of map or for-each
  Case,     // the clauses of a case
};

struct K;

class KPtr {
 public:
  KPtr() = default;
  explicit KPtr(K* k);
  KPtr(const KPtr& o);
  KPtr(KPtr&& o) noexcept : k_(o.k_) { o.k_ = nullptr; }
  KPtr& operator=(KPtr o) noexcept {
    std::swap(k_, o.k_);
    return *this;
  }
  ~KPtr() {
    if (k_) reset();
  }
  void reset();
  // A new frame of this kind in place of the one held, which the new
  // frame holds as its next instead; "Recursion too deep" past the most
  // frames.
  void push(KKind kind);
  // Holds the frame's next instead; the frame is freed when nothing else
  // holds it.
  void pop();
  K* get() const { return k_; }
  K* operator->() const { return k_; }
  K& operator*() const { return *k_; }

 private:
  K* k_ = nullptr;
};

struct K {
  int refs = 0;
  std::uint32_t depth = 0;
  KKind kind;
  bool shows = false;   // a frame of the debugger's chain
  bool flag = false;    // and (true) / or; when (true) / unless; map (true) / for-each
  std::uint8_t held = 0;  // of a call's arguments: how many of the values gathered are in c and d
  KPtr next;
  ConsoleFrame frame;   // when shows: what the debugger shows; its older frame is
                        // the newest shown frame under this one in any case
  Value a, b, c, d, env;
  Value list;  // values gathered so far, newest first
  Cont<const Value&> native;

  // A frame with no next: older is the newest frame of the chain now.
  K(KKind kind_, Cont<const Value&> native_);
  K(const K&) = default;

  // Frames are made and dropped at every step: the freed ones are kept for
  // the next (up to a bound).
  static void* operator new(std::size_t size);
  static void operator delete(void* p) noexcept;
};

inline ConsoleFrame* shown_from(const K* k) { return k->shows ? const_cast<ConsoleFrame*>(&k->frame) : k->frame.older; }

// The frame whose debugger's part is f (of a Callee frame).
static_assert(std::is_standard_layout_v<K>);
inline const K& holding_frame(const ConsoleFrame& f) {
  return *reinterpret_cast<const K*>(reinterpret_cast<const char*>(&f) - offsetof(K, frame));
}

KPtr make_native(Cont<const Value&> native);

// The values of a call's arguments gathered in its frame.
void gather(K& f, Value v);

}  // namespace caldrakit::language_detail
