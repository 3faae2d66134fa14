#include "language/detail/continuations.h"

#include "core/value.h"
#include "language/detail/frames.h"

namespace caldrakit::language_detail {

// ---------------------------------------------------------------------------
// Continuations: their frames' allocation, their references, and the
// arguments gathered in them.

namespace {
struct FreeK {
  FreeK* next;
};
FreeK* free_ks = nullptr;
std::size_t free_k_count = 0;
// A deep recursion's worth of frames (2^18 of them), and no more: what
// is kept here stays with the process once the recursion has returned.
constexpr std::size_t max_free_ks = 1 << 18;
}  // namespace

void* K::operator new(std::size_t size) {
  if (free_ks && size == sizeof(K)) {
    FreeK* f = free_ks;
    free_ks = f->next;
    --free_k_count;
    return f;
  }
  return ::operator new(size);
}

void K::operator delete(void* p) noexcept {
  if (free_k_count < max_free_ks) {
    auto* f = static_cast<FreeK*>(p);
    f->next = free_ks;
    free_ks = f;
    ++free_k_count;
    return;
  }
  ::operator delete(p);
}

namespace {

// A continuation that goes nowhere, for the frames that never deliver to
// theirs.
Flow nowhere(const Value&) { return Flow::Fail; }

}  // namespace

K::K(KKind kind_, Cont<const Value&> native_) : kind(kind_), native(native_) { frame.older = newest_frame; }

KPtr::KPtr(K* k) : k_(k) { ++k_->refs; }
KPtr::KPtr(const KPtr& o) : k_(o.k_) {
  if (k_) ++k_->refs;
}
namespace {

// Frees a frame that nothing holds, its next let go already: a call of its
// own, in which the values' releases are inlined.
[[gnu::noinline]] void free_frame(K* k) { delete k; }

}  // namespace

// Frees a chain iteratively, so that a deep one does not exhaust the stack.
void KPtr::reset() {
  K* k = k_;
  k_ = nullptr;
  while (k && --k->refs == 0) {
    K* next = k->next.k_;
    k->next.k_ = nullptr;
    free_frame(k);
    k = next;
  }
}

void KPtr::pop() {
  K* k = k_;
  k_ = k->next.k_;
  if (--k->refs == 0) {
    k->next.k_ = nullptr;
    free_frame(k);
  } else if (k_) {
    ++k_->refs;
  }
}

void KPtr::push(KKind kind) {
  K* under = k_;
  if (under && under->depth >= max_frames) too_deep();
  K* k = new K(kind, nowhere);
  k->refs = 1;
  if (under) {
    k->next.k_ = under;
    k->depth = under->depth + 1;
    k->frame.older = shown_from(under);
  }
  k_ = k;
}

KPtr make_native(Cont<const Value&> native) { return KPtr(new K(KKind::Native, native)); }

// The values of a call's arguments gathered in its frame: the first two in
// c and d, the others on the list, newest first.
void gather(K& f, Value v) {
  if (f.held == 0) {
    f.c = std::move(v);
    f.held = 1;
  } else if (f.held == 1) {
    f.d = std::move(v);
    f.held = 2;
  } else {
    f.list = cons(std::move(v), std::move(f.list));
  }
}

}  // namespace caldrakit::language_detail
