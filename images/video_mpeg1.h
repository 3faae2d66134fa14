// The MPEG-1 video codec of the "Mpeg1" video files: one ISO/IEC 11172-2
// elementary stream per file, decoded and encoded with libavcodec, which is
// opened the first time a file needs it (detail/codec_library.h): a file
// without pictures, or one refused by its first bytes, needs none.
//
// Reading: the stream must begin with a sequence header (00 00 01 B3); a
// system stream (00 00 01 BA) is taken apart first and its video stream
// read.  A file that holds no picture at all (empty, or only the sequence end
// code) has no frames.  Pictures come in display order as 8-bit red, green,
// blue samples, rows top to bottom, whatever the width; after the last one
// every read answers false, with or without an end code in the stream.
//
// Writing: every picture is intra-coded with quantiser scale 8, one slice a
// picture; the sequence header is ours (size, aspect-ratio code 1,
// picture-rate code 5, bit-rate field 2500, VBV-buffer field 20, no
// constrained parameters), written once before the first picture, a group
// of pictures header (closed, with the time code of its first picture)
// before pictures 0, 16, 32, ..., and the sequence end code at the finish.
// The picture is the frame's top-left part whose width and height are the
// frame's rounded down to multiples of 16; the first frame fixes it for the
// stream, and a later frame of another size is cropped to it or filled with
// black.  Frames past the declared count are taken and dropped.
//
// Failures print a message on standard error and exit with status 1: a file
// that cannot be opened ("mpeg_play: Could not open MPEG input file"), a
// stream that does not begin with a sequence header, a picture narrower or
// lower than 16 pixels, a codec library that cannot be opened.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace caldrakit {

// The picture-rate code of a frame rate given as text: rate × 1000 rounded
// to the nearest integer, 23976 -> 1, 24000 -> 2, 25000 -> 3, 29970 -> 4,
// 30000 -> 5, 50000 -> 6, 59940 -> 7, 60000 -> 8.  Any other text prints
// "INVALID FRAME RATE: <text> frames/sec" and exits with status 1.
int myGetFrameRate(const char* text);

class Mpeg1Reader {
 public:
  // Takes the open file (closed by the reader).  `name` names it in messages.
  Mpeg1Reader(std::FILE* file, const std::string& name);
  ~Mpeg1Reader();
  Mpeg1Reader(const Mpeg1Reader&) = delete;
  Mpeg1Reader& operator=(const Mpeg1Reader&) = delete;

  // From the sequence header; 0 for a file without pictures.
  int width() const { return width_; }
  int height() const { return height_; }

  // Decodes the next picture into rgb(); false at the end of the stream.
  bool read();
  // width × height × 3 bytes of the last picture read.
  const std::uint8_t* rgb() const { return rgb_.data(); }

  struct Codec;

 private:
  std::unique_ptr<Codec> c_;
  int width_ = 0, height_ = 0;
  bool ended_ = false;
  std::vector<std::uint8_t> rgb_;
};

struct Mpeg1Parameters {
  int frame_rate_code = 5;
  int aspect_code = 1;
  int bit_rate_field = 2500;  // units of 400 bits a second
  int vbv_field = 20;         // units of 16,384 bits
  int qscale = 8;             // of the intra pictures
  int gop_size = 16;
};

class Mpeg1Writer {
 public:
  // Writes to the open file (which the writer does not close); frames from
  // number `declared` on are dropped.
  Mpeg1Writer(std::FILE* file, const std::string& name, int declared, const Mpeg1Parameters& parameters = {});
  ~Mpeg1Writer();
  Mpeg1Writer(const Mpeg1Writer&) = delete;
  Mpeg1Writer& operator=(const Mpeg1Writer&) = delete;

  // The picture size a frame of that size gives.
  static int trimmed(int size) { return size / 16 * 16; }

  // The next frame: interleaved red, green, blue bytes, `stride` bytes a row.
  void write(const std::uint8_t* rgb, int width, int height, std::size_t stride);
  // The frames taken so far, encoded or dropped.
  int frames() const { return frame_number_; }
  // Encodes what remains and writes the sequence end code.  A write error is
  // the run-time error of WRITE-CHAR naming the file.
  void finish();

  struct Codec;

 private:
  void put(const std::uint8_t* bytes, std::size_t n);
  void put_picture(const std::uint8_t* packet, std::size_t n);

  std::FILE* file_;
  std::string name_;
  int declared_;
  Mpeg1Parameters p_;
  std::unique_ptr<Codec> c_;
  int width_ = 0, height_ = 0;
  int frame_number_ = 0;    // frames taken
  int picture_number_ = 0;  // pictures written
  bool finished_ = false;
};

}  // namespace caldrakit
