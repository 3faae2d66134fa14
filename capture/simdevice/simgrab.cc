// A simulated frame-grabber device, preloaded into an unchanged program
// (LD_PRELOAD), for machines without the hardware.
//
// It intercepts open, ioctl, mmap, munmap and close on the device path
// only, and ftok, shmget, shmat and sigaction only where the grabber uses
// them for it (ftok of the device path and the viewfinder's segment of its
// key, the SIGUSR2 handler while the device is open):
// every other call goes straight to the C library's own (found with
// dlsym RTLD_NEXT).  The device answers the grabber's seven requests, maps
// a frame buffer that a feeder thread fills at most 30 times a second from
// a clip, and raises the requested signal once per frame while capture is
// on.
//
// A frame is never overwritten before the program has taken it (its
// handler of the frame signal has returned).  The handler that the program
// installs for SIGUSR2 while the device is open is called through one of
// the device's own, which notes the return; a handler installed before the
// open is taken to be done with a frame once its signal is no longer
// pending.  What the clip does meanwhile is the pacing: as a camera, it
// plays on and the frames the program was too busy for are dropped; or,
// as no camera can, it waits for the program, so that the program gets
// every frame of the clip, in order and whole, however busy the machine
// is, and what it makes of a clip does not depend on how fast it was
// scheduled.
//
// Its settings come from the environment of the preloaded library (the
// program itself reads none of them):
//
//   SIMGRAB_CLIP     clip file of frames, as simgrab-clip writes it; without
//                    one the device shows a plain grey picture.
//   SIMGRAB_MODE     once (default): play the clip once from the start of
//                    capture, then hold its last frame;
//                    trigger: hold the first frame until a byte arrives on
//                    the FIFO SIMGRAB_TRIGGER, then play once and hold the
//                    last frame; every further byte plays it again;
//                    loop: hold the first frame, play, hold the last frame,
//                    and again, for ever.
//   SIMGRAB_TRIGGER  the FIFO of the trigger mode.
//   SIMGRAB_HOLD     frames of each still hold of the loop mode (60).
//   SIMGRAB_PACING   camera (default): the clip plays on while the program
//                    has not taken a frame, and drops the frames it misses;
//                    program: the clip waits until the program has taken
//                    the frame before it gives the next.
//   SIMGRAB_LOG      request log: one line a request, appended; lines that
//                    begin with "#" note the clip's progress ("# play",
//                    "# frame K" as the clip's frame K, from 0, is first
//                    shown in a play, "# end").  Never followed through a
//                    symbolic link.
//   SIMGRAB_FAIL     NAME[@N][:ERRNO]: the N-th (first) call of NAME fails
//                    with ERRNO (EIO).  NAME is open, close, mmap, munmap,
//                    sigaction or a request name such as METEORSETGEO.
//   SIMGRAB_KEY_FILE the file that stands for the device path in ftok (the
//                    device path itself need not exist); by default this
//                    library's own file.
//   SIMGRAB_SEGMENT  remove-when-attached: the viewfinder's segment (of the
//                    device path's key) is marked for removal as soon as the
//                    program has attached it, so that the system frees it
//                    once the program and the X server have let it go,
//                    however they end; by default it is left in place, as
//                    the grabber leaves it.
//
// Nothing from the environment is ever run; the files it names are only
// read (the clip, the FIFO) or appended to (the log).
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "capture/grabber_device.h"
#include "capture/simdevice/simgrab_clip.h"

