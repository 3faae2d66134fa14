// The frame chain, the hooks of the console and the C++ stack (frames.cc).
#pragma once

#include <cstddef>

#include "language/evaluator.h"

namespace caldrakit::language_detail {

// The newest frame of the chain, complete or not.
extern ConsoleFrame* newest_frame;

// Called at every step of the evaluation.
extern InterruptPoll interrupt_poll;
inline void poll_for_interrupt() { interrupt_poll(); }

// Stops the evaluation with "Recursion too deep" of EVAL.
[[noreturn]] void too_deep();
// Stops it that way when the C++ stack is nearly used up.
void check_stack();

// The most continuation frames one evaluation may hold: a recursion that is
// not in tail position stops here with "Recursion too deep".
constexpr std::size_t max_frames = 1'000'000;

}  // namespace caldrakit::language_detail
