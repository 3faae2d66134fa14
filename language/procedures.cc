#include "language/detail/procedures.h"

namespace caldrakit::language_detail {

// ---------------------------------------------------------------------------
// What a procedure is to the evaluator.

// Kept in the procedure's tag (Procedure::tag): a closure is made with
// its tag; any other procedure's is read from its function the first time
// it is asked, and holds since (the function of a procedure never changes,
// and an operation's procedure holds its own copy of the operation).  The
// tag: known_tag, the kind (bits 0-2), whether the operation names its
// parameters (bit 3) and its primitive (bits 4-8).
namespace {

constexpr std::uint16_t kind_bits = 0x7, names_parameters_bit = 0x8;
constexpr int primitive_shift = 4;
static_assert(int(ProcKind::ForEach) <= kind_bits && int(Primitive::VectorSet) < 32);

[[gnu::noinline]] std::uint16_t read_tag(const Procedure& p) {
  ProcInfo info;
  if (const OperationCall* oc = p.fn.target<OperationCall>()) {
    const Operation& op = oc->op;
    info.primitive = op.primitive;
    info.names_parameters = !op.parameters.empty();
    if (op.nd) {
      info.kind = ProcKind::Nondeterministic;
    } else if (const BuiltinCall* b = op.fn.target<BuiltinCall>()) {
      info.kind = b->kind == Builtin::Apply ? ProcKind::Apply : b->kind == Builtin::Map ? ProcKind::Map : ProcKind::ForEach;
    } else {
      info.kind = ProcKind::Plain;
    }
  } else if (p.fn.target<NondeterministicCall>()) {
    info.kind = ProcKind::Nondeterministic;
  }
  p.tag = std::uint16_t(known_tag | std::uint16_t(info.kind) | (info.names_parameters ? names_parameters_bit : 0) |
                        (std::uint16_t(info.primitive) << primitive_shift));
  return p.tag;
}

inline std::uint16_t tag_of(const Procedure& p) { return p.tag & known_tag ? p.tag : read_tag(p); }

}  // namespace

ProcInfo proc_info(const Procedure& p) {
  const std::uint16_t tag = tag_of(p);
  ProcInfo info;
  info.kind = ProcKind(tag & kind_bits);
  info.names_parameters = tag & names_parameters_bit;
  info.primitive = Primitive((tag >> primitive_shift) & 0x1f);
  return info;
}

ProcKind proc_kind(const Procedure& p) { return ProcKind(tag_of(p) & kind_bits); }

Builtin builtin_of(ProcKind kind) {
  switch (kind) {
    case ProcKind::Apply:
      return Builtin::Apply;
    case ProcKind::Map:
      return Builtin::Map;
    case ProcKind::ForEach:
      return Builtin::ForEach;
    default:
      return Builtin::None;
  }
}

}  // namespace caldrakit::language_detail
