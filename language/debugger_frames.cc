#include <algorithm>
#include <vector>

#include "language/detail/closures.h"
#include "language/detail/continuations.h"
#include "language/detail/frames.h"
#include "language/detail/top_level.h"
#include "language/evaluator.h"

namespace caldrakit::language_detail {

// ---------------------------------------------------------------------------
// The debugger's frames.  A frame of the chain is pushed with what it will
// show still to be worked out (ConsoleFrame::Pending): the name of the
// procedure it calls, the bindings of its call.  Those are made only when
// the debugger reads the chain.

namespace {

// What a frame shows, worked out now that the chain is read.
void complete_frame(ConsoleFrame& f) {
  switch (f.pending) {
    case ConsoleFrame::Pending::None:
      return;
    case ConsoleFrame::Pending::Name:
      f.name = shown_name(f.source);
      break;
    case ConsoleFrame::Pending::Callee:
      f.name = shown_name(holding_frame(f).a);
      break;
    case ConsoleFrame::Pending::OperationBindings: {
      const OperationCall* oc = static_cast<const Procedure*>(f.source.object())->fn.target<OperationCall>();
      const std::vector<Value>& symbols = parameter_symbols(oc->op);
      Value bindings = kNil;
      for (std::size_t k = std::min<std::size_t>(f.count, symbols.size()); k > 0; --k)
        bindings = cons(cons(symbols[k - 1], f.values[k - 1]), bindings);
      f.name = bindings;
      f.environment = bindings;
      f.values = nullptr;
      break;
    }
    case ConsoleFrame::Pending::ClosureBindings: {
      // The environment of the call is the source; it has the bindings
      // the last first.
      f.environment = f.source;
      Value bindings = kNil;
      const Value* p = &f.source;
      for (std::size_t k = 0; k < f.count && pair_p(*p); ++k, p = &tail_of(*p)) bindings = cons(head_of(*p), bindings);
      f.name = bindings;
      break;
    }
  }
  f.pending = ConsoleFrame::Pending::None;
  f.source = Value();
}

}  // namespace

}  // namespace caldrakit::language_detail

namespace caldrakit {

ConsoleFrame* newest_console_frame() {
  using namespace language_detail;
  for (ConsoleFrame* f = newest_frame; f; f = f->older) complete_frame(*f);
  return newest_frame;
}

}  // namespace caldrakit
