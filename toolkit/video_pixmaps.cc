/*
 * Reads video frames one by one, converts them to X pixmaps and offers this as console operations.
 * Each frame goes from the port into a Ppm, is wrapped as an Image and ends in pnm_to_pixmap. The
 * whole-file functions keep the port and the finished pixmaps in two scope objects, and release
 * the pixmaps to the caller only once the loop has ended. The registered operations check their
 * arguments and the display, call these functions and turn the X ids into integer values.
 */
#include "toolkit/video_pixmaps.h"

#include <cstdint>
#include <utility>

#include "core/error.h"
#include "images/video_console_ops.h"
#include "toolkit/display.h"
#include "toolkit/pixmap.h"

namespace caldrakit {

namespace {

// Pixmaps made so far, freed unless the operation hands them over.
class PixmapBatch {
 public:
  PixmapBatch() = default;
  // A copy would hold the same ids, and both destructors would free them.
  PixmapBatch(const PixmapBatch&) = delete;
  PixmapBatch& operator=(const PixmapBatch&) = delete;
  ~PixmapBatch() {
    // Without a display there is no connection to free the pixmaps on, so they are left alone.
    if (!pixmaps_.empty() && display_ != nullptr) free_pixmaps(pixmaps_);
  }
  void add(Pixmap p) { pixmaps_.push_back(p); }
  // Leaves the batch empty, so the destructor that runs next frees nothing the caller now owns.
  std::vector<Pixmap> release() { return std::exchange(pixmaps_, {}); }

 private:
  std::vector<Pixmap> pixmaps_;
};

// Closes the port at the end of the scope, also when an error leaves it.
class InputFile {
 public:
  // If opening throws, the object was never built and its destructor does not run, so no port is
  // closed that was not opened.
  InputFile(const std::string& pathname, const std::string& type) : port_(open_video_input_file(pathname, type)) {}
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile() { close_video_input_port(port_); }
  VideoInputPort port() const { return port_; }

 private:
  VideoInputPort port_;
};

}  // namespace

std::optional<Pixmap> read_pixmap_from_video_input_port(VideoInputPort port) {
  std::optional<Ppm> frame = read_ppm_from_video_input_port(port);
  if (!frame) return std::nullopt;
  return pnm_to_pixmap(Image(std::move(*frame)));
}

std::optional<Pixmap> video_file_frame_to_pixmap(const std::string& pathname, const std::string& type, int i) {
  std::optional<Ppm> frame = video_file_frame_to_ppm(pathname, type, i);
  if (!frame) return std::nullopt;
  return pnm_to_pixmap(Image(std::move(*frame)));
}

std::vector<Pixmap> video_file_to_pixmaps(const std::string& pathname, const std::string& type) {
  InputFile file(pathname, type);
  // Declared after the file, so on an error the pixmaps are freed first and the port is closed
  // second.
  PixmapBatch made;
  while (std::optional<Pixmap> p = read_pixmap_from_video_input_port(file.port())) made.add(*p);
  return made.release();
}

namespace {

using V = const Value&;


Value pixmap_value(Pixmap p) { return make_integer(std::int64_t(p)); }

Value pixmaps_value(const std::vector<Pixmap>& pixmaps) {
  std::vector<Value> out;
  for (Pixmap p : pixmaps) out.push_back(pixmap_value(p));
  return make_vector(std::move(out));
}

}  // namespace

void register_video_pixmap_operations(Operations& ops) {
  ops.define("read-pixmap-from-video-input-port", {"port"}, [](OperationName self, V p) {
    VideoInputPort port = video_input_port_of(p, self.upper);
    // The port argument is checked first, so a bad port is reported before a missing display.
    need_display(self.upper);
    std::optional<Pixmap> pixmap = read_pixmap_from_video_input_port(port);
    return pixmap ? pixmap_value(*pixmap) : kFalse;
  });
  ops.define("video-file-frame->pixmap", {"pathname", "type", "i"},
             [](OperationName self, std::string pathname, std::string type, int i) {
               need_display(self.upper);
               std::optional<Pixmap> pixmap = video_file_frame_to_pixmap(pathname, type, i);
               return pixmap ? pixmap_value(*pixmap) : kFalse;
             });
  ops.define("video-file->pixmaps", {"pathname", "type"},
             [](OperationName self, std::string pathname, std::string type) {
               need_display(self.upper);
               return pixmaps_value(video_file_to_pixmaps(pathname, type));
             });
  // The procedure is a procedure value or the name of an operation of this
  // table; what it returns must be an image ("Argument not PNM").
  ops.define("processed-video-file->pixmaps", {"pathname", "type", "procedure"},
             [&ops](OperationName self, std::string pathname, std::string type, V procedure) {
               // The name is looked up once, before the file is opened, and the result serves
               // every pair of frames. A symbol that names no operation falls through to the
               // procedure check below. The closure refers to ops itself, so the table must
               // outlive its operations.
               const Operation* named = nullptr;
               if (symbol_p(procedure)) named = ops.find(symbol_name(procedure));
               if (named == nullptr && !procedure_p(procedure))
                 runtime_error(self.upper, "Argument is not a PROCEDURE: ~s", procedure);
               need_display(self.upper);
               return pixmaps_value(marlib::processed_video_file_to_pixmaps(
                   pathname, type, [&](const Ppm& previous, const Ppm& current) {
                     // Both frames are converted anew for each pair, so an inner frame is
                     // converted twice, first as current and then as previous.
                     Value args[2] = {to_value(previous), to_value(current)};
                     Value image = named != nullptr ? Operations::apply(*named, args) : call(procedure, args);
                     return image_from_value(image);
                   }));
             });
}

}  // namespace caldrakit

namespace marlib {

std::vector<::Pixmap> processed_video_file_to_pixmaps(
    const std::string& pathname, const std::string& type,
    const std::function<caldrakit::Image(const caldrakit::Ppm& previous, const caldrakit::Ppm& current)>& procedure) {
  using namespace caldrakit;
  InputFile file(pathname, type);
  PixmapBatch made;
  std::optional<Ppm> previous = read_ppm_from_video_input_port(file.port());
  // Tests only the first read, for a file with no frames; after that previous is always filled and
  // the loop ends at the break. Frames 0 to 3 give the pairs (0,1), (1,2) and (2,3).
  while (previous) {
    std::optional<Ppm> current = read_ppm_from_video_input_port(file.port());
    if (!current) break;
    made.add(pnm_to_pixmap(procedure(*previous, *current)));
    previous = std::move(current);
  }
  return made.release();
}

}  // namespace marlib
