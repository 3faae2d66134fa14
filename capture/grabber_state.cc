/*
 * Defines the grabber's state, which starts out closed and unmapped, and the switches for SIGUSR2
 * in the caller's signal mask; signals raised while it is blocked merge into one pending signal.
 */
#include "capture/grabber_state.h"

#include <csignal>

namespace marlib {

int meteor_port = -1;
const std::uint8_t* meteor_buffer = nullptr;
std::size_t meteor_mapped_length = 0;
MeteorFrameOffset meteor_offset{};
int meteor_real_time = 0;

namespace {
sigset_t frame_signal_set() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGUSR2);
  return set;
}
}  // namespace

int meteor_block() {
  sigset_t set = frame_signal_set();
  return sigprocmask(SIG_BLOCK, &set, nullptr);
}

int meteor_unblock() {
  sigset_t set = frame_signal_set();
  return sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

}  // namespace marlib
