/*
 * Runs the grabbing device from opening to closing: a start-up opens it, installs the signal
 * handler, records the geometry, makes the buffers, maps the driver's memory and last of all asks
 * for frames. The steps hand results on through globals such as meteor_port, meteor_offset and
 * meteor_buffer, so each relies on those before it. A restart is a shutdown followed by a start-up
 * that keeps the handler and any viewfinder window. A failed device step exits the process, so
 * later steps do not test for it.
 */
#include "capture/grabber.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/times.h>

#include <csignal>
#include <cstring>

#include "capture/frame_handler.h"
#include "capture/frame_store.h"
#include "capture/grabber_sys.h"
#include "capture/tracker.h"
#include "capture/viewfinder.h"
#include "core/error.h"
#include "toolkit/display.h"

namespace marlib {

namespace {

void request(unsigned long word, void* argument, const char* failure) {
  if (grabber_sys::ioctl(meteor_port, word, argument) < 0) caldrakit::system_failure(failure);
}

// The requests take a pointer to a 32-bit word, so the value needs an address of its own for the
// call.
void request_word(unsigned long word, std::uint32_t value, const char* failure) {
  std::uint32_t v = value;
  request(word, &v, failure);
}

// The rest of the start-up once the device is open and the handler
// installed: the geometry, the format and input, the buffers and their map.
void describe_allocate_and_map(int height, int width, int n, int uninterlaced) {
  // The geometry comes first because meteor_malloc sizes the slots from the globals it sets, and
  // the frame offset block must be filled before meteor_mmap takes its length from it.
  meteor_set_geometry(height, width, 1, kMeteorGeoRgb24, uninterlaced);
  meteor_get_frame_offset(&meteor_offset);
  meteor_set_video_format(kMeteorFmtNtsc);
  meteor_set_input_device(kMeteorInputDev0);
  meteor_malloc(n);
  meteor_handler_malloc();
  meteor_mmap();
}

// Called last in a start-up, because the handler may run as soon as both requests are made.
void start_frames() {
  meteor_set_signal(kMeteorSignalFrame);
  meteor_capture(kMeteorCapContinuous);
}

// The shutdown: no more frames counted, continuous capture and the frame
// signal stopped, the viewfinder detached, the buffers unmapped and freed,
// the device closed.
void stop_device() {
  // The handler can interrupt this thread at any point, so the fence keeps the compiler from
  // moving these stores past the teardown below.
  meteor_l.store(0, std::memory_order_relaxed);
  meteor_m.store(0, std::memory_order_relaxed);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  MeteorCaptureFrame stop{kMeteorCapStopCont, 0, 0};
  meteor_capframe(&stop);
  meteor_set_signal(kMeteorSignalNone);
  if (meteor_display != nullptr) meteor_detach_viewfinder();
  // Released only after capture and the frame signal have been turned off.
  meteor_munmap();
  meteor_handler_free();
  meteor_free();
  meteor_close();
}

}  // namespace

void meteor_open() {
  meteor_port = grabber_sys::open(kMeteorDevicePath, O_RDONLY);
  if (meteor_port < 0) caldrakit::system_failure("meteor open failed");
}

void meteor_close() {
  if (grabber_sys::close(meteor_port) < 0) caldrakit::system_failure("meteor close failed");
  meteor_port = -1;
}

void meteor_sigaction() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = meteor_handler;
  sigemptyset(&action.sa_mask);
  // Restartable system calls resume after a frame signal instead of failing with EINTR. The mask
  // can be empty because SIGUSR2 is blocked anyway while its own handler runs.
  action.sa_flags = SA_RESTART;
  if (grabber_sys::sigaction(SIGUSR2, &action, nullptr) < 0) caldrakit::system_failure("meteor sigaction failed");
}

void meteor_set_geometry(int rows, int columns, int frames, std::uint32_t format, int uninterlaced) {
  meteor_height = rows;
  meteor_width = columns;
  meteor_uninterlaced = uninterlaced;
  meteor_deinterlaced = 0;
  MeteorGeometry geometry{};
  geometry.rows = static_cast<std::uint16_t>(rows);
  geometry.columns = static_cast<std::uint16_t>(columns);
  geometry.frames = static_cast<std::uint16_t>(frames);
  geometry.oformat = format;
  request(METEORSETGEO, &geometry, "METEORSETGEO ioctl failed");
}

