/*
 * Copies one stored frame out to a descriptor or in from a stream. Both sides compute the length
 * from their own geometry globals, since the bytes carry no header, so they must agree on height
 * and width.
 */
#include "capture/frame_transfer.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "capture/frame_store.h"
#include "capture/tracker.h"

namespace marlib {

namespace {

std::size_t slot_bytes() { return std::size_t(meteor_slot_rows()) * std::size_t(meteor_width) * 3; }

std::uint8_t* slot_start(int s) { return meteor_frames + std::size_t(s) * slot_bytes(); }

// A write that reports a closed peer as EPIPE instead of raising SIGPIPE on
// a socket, and is an ordinary write() on anything else.
ssize_t write_some(int fd, const std::uint8_t* p, std::size_t n) {
  ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
  if (w < 0 && errno == ENOTSOCK) w = ::write(fd, p, n);
  return w;
}

}  // namespace

std::size_t frame_transfer_bytes() {
  return std::size_t(meteor_height / 2) * std::size_t(meteor_width) * 3;
}

bool send_frame(caldrakit::OStream& stream, int fd, int s) {
  meteor_check_slots(s, s + 1, true);
  stream.flush();
  std::size_t n = frame_transfer_bytes();
  // For a full-height 480 x 640 store the slot is 921600 bytes and n is 460800, so sending starts
  // at row 240; uninterlaced, the difference is 0.
  const std::uint8_t* p = slot_start(s) + (slot_bytes() - n);
  while (n > 0) {
    ssize_t w = write_some(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      // A write that returns 0 sets no errno, so one is supplied for the caller.
      if (w == 0) errno = EIO;
      return false;
    }
    p += w;
    n -= std::size_t(w);
  }
  return true;
}

bool receive_frame(caldrakit::IStream& stream, int s) {
  meteor_check_slots(s, s + 1, true);
  // Collected aside first, so a short transfer never reaches the slot.
  std::vector<std::uint8_t> bytes(frame_transfer_bytes());
  for (std::uint8_t& b : bytes) {
    int c = stream.get();
    if (c < 0) return false;
    b = std::uint8_t(c);
  }
  std::memcpy(slot_start(s), bytes.data(), bytes.size());
  return true;
}

}  // namespace marlib
