// A stopwatch of the processor time the process has used, in seconds.
//
// The system's processor-time counter is a signed 32-bit tick count that
// wraps from 2^31 - 1 to -2^31.  `read_clock` adds 2^32 to the correction
// `fix` at every change of the counter's sign from non-negative to negative,
// so readings count on past each wrap as long as the clock is read at least
// once in each half of the cycle (about 36 minutes of processor time at
// 1,000,000 ticks a second).  Stretches between `clock_time_out` and
// `clock_time_in` are left out of `clock_sample`.
//
// The state lives in the library globals fix, bad, clock_time,
// clock_in_time_out, start_time_out and time_out_time (core/globals.h).
#pragma once

#include <cstdint>

namespace caldrakit {

// The processor time used since the process started, in seconds.
double read_clock();

// Clears the time-out bookkeeping and the stored sample (the origin stays at
// the start of the process); returns 0.0.
double clock_reset();

// Outside a time-out: a new reading, stored in clock_time.  Inside one: the
// stored clock_time.  Either way minus the total time spent in time-outs.
double clock_sample();

// Starts a time-out at a new reading (a second call restarts it); returns true.
bool clock_time_out();

// Ends the time-out and adds its length to time_out_time; returns the total.
double clock_time_in();

// The raw counter read by read_clock: by default the system library's
// processor-time counter cut to 32 bits.  Tests put their own in its place;
// nullptr restores the system's.  Returns the counter that was in place.
using ClockCounter = std::int32_t (*)();
ClockCounter set_clock_counter(ClockCounter counter);

}  // namespace caldrakit