namespace {

using namespace marlib;

// ---------------------------------------------------------------------------
// The C library's own functions.

template <class F>
F real(const char* name) {
  void* f = dlsym(RTLD_NEXT, name);
  if (!f) {
    const char text[] = "simgrab: a C library function is missing\n";
    (void)!::write(2, text, sizeof text - 1);
    ::_exit(127);
  }
  return reinterpret_cast<F>(f);
}

#define REAL(name, ...) static auto const real_##name = real<__VA_ARGS__>(#name)

// ---------------------------------------------------------------------------
// Settings.

enum class Mode { kOnce, kTrigger, kLoop };

struct Failure {
  std::string name;
  int nth = 1;
  int error = EIO;
  int seen = 0;
};

struct Settings {
  std::string clip, trigger, log, key_file;
  Mode mode = Mode::kOnce;
  bool wait_for_program = false;  // SIMGRAB_PACING program
  bool remove_segment = false;    // SIMGRAB_SEGMENT remove-when-attached
  int hold = 60;
  bool fail_set = false;
  Failure fail;
  std::string problem;  // a setting that cannot be used
};

const char* env(const char* name) { return ::secure_getenv(name); }

int errno_by_name(const std::string& s) {
  static const struct {
    const char* name;
    int value;
  } names[] = {{"EIO", EIO},       {"EINVAL", EINVAL}, {"EBUSY", EBUSY},   {"ENODEV", ENODEV},
               {"ENOMEM", ENOMEM}, {"EACCES", EACCES}, {"ENOENT", ENOENT}, {"EPERM", EPERM},
               {"ENXIO", ENXIO},   {"EAGAIN", EAGAIN}, {"EFAULT", EFAULT}, {"ENOTTY", ENOTTY}};
  for (const auto& n : names)
    if (s == n.name) return n.value;
  char* end;
  long v = std::strtol(s.c_str(), &end, 10);
  if (!s.empty() && *end == '\0' && v > 0 && v < 4096) return int(v);
  return 0;
}

Settings read_settings() {
  Settings s;
  if (const char* v = env("SIMGRAB_CLIP")) s.clip = v;
  if (const char* v = env("SIMGRAB_TRIGGER")) s.trigger = v;
  if (const char* v = env("SIMGRAB_LOG")) s.log = v;
  if (const char* v = env("SIMGRAB_KEY_FILE")) s.key_file = v;
  if (const char* v = env("SIMGRAB_MODE")) {
    std::string m = v;
    if (m == "once")
      s.mode = Mode::kOnce;
    else if (m == "trigger")
      s.mode = Mode::kTrigger;
    else if (m == "loop")
      s.mode = Mode::kLoop;
    else
      s.problem = "SIMGRAB_MODE must be once, trigger or loop";
  }
  if (s.mode == Mode::kTrigger && s.trigger.empty()) s.problem = "SIMGRAB_MODE trigger needs SIMGRAB_TRIGGER";
  if (const char* v = env("SIMGRAB_PACING")) {
    std::string p = v;
    if (p == "program")
      s.wait_for_program = true;
    else if (p != "camera")
      s.problem = "SIMGRAB_PACING must be camera or program";
  }
  if (const char* v = env("SIMGRAB_SEGMENT")) {
    if (std::string(v) == "remove-when-attached")
      s.remove_segment = true;
    else if (*v)
      s.problem = "SIMGRAB_SEGMENT must be remove-when-attached";
  }
  if (const char* v = env("SIMGRAB_HOLD")) {
    char* end;
    long h = std::strtol(v, &end, 10);
    if (*v == '\0' || *end != '\0' || h < 0 || h > 100000)
      s.problem = "SIMGRAB_HOLD must be a number of frames";
    else
      s.hold = int(h);
  }
  if (const char* v = env("SIMGRAB_FAIL")) {
    std::string f = v;
    s.fail_set = true;
    std::size_t colon = f.find(':');
    if (colon != std::string::npos) {
      s.fail.error = errno_by_name(f.substr(colon + 1));
      if (s.fail.error == 0) s.problem = "SIMGRAB_FAIL names an unknown error";
      f.resize(colon);
    }
    std::size_t at = f.find('@');
    if (at != std::string::npos) {
      char* end;
      long n = std::strtol(f.c_str() + at + 1, &end, 10);
      if (*end != '\0' || n < 1) s.problem = "SIMGRAB_FAIL has a bad call number";
      s.fail.nth = int(n);
      f.resize(at);
    }
    s.fail.name = f;
  }
  return s;
}

// ---------------------------------------------------------------------------
// The device.

constexpr std::size_t kBufferBytes = 640 * 480 * kMeteorBytesPerPixel;
constexpr long kFrameNanoseconds = 33333333;  // 30 frames a second

struct Device {
  std::mutex lock;  // taken by the calls and by the feeder's ticks
  bool configured = false;
  Settings settings;
  int log_fd = -1;

  std::atomic<int> fd{-1};       // the open device (a memory file), or -1
  std::uint8_t* feed = nullptr;  // the feeder's writable view of it
  std::atomic<void*> client_map{nullptr};  // the program's mapping of it
  std::size_t client_length = 0;

