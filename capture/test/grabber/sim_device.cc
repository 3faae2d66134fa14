// The simulated device behind the grabber's system calls (see
// sim_device.h).  This object defines every function of grabber_sys.h.
#include "capture/test/grabber/sim_device.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>

#include "capture/grabber_device.h"
#include "capture/grabber_sys.h"

namespace grabbersim {

namespace {

using namespace marlib;

constexpr int kFakeFd = 4242;
constexpr std::size_t kPage = 4096;

// Stages follow one another in the order written, and a step is taken only from the stage just
// before it. A second METEORSETGEO on the same descriptor is therefore refused until close() and
// open() start over.
enum class Stage { Closed, Open, Geometry, Offset, Format, Input, Mapped };

// The one state behind both the test controls and the system calls. map_size is computed by
// METEORGFROFF, compared with the length given to mmap and used again to unmap the feeder, so it
// must not change while feeder is mapped.
struct Device {
  Stage stage = Stage::Closed;
  int rows = 0, columns = 0;
  bool signalling = false, capturing = false;
  std::size_t map_size = 0;
  int memfd = -1;
  std::uint8_t* feeder = nullptr;  // the device's own view of the mapping
  std::vector<std::vector<std::uint8_t>> frames;
  // Index of the next frame. Without cycling it stops at frames.size(); with cycling it keeps
  // growing and is reduced modulo the queue's length.
  std::size_t next = 0;
  bool cycling = false;
  int delivered = 0;
  std::vector<std::string> log;
  // Errno by call or request name. An entry stays in force for later calls too, until reset().
  std::map<std::string, int> failures;
  // Name of the request that triggers one delivery; ioctl() clears it when it fires.
  std::string deliver_during;
  std::string placeholder;
};

Device& dev() {
  static Device d;
  return d;
}

// The name is also the key for failures and deliver_during. An unknown word gives nullptr, and
// ioctl() then logs its number.
const char* request_name(unsigned long word) {
  switch (word) {
    case METEORCAPTUR: return "METEORCAPTUR";
    case METEORCAPFRM: return "METEORCAPFRM";
    case METEORSETGEO: return "METEORSETGEO";
    case METEORSFMT: return "METEORSFMT";
    case METEORSINPUT: return "METEORSINPUT";
    case METEORSSIGNAL: return "METEORSSIGNAL";
    case METEORGFROFF: return "METEORGFROFF";
    default: return nullptr;
  }
}

// True (errno set) when the call was made to fail.
bool failing(const std::string& call) {
  auto it = dev().failures.find(call);
  if (it == dev().failures.end()) return false;
  errno = it->second;
  return true;
}

int refuse(int e) {
  errno = e;
  return -1;
}

std::string hex(const void* p, std::size_t n) {
  std::string out;
  // Room for a space, two hex digits and the terminating zero.
  char b[4];
  for (std::size_t k = 0; k < n; ++k) {
    std::snprintf(b, sizeof b, " %02x", static_cast<const std::uint8_t*>(p)[k]);
    out += b;
  }
  return out;
}

// Removes only the device's own view and the memory file's descriptor. A view handed out by mmap()
// is a mapping of its own and lives on until it is unmapped. Clearing both fields makes a second
// call harmless.
void unmap_feeder() {
  Device& d = dev();
  if (d.feeder != nullptr) munmap(d.feeder, d.map_size);
  if (d.memfd >= 0) ::close(d.memfd);
  d.feeder = nullptr;
  d.memfd = -1;
}

// Serves one request in the device's state; -1 and errno on refusal.
int serve(unsigned long word, void* argument) {
  Device& d = dev();
  // Copied bytewise, so the argument needs no alignment. It is read only in the cases that call
  // it, since other requests carry larger structures.
  auto u32 = [&] {
    std::uint32_t v;
    std::memcpy(&v, argument, 4);
    return v;
  };
  switch (word) {
    case METEORSETGEO: {
      if (d.stage != Stage::Open) return refuse(EINVAL);
      MeteorGeometry g;
      std::memcpy(&g, argument, sizeof g);
      if (g.oformat != kMeteorGeoRgb24 || g.rows == 0 || g.columns == 0 || g.rows > 480 || g.columns > 640 ||
          g.frames != 1)
        return refuse(EINVAL);
      d.rows = g.rows;
      d.columns = g.columns;
      d.stage = Stage::Geometry;
      return 0;
    }
    case METEORGFROFF: {
      if (d.stage != Stage::Geometry) return refuse(EINVAL);
      const std::size_t frame = std::size_t(d.rows) * d.columns * kMeteorBytesPerPixel;
      // One page ahead of the frame, then the frame rounded up to whole pages. For 120 x 160 at 4
      // bytes, 76800 bytes need 19 pages, and with the leading page the size is 81920.
      d.map_size = kPage + (frame + kPage - 1) / kPage * kPage;
      MeteorFrameOffset block{};
      // The fields around the two useful ones get a nonzero filler, so a caller that reads the
      // wrong field does not find a plausible zero.
      for (std::uint32_t& w : block.other) w = 0xDEADBEEF;
      block.frame_offset = kPage;
      block.map_size = static_cast<std::uint32_t>(d.map_size);
      block.reserved = 0xDEADBEEF;
      std::memcpy(argument, &block, sizeof block);
      d.stage = Stage::Offset;
      return 0;
    }
    case METEORSFMT:
      if (d.stage != Stage::Offset || u32() != kMeteorFmtNtsc) return refuse(EINVAL);
      d.stage = Stage::Format;
      return 0;
    case METEORSINPUT:
      if (d.stage != Stage::Format || u32() != kMeteorInputDev0) return refuse(EINVAL);
      d.stage = Stage::Input;
      return 0;
    case METEORSSIGNAL:
      if (d.stage != Stage::Mapped) return refuse(EINVAL);
      // Both accepted values are checked before anything changes, so a refused request leaves
      // signalling as it was.
      if (u32() != kMeteorSignalFrame && u32() != kMeteorSignalNone) return refuse(EINVAL);
      d.signalling = u32() == kMeteorSignalFrame;
      return 0;
    case METEORCAPTUR:
      // Capture starts only after the frame signal has been requested, which fixes the order
      // METEORSSIGNAL, then METEORCAPTUR.
      if (d.stage != Stage::Mapped || !d.signalling || u32() != kMeteorCapContinuous) return refuse(EINVAL);
      d.capturing = true;
      return 0;
    case METEORCAPFRM: {
      MeteorCaptureFrame c;
      std::memcpy(&c, argument, sizeof c);
      if (d.stage != Stage::Mapped || c.command != kMeteorCapStopCont) return refuse(EINVAL);
      // The stage remains Mapped, so capture can be started again without a new mapping.
      d.capturing = false;
      return 0;
    }
    default:
      return refuse(EINVAL);
  }
}

}  // namespace

void reset() {
  Device& d = dev();
  // Must come before the assignment below, which would overwrite the pointer and descriptor needed
  // for the cleanup.
  unmap_feeder();
  // Carried over so that segment_key() keeps answering with the same file's key after a reset.
  std::string placeholder = d.placeholder;
  d = Device{};
  d.placeholder = placeholder;
}

std::vector<std::string>& log() { return dev().log; }

std::vector<std::string> log_since(std::size_t from) {
  const auto& l = dev().log;
  // A start past the end is clamped and gives an empty list.
  return std::vector<std::string>(l.begin() + static_cast<long>(std::min(from, l.size())), l.end());
}

void fail(const std::string& call, int e) { dev().failures[call] = e; }

void queue(const std::vector<std::uint8_t>& frame) { dev().frames.push_back(frame); }

bool deliver() {
  Device& d = dev();
  if (!d.signalling || !d.capturing || d.feeder == nullptr || d.frames.empty()) return false;
  // With three frames queued, next runs 0, 1, 2 and then 3, which the clamp turns into frame 2
  // again. When cycling, 3 % 3 starts over at frame 0.
  const std::vector<std::uint8_t>& f =
      d.frames[d.cycling ? d.next % d.frames.size() : std::min(d.next, d.frames.size() - 1)];
  // Stopping at the queue's length means that a frame queued after the last one was shown is the
  // next to be delivered.
  if (d.cycling || d.next < d.frames.size()) ++d.next;
  // A short frame leaves the tail of the previous picture in place, and a long one is cut at the
  // end of the mapping.
  std::memcpy(d.feeder + kPage, f.data(), std::min(f.size(), d.map_size - kPage));
  ++d.delivered;
  // Raised after the copy, so the handler sees the complete frame. If SIGUSR2 is blocked it stays
  // pending, and several deliveries then merge into one handler run although each is counted.
  raise(SIGUSR2);
  return true;
}

void cycle() { dev().cycling = true; }

int delivered() { return dev().delivered; }

void deliver_during(const std::string& request) { dev().deliver_during = request; }

// ftok needs an existing file, so the placeholder is created on first use. A forked child inherits
// the stored path and thus gets its parent's key.
int segment_key() {
  Device& d = dev();
  if (d.placeholder.empty()) {
    d.placeholder = "/tmp/grabber-sim-" + std::to_string(getpid());
    int fd = ::open(d.placeholder.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
  }
  return ::ftok(d.placeholder.c_str(), 118);
}

void remove_segment() {
  // Size 0 without IPC_CREAT only looks up an existing segment. The key has to be taken before the
  // file is unlinked, because it derives from that file.
  int id = ::shmget(segment_key(), 0, 0);
  if (id >= 0) ::shmctl(id, IPC_RMID, nullptr);
  if (!dev().placeholder.empty()) ::unlink(dev().placeholder.c_str());
  dev().placeholder.clear();
}

}  // namespace grabbersim

// ---------------------------------------------------------------------------
// The seam.

namespace marlib::grabber_sys {

using grabbersim::dev;
using grabbersim::failing;

int open(const char* path, int flags) {
  auto& d = dev();
  // Logged before any check, so failed and refused calls show up in the log as well.
  d.log.push_back(std::string("open ") + path + (flags == O_RDONLY ? " O_RDONLY" : " flags " + std::to_string(flags)));
  if (failing("open")) return -1;
  if (std::strcmp(path, kMeteorDevicePath) != 0) return grabbersim::refuse(ENOENT);
  if (d.stage != grabbersim::Stage::Closed) return grabbersim::refuse(EBUSY);
  d.stage = grabbersim::Stage::Open;
  return grabbersim::kFakeFd;
}

int close(int fd) {
  auto& d = dev();
  d.log.push_back("close");
  // A failure asked for by the test leaves the device open and the feeder mapped.
  if (failing("close")) return -1;
  if (fd != grabbersim::kFakeFd || d.stage == grabbersim::Stage::Closed) return grabbersim::refuse(EBADF);
  grabbersim::unmap_feeder();
  d.stage = grabbersim::Stage::Closed;
  d.signalling = d.capturing = false;
  return 0;
}

int ioctl(int fd, unsigned long request, void* argument) {
  auto& d = dev();
  const char* name = grabbersim::request_name(request);
  std::string line = std::string("ioctl ") + (name ? name : std::to_string(request));
  // The top two bits of a request word give its direction, and 1 means that the caller passes data
  // in. Other arguments are not dumped, as their bytes need not be set yet.
  const bool writes = (request >> 30) == 1;
  if (name != nullptr && writes) line += grabbersim::hex(argument, meteor_request_size(request));
  d.log.push_back(line);
  if (name != nullptr && failing(name)) return -1;
  if (fd != grabbersim::kFakeFd) return grabbersim::refuse(EBADF);
  if (name != nullptr && d.deliver_during == name) {
    // Cleared first, so a handler that issues the same request does not trigger another delivery.
    // The delivery precedes serve(), so a frame can still arrive during the stop request. If
    // capture is not running, nothing is sent but the trigger is used up.
    d.deliver_during.clear();
    // A frame already on its way when the request arrives.
    grabbersim::deliver();
  }
  return grabbersim::serve(request, argument);
}

void* mmap(void* address, std::size_t length, int protection, int flags, int fd, off_t offset) {
  auto& d = dev();
  d.log.push_back("mmap " + std::to_string(length) + (protection == PROT_READ ? " PROT_READ" : " prot " + std::to_string(protection)) +
                  (flags == MAP_SHARED ? " MAP_SHARED" : " flags " + std::to_string(flags)) + " offset " +
                  std::to_string(offset));
  if (failing("mmap")) return MAP_FAILED;
  if (fd != grabbersim::kFakeFd || d.stage != grabbersim::Stage::Input || length != d.map_size || offset != 0) {
    errno = EINVAL;
    return MAP_FAILED;
  }
  d.memfd = memfd_create("grabber-sim", MFD_CLOEXEC);
  if (d.memfd < 0 || ftruncate(d.memfd, static_cast<off_t>(length)) != 0) return MAP_FAILED;
  // The memory file is mapped twice: here writable for the device, and below with the caller's
  // protection. Frames can thus be written although the caller's own view may be read-only.
  void* feeder = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, d.memfd, 0);
  if (feeder == MAP_FAILED) return MAP_FAILED;
  d.feeder = static_cast<std::uint8_t*>(feeder);
  void* view = ::mmap(address, length, protection, flags, d.memfd, 0);
  if (view != MAP_FAILED) d.stage = grabbersim::Stage::Mapped;
  return view;
}

int munmap(void* address, std::size_t length) {
  auto& d = dev();
  d.log.push_back("munmap " + std::to_string(length));
  if (failing("munmap")) return -1;
  // Only the caller's view goes; the feeder and the stage stay until close().
  return ::munmap(address, length);
}

int sigaction(int signal, const struct ::sigaction* action, struct ::sigaction* old) {
  auto& d = dev();
  sigset_t empty;
  sigemptyset(&empty);
  bool mask_empty = true;
  for (int s = 1; s < NSIG; ++s)
    if (sigismember(&action->sa_mask, s) == 1) mask_empty = false;
  d.log.push_back(std::string("sigaction ") + (signal == SIGUSR2 ? "SIGUSR2" : std::to_string(signal)) +
                  (action->sa_flags == SA_RESTART ? " SA_RESTART" : " flags " + std::to_string(action->sa_flags)) +
                  (mask_empty ? " empty-mask" : " mask"));
  if (failing("sigaction")) return -1;
  return ::sigaction(signal, action, old);
}

int sigsuspend(const sigset_t* mask) {
  // One frame under the waiting mask, then back to the caller's mask.
  sigset_t old;
  ::sigprocmask(SIG_SETMASK, mask, &old);
  // Runs while the waiting mask is in force, so a handler for SIGUSR2 runs inside this call if
  // that mask lets it through. The call returns even when no frame could be sent, instead of
  // sleeping.
  grabbersim::deliver();
  ::sigprocmask(SIG_SETMASK, &old, nullptr);
  errno = EINTR;
  return -1;
}

key_t ftok(const char* path, int project) {
  dev().log.push_back(std::string("ftok ") + path + " " + std::to_string(project));
  if (failing("ftok")) return -1;
  // The caller must name the real device path and project 118, but the key it gets belongs to the
  // placeholder, so no device file is needed.
  if (std::strcmp(path, kMeteorDevicePath) != 0 || project != 118) {
    errno = ENOENT;
    return -1;
  }
  return grabbersim::segment_key();
}

int shmget(key_t key, std::size_t size, int flags) {
  char mode[16];
  // Permission bits in octal, so 0600 is logged as 600.
  std::snprintf(mode, sizeof mode, "%o", flags & 0777);
  dev().log.push_back("shmget " + std::to_string(size) + ((flags & IPC_CREAT) ? " IPC_CREAT" : "") + " " + mode);
  if (failing("shmget")) return -1;
  return ::shmget(key, size, flags);
}

void* shmat(int id, const void* address, int flags) {
  dev().log.push_back("shmat");
  // shmat reports failure with the address -1, not with a null pointer.
  if (failing("shmat")) return reinterpret_cast<void*>(-1);
  return ::shmat(id, address, flags);
}

int shmdt(const void* address) {
  dev().log.push_back("shmdt");
  if (failing("shmdt")) return -1;
  return ::shmdt(address);
}

}  // namespace marlib::grabber_sys
