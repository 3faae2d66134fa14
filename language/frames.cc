#include <pthread.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/printer.h"
#include "language/detail/frames.h"

namespace caldrakit::language_detail {

// ---------------------------------------------------------------------------
// The frame chain.

ConsoleFrame* newest_frame = nullptr;

// ---------------------------------------------------------------------------
// The hooks of the console.

namespace {

[[noreturn]] void plain_error(const Value& id, std::string_view message, const Value& arguments) {
  runtime_error_message(ErrorKind::kOther, display_to_string(id), format_to_string(message, list_to_vector(arguments)));
}

void no_interrupt() {}

EvaluationErrorReporter error_reporter = plain_error;

}  // namespace

InterruptPoll interrupt_poll = no_interrupt;

// ---------------------------------------------------------------------------
// The C++ stack.  The evaluation itself runs in a loop over continuation
// frames on the heap; the C++ stack grows only where one evaluation runs
// inside another: a choice point running the rest of the computation for
// each of its values, a library operation calling a closure.  Before the
// stack runs out the evaluation stops with "Recursion too deep" of EVAL,
// while a good part of it is still free for the debugger and the messages.

namespace {

char* stack_floor() {
  thread_local char* floor = [] {
    pthread_attr_t attr;
    void* base = nullptr;
    std::size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      pthread_attr_getstack(&attr, &base, &size);
      pthread_attr_destroy(&attr);
    }
    if (!base || size == 0) return static_cast<char*>(nullptr);
    std::size_t reserve = std::max<std::size_t>(size / 8, std::size_t(1) << 20);
    if (reserve > size / 2) reserve = size / 2;
    return static_cast<char*>(base) + reserve;
  }();
  return floor;
}

}  // namespace

[[noreturn]] void too_deep() { evaluation_error(intern("EVAL"), "Recursion too deep", kNil); }

// The frame's own address, not a local's: a build that checks for uses of
// a returned function's locals keeps the locals in blocks of its own, off
// the stack.
void check_stack() {
  char* here = static_cast<char*>(__builtin_frame_address(0));
  char* floor = stack_floor();
  if (floor && here < floor) too_deep();
}

}  // namespace caldrakit::language_detail

namespace caldrakit {

FramePush::FramePush(Value name, Value expression, Value environment)
    : frame_{std::move(name), std::move(expression), std::move(environment), language_detail::newest_frame,
             Value(), nullptr, 0, ConsoleFrame::Pending::None} {
  language_detail::newest_frame = &frame_;
}

FramePush::~FramePush() { language_detail::newest_frame = frame_.older; }

void set_evaluation_hooks(EvaluationErrorReporter report, InterruptPoll poll) {
  using namespace language_detail;
  error_reporter = report ? report : plain_error;
  interrupt_poll = poll ? poll : no_interrupt;
}

void evaluation_error(const Value& id, std::string_view message, const Value& arguments) {
  using namespace language_detail;
  error_reporter(id, message, arguments);
  // A reporter that returns is not allowed to go on with the evaluation.
  plain_error(id, message, arguments);
}

}  // namespace caldrakit
