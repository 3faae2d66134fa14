// The frame grabber's device state (one grabber per process) and the
// blocking of its frame signal: what the grabber's start-up and shutdown
// (grabber.h) set and what the frame handler (frame_handler.h) reads.
#pragma once

#include <cstddef>
#include <cstdint>

#include "capture/grabber_device.h"

namespace marlib {

extern int meteor_port;                         // the open device, or -1
extern const std::uint8_t* meteor_buffer;       // the read-only mapping, or null
extern std::size_t meteor_mapped_length;        // its length
extern MeteorFrameOffset meteor_offset;         // the frame-offset block read at start-up
extern int meteor_real_time;                    // always 0

// sigprocmask on a set holding only SIGUSR2; sigprocmask's result.
int meteor_block();
int meteor_unblock();

}  // namespace marlib
