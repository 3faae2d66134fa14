#include "examples/road.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>

#include "capture/frame_store.h"
#include "capture/table_movies.h"
#include "capture/tracker.h"
#include "core/globals.h"
#include "images/image_size.h"
#include "images/jpeg_clip.h"
#include "images/pnm.h"
#include "models/parameters.h"
#include "recognition/captured_movie.h"
#include "recognition/colour_classes.h"
#include "recognition/command_line.h"
#include "recognition/driver.h"
#include "recognition/file_names.h"
#include "recognition/road.h"
#include "recognition/stretch.h"
#include "remote/client.h"
#include "remote/server.h"

namespace road {

using caldrakit::Value;

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

}  // namespace

namespace {

// The device's pixels of a decoded frame.
void device_frame(const caldrakit::JpegReader& reader, std::vector<std::uint8_t>& frame) {
  frame.resize(std::size_t(kFrameWidth) * kFrameHeight * 4);
  const std::uint8_t* rgb = reader.rgb();
  for (std::size_t p = 0; p < std::size_t(kFrameWidth) * kFrameHeight; ++p) {
    frame[p * 4] = rgb[p * 3 + 2];
    frame[p * 4 + 1] = rgb[p * 3 + 1];
    frame[p * 4 + 2] = rgb[p * 3];
    frame[p * 4 + 3] = 0;
  }
}

}  // namespace

struct ClipFile::State {
  std::unique_ptr<caldrakit::ClipReader> reader;
  std::vector<std::uint8_t> frame;
  bool ended = false;
};

ClipFile::ClipFile(const std::string& path) : s_(std::make_unique<State>()) {
  try {
    s_->reader = std::make_unique<caldrakit::ClipReader>(path, caldrakit::ClipSizes{kFrameWidth, kFrameHeight, 0},
                                                        "road");
  } catch (const caldrakit::ClipError& e) {
    throw RoadError(e.what());
  }
}

ClipFile::~ClipFile() = default;

const std::uint8_t* ClipFile::next() {
  if (s_->ended) return nullptr;
  try {
    if (!s_->reader->next()) {
      s_->ended = true;
      return nullptr;
    }
  } catch (const caldrakit::ClipError& e) {
    s_->ended = true;
    throw RoadError(e.what());
  }
  device_frame(s_->reader->frame(), s_->frame);
  return s_->frame.data();
}

void ClipFile::finish() {
  try {
    while (!s_->ended && s_->reader->next()) {
    }
  } catch (const caldrakit::ClipError& e) {
    s_->ended = true;
    throw RoadError(e.what());
  }
  s_->ended = true;
}

bool ClipFile::truncated() const { return s_->reader->frames().truncated; }
int ClipFile::whole_frames() const { return s_->reader->frames().frames; }
const caldrakit::ClipFrames& ClipFile::frames() const { return s_->reader->frames(); }

Clip read_clip(const std::string& path) {
  ClipFile file(path);
  Clip clip;
  while (const std::uint8_t* frame = file.next())
    clip.frames.emplace_back(frame, frame + std::size_t(kFrameWidth) * kFrameHeight * 4);
  clip.width = kFrameWidth;
  clip.height = kFrameHeight;
  clip.truncated = file.truncated();
  return clip;
}

void start_up(const std::vector<std::string>& options) {
  static bool started = false;
  if (!started) {
    started = true;
    caldrakit::library_startup();
    marlib::remote_startup();
    recognition::startup();
    caldrakit::program = Value("road");
    caldrakit::panic_p = true;
  }
  recognition::reset_colour_classes();
  marlib::meteor_reset_hack_track();
  std::vector<std::string> args{"road"};
  for (const std::string& o : options) {
    if (o == "-servers") throw RoadError("the road runs in this process: -servers is not taken");
    args.push_back(o);
  }
  recognition::Options parsed = recognition::parse_command_line(args);
  recognition::settle_parameters(parsed);
  // The frame size that the window's set-up fixes.
  marlib::width = kFrameWidth;
  marlib::height = kFrameHeight;
  marlib::servers = caldrakit::kNil;
}

Road run(const Clip& clip, const Stretch* stretch, bool workers_at_once) {
  ClipFrames frames(clip);
  return run(frames, stretch, workers_at_once);
}