  bool geometry = false;
  int rows = 0, columns = 0;
  std::size_t map_size = 0;
  std::vector<int> source_x, source_y;  // clip pixel of each frame pixel
  int signal = 0;                       // 0: no frame signal
  bool capturing = false;

  SimClip clip;
  int trigger_fd = -1;

  pthread_t feeder{};
  bool feeder_running = false;
  std::atomic<bool> feeder_stop{false};

  // A frame signal raised and not yet taken.
  std::atomic<bool> outstanding{false};
  bool wrapped = false;  // the program's SIGUSR2 handler runs through frame_taken

  // Clip progress, kept by the feeder.
  long tick = 0;        // frames given since capture started
  long play_start = -1; // tick at which the current play began (-1: holding the first frame)
  bool end_noted = false;
  int frame_noted = -1;  // the clip frame last noted in the log in this play

  // The viewfinder's segment: the key ftok gave for the device path, and
  // the segment shmget gave for that key (-1: none yet).
  std::atomic<key_t> segment_key{-1};
  std::atomic<int> segment_id{-1};
};

Device& device() {
  static Device* d = new Device;  // never destroyed: the feeder may outlive static destructors
  return *d;
}

std::string library_path() {
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&library_path), &info) && info.dli_fname) return info.dli_fname;
  return "/";
}

void log_line(Device& d, const std::string& line) {
  if (d.log_fd < 0) return;
  std::string text = line + "\n";
  (void)!::write(d.log_fd, text.data(), text.size());
}

void say(const std::string& text) {
  std::string line = "simgrab: " + text + "\n";
  (void)!::write(2, line.data(), line.size());
}

