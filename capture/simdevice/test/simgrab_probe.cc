// Drives the device path with the grabber's requests, as the grabber does,
// to test the simulated device on its own:
//
//   simgrab_probe FRAMES [ROWS COLUMNS]
//
// Start-up (open, SIGUSR2 handler, geometry, offset block, format, input,
// mapping, signal, capture), then "ready", then one line "frame R G B" per
// frame signal with the red, green and blue of the frame's centre pixel,
// FRAMES of them, then the shutdown (stop, signal 0, unmap, close) and
// "done".  A failing step prints "STEP failed: REASON" and exits with 1.
// It also prints "key K" with ftok of the device path (with the
// environment's SIMGRAB_PROBE_SEGMENT set, it makes the viewfinder's
// segment of that key, as the grabber does, and leaves it), and checks that
// other files still open, map and close as usual, and that sigaction shows
// the handler it installed.
//
// With SIMGRAB_PROBE_SLOW=MS in the environment the handler is a slow one:
// it reads the centre pixel, sleeps MS milliseconds, then reads the first
// and the last pixel, and the frame's line is "torn frame R G B" when
// either differs from the centre.  With SIMGRAB_PROBE_HANDLER_FIRST set,
// the handler is installed before the device is opened.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "capture/grabber_device.h"

namespace {

using namespace marlib;

[[noreturn]] void failed(const char* step) {
  std::printf("%s failed: %s\n", step, std::strerror(errno));
  std::fflush(stdout);
  std::exit(1);
}

const unsigned char* frame = nullptr;
std::size_t centre = 0, last = 0;
constexpr int kRing = 4096;
unsigned char seen[kRing][3];
bool torn[kRing];
std::atomic<int> signals{0};
long slow_ms = 0;

bool same_pixel(std::size_t a, std::size_t b) { return std::memcmp(frame + a, frame + b, 3) == 0; }

void on_frame(int) {
  int n = signals.load(std::memory_order_relaxed);
  if (frame && n < kRing) {
    // Blue, green, red in the device's order.
    seen[n][0] = frame[centre + 2];
    seen[n][1] = frame[centre + 1];
    seen[n][2] = frame[centre + 0];
    if (slow_ms > 0) {
      struct timespec pause {slow_ms / 1000, (slow_ms % 1000) * 1000000L};
      while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
      }
      // The frame read again after the pause: the same picture throughout.
      const unsigned char* c = frame + centre;
      torn[n] = c[2] != seen[n][0] || c[1] != seen[n][1] || c[0] != seen[n][2] || !same_pixel(0, centre) ||
                !same_pixel(last, centre);
    }
    signals.store(n + 1, std::memory_order_release);
  }
}

void install_handler() {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_frame;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  if (sigaction(SIGUSR2, &sa, nullptr) != 0) failed("sigaction");
  struct sigaction shown;
  if (sigaction(SIGUSR2, nullptr, &shown) != 0) failed("sigaction");
  if ((shown.sa_flags & SA_SIGINFO) || shown.sa_handler != on_frame || (shown.sa_flags & (SA_RESTART | SA_SIGINFO)) != SA_RESTART) {
    std::printf("sigaction shows another handler\n");
    std::exit(1);
  }
}

int device = -1;

void request(unsigned long word, void* arg, const char* step) {
  if (::ioctl(device, word, arg) != 0) failed(step);
}

// Another file keeps working as usual while the device is simulated.
void check_other_files() {
  int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  if (fd < 0) failed("other open");
  void* p = ::mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE, fd, 0);
  if (p == MAP_FAILED) failed("other mmap");
  if (std::memcmp(p, "\177ELF", 4) != 0) {
    std::printf("other file reads wrongly\n");
    std::exit(1);
  }
  if (::munmap(p, 4096) != 0) failed("other munmap");
  if (::close(fd) != 0) failed("other close");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 4) {
    std::fprintf(stderr, "usage: simgrab_probe FRAMES [ROWS COLUMNS]\n");
    return 2;
  }
  int frames = std::atoi(argv[1]);
  int rows = argc == 4 ? std::atoi(argv[2]) : 240, columns = argc == 4 ? std::atoi(argv[3]) : 320;
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  check_other_files();

  if (const char* v = std::getenv("SIMGRAB_PROBE_SLOW")) slow_ms = std::atol(v);
  const bool handler_first = std::getenv("SIMGRAB_PROBE_HANDLER_FIRST") != nullptr;
  sigset_t usr2, waiting;
  sigemptyset(&usr2);
  sigaddset(&usr2, SIGUSR2);
  sigprocmask(SIG_BLOCK, &usr2, &waiting);
  sigdelset(&waiting, SIGUSR2);
  if (handler_first) install_handler();
  device = ::open(kMeteorDevicePath, O_RDONLY);
  if (device < 0) failed("open");
  if (!handler_first) install_handler();

  MeteorGeometry geometry{std::uint16_t(rows), std::uint16_t(columns), 1, 0, kMeteorGeoRgb24};
  request(METEORSETGEO, &geometry, "METEORSETGEO");
  MeteorFrameOffset offset;
  request(METEORGFROFF, &offset, "METEORGFROFF");
  std::uint32_t format = kMeteorFmtNtsc, input = kMeteorInputDev0;
  request(METEORSFMT, &format, "METEORSFMT");
  request(METEORSINPUT, &input, "METEORSINPUT");
  void* map = ::mmap(nullptr, offset.map_size, PROT_READ, MAP_SHARED, device, 0);
  if (map == MAP_FAILED) failed("mmap");
  frame = static_cast<const unsigned char*>(map) + offset.frame_offset;
  centre = (std::size_t(rows / 2) * columns + columns / 2) * kMeteorBytesPerPixel;
  last = (std::size_t(rows) * columns - 1) * kMeteorBytesPerPixel;
  std::uint32_t sig = kMeteorSignalFrame, capture = kMeteorCapContinuous;
  request(METEORSSIGNAL, &sig, "METEORSSIGNAL");
  request(METEORCAPTUR, &capture, "METEORCAPTUR");
  const key_t key = ftok(kMeteorDevicePath, 118);
  std::printf("key %d\n", int(key));
  if (std::getenv("SIMGRAB_PROBE_SEGMENT") && ::shmget(key, 1228800, IPC_CREAT | 0600) < 0) failed("shmget");
  std::printf("map %u\n", unsigned(offset.map_size));
  std::printf("ready\n");

  int printed = 0;
  while (printed < frames) {
    while (signals.load(std::memory_order_acquire) == printed) sigsuspend(&waiting);
    int n = signals.load(std::memory_order_acquire);
    for (; printed < n && printed < frames; ++printed)
      std::printf("%sframe %d %d %d\n", torn[printed] ? "torn " : "", seen[printed][0], seen[printed][1],
                  seen[printed][2]);
  }

  MeteorCaptureFrame stop{kMeteorCapStopCont, 0, 0};
  request(METEORCAPFRM, &stop, "METEORCAPFRM");
  sig = kMeteorSignalNone;
  request(METEORSSIGNAL, &sig, "METEORSSIGNAL");
  if (::munmap(map, offset.map_size) != 0) failed("munmap");
  if (::close(device) != 0) failed("close");
  check_other_files();
  std::printf("done\n");
  return 0;
}
