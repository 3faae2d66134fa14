// The protocol between the program and the workers of its frame search:
// the table of frames they share, what a worker says on its socket, and a
// frame's result as it travels, encoded the same on both ends of the fork.
// Every message is its length (8 bytes) and its bytes.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "models/circumscription.h"
#include "stability/lp.h"

namespace recognition::detail {

// A frame's result as it travels from a worker: whether its search ended
// with a model list, what it wrote on standard output and on standard
// error, the list, and what the search of the frame counted of lp_solve
// in the worker (its record after the search less its record before).

struct Searched {
  bool ok = false;
  std::string out, err;
  marlib::ModelList models;
  marlib::LpStatistics lp;
};

inline void put_u64(std::string& s, std::uint64_t n) { s.append(reinterpret_cast<const char*>(&n), sizeof n); }

// The frame's result in a message's bytes, and back (nullopt for bytes
// that are no result).
std::string encode(const Searched& r);
std::optional<Searched> decode(const std::string& s);

// How long a read of a worker's message, or this process's wait for its
// workers, goes before it looks whether a worker has stopped.
constexpr int watch_ms = 100;

// The whole of a message on a socket; false when it could not be sent.
bool send_message(int fd, const std::string& s);

// A message, or nullopt when the writer ended, or stopped (`there`) before
// the whole message came, or sent what is no message.
std::optional<std::string> read_message(int fd, const std::function<bool()>& there = {});

// A worker: a process forked from this one, which holds the movie as this
// one does.  The workers take the frames themselves (take_place), each
// marking the one it takes in a table they share with this process, so
// that none of them waits for this one to hand it a frame.  On its socket a
// worker says which frame it has taken, then sends what its search gave;
// once no frame is left it says so and ends when this process shuts its
// end.

// What a worker sends: the frame it has taken, what that frame's search
// gave, or that no frame is left.
enum class Said : char { taken = 'T', searched = 'S', idle = 'I' };

// The frames left to the workers, in the order of worker_order, and which
// of them have been taken.
struct Shared {
  std::uint64_t frames = 0;  // the places in order()
  // The frames, `frames` of them, right after this; then whether each
  // place has been taken.
  std::uint64_t* order() { return reinterpret_cast<std::uint64_t*>(this + 1); }
  std::atomic<std::uint8_t>* taken() { return reinterpret_cast<std::atomic<std::uint8_t>*>(order() + frames); }
  bool any_left() {
    for (std::uint64_t p = 0; p < frames; ++p)
      if (!taken()[p].load()) return true;
    return false;
  }
  static std::size_t bytes(std::size_t frames) {
    return sizeof(Shared) + (sizeof(std::uint64_t) + sizeof(std::atomic<std::uint8_t>)) * frames;
  }
};
static_assert(std::atomic<std::uint8_t>::is_always_lock_free, "the table is shared between processes");

// A message of a kind, its body after the kind's byte.
std::string said(Said what, const std::string& body = {});

}  // namespace recognition::detail
