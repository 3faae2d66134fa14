// What an X server shows, read by a test while another client draws.
//
// A program under test draws on its own connection: a line it prints, or
// the end of a click or key sent by xdotool, says nothing of whether its
// drawing requests have reached the server yet, nor whether every window
// has had its first exposure.  So a test never judges the screen from one
// reading: it reads again, every kPollInterval, until the pixels are what it
// expects or its patience runs out, and only then reports what differs.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "toolkit/xlib.h"

namespace toolkittest {

// A loaded machine is slow, not this slow.
inline constexpr std::chrono::milliseconds kScreenPatience{std::chrono::seconds(60)};
inline constexpr std::chrono::milliseconds kPollInterval{50};

// Calls `ready` until it answers true, every kPollInterval, for up to
// `patience`; whether it did.  It is called at least once, and once more
// after the deadline has passed, so a slow last call still counts.
inline bool eventually(const std::function<bool()>& ready,
                       std::chrono::milliseconds patience = kScreenPatience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    const bool late = std::chrono::steady_clock::now() >= deadline;
    if (ready()) return true;
    if (late) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
}

// The pixels of the w × h rectangle at (x, y) of `drawable`, row by row;
// empty when XGetImage gives no image (the server refused the request and
// an error handler let the program go on).
inline std::vector<unsigned long> grab(Display* d, Drawable drawable, int x, int y, int w, int h) {
  std::vector<unsigned long> out;
  XImage* image = XGetImage(d, drawable, x, y, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
  if (image == nullptr) return out;
  out.reserve(std::size_t(w) * std::size_t(h));
  for (int row = 0; row < h; ++row)
    for (int column = 0; column < w; ++column) out.push_back(XGetPixel(image, column, row));
  XDestroyImage(image);
  return out;
}

// The whole inside of window w.
inline std::vector<unsigned long> grab_window(Display* d, Window w) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a)) return {};
  return grab(d, w, 0, 0, a.width, a.height);
}

// How `got` differs from `want` (pictures `width` pixels wide), for a
// failure message.
inline std::string difference(const std::vector<unsigned long>& got, const std::vector<unsigned long>& want,
                              int width) {
  if (got.size() != want.size())
    return std::to_string(got.size()) + " pixels read, " + std::to_string(want.size()) + " expected";
  std::size_t differ = 0, first = got.size();
  for (std::size_t k = 0; k < got.size(); ++k)
    if (got[k] != want[k]) {
      ++differ;
      if (first == got.size()) first = k;
    }
  if (differ == 0) return "no pixel differs";
  const std::size_t w = width > 0 ? std::size_t(width) : 1;
  return std::to_string(differ) + " pixels differ, the first at (" + std::to_string(first % w) + ", " +
         std::to_string(first / w) + ")";
}

// Waits until window w shows exactly `want` (all of its inside, row by
// row); on failure, how the last reading differed.
inline testing::AssertionResult window_shows(Display* d, Window w, const std::vector<unsigned long>& want,
                                             std::chrono::milliseconds patience = kScreenPatience) {
  std::vector<unsigned long> got;
  if (eventually([&] { return (got = grab_window(d, w)) == want; }, patience))
    return testing::AssertionSuccess();
  XWindowAttributes a{};
  XGetWindowAttributes(d, w, &a);
  return testing::AssertionFailure() << "window " << w << " after " << patience.count()
                                     << " ms: " << difference(got, want, a.width);
}

}  // namespace toolkittest
