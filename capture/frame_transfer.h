// The frame transfer: one frame-store slot sent as raw bytes on a stream
// and received into a slot on the other side, as the compute servers' frame
// services ship stored frames.
//
// A transfer is (height div 2) x width x 3 bytes, per pixel blue, green,
// red, rows top to bottom, no header: the whole slot of an uninterlaced
// store.  Of a full-height store the sender takes the bytes that end at the
// end of the slot (its second half) and the receiver fills the slot from
// its beginning (its first half).
//
// The raw bytes follow whatever text the stream already holds: the sender
// flushes the stream first, so a request written before the frame reaches
// the peer before the frame.  The receiver reads through the stream's own
// buffer, so bytes the stream has already read past a request are not lost.
#pragma once

#include <cstddef>

#include "core/printer.h"
#include "core/reader.h"

namespace marlib {

// Bytes one transfer moves for the current geometry.
std::size_t frame_transfer_bytes();

// Flushes `stream`, then writes slot s's bytes to its descriptor `fd`,
// writing again whatever is still unwritten.  False when a write fails
// (errno tells why; a closed peer is EPIPE, never a SIGPIPE): nothing more
// is written.  A slot outside the frame store is the library panic "Slot
// out of bounds".
bool send_frame(caldrakit::OStream& stream, int fd, int s);

// Reads one transfer from `stream` into slot s.  False when the stream ends
// before the whole transfer has arrived; the slot is then left as it was.
// A slot outside the frame store is the library panic "Slot out of bounds".
bool receive_frame(caldrakit::IStream& stream, int s);

}  // namespace marlib