// Reads the settings and opens the log and the clip, once.  False with
// errno set when the device cannot be offered.
bool configure(Device& d) {
  if (d.configured) return true;
  d.settings = read_settings();
  if (!d.settings.problem.empty()) {
    say(d.settings.problem);
    errno = EINVAL;
    return false;
  }
  REAL(open, int (*)(const char*, int, ...));
  if (!d.settings.log.empty()) {
    d.log_fd = real_open(d.settings.log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (d.log_fd < 0) {
      int e = errno;
      say("cannot open the log file " + d.settings.log + ": " + strerror(e));
      errno = e;
      return false;
    }
  }
  if (!d.settings.clip.empty()) {
    std::string problem;
    if (!sim_clip_open(d.settings.clip, d.clip, problem)) {
      say(problem);
      errno = EINVAL;
      return false;
    }
  }
  if (d.settings.key_file.empty()) d.settings.key_file = library_path();
  d.configured = true;
  return true;
}

bool injected(Device& d, const char* name) {
  Failure& f = d.settings.fail;
  if (!d.settings.fail_set || f.name != name) return false;
  return ++f.seen == f.nth;
}

std::string errno_text(int e) {
  static const char* const names[] = {"EIO", "EINVAL", "EBUSY", "ENODEV", "ENOMEM", "EACCES",
                                      "ENOENT", "EPERM", "ENXIO", "EAGAIN", "EFAULT", "ENOTTY"};
  for (const char* n : names)
    if (errno_by_name(n) == e) return n;
  return std::to_string(e);
}

// Logs the request and, when its failure is injected, " -> ERRNO"; returns
// whether it fails.
bool request(Device& d, const char* name, const std::string& text) {
  bool fails = injected(d, name);
  log_line(d, fails ? text + " -> " + errno_text(d.settings.fail.error) : text);
  return fails;
}

// ---------------------------------------------------------------------------
// The feeder.

// The clip frame shown at the current tick.
int frame_at(Device& d) {
  int n = d.clip.count;
  if (n <= 1) return 0;
  switch (d.settings.mode) {
    case Mode::kOnce:
    case Mode::kTrigger: {
      if (d.play_start < 0) return 0;
      long k = d.tick - d.play_start;
      return k >= n - 1 ? n - 1 : int(k);
    }
    case Mode::kLoop: {
      long hold = d.settings.hold;
      long t = d.tick % (2 * hold + n);
      if (t < hold) return 0;
      if (t < hold + n) return int(t - hold);
      return n - 1;
    }
  }
  return 0;
}

void write_frame(Device& d, int index) {
  std::uint8_t* out = d.feed;
  if (!d.clip.count) {
    std::memset(out, 128, std::size_t(d.rows) * d.columns * kMeteorBytesPerPixel);
    return;
  }
  const std::uint8_t* frame = d.clip.frame(index);
  std::size_t stride = std::size_t(d.clip.width) * 3;
  for (int y = 0; y < d.rows; ++y) {
    const std::uint8_t* row = frame + std::size_t(d.source_y[y]) * stride;
    for (int x = 0; x < d.columns; ++x) {
      const std::uint8_t* p = row + std::size_t(d.source_x[x]) * 3;
      out[0] = p[2];  // blue
      out[1] = p[1];  // green
      out[2] = p[0];  // red
      out[3] = 0;
      out += kMeteorBytesPerPixel;
    }
  }
}

// Takes every byte waiting on the trigger FIFO; whether one came.
bool triggered(Device& d) {
  if (d.trigger_fd < 0) return false;
  bool any = false;
  char buf[64];
  ssize_t n;
  while ((n = ::read(d.trigger_fd, buf, sizeof buf)) > 0) any = true;
  return any;
}

// Whether the program has taken the last frame signal: its handler has
// returned (a handler installed while the device was open), or the signal
// is no longer pending (one installed before).
bool taken(Device& d) {
  if (d.wrapped) return !d.outstanding.load(std::memory_order_acquire);
  sigset_t pending;
  return ::sigpending(&pending) != 0 || ::sigismember(&pending, d.signal) != 1;
}

void tick(Device& d) {
  std::lock_guard<std::mutex> guard(d.lock);
  if (!d.capturing || !d.geometry || !d.feed) return;
  // A frame that the program has not taken yet is not overwritten; paced
  // by the program, the clip waits for it.
  const bool late = d.signal && !taken(d);
  if (late && d.settings.wait_for_program) return;
  if (d.settings.mode == Mode::kTrigger && triggered(d)) {
    d.play_start = d.tick;
    d.end_noted = false;
    d.frame_noted = -1;
    log_line(d, "# play");
  }
  int index = frame_at(d);
  // Each frame of a play, when it is first shown: how far the clip is.
  if (d.clip.count > 0 && d.settings.mode != Mode::kLoop && d.play_start >= 0 && index != d.frame_noted) {
    d.frame_noted = index;
    log_line(d, "# frame " + std::to_string(index));
  }
  // The end of a play, once its last frame (for a one-frame clip, its only
  // one) is shown.
  if (d.clip.count > 0 && d.settings.mode != Mode::kLoop && d.play_start >= 0 && index == d.clip.count - 1 &&
      !d.end_noted) {
    d.end_noted = true;
    log_line(d, "# end");
  }
  ++d.tick;
  // Paced as a camera, the frame the program was too busy for is dropped.
  if (late) return;
  write_frame(d, index);
  if (d.signal) {
    d.outstanding.store(true, std::memory_order_release);
    ::kill(::getpid(), d.signal);
  }
}

void* feeder_main(void* arg) {
  Device& d = *static_cast<Device*>(arg);
  struct timespec next;
  ::clock_gettime(CLOCK_MONOTONIC, &next);
  while (!d.feeder_stop.load()) {
    next.tv_nsec += kFrameNanoseconds;
    if (next.tv_nsec >= 1000000000L) {
      next.tv_nsec -= 1000000000L;
      ++next.tv_sec;
    }
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) {
    }
    // Far behind (a loaded machine): go on from now rather than in a burst.
    struct timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    if ((now.tv_sec - next.tv_sec) * 1000000000L + (now.tv_nsec - next.tv_nsec) > 4 * kFrameNanoseconds) next = now;
    tick(d);
  }
  return nullptr;
}

void start_feeder(Device& d) {
  if (d.feeder_running) return;
  d.feeder_stop = false;
  // The feeder takes no signal: the frame signal and every other go to the
  // program's own thread.
  sigset_t all, old;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &old);
  if (::pthread_create(&d.feeder, nullptr, feeder_main, &d) == 0) d.feeder_running = true;
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

void stop_feeder(Device& d) {
  if (!d.feeder_running) return;
  d.feeder_stop = true;
  ::pthread_join(d.feeder, nullptr);
  d.feeder_running = false;
}