Road run(Frames& frames, const Stretch* stretch, bool workers_at_once) {
  if (stretch && (stretch->start < 0 || stretch->finish <= stretch->start || stretch->finish > kStoreSlots))
    throw RoadError("a stretch of slots from 0 to " + std::to_string(kStoreSlots) + " with at least one frame wanted");
  Road road;
  // The tracker as the Capture command turns it on: hull polygons with
  // capture (the frame and its code frame stored in the slot) from slot 0,
  // every frame, with the thresholds and colour boxes in force.  The store
  // stays until the next road, for write_images.
  Clock::time_point t0 = Clock::now();
  if (marlib::meteor_frames) marlib::meteor_shutdown_offline();
  marlib::meteor_startup_offline(kFrameHeight, kFrameWidth, kStoreSlots, 1);
  // The frame the device shows: the clip's frames in turn, then the last
  // one held.  Only it is kept (a copy, once the source has no more).
  const std::uint8_t* shown = frames.next();
  if (!shown) throw RoadError("a clip without frames");
  std::vector<std::uint8_t> held;
  int clip_frames = 1;  // of the clip, shown so far
  bool first = true;
  auto advance = [&] {
    if (first) {
      first = false;
      return;
    }
    if (!held.empty()) return;
    const std::uint8_t* frame = frames.next();
    if (frame) {
      shown = frame;
      ++clip_frames;
    } else {
      held.assign(shown, shown + std::size_t(kFrameWidth) * kFrameHeight * 4);
      shown = held.data();
    }
  };
  int next = 0;  // the handler's next-slot counter
  auto track = [&] {
    advance();
    marlib::meteor_tracker(shown, next, kFrameHeight, kFrameWidth, 1, 1, 1, 0, 1, 1,
                           marlib::meteor_motion_threshold.load(), marlib::meteor_colour_pixel_mass_threshold.load(),
                           marlib::meteor_colour_proximity_threshold.load(),
                           marlib::meteor_motion_pixel_mass_threshold.load(),
                           marlib::meteor_motion_proximity_threshold.load());
    ++next;
  };
  recognition::TrackerView view;
  view.current_frame = [&] { return next - 1; };
  view.motion_p = [](int s) { return s >= 0 && marlib::get_motion_p(s); };
  view.object_count = [](int s) { return s >= 0 ? marlib::get_object_k(s) : 0; };
  // Whether the capture's motion rule (two of three frames) holds at some
  // slot from..to - 1.
  auto motion_in = [](int from, int to) {
    for (int k = std::max(from, 2); k < to; ++k)
      if (int(marlib::get_motion_p(k)) + marlib::get_motion_p(k - 1) + marlib::get_motion_p(k - 2) >= 2) return k;
    return -1;
  };
  // A poll's sleep lasts one frame; the full store ends the road, said as
  // what the clip showed in it.
  const std::string store = "the frame store's " + std::to_string(kStoreSlots) + " frames";
  view.sleep = [&](long) {
    if (next >= kStoreSlots) {
      const bool ended = !held.empty();
      if (motion_in(0, next) < 0) {
        if (ended) throw RoadError("the clip shows no motion: it must start still, show motion and end still");
        throw RoadError("the clip shows no motion in its first " + std::to_string(kStoreSlots) +
                        " frames, " + store + ": an event must start and come to rest within them");
      }
      if (!ended)
        throw RoadError("the motion goes on past " + store + " without coming to rest: an event must start and "
                        "come to rest within them");
      throw RoadError("no event in the clip starts and comes to rest within " + store);
    }
    track();
  };
  view.abort_p = [] { return false; };
  view.on_abort = [] {};
  recognition::RoadSteps steps;
  steps.taken = [&](const recognition::Stretch& s) {
    road.start = s.start;
    road.finish = s.finish;
    road.tracked = next;
    if (road.decided) {
      // The clip's frames end at the slot where the device began to hold
      // the last one.  A scene that only came to rest on that held frame
      // never came to rest in the clip: the capture takes it, as the
      // program's does, and the road says so.
      if (!held.empty() && clip_frames - 1 > s.start && motion_in(clip_frames - 1, clip_frames) >= 0)
        road.ends_in_motion = clip_frames - 1;
      // The clip after the rest, as far as the store goes: whether it moves
      // again, which the capture does not take.
      while (held.empty() && next < kStoreSlots) {
        track();
        if (!held.empty()) break;
        if (next - 1 > road.finish + 18 + 2 && motion_in(next - 1, next) >= 0) {
          road.motion_after = next - 1;
          break;
        }
      }
    }
    frames.finish();
    road.timing.tracking = ms_since(t0);
    t0 = Clock::now();
  };
  steps.finished = [&](recognition::Step step) {
    const double ms = ms_since(t0);
    switch (step) {
      case recognition::Step::CAPTURE: road.timing.cleanup = ms; break;
      case recognition::Step::MODELS: road.timing.models = ms; break;
      case recognition::Step::EVENTS: road.timing.events = ms; break;
    }
    t0 = Clock::now();
  };
  road.decided = !stretch;
  const recognition::Stretch given{stretch ? stretch->start : 0, stretch ? stretch->finish : 0};
  const marlib::StabilityOptions& options = marlib::stability_options();
  recognition::LocalFrameSearch search = workers_at_once
                                             ? recognition::LocalFrameSearch(options, recognition::local_workers(), 0)
                                             : recognition::LocalFrameSearch(options, recognition::local_workers());
  recognition::Road r;
  try {
    r = recognition::run_road(view, recognition::settled_parameters(), search, steps, stretch ? &given : nullptr);
  } catch (const RoadError&) {
    // A fault of the clip itself is said rather than a missing event.
    frames.finish();
    throw;
  }
  road.movie = std::move(r.capture.movie);
  road.models = std::move(r.models);
  road.events = std::move(r.events);
  road.searched_first = search.frames_searched_first();
  return road;
}

void write_images(const Road& road, const std::string& base) {
  for (int f = 0; f < int(road.movie.polygons.size()); ++f) {
    const int slot = road.start + f;
    caldrakit::write_pnm(caldrakit::Image(marlib::meteor_frame_to_ppm(slot)),
                         recognition::frame_file_name(base, f, "image") + ".ppm");
    caldrakit::write_pnm(caldrakit::Image(marlib::meteor_code_frame_to_ppm(slot)),
                         recognition::frame_file_name(base, f, "code") + ".ppm");
  }
}

}  // namespace road
