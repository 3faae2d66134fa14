#include "examples/road.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "capture/frame_store.h"
#include "capture/table_movies.h"
#include "capture/tracker_state.h"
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

namespace {

using Clock = std::chrono::steady_clock;

// The milliseconds of the stages, one lap a stage.
class Stopwatch {
 public:
  double lap() {
    const Clock::time_point now = Clock::now();
    const double ms = std::chrono::duration<double, std::milli>(now - t0_).count();
    t0_ = now;
    return ms;
  }

 private:
  Clock::time_point t0_ = Clock::now();
};

// The time of a step after the tracking: the capture's clean-up, the
// models or the events.
double& time_of(Timing& timing, recognition::Step step) {
  switch (step) {
    case recognition::Step::CAPTURE: return timing.cleanup;
    case recognition::Step::MODELS: return timing.models;
    case recognition::Step::EVENTS: return timing.events;
  }
  return timing.events;
}

// The device as it plays the clip to the tracker: the frame it shows is the
// clip's frames in turn, then the last one held, and only that frame is
// kept (a copy, once the source has no more).  A poll of the capture's
// waits lasts one frame, which is tracked into the next slot as the frame
// handler tracks it while the Capture command waits: hull polygons with
// capture (the frame and its code frame stored in the slot) from slot 0,
// every frame, with the thresholds and colour boxes in force.  The full
// store ends the road, said as what the clip showed in it.
class Device {
 public:
  explicit Device(Frames& frames) : frames_(frames), shown_(frames.next()) {
    if (!shown_) throw RoadError("a clip without frames");
  }

  // The tracker's tables and counter as the capture's waits see them.
  recognition::TrackerView view() {
    recognition::TrackerView view = tables_;
    view.current_frame = [this] { return next_ - 1; };
    view.sleep = [this](long) {
      if (next_ >= kStoreSlots) throw store_full();
      track();
    };
    view.abort_p = [] { return false; };
    view.on_abort = [] {};
    return view;
  }

  // The slots tracked so far.
  int tracked() const { return next_; }

  // Once the capture has taken its stretch, where the waits decided it:
  // the clip's frames end at the slot where the device began to hold the
  // last one, and a scene that only came to rest on that held frame never
  // came to rest in the clip (the capture takes it, as the program's does,
  // and the road says so); then the clip after the rest, as far as the
  // store goes: whether it moves again, which the capture does not take.
  void look_past(Road& road) {
    if (holding() && clip_frames_ - 1 > road.start && moving_at(clip_frames_ - 1))
      road.ends_in_motion = clip_frames_ - 1;
    while (!holding() && next_ < kStoreSlots) {
      track();
      if (holding()) break;
      if (next_ - 1 > road.finish + 18 + 2 && moving_at(next_ - 1)) {
        road.motion_after = next_ - 1;
        break;
      }
    }
  }

 private:
  bool holding() const { return !held_.empty(); }

  void track() {
    advance();
    marlib::meteor_capture_frame(shown_, next_, kFrameHeight, kFrameWidth, marlib::capture_tracking());
    ++next_;
  }

  // The frame shown at the next slot: the one shown first stays for slot 0.
  void advance() {
    if (next_ == 0 || holding()) return;
    if (const std::uint8_t* frame = frames_.next()) {
      shown_ = frame;
      ++clip_frames_;
    } else {
      held_.assign(shown_, shown_ + std::size_t(kFrameWidth) * kFrameHeight * 4);
      shown_ = held_.data();
    }
  }

  // Whether the capture's motion rule holds at the slot.
  bool moving_at(int slot) const { return recognition::decided_at(tables_, recognition::Wait::MOTION, slot); }

  RoadError store_full() const {
    const std::string store = "the frame store's " + std::to_string(kStoreSlots) + " frames";
    bool motion = false;
    for (int k = 0; k < next_ && !motion; ++k) motion = moving_at(k);
    if (!motion) {
      if (holding()) return RoadError("the clip shows no motion: it must start still, show motion and end still");
      return RoadError("the clip shows no motion in its first " + std::to_string(kStoreSlots) + " frames, " + store +
                       ": an event must start and come to rest within them");
    }
    if (!holding())
      return RoadError("the motion goes on past " + store +
                       " without coming to rest: an event must start and come to rest within them");
    return RoadError("no event in the clip starts and comes to rest within " + store);
  }

  Frames& frames_;
  const std::uint8_t* shown_;
  std::vector<std::uint8_t> held_;
  int clip_frames_ = 1;  // of the clip, shown so far
  int next_ = 0;         // the handler's next-slot counter
  const recognition::TrackerView tables_ = recognition::tracker_tables();
};

}  // namespace

Road run(const Clip& clip, const Stretch* stretch, bool workers_at_once) {
  ClipFrames frames(clip);
  return run(frames, stretch, workers_at_once);
}

Road run(Frames& frames, const Stretch* stretch, bool workers_at_once) {
  if (stretch && (stretch->start < 0 || stretch->finish <= stretch->start || stretch->finish > kStoreSlots))
    throw RoadError("a stretch of slots from 0 to " + std::to_string(kStoreSlots) + " with at least one frame wanted");
  Road road;
  road.decided = !stretch;
  Stopwatch watch;
  // The store stays until the next road, for write_images.
  if (marlib::meteor_frames) marlib::meteor_shutdown_offline();
  marlib::meteor_startup_offline(kFrameHeight, kFrameWidth, kStoreSlots, 1);
  Device device(frames);
  recognition::RoadSteps steps;
  steps.taken = [&](const recognition::Stretch& s) {
    road.start = s.start;
    road.finish = s.finish;
    road.tracked = device.tracked();
    if (road.decided) device.look_past(road);
    frames.finish();
    road.timing.tracking = watch.lap();
  };
  steps.finished = [&](recognition::Step step) { time_of(road.timing, step) = watch.lap(); };
  const recognition::Stretch given{stretch ? stretch->start : 0, stretch ? stretch->finish : 0};
  const marlib::StabilityOptions& options = marlib::current_options();
  road.event_switches = marlib::current_event_switches();
  recognition::LocalFrameSearch search = workers_at_once
                                             ? recognition::LocalFrameSearch(options, recognition::local_workers(), 0)
                                             : recognition::LocalFrameSearch(options, recognition::local_workers());
  recognition::Road r;
  try {
    r = recognition::run_road(device.view(), recognition::settled_parameters(), search, road.event_switches, steps,
                              stretch ? &given : nullptr);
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
