// A simulated frame-grabber device for the grabber's tests, linked in place
// of the real system calls of grabber_sys.h.
//
// It follows the device as the grabber relies on it: an open descriptor for
// the device path; the seven requests in their order (a request out of
// order, a geometry other than 24-bit RGB of at most 640 x 480, or an
// unknown request word fails with EINVAL); a frame-offset block whose frame
// lies one page into the mapping; a shared mapping with the protection the
// caller asks for; and, once the frame signal and continuous capture are
// requested, one SIGUSR2 per delivered frame, none after the stop command
// or signal 0.
//
// Step mode: deliver() writes the next frame into the mapping and raises
// the signal, so an unblocked handler has run when it returns.  The
// grabber's sigsuspend delivers one frame under the waiting mask and
// returns, so fixed-length calls run to their end deterministically.
// Frames come from a queue; after the last one it repeats.
//
// Every call is logged as a line of text; write requests show their
// argument bytes in hex.  A call can be made to fail with an errno.  The
// viewfinder's ftok is answered for a placeholder file of this process,
// and its segment is real (remove_segment() removes it).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace grabbersim {

// Forgets the log, the queue and the failures; the device is closed.
void reset();

std::vector<std::string>& log();
// The log lines from `from` on.
std::vector<std::string> log_since(std::size_t from);

// The next calls of this kind fail with errno e: a call name ("open",
// "close", "sigaction", "mmap", "munmap", "ftok", "shmget", "shmat",
// "shmdt") or a request name ("METEORSETGEO", ...).
void fail(const std::string& call, int e);

// Frames of height x width x 4 bytes (blue, green, red, unused).
void queue(const std::vector<std::uint8_t>& frame);
// From now on the queue plays in a loop instead of holding its last frame.
void cycle();
// Writes the next frame and raises SIGUSR2; false when the device sends no
// signals (not started, stopped, or closed).
bool deliver();
// Frames delivered so far.
int delivered();

// Raises one frame signal while the named request is being served (the
// request still succeeds): a frame in flight during that request.
void deliver_during(const std::string& request);

// The key the viewfinder's ftok gets, and the removal of its segment.
int segment_key();
void remove_segment();

}  // namespace grabbersim
