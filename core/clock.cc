/*
 * Turns a wrapping tick counter into seconds and samples them with time-outs left out; every
 * reading goes through read_clock, which keeps the wrap state.
 */
#include "core/clock.h"

#include <ctime>

#include "core/globals.h"

namespace caldrakit {

namespace {

std::int32_t system_clock_counter() {
  // The counter is a 32-bit quantity: keep its low 32 bits, two's complement.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(std::clock()));
}

ClockCounter counter = system_clock_counter;

}  // namespace

ClockCounter set_clock_counter(ClockCounter c) {
  ClockCounter old = counter;
  counter = c ? c : system_clock_counter;
  return old;
}

double read_clock() {
  std::int32_t t = counter();
  if (t >= 0) {
    bad = true;
  } else if (bad) {
    // From 2147483647 to -2147483648 this gives 2147483648, one tick on; clearing bad keeps later
    // negative readings from adding 2^32 again.
    fix += 4294967296.0;
    bad = false;
  }
  return (double(t) + fix) / double(clocks_per_second);
}

// The discarded reading still lets read_clock notice a wrap.
double clock_reset() {
  (void)read_clock();
  clock_time = 0.0;
  start_time_out = 0.0;
  time_out_time = 0.0;
  clock_in_time_out = false;
  return 0.0;
}

double clock_sample() {
  if (!clock_in_time_out) clock_time = read_clock();
  return clock_time - time_out_time;
}

bool clock_time_out() {
  start_time_out = read_clock();
  clock_in_time_out = true;
  return true;
}

double clock_time_in() {
  clock_in_time_out = false;
  time_out_time += read_clock() - start_time_out;
  return time_out_time;
}

}  // namespace caldrakit
