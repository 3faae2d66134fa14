/*
 * Packs a worker's search result into a byte string and unpacks it again, and carries such strings
 * over a stream socket as messages. On the wire a message is an eight-byte length, then a body
 * whose first byte is the Said kind put there by said. The fields carry no tags, so encode and
 * decode must walk them in exactly the same order. Numbers travel in the machine's own byte order,
 * which suits two processes on one machine.
 */
#include "recognition/detail/worker_protocol.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace recognition::detail {

namespace {

void put_bytes(std::string& s, const std::string& b) {
  put_u64(s, b.size());
  s += b;
}

void put_vector(std::string& s, const marlib::BoolVector& v) {
  put_u64(s, v.size());
  s.append(v.begin(), v.end());
}

// Each row carries its own length, so rows may differ: 2 rows of 3 take 8 + 2 * (8 + 3) = 30
// bytes.
void put_matrix(std::string& s, const marlib::BoolMatrix& m) {
  put_u64(s, m.size());
  for (const marlib::BoolVector& row : m) put_vector(s, row);
}

// The record's numbers, the seconds by their bits.
void put_statistics(std::string& s, const marlib::LpStatistics& lp) {
  std::uint64_t seconds = 0;
  static_assert(sizeof seconds == sizeof lp.solve_seconds);
  std::memcpy(&seconds, &lp.solve_seconds, sizeof seconds);
  put_u64(s, seconds);
  // Reader::statistics must list these counts in this same order.
  for (long n : {lp.solve_calls, lp.failed_inversions, lp.bounded_solves, lp.stored_alike_answers,
                 lp.checked_shortcuts, lp.checked_routed_solves})
    put_u64(s, std::uint64_t(n));
}

// A cursor over a string that must outlive it. Failure sticks: after one read past the end, later
// reads give zero or empty values, so decode can read straight through and check once at the end.
class Reader {
 public:
  explicit Reader(const std::string& s) : s_(s) {}
  bool failed() const { return failed_; }
  bool at_end() const { return at_ == s_.size(); }
  std::uint64_t u64() {
    std::uint64_t n = 0;
    if (!take(sizeof n)) return 0;
    // take has already moved at_ past the number, so its bytes lie just behind.
    std::memcpy(&n, s_.data() + at_ - sizeof n, sizeof n);
    return n;
  }
  char byte() { return take(1) ? s_[at_ - 1] : 0; }
  std::string bytes() {
    std::uint64_t n = u64();
    if (!take(n)) return {};
    return s_.substr(at_ - n, n);
  }
  marlib::BoolVector vector() {
    std::string b = bytes();
    return marlib::BoolVector(b.begin(), b.end());
  }
  marlib::LpStatistics statistics() {
    marlib::LpStatistics lp;
    const std::uint64_t seconds = u64();
    std::memcpy(&lp.solve_seconds, &seconds, sizeof seconds);
    for (long* n : {&lp.solve_calls, &lp.failed_inversions, &lp.bounded_solves, &lp.stored_alike_answers,
                    &lp.checked_shortcuts, &lp.checked_routed_solves})
      *n = long(u64());
    return lp;
  }
  marlib::BoolMatrix matrix() {
    marlib::BoolMatrix m;
    // Stopping at the first failure keeps a corrupt count from looping on; each row uses up at
    // least its eight length bytes.
    for (std::uint64_t n = u64(); n > 0 && !failed_; --n) m.push_back(vector());
    return m;
  }

 private:
  bool take(std::uint64_t n) {
    // Comparing with what is left avoids the overflow that at_ + n could have. With 20 bytes and
    // at_ at 8, 12 passes and 13 fails.
    if (failed_ || n > s_.size() - at_) {
      failed_ = true;
      return false;
    }
    at_ += n;
    return true;
  }
  const std::string& s_;
  std::size_t at_ = 0;
  bool failed_ = false;
};

bool write_all(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    // With MSG_NOSIGNAL a closed peer gives an error here instead of a SIGPIPE that would end the
    // process. A send may also take only part, hence the loop.
    ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    p += k;
    n -= std::size_t(k);
  }
  return true;
}

// Reads n bytes; between the pieces, while none comes, `there` (if given)
// is asked every watch_ms whether the writer may still write them.
bool read_all(int fd, char* p, std::size_t n, const std::function<bool()>& there) {
  while (n > 0) {
    if (there) {
      pollfd in = {fd, POLLIN, 0};
      int k = ::poll(&in, 1, watch_ms);
      if (k < 0 && errno != EINTR) return false;
      // Zero is a timeout, and a negative value left here is an interrupted poll. While bytes
      // wait, poll returns above zero and they are read without asking.
      if (k <= 0) {
        if (!there()) return false;
        continue;
      }
    }
    ssize_t k = ::read(fd, p, n);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    p += k;
    n -= std::size_t(k);
  }
  return true;
}

}  // namespace

std::string encode(const Searched& r) {
  std::string s;
  s.push_back(r.ok ? 1 : 0);
  put_bytes(s, r.out);
  put_bytes(s, r.err);
  put_u64(s, r.models.size());
  for (const marlib::KinematicModel& m : r.models) {
    put_matrix(s, m.same_layer_p);
    put_vector(s, m.joint_i_p);
    put_vector(s, m.joint_j_p);
    put_vector(s, m.joint_w_p);
    put_vector(s, m.ground_p);
    put_matrix(s, m.joint_i_matrix);
    put_matrix(s, m.joint_j_matrix);
    put_matrix(s, m.joint_w_matrix);
    s.push_back(m.segment_model ? 1 : 0);
  }
  put_statistics(s, r.lp);
  return s;
}

std::optional<Searched> decode(const std::string& s) {
  Reader in(s);
  Searched r;
  r.ok = in.byte() != 0;
  r.out = in.bytes();
  r.err = in.bytes();
  for (std::uint64_t n = in.u64(); n > 0 && !in.failed(); --n) {
    marlib::KinematicModel m;
    m.same_layer_p = in.matrix();
    m.joint_i_p = in.vector();
    m.joint_j_p = in.vector();
    m.joint_w_p = in.vector();
    m.ground_p = in.vector();
    m.joint_i_matrix = in.matrix();
    m.joint_j_matrix = in.matrix();
    m.joint_w_matrix = in.matrix();
    m.segment_model = in.byte() != 0;
    r.models.push_back(std::move(m));
  }
  r.lp = in.statistics();
  // Leftover bytes are refused as well as missing ones, since either means the two sides disagree
  // on the layout.
  if (in.failed() || !in.at_end()) return std::nullopt;
  return r;
}

bool send_message(int fd, const std::string& s) {
  std::uint64_t n = s.size();
  return write_all(fd, reinterpret_cast<const char*>(&n), sizeof n) && write_all(fd, s.data(), s.size());
}

std::optional<std::string> read_message(int fd, const std::function<bool()>& there) {
  std::uint64_t n = 0;
  if (!read_all(fd, reinterpret_cast<char*>(&n), sizeof n, there)) return std::nullopt;
  // The length is checked before the string is allocated; above 2^36 bytes (64 GiB) the message is
  // refused.
  if (n > (std::uint64_t(1) << 36)) return std::nullopt;
  std::string s(n, '\0');
  if (!read_all(fd, s.data(), n, there)) return std::nullopt;
  return s;
}

// A taken message with its eight-byte frame number is 9 bytes long, the size Workers::run checks
// for.
std::string said(Said what, const std::string& body) {
  std::string s(1, char(what));
  s += body;
  return s;
}

}  // namespace recognition::detail
