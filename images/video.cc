/*
 * Reads and writes videos one frame at a time, as Jpeg or Mpeg1 files, in two layers. The native
 * layer works on port pointers and packed RGB bytes; the library layer above it turns those into
 * Ppm images and runs callers' procedures over open ports. For input, open a port, call read_video
 * before looking at each frame's size or samples, stop when it gives 0, then close. For output,
 * each frame goes through begin_video_frame, the put functions and end_video_frame, and the port
 * ends with a close or an abandon. One input and one output port can be open at a time, and the
 * frame being built lives in a buffer shared by the whole process.
 */
#include "images/video.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/error.h"
#include "core/files.h"
#include "images/planes.h"
#include "images/video_jpeg.h"
#include "images/video_mpeg1.h"

namespace caldrakit {

namespace {

constexpr int jpeg_type = 0;
constexpr int mpeg1_type = 1;

// Standard output is flushed first so that what was printed earlier comes out ahead of the
// message. std::exit does not unwind the stack, so the catch blocks below that close or abandon
// ports do not run.
[[noreturn]] void exit_with(const std::string& message) {
  flush_stdout();
  std::fprintf(stderr, "%s\n", message.c_str());
  std::exit(1);
}

// JPEG failures name the path, while MPEG-1 failures use fixed texts without it.
[[noreturn]] void cannot_open(int type, const char* path, bool input) {
  if (type == jpeg_type) exit_with(std::string("can't open ") + path);
  exit_with(input ? "mpeg_play: Could not open MPEG input file" : "mpeg_encode: Could not open MPEG output file");
}

}  // namespace

// ---------------------------------------------------------------------------
// The native layer.

struct NativeVideoPort {
  // Tells which of the four reader and writer pointers is set: just the one for this type and the
  // port's direction. Test it before following a pointer, as the others are null.
  int type = 0;
  std::string path;
  // Input.
  std::unique_ptr<JpegReader> jpeg_in;
  std::unique_ptr<Mpeg1Reader> mpeg_in;
  // Output.
  ReplacingFile out;  // put in place at the close
  // Declared after the file they write to, so that deleting the port destroys the writers before
  // it.
  std::unique_ptr<JpegWriter> jpeg_out;
  std::unique_ptr<Mpeg1Writer> mpeg_out;
};

namespace {

// Set once an open has fully succeeded and cleared when that port is closed or abandoned. While
// one is set, another open in the same direction panics.
NativeVideoPort* input_port = nullptr;
NativeVideoPort* output_port = nullptr;

// The frame being built.
std::vector<std::uint8_t> out_image_buffer;
// Set by begin_video_frame. The put functions use the width as their row length, so a frame must
// be begun before samples are stored.
int out_width = 0, out_height = 0;

const std::uint8_t* frame_of(NativeVideoPort* port) {
  return port->type == jpeg_type ? port->jpeg_in->rgb() : port->mpeg_in->rgb();
}

}  // namespace

int video_type_enum(const std::string& type) {
  if (type == "Jpeg") return jpeg_type;
  if (type == "Mpeg1") return mpeg1_type;
  panic("Unrecognized video type");
}

// An unknown type gives null; a file that cannot be opened ends the program instead. The caller
// owns the port and gives it back through close_video_input_port.
NativeVideoPort* open_video_input_file(const char* path, int type) {
  if (type != jpeg_type && type != mpeg1_type) return nullptr;
  if (input_port) panic("video input port already open");
  // A directory opens, but reads as nothing: it cannot be opened as a video.
  std::FILE* f = std::fopen(path, "rb");
  struct stat st;
  if (f && ::fstat(::fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
    std::fclose(f);
    f = nullptr;
  }
  if (!f) cannot_open(type, path, true);
  auto port = std::make_unique<NativeVideoPort>();
  port->type = type;
  port->path = path;
  if (type == jpeg_type)
    port->jpeg_in = std::make_unique<JpegReader>(f, path);
  else
    port->mpeg_in = std::make_unique<Mpeg1Reader>(f, path);
  // Released only after the reader is built: if its constructor throws, the port is freed and
  // input_port stays null, so a later open is still possible.
  input_port = port.release();
  return input_port;
}

int read_video(NativeVideoPort* port) {
  return (port->type == jpeg_type ? port->jpeg_in->read() : port->mpeg_in->read()) ? 1 : 0;
}

int get_video_width(NativeVideoPort* port) {
  return port->type == jpeg_type ? port->jpeg_in->width() : port->mpeg_in->width();
}

int get_video_height(NativeVideoPort* port) {
  return port->type == jpeg_type ? port->jpeg_in->height() : port->mpeg_in->height();
}

const std::uint8_t* get_video_rgb(NativeVideoPort* port) { return frame_of(port); }

// Pixels are packed three bytes each with no padding between rows. In a frame 4 wide, row 2,
// column 1 starts at (2 * 4 + 1) * 3 = 27, so red is byte 27, green 28 and blue 29. The casts make
// the product std::size_t rather than int.
int get_video_red(NativeVideoPort* port, int row, int column) {
  return frame_of(port)[(std::size_t(row) * std::size_t(get_video_width(port)) + std::size_t(column)) * 3];
}

int get_video_green(NativeVideoPort* port, int row, int column) {
  return frame_of(port)[(std::size_t(row) * std::size_t(get_video_width(port)) + std::size_t(column)) * 3 + 1];
}

int get_video_blue(NativeVideoPort* port, int row, int column) {
  return frame_of(port)[(std::size_t(row) * std::size_t(get_video_width(port)) + std::size_t(column)) * 3 + 2];
}

void close_video_input_port(NativeVideoPort* port) {
  if (port == input_port) input_port = nullptr;
  delete port;
}

namespace {
// The frame count and the parameters matter to MPEG-1 only. A negative count becomes 0, which
// happens when map_adjacent_video_file gets a video without frames and asks for 0 - 1.
NativeVideoPort* open_output(const char* path, int type, int frames, const Mpeg1Parameters& parameters) {
  if (output_port) panic("video output port already open");
  auto port = std::make_unique<NativeVideoPort>();
  port->type = type;
  port->path = path;
  if (port->out.open(path) != 0) cannot_open(type, path, false);
  if (type == jpeg_type)
    port->jpeg_out = std::make_unique<JpegWriter>(port->out.file(), path);
  else
    port->mpeg_out = std::make_unique<Mpeg1Writer>(port->out.file(), path, frames < 0 ? 0 : frames, parameters);
  output_port = port.release();
  return output_port;
}
}  // namespace

NativeVideoPort* open_video_output_file(const char* path, int type, int frames) {
  if (type != jpeg_type && type != mpeg1_type) return nullptr;
  return open_output(path, type, frames, Mpeg1Parameters{});
}

NativeVideoPort* open_mpeg1_output_file(const char* path, int frames, const Mpeg1Parameters& parameters) {
  return open_output(path, mpeg1_type, frames, parameters);
}

// Needs an open output port, since a wrong maxval looks at its type to choose the message. Samples
// start at 0, so a pixel that is never put comes out black.
void begin_video_frame(int width, int height, int maxval) {
  if (maxval != 255) {
    if (output_port->type == mpeg1_type)
      exit_with("mpeg_encode: frames must have maxval 255, not " + std::to_string(maxval));
    exit_with(output_port->path + ": frames must have maxval 255, not " + std::to_string(maxval));
  }
  // A 352 x 240 frame takes 352 * 240 * 3 = 253440 bytes, and 253696 with the spare room.
  out_width = width;
  out_height = height;
  // Room past the last row for the converters' vector code.
  // (The memory of the frame before is reused.)
  out_image_buffer.assign(std::size_t(width) * std::size_t(height) * 3 + 256, 0);
}

// Row and column must lie inside the frame begun. Only the low 8 bits of the sample are kept: 256
// is stored as 0 and -1 as 255.
void put_video_red(int row, int column, int sample) {
  out_image_buffer[(std::size_t(row) * std::size_t(out_width) + std::size_t(column)) * 3] = std::uint8_t(sample);
}

void put_video_green(int row, int column, int sample) {
  out_image_buffer[(std::size_t(row) * std::size_t(out_width) + std::size_t(column)) * 3 + 1] =
      std::uint8_t(sample);
}

void put_video_blue(int row, int column, int sample) {
  out_image_buffer[(std::size_t(row) * std::size_t(out_width) + std::size_t(column)) * 3 + 2] =
      std::uint8_t(sample);
}

// The pointer holds until the next begin_video_frame, which may move the buffer, or until
// close_video_output_port, which frees it.
std::uint8_t* put_video_rgb() { return out_image_buffer.data(); }

// Sends the frame to whichever output port is open. The stride counts pixel bytes only, 1056 for a
// width of 352; the spare room follows the last row.
void end_video_frame() {
  std::size_t stride = std::size_t(out_width) * 3;
  if (output_port->type == jpeg_type)
    output_port->jpeg_out->write(out_image_buffer.data(), out_width, out_height, stride);
  else
    output_port->mpeg_out->write(out_image_buffer.data(), out_width, out_height, stride);
}

// Finishing comes first, as it may still write; then the writers, which use the port's file, are
// destroyed; only then is the file committed to its path. The port is gone afterwards, whether
// this returns or throws.
void close_video_output_port(NativeVideoPort* port) {
  try {
    if (port->type == jpeg_type)
      port->jpeg_out->finish();
    else
      port->mpeg_out->finish();
    port->jpeg_out.reset();
    port->mpeg_out.reset();
    port->out.commit(port->path);
  } catch (...) {
    // A failed last write or close, taken by a handler that carries on:
    // the file is not put in place, and nothing of it is left.
    abandon_video_output_port(port);
    // The port is already deleted here, so whoever catches this must neither close nor abandon it
    // again.
    throw;
  }
  if (port == output_port) output_port = nullptr;
  delete port;
  // Swapping with an empty vector gives the memory back, which clear() need not do.
  std::vector<std::uint8_t>().swap(out_image_buffer);
}

// Drops the writers without finishing them and never commits, so the path does not receive the
// partial video. Deletes the port.
void abandon_video_output_port(NativeVideoPort* port) {
  port->jpeg_out.reset();
  port->mpeg_out.reset();
  port->out.abandon();
  if (port == output_port) output_port = nullptr;
  delete port;
}

// ---------------------------------------------------------------------------
// The library layer.

namespace {

// The type name is also handed on as the default extension.
std::string video_pathname(const std::string& pathname, const std::string& type) {
  if (pathname == "-") panic("Invalid pathname");
  return default_extension(pathname, type);
}

// The low 8 bits of every sample of a plane, into every third byte.
void put_plane(const Plane& plane, std::uint8_t* to, int width, int height) {
  std::size_t n = std::size_t(width) * std::size_t(height);
  // Byte and Bit planes are both read as one byte a sample. With "to" moved on by 1 for green,
  // samples 0, 1, 2 land in bytes 1, 4, 7 of the frame.
  if (plane.kind() == SampleKind::Byte || plane.kind() == SampleKind::Bit) {
    const std::uint8_t* p = plane.bytes();
    for (std::size_t i = 0; i < n; ++i) to[i * 3] = p[i];
  } else if (plane.kind() == SampleKind::Int) {
    const std::int32_t* p = plane.ints();
    // The cast keeps the low 8 bits: 300 becomes 44.
    for (std::size_t i = 0; i < n; ++i) to[i * 3] = static_cast<std::uint8_t>(p[i]);
  } else {
    // Other kinds have no direct array here and are fetched sample by sample.
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        to[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3] =
            static_cast<std::uint8_t>(plane.integer(y, x));
  }
}

}  // namespace

VideoInputPort open_video_input_file(const std::string& pathname, const std::string& type) {
  std::string path = video_pathname(pathname, type);
  return {open_video_input_file(path.c_str(), video_type_enum(type))};
}

int get_video_width(VideoInputPort port) { return get_video_width(port.native); }
int get_video_height(VideoInputPort port) { return get_video_height(port.native); }

// Gives nothing once the video has ended. The samples are copied out of the reader, so the image
// stays usable after the next read or the close.
std::optional<Ppm> read_ppm_from_video_input_port(VideoInputPort port) {
  if (!read_video(port.native)) return std::nullopt;
  int width = get_video_width(port.native), height = get_video_height(port.native);
  // The planes can start uninitialized because the loop below fills every sample of all three.
  Ppm ppm{true, 255, Plane::uninitialized(height, width, SampleKind::Byte),
          Plane::uninitialized(height, width, SampleKind::Byte), Plane::uninitialized(height, width, SampleKind::Byte)};
  const std::uint8_t* p = get_video_rgb(port.native);
  std::uint8_t *r = ppm.red.bytes(), *g = ppm.green.bytes(), *b = ppm.blue.bytes();
  std::size_t n = std::size_t(width) * std::size_t(height);
  for (std::size_t i = 0; i < n; ++i, p += 3) {
    r[i] = p[0];
    g[i] = p[1];
    b[i] = p[2];
  }
  return ppm;
}

void close_video_input_port(VideoInputPort port) { close_video_input_port(port.native); }

// The port is closed whether the procedure returns or throws, so the procedure must not close it
// itself.
Value call_with_video_input_file(const std::string& pathname, const std::string& type,
                                 const std::function<Value(VideoInputPort)>& procedure) {
  VideoInputPort port = open_video_input_file(pathname, type);
  Value result;
  try {
    result = procedure(port);
  } catch (...) {
    close_video_input_port(port);
    throw;
  }
  close_video_input_port(port);
  return result;
}

// Counts by reading the whole file, so the cost grows with the length of the video.
int video_file_length(const std::string& pathname, const std::string& type) {
  VideoInputPort port = open_video_input_file(pathname, type);
  int n = 0;
  while (read_video(port.native)) ++n;
  close_video_input_port(port);
  return n;
}

// Frames count from 0: for i = 2 two frames are read and dropped and the third is returned. An i
// past the end gives nothing, and a negative i skips nothing and gives the first frame.
std::optional<Ppm> video_file_frame_to_ppm(const std::string& pathname, const std::string& type, int i) {
  VideoInputPort port = open_video_input_file(pathname, type);
  bool there = true;
  for (int k = 0; k < i && there; ++k) there = read_video(port.native) != 0;
  std::optional<Ppm> frame;
  if (there) frame = read_ppm_from_video_input_port(port);
  close_video_input_port(port);
  return frame;
}

// Holds every frame in memory at once, at width * height * 3 bytes of samples each.
std::vector<Ppm> video_file_to_pnm_movie(const std::string& pathname, const std::string& type) {
  VideoInputPort port = open_video_input_file(pathname, type);
  std::vector<Ppm> movie;
  while (auto frame = read_ppm_from_video_input_port(port)) movie.push_back(std::move(*frame));
  close_video_input_port(port);
  return movie;
}

VideoOutputPort open_video_output_file(const std::string& pathname, const std::string& type, int frames) {
  std::string path = video_pathname(pathname, type);
  return {open_video_output_file(path.c_str(), video_type_enum(type), frames)};
}

// Gray and bitmap images are first turned into colour. The port argument is not used: the frame
// goes to the one output port that is open.
void write_pnm_to_video_output_port(const Image& image, VideoOutputPort) {
  Ppm ppm;
  if (auto* c = std::get_if<Ppm>(&image))
    ppm = *c;
  else if (auto* g = std::get_if<Pgm>(&image))
    ppm = pgm_to_ppm(*g);
  else
    ppm = pbm_to_ppm(std::get<Pbm>(image));
  int width = ppm.width(), height = ppm.height();
  // Every plane gives width x height samples, as write-pnm requires.
  if (ppm.green.size() != ppm.red.size() || ppm.blue.size() != ppm.red.size())
    runtime_error("WRITE-PNM-TO-VIDEO-OUTPUT-PORT", "Planes of unequal size in an image");
  // Comes after the size check, so planes of unequal size are reported before a frame is begun. A
  // maxval other than 255 ends the program here.
  begin_video_frame(width, height, static_cast<int>(ppm.maxval));
  std::uint8_t* to = put_video_rgb();
  put_plane(ppm.red, to, width, height);
  put_plane(ppm.green, to + 1, width, height);
  put_plane(ppm.blue, to + 2, width, height);
  end_video_frame();
}

void write_pnm_to_video_output_port(const Value& image, VideoOutputPort port) {
  if (!pnm_p(image)) fuck_up();
  write_pnm_to_video_output_port(image_from_value(image), port);
}

void close_video_output_port(VideoOutputPort port) { close_video_output_port(port.native); }

Value call_with_video_output_file(const std::string& pathname, const std::string& type, int frames,
                                  const std::function<Value(VideoOutputPort)>& procedure) {
  VideoOutputPort port = open_video_output_file(pathname, type, frames);
  Value result;
  try {
    result = procedure(port);
  } catch (...) {
    // Abandoned rather than closed, so that a video cut short does not take the place of a file
    // already at the path.
    abandon_video_output_port(port.native);
    throw;
  }
  // Kept outside the try block: a failing close abandons and deletes the port itself, and the
  // handler above would delete it a second time.
  close_video_output_port(port);
  return result;
}

void pnm_movie_to_video_file(const std::vector<Image>& movie, const std::string& pathname, const std::string& type) {
  call_with_video_output_file(pathname, type, static_cast<int>(movie.size()), [&](VideoOutputPort port) {
    for (const Image& image : movie) write_pnm_to_video_output_port(image, port);
    // The procedure has to return a Value; this one is discarded.
    return Value::boolean(false);
  });
}

void pnm_movie_to_video_file(const Value& movie, const std::string& pathname, const std::string& type) {
  if (!vector_p(movie)) fuck_up();
  std::int64_t n = vector_length(movie);
  call_with_video_output_file(pathname, type, static_cast<int>(n), [&](VideoOutputPort port) {
    for (std::int64_t i = 0; i < n; ++i) write_pnm_to_video_output_port(vector_ref(movie, i), port);
    return Value::boolean(false);
  });
}

// Goes through the input twice, first to count the frames, because the output takes its frame
// count when opened. N frames make N - 1 pairs: 5 frames give 0-1, 1-2, 2-3 and 3-4. A video of
// one frame or none calls the procedure never and writes no frames.
void map_adjacent_video_file(const std::string& input, const std::string& input_type, const std::string& output,
                             const std::string& output_type,
                             const std::function<Image(const Ppm& previous, const Ppm& current)>& procedure) {
  int count = video_file_length(input, input_type);
  call_with_video_input_file(input, input_type, [&](VideoInputPort in) {
    return call_with_video_output_file(output, output_type, count - 1, [&](VideoOutputPort out) {
      std::optional<Ppm> previous = read_ppm_from_video_input_port(in);
      while (previous) {
        std::optional<Ppm> current = read_ppm_from_video_input_port(in);
        if (!current) break;
        write_pnm_to_video_output_port(procedure(*previous, *current), out);
        // The current frame becomes the previous one by a move, so each frame is read once in this
        // pass and at most two are held.
        previous = std::move(current);
      }
      return Value::boolean(false);
    });
  });
}

// Pairs frames as map_adjacent_video_file does, but needs no count beforehand, since the results
// are gathered in memory.
void map_adjacent_video_file_to_object_file(
    const std::string& input, const std::string& input_type, const std::string& output,
    const std::function<Value(const Ppm& previous, const Ppm& current)>& procedure) {
  std::vector<Value> results;
  call_with_video_input_file(input, input_type, [&](VideoInputPort in) {
    std::optional<Ppm> previous = read_ppm_from_video_input_port(in);
    while (previous) {
      std::optional<Ppm> current = read_ppm_from_video_input_port(in);
      if (!current) break;
      results.push_back(procedure(*previous, *current));
      previous = std::move(current);
    }
    return Value::boolean(false);
  });
  // Written only after the input is closed, so an exception from the procedure leaves the output
  // untouched. Fewer than two frames give an empty vector.
  write_object_to_file(make_vector(results), output);
}

}  // namespace caldrakit