// ---------------------------------------------------------------------------
// The calls on the device.

bool is_device(const char* path) { return path && std::strcmp(path, kMeteorDevicePath) == 0; }

int device_open(int flags) {
  Device& d = device();
  std::unique_lock<std::mutex> guard(d.lock);
  if (!configure(d)) return -1;
  const char* access = (flags & O_ACCMODE) == O_RDONLY ? "O_RDONLY" : (flags & O_ACCMODE) == O_WRONLY ? "O_WRONLY" : "O_RDWR";
  if (request(d, "open", std::string("open ") + kMeteorDevicePath + " " + access)) {
    errno = d.settings.fail.error;
    return -1;
  }
  if (d.fd >= 0) {
    errno = EBUSY;
    return -1;
  }
  int fd = ::memfd_create("simgrab", MFD_CLOEXEC);
  if (fd < 0) return -1;
  REAL(mmap, void* (*)(void*, size_t, int, int, int, off_t));
  void* feed = MAP_FAILED;
  if (::ftruncate(fd, off_t(kBufferBytes)) == 0)
    feed = real_mmap(nullptr, kBufferBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (feed == MAP_FAILED) {
    int e = errno;
    ::close(fd);
    errno = e;
    return -1;
  }
  if (d.settings.mode == Mode::kTrigger && d.trigger_fd < 0) {
    REAL(open, int (*)(const char*, int, ...));
    // Opened for writing too, so that the FIFO never reads as ended while
    // no test holds it open.
    int t = real_open(d.settings.trigger.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    if (t < 0 || ::fstat(t, &st) != 0 || !S_ISFIFO(st.st_mode)) {
      say("SIMGRAB_TRIGGER is not a FIFO: " + d.settings.trigger);
      if (t >= 0) ::close(t);
    } else {
      d.trigger_fd = t;
    }
  }
  d.fd = fd;
  d.feed = static_cast<std::uint8_t*>(feed);
  d.geometry = false;
  d.signal = 0;
  d.capturing = false;
  d.tick = 0;
  d.play_start = d.settings.mode == Mode::kOnce ? 0 : -1;
  d.end_noted = false;
  d.outstanding = false;
  return fd;
}

template <class T>
T read_arg(void* arg) {
  T v;
  std::memcpy(&v, arg, sizeof v);
  return v;
}

int fail_with(int e) {
  errno = e;
  return -1;
}

int device_ioctl(Device& d, unsigned long request_word, void* arg) {
  std::unique_lock<std::mutex> guard(d.lock);
  char text[160];
  int failure = d.settings.fail.error;
  switch (request_word) {
    case METEORSETGEO: {
      MeteorGeometry g = read_arg<MeteorGeometry>(arg);
      std::snprintf(text, sizeof text, "METEORSETGEO rows=%u columns=%u frames=%u format=0x%x", unsigned(g.rows),
                    unsigned(g.columns), unsigned(g.frames), unsigned(g.oformat));
      if (request(d, "METEORSETGEO", text)) return fail_with(failure);
      if (g.rows < 2 || g.rows > 480 || g.columns < 2 || g.columns > 640 || g.frames != 1 ||
          g.oformat != kMeteorGeoRgb24)
        return fail_with(EINVAL);
      d.rows = g.rows;
      d.columns = g.columns;
      std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
      std::size_t bytes = std::size_t(d.rows) * d.columns * kMeteorBytesPerPixel;
      d.map_size = (bytes + page - 1) / page * page;
      int cw = d.clip.count ? d.clip.width : 1, ch = d.clip.count ? d.clip.height : 1;
      d.source_x.resize(std::size_t(d.columns));
      d.source_y.resize(std::size_t(d.rows));
      for (int x = 0; x < d.columns; ++x) d.source_x[std::size_t(x)] = int(std::int64_t(x) * cw / d.columns);
      for (int y = 0; y < d.rows; ++y) d.source_y[std::size_t(y)] = int(std::int64_t(y) * ch / d.rows);
      d.geometry = true;
      write_frame(d, frame_at(d));
      return 0;
    }
    case METEORGFROFF: {
      if (request(d, "METEORGFROFF", "METEORGFROFF")) return fail_with(failure);
      if (!d.geometry) return fail_with(EINVAL);
      MeteorFrameOffset block;
      std::memset(&block, 0, sizeof block);
      block.frame_offset = 0;
      block.map_size = std::uint32_t(d.map_size);
      std::memcpy(arg, &block, sizeof block);
      return 0;
    }
    case METEORSFMT: {
      std::uint32_t v = read_arg<std::uint32_t>(arg);
      std::snprintf(text, sizeof text, "METEORSFMT 0x%x", unsigned(v));
      if (request(d, "METEORSFMT", text)) return fail_with(failure);
      if (v != 0x100 && v != 0x200 && v != 0x400 && v != 0x800) return fail_with(EINVAL);
      return 0;
    }
    case METEORSINPUT: {
      std::uint32_t v = read_arg<std::uint32_t>(arg);
      std::snprintf(text, sizeof text, "METEORSINPUT 0x%x", unsigned(v));
      if (request(d, "METEORSINPUT", text)) return fail_with(failure);
      return 0;
    }
    case METEORSSIGNAL: {
      std::uint32_t v = read_arg<std::uint32_t>(arg);
      std::snprintf(text, sizeof text, "METEORSSIGNAL %u", unsigned(v));
      if (request(d, "METEORSSIGNAL", text)) return fail_with(failure);
      if (v > unsigned(SIGRTMAX)) return fail_with(EINVAL);
      d.signal = int(v);
      return 0;
    }
    case METEORCAPTUR: {
      std::uint32_t v = read_arg<std::uint32_t>(arg);
      std::snprintf(text, sizeof text, "METEORCAPTUR %u", unsigned(v));
      if (request(d, "METEORCAPTUR", text)) return fail_with(failure);
      if (v != kMeteorCapContinuous || !d.geometry) return fail_with(EINVAL);
      d.capturing = true;
      guard.unlock();
      start_feeder(d);
      return 0;
    }
    case METEORCAPFRM: {
      MeteorCaptureFrame c = read_arg<MeteorCaptureFrame>(arg);
      std::snprintf(text, sizeof text, "METEORCAPFRM command=%d", int(c.command));
      if (request(d, "METEORCAPFRM", text)) return fail_with(failure);
      if (c.command != kMeteorCapStopCont) return fail_with(EINVAL);
      d.capturing = false;
      return 0;
    }
    default:
      std::snprintf(text, sizeof text, "ioctl 0x%lx", request_word);
      log_line(d, text);
      return fail_with(ENOTTY);
  }
}

int device_close(Device& d) {
  {
    std::lock_guard<std::mutex> guard(d.lock);
    d.capturing = false;
    d.signal = 0;
  }
  stop_feeder(d);
  std::lock_guard<std::mutex> guard(d.lock);
  bool fails = request(d, "close", "close");
  REAL(munmap, int (*)(void*, size_t));
  real_munmap(d.feed, kBufferBytes);
  d.feed = nullptr;
  REAL(close, int (*)(int));
  real_close(d.fd);
  d.fd = -1;
  d.geometry = false;
  if (fails) return fail_with(d.settings.fail.error);
  return 0;
}

// Lock-free, so that calls on other descriptors and mappings never wait for
// the device (a signal handler may make them while the device is busy).
bool is_device_fd(int fd) { return fd >= 0 && fd == device().fd.load(); }

// ---------------------------------------------------------------------------
// The program's handler of the frame signal, called through frame_taken.

// A handler as the program installed it.  Records are never freed: a
// handler may still be running one when the program installs another.
struct ProgramHandler {
  struct sigaction action;
};
std::atomic<const ProgramHandler*> program_handler{nullptr};

bool is_handler(const struct sigaction& a) {
  return a.sa_handler != SIG_DFL && a.sa_handler != SIG_IGN;
}

// Runs the program's handler, then notes that the frame has been taken.
void frame_taken(int signum, siginfo_t* info, void* context) {
  const int saved_errno = errno;
  if (const ProgramHandler* h = program_handler.load(std::memory_order_acquire)) {
    errno = saved_errno;
    if (h->action.sa_flags & SA_SIGINFO)
      h->action.sa_sigaction(signum, info, context);
    else
      h->action.sa_handler(signum);
  }
  device().outstanding.store(false, std::memory_order_release);
  errno = saved_errno;
}

bool is_frame_taken(const struct sigaction& a) {
  return (a.sa_flags & SA_SIGINFO) && a.sa_sigaction == frame_taken;
}

int mode_of(int flags, va_list ap) {
  return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(ap, int) : 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// The intercepted calls.

extern "C" {

int open(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  int mode = mode_of(flags, ap);
  va_end(ap);
  if (is_device(path)) return device_open(flags);
  REAL(open, int (*)(const char*, int, ...));
  return real_open(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  int mode = mode_of(flags, ap);
  va_end(ap);
  if (is_device(path)) return device_open(flags);
  REAL(open64, int (*)(const char*, int, ...));
  return real_open64(path, flags, mode);
}

int openat(int dirfd, const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  int mode = mode_of(flags, ap);
  va_end(ap);
  if (is_device(path)) return device_open(flags);
  REAL(openat, int (*)(int, const char*, int, ...));
  return real_openat(dirfd, path, flags, mode);
}

int openat64(int dirfd, const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  int mode = mode_of(flags, ap);
  va_end(ap);
  if (is_device(path)) return device_open(flags);
  REAL(openat64, int (*)(int, const char*, int, ...));
  return real_openat64(dirfd, path, flags, mode);
}

// The checked forms a fortified build calls.
int __open_2(const char* path, int flags) { return open(path, flags); }
int __open64_2(const char* path, int flags) { return open64(path, flags); }
int __openat_2(int dirfd, const char* path, int flags) { return openat(dirfd, path, flags); }
int __openat64_2(int dirfd, const char* path, int flags) { return openat64(dirfd, path, flags); }

int ioctl(int fd, unsigned long request_word, ...) {
  va_list ap;
  va_start(ap, request_word);
  void* arg = va_arg(ap, void*);
  va_end(ap);
  if (is_device_fd(fd)) return device_ioctl(device(), request_word, arg);
  REAL(ioctl, int (*)(int, unsigned long, ...));
  return real_ioctl(fd, request_word, arg);
}

void* mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset) {
  REAL(mmap, void* (*)(void*, size_t, int, int, int, off_t));
  if (!(flags & MAP_ANONYMOUS) && is_device_fd(fd)) {
    Device& d = device();
    std::lock_guard<std::mutex> guard(d.lock);
    char text[160];
    std::snprintf(text, sizeof text, "mmap length=%zu prot=%s flags=%s offset=%lld", length,
                  prot == PROT_READ ? "PROT_READ" : (prot & PROT_WRITE) ? "PROT_READ|PROT_WRITE" : "other",
                  (flags & MAP_SHARED) ? "MAP_SHARED" : "MAP_PRIVATE", static_cast<long long>(offset));
    if (request(d, "mmap", text)) {
      errno = d.settings.fail.error;
      return MAP_FAILED;
    }
    // The device's buffer may only be read, and no further than the frame.
    if (!d.geometry || (prot & PROT_WRITE) || offset != 0 || length == 0 || length > d.map_size) {
      errno = (prot & PROT_WRITE) ? EACCES : EINVAL;
      return MAP_FAILED;
    }
    void* p = real_mmap(addr, length, prot, flags, fd, offset);
    if (p != MAP_FAILED) {
      d.client_map = p;
      d.client_length = length;
    }
    return p;
  }
  return real_mmap(addr, length, prot, flags, fd, offset);
}

void* mmap64(void* addr, size_t length, int prot, int flags, int fd, off_t offset) {
  return mmap(addr, length, prot, flags, fd, offset);
}

int munmap(void* addr, size_t length) {
  REAL(munmap, int (*)(void*, size_t));
  Device& d = device();
  if (addr && addr == d.client_map.load()) {
    std::lock_guard<std::mutex> guard(d.lock);
    if (addr == d.client_map.load()) {
      char text[80];
      std::snprintf(text, sizeof text, "munmap length=%zu", length);
      if (request(d, "munmap", text)) {
        errno = d.settings.fail.error;
        return -1;
      }
      d.client_map = nullptr;
      d.client_length = 0;
    }
  }
  return real_munmap(addr, length);
}

int close(int fd) {
  if (is_device_fd(fd)) return device_close(device());
  REAL(close, int (*)(int));
  return real_close(fd);
}

key_t ftok(const char* path, int id) {
  REAL(ftok, key_t (*)(const char*, int));
  if (is_device(path)) {
    Device& d = device();
    std::lock_guard<std::mutex> guard(d.lock);
    if (!configure(d)) return -1;
    const key_t key = real_ftok(d.settings.key_file.c_str(), id);
    if (key != -1) d.segment_key = key;
    return key;
  }
  return real_ftok(path, id);
}

int shmget(key_t key, size_t size, int flags) {
  REAL(shmget, int (*)(key_t, size_t, int));
  const int id = real_shmget(key, size, flags);
  Device& d = device();
  if (id >= 0 && key != IPC_PRIVATE && key == d.segment_key.load()) d.segment_id = id;
  return id;
}

void* shmat(int id, const void* address, int flags) {
  REAL(shmat, void* (*)(int, const void*, int));
  void* at = real_shmat(id, address, flags);
  Device& d = device();
  // Marked once attached: it stays while anyone has it attached (the X
  // server attaches it by its id afterwards, which the system allows), and
  // goes with the last detach, even when no one is left to remove it.
  if (at != reinterpret_cast<void*>(-1) && id >= 0 && id == d.segment_id.load() && d.configured &&
      d.settings.remove_segment) {
    const int e = errno;
    (void)::shmctl(id, IPC_RMID, nullptr);
    errno = e;
  }
  return at;
}

int sigaction(int signum, const struct sigaction* act, struct sigaction* old) {
  REAL(sigaction, int (*)(int, const struct sigaction*, struct sigaction*));
  if (signum != SIGUSR2) return real_sigaction(signum, act, old);
  Device& d = device();
  if (act && d.fd.load() >= 0) {
    // While the device is open, installing a handler of the frame signal is
    // part of the grabber's start-up: logged, and its failure can be
    // injected.  Handlers of other signals are the program's own affair.
    std::lock_guard<std::mutex> guard(d.lock);
    bool mask_empty = true;
    for (int s = 1; s < SIGRTMAX; ++s)
      if (::sigismember(&act->sa_mask, s) == 1) mask_empty = false;
    const bool restart = (act->sa_flags & SA_RESTART) != 0, siginfo = (act->sa_flags & SA_SIGINFO) != 0;
    const char* const flags = restart ? (siginfo ? "SA_RESTART|SA_SIGINFO" : "SA_RESTART") : siginfo ? "SA_SIGINFO" : "0";
    char text[160];
    std::snprintf(text, sizeof text, "sigaction SIG%s flags=%s mask=%s", ::sigabbrev_np(signum) ? ::sigabbrev_np(signum) : "?",
                  flags, mask_empty ? "empty" : "other");
    if (request(d, "sigaction", std::string(text))) {
      errno = d.settings.fail.error;
      return -1;
    }
  }
  // A handler installed while the device is open runs through frame_taken,
  // with the program's own mask and flags; the program is always shown its
  // own action, never frame_taken.
  static std::mutex installing;
  std::lock_guard<std::mutex> serial(installing);
  const bool wrap = act && d.fd.load() >= 0 && is_handler(*act);
  const ProgramHandler* before = program_handler.load();
  struct sigaction given;
  if (wrap) {
    program_handler.store(new ProgramHandler{*act}, std::memory_order_release);
    given = *act;
    given.sa_sigaction = frame_taken;
    given.sa_flags |= SA_SIGINFO;
  }
  struct sigaction previous;
  if (real_sigaction(signum, wrap ? &given : act, &previous) != 0) {
    int e = errno;
    program_handler.store(before);
    errno = e;
    return -1;
  }
  if (old) {
    *old = previous;
    if (is_frame_taken(previous) && before) {
      // The program's handler and its own SA_SIGINFO in the action as the
      // system reports it.
      old->sa_flags = (previous.sa_flags & ~SA_SIGINFO) | (before->action.sa_flags & SA_SIGINFO);
      if (before->action.sa_flags & SA_SIGINFO)
        old->sa_sigaction = before->action.sa_sigaction;
      else
        old->sa_handler = before->action.sa_handler;
    }
  }
  if (act) {
    std::lock_guard<std::mutex> guard(d.lock);
    d.wrapped = wrap;
    if (!wrap) d.outstanding = false;
  }
  return 0;
}

}  // extern "C"
