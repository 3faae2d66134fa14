// The road from a "Jpeg" clip to its events text, off line and in this
// process.  The clip's frames go through the real-time tracker one slot at
// a time, as the frame handler hands grabbed frames to it while the Capture
// command waits; the capture's own waits cut one event out of them (motion
// starts, the scene comes to rest again); then the capture's clean-up,
// correspondence and object colours, the Models command and the Events
// command run: the interactive program's own code with its command-line
// parameters, without a window or a grabber.  The lines are those the
// export writes as "<pathname>-events.text".
//
// The frames are those the simulated grabber plays into the program: each
// frame of the clip once, in order, and after the last one that frame held
// still, as the device holds it.  The live program polls the tracker about
// once a frame; here the waits see the counter advance by exactly one slot
// per poll, which is what they see live unless the program falls a frame
// behind the device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/value.h"
#include "events/expression.h"
#include "images/jpeg_clip.h"
#include "recognition/captured_movie.h"
#include "recognition/frame_search.h"

namespace road {

// A clip that cannot be used, or a road that finds no event.
struct RoadError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The grabber's frame as the program sets it up: 320 x 240, and its frame
// store of 1,000 slots, past which the tracker's counter does not advance.
inline constexpr int kFrameWidth = 320;
inline constexpr int kFrameHeight = 240;
inline constexpr int kStoreSlots = 1000;

// The frames of a clip in order, one at a time, as the device delivers
// them: 4 bytes a pixel (blue, green, red, 0), rows top to bottom.
class Frames {
 public:
  virtual ~Frames() = default;
  // The next frame, nullptr after the last.  A frame stays valid until a
  // later call gives another.
  virtual const std::uint8_t* next() = 0;
  // Called once the road needs no more frames: a source that checks its
  // clip as a whole goes through the rest of it here.
  virtual void finish() {}
};

// A clip's frames held in memory.
struct Clip {
  int width = 0, height = 0;  // of the clip file's frames
  std::vector<std::vector<std::uint8_t>> frames;
  bool truncated = false;  // the file ends inside the frame after the last one here
};

// The frames of a clip in memory, as a source.
class ClipFrames : public Frames {
 public:
  explicit ClipFrames(const Clip& clip) : clip_(clip) {}
  const std::uint8_t* next() override {
    return next_ < clip_.frames.size() ? clip_.frames[next_++].data() : nullptr;
  }

 private:
  const Clip& clip_;
  std::size_t next_ = 0;
};

// A "Jpeg" clip of 320 x 240 frames read from its file as the road asks for
// its frames, so that memory holds one frame of it whatever its length.  It
// takes and refuses the clips tools/recognise does, with the same messages
// (caldrakit::ClipReader), as RoadErrors: a frame of another size from its
// header, and the frames the road does not use are read by finish(), so
// that a clip is refused as a whole, wherever its fault lies.
class ClipFile : public Frames {
 public:
  explicit ClipFile(const std::string& path);
  ~ClipFile() override;
  const std::uint8_t* next() override;
  void finish() override;
  // Whether the clip is known to end inside a frame, and its whole frames.
  bool truncated() const;
  int whole_frames() const;
  // What has been read of the clip so far (all of it after finish()): its
  // whole frames, and those libjpeg decoded past corrupt data.
  const caldrakit::ClipFrames& frames() const;

 private:
  struct State;
  std::unique_ptr<State> s_;
};

// Reads every whole frame of a "Jpeg" clip of 320 x 240 frames into memory,
// as ClipFile reads them.
Clip read_clip(const std::string& path);

// Starts the libraries the road runs on as the interactive program starts
// them (but for the services it answers as a compute server) and settles
// its command-line options (the interactive program's own, for instance
// "-fast", "-rgby FILE", "-delta 3"; "-servers" is refused: the road runs
// here).  Once per process, before the first road.
void start_up(const std::vector<std::string>& options);

// Milliseconds spent in each stage.
struct Timing {
  double tracking = 0, cleanup = 0, models = 0, events = 0;
  double total() const { return tracking + cleanup + models + events; }
};

struct Road {
  int start = 0, finish = 0;  // slots of the stretch: movie frame k is slot start + k
  int tracked = 0;            // frames tracked until the waits decided
  bool decided = false;       // the waits chose the stretch (else it was given)
  int motion_after = -1;      // a slot where the clip moves again after the rest, -1 if none
  int ends_in_motion = -1;    // the clip's last frame when it still shows motion there, -1 if not
  recognition::Movie movie;          // the polygon movie in object order, with its objects' colours
  recognition::MovieModels models;   // the chosen model of every frame
  std::vector<std::string> events;  // the events text, line by line
  marlib::EventSwitches event_switches;  // what the events were evaluated under
  std::size_t searched_first = 0;   // the movie's frames searched here before the workers took the rest
  Timing timing;
};

// The stretch of slots start .. finish - 1 that the capture keeps.
struct Stretch {
  int start = 0, finish = 0;
};

// The whole road over the clip's frames, which it takes one at a time as
// the device would deliver them and drops once they are tracked; the
// frame store keeps what the capture keeps.  The frames are searched on
// recognition::local_workers() workers.  The event primitives' movie,
// colours and models, written from the road's own as its events are listed,
// and their relation tables are this road's after it (write_trace, road_trace.h, reads the
// tables, the objects' names and the occurrences there, and the movie and
// models from the road).  With a stretch, the clip is tracked up to it and that stretch is kept in place
// of the one the waits decide on (to follow a live capture whose polls fell
// behind the frames); a stretch of fewer than one frame, or past the frame
// store, is a RoadError.  With workers_at_once, the workers search every
// frame, none being searched here first (which a movie of quickly searched
// frames, a bundled clip's, would be whole).
Road run(Frames& frames, const Stretch* stretch = nullptr, bool workers_at_once = false);
Road run(const Clip& clip, const Stretch* stretch = nullptr, bool workers_at_once = false);

// The stored frame and the code frame of every frame K of the last run's
// movie, as the export writes them: "BASE-K-image.ppm" and
// "BASE-K-code.ppm" (black moving, the colours, white none).
void write_images(const Road& road, const std::string& base);

}  // namespace road