void meteor_set_video_format(std::uint32_t format) { request_word(METEORSFMT, format, "METEORSFMT ioctl failed"); }
void meteor_set_input_device(std::uint32_t input) { request_word(METEORSINPUT, input, "METEORSINPUT ioctl failed"); }
void meteor_get_frame_offset(MeteorFrameOffset* block) { request(METEORGFROFF, block, "METEORGFROFF ioctl failed"); }
void meteor_set_signal(std::uint32_t signal_number) {
  request_word(METEORSSIGNAL, signal_number, "METEORSSIGNAL ioctl failed");
}
void meteor_capture(std::uint32_t mode) { request_word(METEORCAPTUR, mode, "METEORCAPTUR ioctl failed"); }
void meteor_capframe(MeteorCaptureFrame* record) { request(METEORCAPFRM, record, "METEORCAPFRM ioctl failed"); }

void meteor_mmap() {
  const std::size_t length = meteor_offset.map_size;
  void* p = grabber_sys::mmap(nullptr, length, PROT_READ, MAP_SHARED, meteor_port, 0);
  if (p == MAP_FAILED) caldrakit::system_failure("meteor mmap failed");
  meteor_buffer = static_cast<const std::uint8_t*>(p);
  // Kept because munmap must be given the length that was mapped.
  meteor_mapped_length = length;
}

void meteor_munmap() {
  if (grabber_sys::munmap(const_cast<std::uint8_t*>(meteor_buffer), meteor_mapped_length) < 0)
    caldrakit::system_failure("meteor munmap failed");
  meteor_buffer = nullptr;
  meteor_mapped_length = 0;
}

void meteor_set_real_time() {}
void meteor_set_nonreal_time() {}

void meteor_startup(int height, int width, int n, int uninterlaced) {
  meteor_open();
  meteor_sigaction();
  describe_allocate_and_map(height, width, n, uninterlaced);
  // Null means no viewfinder: stop_device then skips the detach and meteor_restartup skips the
  // clearing and reattaching.
  meteor_display = nullptr;
  start_frames();
}

void meteor_startup_with_viewfinder(int height, int width, int n, int uninterlaced, Display* display, int screen,
                                    Window window, int window_width, int window_height) {
  meteor_open();
  meteor_sigaction();
  describe_allocate_and_map(height, width, n, uninterlaced);
  meteor_attach_viewfinder(display, screen, window, window_width, window_height);
  start_frames();
}

void meteor_restartup(int height, int width, int n, int uninterlaced) {
  // Copied before the teardown: the new geometry overwrites the old width and height, which are
  // still needed to clear the old picture.
  Display* display = meteor_display;
  const int screen = meteor_screen;
  const Window window = meteor_window;
  const int window_width = meteor_window_width, window_height = meteor_window_height;
  const int old_width = meteor_width, old_height = meteor_height;
  stop_device();
  if (display != nullptr) {
    caldrakit::XlibGuard guard;
    XClearArea(display, window, 0, 0, static_cast<unsigned>(old_width), static_cast<unsigned>(old_height), False);
  }
  // No meteor_sigaction here, as stop_device leaves the handler installed.
  meteor_open();
  describe_allocate_and_map(height, width, n, uninterlaced);
  if (display != nullptr) meteor_attach_viewfinder(display, screen, window, window_width, window_height);
  start_frames();
}

void meteor_shutdown() { stop_device(); }

void meteor_page_in_frames(int first, int last) {
  const std::size_t slot = static_cast<std::size_t>(meteor_slot_rows()) * meteor_width * 3;
  // Writing each byte makes the system supply its page now rather than at the first stored frame,
  // since meteor_malloc leaves the block untouched. The contents change: 255 becomes 0. An empty
  // range does nothing, and the range must lie inside the store.
  for (std::size_t b = static_cast<std::size_t>(first) * slot; b < static_cast<std::size_t>(last) * slot; ++b)
    meteor_frames[b] = static_cast<std::uint8_t>(meteor_frames[b] + 1);
}

std::int32_t wall_clock() {
  struct tms t;
  // Going through the unsigned type keeps the low 32 bits, so a tick count of 2147483648 comes out
  // as -2147483648.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(times(&t)));
}

}  // namespace marlib
