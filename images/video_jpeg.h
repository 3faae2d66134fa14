// The JPEG codec of the "Jpeg" video files: complete JPEG images, one a
// frame, one after another with nothing between them.
//
// Reading keeps one stdio source on the file for the reader's life, so each
// header read continues right after the end of the image before.  The file
// holds no further frame when no byte is left, neither in the decompressor's
// buffer nor in the file; any other remainder must be a JPEG image.  Frames
// come out as RGB with libjpeg's default decompression.
//
// Writing keeps one stdio destination; each frame is libjpeg's default
// compression (quality 75) of an RGB image of three components, with all its
// tables, appended to the file.
//
// libjpeg's errors (data that are not JPEG, corrupt data) print the
// library's message and exit with status 1, as does a frame header of more
// than 2^28 pixels; a reader told to report its faults stops reading
// instead and says why (JpegReader::report_faults).
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace caldrakit {

// The largest frame, in pixels, a "Jpeg" header may ask for.
constexpr std::uint64_t max_jpeg_pixels = std::uint64_t(1) << 28;

class JpegReader {
 public:
  // Takes the open file (closed by the reader); `name` names it in messages.
  JpegReader(std::FILE* file, const std::string& name);
  ~JpegReader();
  JpegReader(const JpegReader&) = delete;
  JpegReader& operator=(const JpegReader&) = delete;

  // Decodes the next frame into rgb(); false when the file holds no more.
  bool read();

  // From now on a fault ends the reading rather than the program: read()
  // returns false and fault() says why.  A file that ends inside an image
  // (a clip cut short) is such a fault too, cut_short() then; that image
  // is not delivered, where otherwise libjpeg warns "Premature end of JPEG
  // file" and fills its missing rows with grey.
  void report_faults();
  // After read() returned false: the fault that ended the reading ("" at
  // the clean end of the file), and whether it was the file's end inside an
  // image.
  const std::string& fault() const;
  bool cut_short() const;
  // From now on each frame's size is put to `refuse` as soon as its header
  // is read: a text back (not "") means the frame is not decoded, and it
  // is a fault with that text (refused() then), so that a header that asks
  // for a frame out of all proportion costs neither the time nor the memory
  // of decoding it.  Needs report_faults().
  void check_sizes(std::function<std::string(int width, int height)> refuse);
  bool refused() const;
  // From now on libjpeg's warnings about the frame being read (corrupt data
  // it decodes past: "Corrupt JPEG data: premature end of data segment")
  // go to `warn` with libjpeg's code and text, instead of standard error;
  // the frame is still delivered.  Needs report_faults().
  void on_warning(std::function<void(int code, const std::string& text)> warn);
  // Of the last frame read (0 before the first).
  int width() const { return width_; }
  int height() const { return height_; }
  // width × height × 3 bytes: red, green, blue per pixel, rows top to bottom.
  const std::uint8_t* rgb() const { return rgb_.data(); }

  struct State;

 private:
  std::unique_ptr<State> s_;
  int width_ = 0, height_ = 0;
  std::vector<std::uint8_t> rgb_;
};

class JpegWriter {
 public:
  // Writes to the open file, which the writer does not close.
  JpegWriter(std::FILE* file, const std::string& name);
  ~JpegWriter();
  JpegWriter(const JpegWriter&) = delete;
  JpegWriter& operator=(const JpegWriter&) = delete;

  // One frame of interleaved red, green, blue bytes, `stride` bytes a row,
  // compressed and appended.
  // A failed write of the file is the run-time error of WRITE-CHAR, raised
  // from this call (not from within libjpeg), so that a handler of it may
  // carry on; the writer is not used after it.
  void write(const std::uint8_t* rgb, int width, int height, std::size_t stride);
  // Flushes the file; a write error is the run-time error of WRITE-CHAR.
  void finish();

  struct State;

 private:
  std::unique_ptr<State> s_;
};

}  // namespace caldrakit
