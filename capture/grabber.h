// The frame grabber: the device run over /dev/mmetfgrab0 (grabber_device.h)
// with its start-up, restart and shutdown in their fixed orders, the
// read-only mapping of the driver's frame buffer, the frame signal and its
// blocking, and the wall clock.
//
// The frame store, code-frame store and the tracker's buffers are made by
// meteor_malloc (frame_store.h); the frame handler and the viewfinder are
// in frame_handler.h and viewfinder.h.  The device's state and the blocking
// of the frame signal, which the frame handler reads and uses too, are in
// grabber_state.h.
//
// Every failed device request or system call prints its fixed text, ": "
// and the system's error text on standard error and exits with status 1
// ("METEORSETGEO ioctl failed: Invalid argument").
#pragma once

#include <cstdint>

#include "capture/grabber_device.h"
#include "capture/grabber_state.h"
#include "toolkit/xlib.h"

namespace marlib {

// ---------------------------------------------------------------------------
// Start-up and shutdown.

// Open, handler, geometry, frame offset, format and input, buffers for n
// slots, mapping, then the frame signal and continuous capture.
void meteor_startup(int height, int width, int n, int uninterlaced);
// The same with the viewfinder attached to `window` of `display` before the
// signal is requested.
void meteor_startup_with_viewfinder(int height, int width, int n, int uninterlaced, Display* display,
                                    int screen, Window window, int window_width, int window_height);
// Stops the run and starts again with a new geometry and slot count,
// keeping the viewfinder's window when one was attached (its old picture
// area is cleared).
void meteor_restartup(int height, int width, int n, int uninterlaced);
// Dividers to 0, stop capture, no more signals, detach, unmap, free, close.
void meteor_shutdown();

// ---------------------------------------------------------------------------
// Device steps; each exits on failure as described above.

void meteor_open();
void meteor_close();
void meteor_sigaction();
void meteor_set_geometry(int rows, int columns, int frames, std::uint32_t format, int uninterlaced);
void meteor_set_video_format(std::uint32_t format);
void meteor_set_input_device(std::uint32_t input);
void meteor_get_frame_offset(MeteorFrameOffset* block);
void meteor_set_signal(std::uint32_t signal_number);
void meteor_capture(std::uint32_t mode);
void meteor_capframe(MeteorCaptureFrame* record);
void meteor_mmap();
void meteor_munmap();

// Real-time hooks: there is no real-time mode, so both do nothing.
void meteor_set_real_time();
void meteor_set_nonreal_time();

// Adds 1 (modulo 256) to every byte of slots first .. last - 1.
void meteor_page_in_frames(int first, int last);

// The process's clock ticks (1/100 s) from times(), as a signed 32-bit
// count that wraps.
std::int32_t wall_clock();

}  // namespace marlib
