// The viewfinder: an X shared-memory image (MIT-SHM) drawn into a window of
// the application, the display of stored frames and code frames in it, the
// drawing of the tracker's shapes, and the painting of stored frames and
// motion pictures into client-side X images.
//
// The shared segment is one System V segment of 640 x 480 x 4 bytes keyed
// by ftok of the device path and 118, made when absent (owner read and
// write), detached at shutdown and left in place, so the next run attaches
// the same one.
//
// The functions meant for the main program (attach, detach, show) make
// their Xlib calls inside caldrakit::XlibGuard; the drawing of shapes is
// also called by the frame handler.
#pragma once

#include "toolkit/xlib.h"

namespace marlib {

inline constexpr int kMeteorShmProject = 118;
inline constexpr std::size_t kMeteorShmBytes = 640 * 480 * 4;

// The display of the attached viewfinder, or null when none is attached.
extern Display* meteor_display;
extern int meteor_screen;
extern Window meteor_window;
extern int meteor_window_width, meteor_window_height;
extern GC meteor_gc;
extern XImage* meteor_shmimage;

// Remembers the arguments, checks the window (depth 24 or 32, else panic
// "unrecognized depth"; a TrueColor visual with 8-bit red, green and blue
// masks, else "unrecognized visual id"), makes the context and the shared
// image of min(window, frame) size (24 or 32 bits a pixel, else
// "unrecognized bits_per_pixel"; more than 2560 bytes a row or 480 rows:
// "you don't want to know", status 1), gets and attaches the segment
// ("meteor ftok failed", "meteor shmget failed", "meteor shmat failed").
void meteor_attach_viewfinder(Display* display, int screen, Window window, int window_width,
                              int window_height);
// XShmDetach, shmdt ("meteor shmdt failed"), frees the context and the
// image; meteor_display becomes null.  The segment stays.
void meteor_detach_viewfinder();

// Stored frame or code frame s into the viewfinder, through the row
// mapping of the frame store.
void meteor_show_frame(int s);
void meteor_show_code_frame(int s);

// The 36 lines of an ellipse (centre x, y, orientation theta, semi-axes r
// and s) into the viewfinder's window with meteor_gc.
void meteor_draw_ellipse(float x, float y, float theta, float r, float s);
// The ellipses and / or polygons of slot i into the viewfinder's window.
void meteor_draw_slot(int i, int ellipses, int polygons);
// Copies the handler's frame into the shared image and puts it into the
// window (no flush).
void meteor_put_frame(const unsigned char* frame);

// Frame s (red * 65536 + green * 256 + blue per pixel) into a client-side
// image of frame size; or the motion between frames s and s + 1: black
// where the squared distance of the colour bytes is at least 48 * 48,
// white (0xFFFFFF) elsewhere.
void meteor_copy_frame_to_ximage(int s, XImage* image);
void meteor_motion_detector(int s, XImage* image);

}  // namespace marlib
