// What a procedure is to the evaluator (procedures.cc): its kind, read
// once from its function and kept in its tag, and the operations that the
// evaluator runs itself (apply, map and for-each).
#pragma once

#include <cstdint>
#include <span>

#include "core/operations.h"

namespace caldrakit::language_detail {

enum class ProcKind : std::uint8_t { Other, Closure, Plain, Nondeterministic, Apply, Map, ForEach };
ProcKind proc_kind(const Procedure& p);
inline ProcKind kind_of(const Value& v) {
  return procedure_p(v) ? proc_kind(*static_cast<const Procedure*>(v.object())) : ProcKind::Other;
}

// The tag of a closure (Procedure::tag), which it is made with;
// procedures.cc says what the tags of other procedures hold.
constexpr std::uint16_t known_tag = 0x8000;
constexpr std::uint16_t closure_tag = known_tag | std::uint16_t(ProcKind::Closure);

// The operations the evaluator runs itself: apply, map and for-each call
// their procedure in the evaluation (so that its choices and its tail calls
// are the evaluation's own).  A library operation that calls one of them
// runs it through the evaluator too (BuiltinCall, whose function is in
// calls.cc).
enum class Builtin { None, Apply, Map, ForEach };

struct BuiltinCall {
  Builtin kind;
  Value operator()(std::span<const Value> args) const;
};

// What a procedure is to the evaluator, read from its function: a closure,
// an operation of the table (with what its Operation says: whether it
// chooses, whether the evaluator may run it in place, whether it names its
// parameters), a choice point the library made, or anything else.
struct ProcInfo {
  ProcKind kind = ProcKind::Other;
  Primitive primitive = Primitive::None;
  bool names_parameters = false;
};
ProcInfo proc_info(const Procedure& p);

Builtin builtin_of(ProcKind kind);

}  // namespace caldrakit::language_detail
