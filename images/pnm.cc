#include "images/pnm.h"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "core/error.h"
#include "core/files.h"

namespace caldrakit {

namespace {

[[noreturn]] void data_end_early(const std::string& name) {
  runtime_error("READ-PNM", "PNM data end early: ~a", name);
}

std::int64_t header_integer(IStream& in, const std::string& name) {
  Value v = read(in);
  if (eof_object_p(v)) data_end_early(name);
  if (!v.is_fixnum()) runtime_error("READ-PNM", "PNM header value is not an integer: ~s", v);
  return v.fixnum_value();
}

// The bytes left in the file behind the stream, when it is a regular file.
// The stream must hold no character of lookahead.
std::optional<std::int64_t> bytes_left(IStream& in) {
  auto* fs = dynamic_cast<FileIStream*>(&in);
  if (!fs) return std::nullopt;
  struct stat st;
  if (::fstat(::fileno(fs->file()), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  long pos = std::ftell(fs->file());
  if (pos < 0) return std::nullopt;
  return static_cast<std::int64_t>(st.st_size) - pos;
}

// Reads exactly n bytes of a raster.  From a file they are read in one go
// (the size was checked against the file); from any other stream the buffer
// grows with the data, so a header that lies costs no more than the data sent.
std::vector<std::uint8_t> read_raster(IStream& in, std::size_t n, const std::string& name) {
  std::vector<std::uint8_t> buffer;
  if (auto* fs = dynamic_cast<FileIStream*>(&in); fs && bytes_left(in)) {
    if (fs->file() == stdin) flush_stdout();
    buffer.resize(n);
    std::size_t got = std::fread(buffer.data(), 1, n, fs->file());
    if (got != n) {
      if (std::ferror(fs->file())) runtime_error_message("READ-CHAR", std::strerror(errno));
      data_end_early(name);
    }
    return buffer;
  }
  if (auto* fs = dynamic_cast<FileIStream*>(&in); fs && fs->file() == stdin) flush_stdout();
  buffer.reserve(std::min<std::size_t>(n, std::size_t(1) << 20));
  while (buffer.size() < n) {
    int c = in.get();
    if (c < 0) data_end_early(name);
    buffer.push_back(static_cast<std::uint8_t>(c));
  }
  return buffer;
}

// The next plain sample, as the value reader gives it.
Value plain_sample(IStream& in, const std::string& name) {
  Value v = read(in);
  if (eof_object_p(v)) data_end_early(name);
  return v;
}

}  // namespace

Image read_pnm(IStream& in, const std::string& name) {
  Value magic = read(in);
  int form = 0;
  if (symbol_p(magic)) {
    const std::string& m = symbol_name(magic);
    if (m.size() == 2 && m[0] == 'P' && m[1] >= '1' && m[1] <= '6') form = m[1] - '0';
  }
  if (form == 0) panic("Incorrect format for a pnm image");
  std::int64_t width = header_integer(in, name);
  std::int64_t height = header_integer(in, name);
  if (width < 1 || height < 1 || width * height > max_pnm_cells)
    runtime_error("READ-PNM", "Invalid PNM image size ~s x ~s: ~a", Value(static_cast<long long>(width)),
                  Value(static_cast<long long>(height)), name);
  if (form == 4) panic("Cannot (yet) read a raw pbm image");
  std::int64_t maxval = form == 1 ? 0 : header_integer(in, name);
  std::size_t cells = static_cast<std::size_t>(width * height);
  bool raw = form >= 4;

  if (raw) {
    // Exactly one character separates the maxval from the raster.
    if (in.get() < 0) data_end_early(name);
    std::size_t n = form == 6 ? 3 * cells : cells;
    if (auto left = bytes_left(in); left && *left < static_cast<std::int64_t>(n)) data_end_early(name);
    std::vector<std::uint8_t> raster = read_raster(in, n, name);
    if (form == 5) {
      Plane grey(height, width, SampleKind::Byte);
      std::memcpy(grey.bytes(), raster.data(), n);
      return Pgm{true, maxval, grey};
    }
    Plane red(height, width, SampleKind::Byte), green(height, width, SampleKind::Byte),
        blue(height, width, SampleKind::Byte);
    std::uint8_t *r = red.bytes(), *g = green.bytes(), *b = blue.bytes();
    const std::uint8_t* p = raster.data();
    for (std::size_t i = 0; i < cells; ++i, p += 3) {
      r[i] = p[0];
      g[i] = p[1];
      b[i] = p[2];
    }
    return Ppm{true, maxval, red, green, blue};
  }

  std::size_t first = std::min<std::size_t>(cells, std::size_t(1) << 16);
  if (form == 1) {
    std::vector<Value> bits;
    bits.reserve(first);
    for (std::size_t i = 0; i < cells; ++i) {
      Value v = plain_sample(in, name);
      bits.push_back(Value::boolean(number_p(v) && number_value(v) == 0));
    }
    return Pbm{false, Plane::from_samples(height, width, bits)};
  }
  if (form == 2) {
    std::vector<Value> grey;
    grey.reserve(first);
    for (std::size_t i = 0; i < cells; ++i) grey.push_back(plain_sample(in, name));
    return Pgm{false, maxval, Plane::from_samples(height, width, grey)};
  }
  std::vector<Value> red, green, blue;
  red.reserve(first);
  green.reserve(first);
  blue.reserve(first);
  for (std::size_t i = 0; i < cells; ++i) {
    red.push_back(plain_sample(in, name));
    green.push_back(plain_sample(in, name));
    blue.push_back(plain_sample(in, name));
  }
  return Ppm{false, maxval, Plane::from_samples(height, width, red), Plane::from_samples(height, width, green),
             Plane::from_samples(height, width, blue)};
}

Image read_pnm(const std::string& pathname) {
  if (pathname == "-") return read_pnm(standard_input(), pathname);
  std::FILE* f = open_input_file(pathname);
  FileIStream in(f);
  Image image = read_pnm(in, pathname);
  std::fclose(f);
  return image;
}

// ---------------------------------------------------------------------------

namespace {

void append_integer(std::string& s, std::int64_t i) {
  char buffer[24];
  auto r = std::to_chars(buffer, buffer + sizeof buffer, i);
  s.append(buffer, r.ptr);
}

// The text form of sample i of the plane, then a newline.
void append_plain_sample(std::string& s, const Plane& p, std::size_t i) {
  switch (p.kind()) {
    case SampleKind::Byte:
      append_integer(s, p.bytes()[i]);
      break;
    case SampleKind::Int:
      append_integer(s, p.ints()[i]);
      break;
    case SampleKind::Real:
      s += flonum_to_string(p.reals()[i]);
      break;
    case SampleKind::Bit:
      s += write_to_string(Value::boolean(p.bytes()[i] != 0));
      break;
    case SampleKind::Any:
      s += write_to_string(p.values()[i]);
      break;
  }
  s += '\n';
}

Value sample_at(const Plane& p, std::size_t i) {
  int w = p.width();
  return p.at(static_cast<int>(i / std::size_t(w)), static_cast<int>(i % std::size_t(w)));
}

// True when sample i is greater than 255 (a non-number is the comparison's
// run-time error).
bool over_255(const Plane& p, std::size_t i) {
  switch (p.kind()) {
    case SampleKind::Byte:
      return false;
    case SampleKind::Int:
      return p.ints()[i] > 255;
    case SampleKind::Real:
      return p.reals()[i] > 255;
    default:
      return number_value(sample_at(p, i)) > 255;
  }
}

// Sample i as one byte; a negative or non-integral sample is a run-time error.
std::uint8_t raw_byte(const Plane& p, std::size_t i) {
  switch (p.kind()) {
    case SampleKind::Byte:
      return p.bytes()[i];
    case SampleKind::Int:
      if (p.ints()[i] >= 0) return static_cast<std::uint8_t>(p.ints()[i]);
      break;
    case SampleKind::Any: {
      const Value& v = p.values()[i];
      if (v.is_fixnum() && v.fixnum_value() >= 0 && v.fixnum_value() <= 255)
        return static_cast<std::uint8_t>(v.fixnum_value());
      break;
    }
    default:
      break;
  }
  runtime_error("WRITE-PNM", "Argument not an unsigned 8-bit INTEGER: ~s", sample_at(p, i));
}

void check_sizes(const Plane& p, std::size_t cells) {
  if (p.size() != cells) runtime_error("WRITE-PNM", "Planes of unequal size in an image");
}

// Checks every sample of a raw image before anything is written: a sample
// over 255 panics, then a negative or non-integral one is a run-time error.
void check_raw(const Image& image) {
  if (auto* g = std::get_if<Pgm>(&image); g && g->raw) {
    const Plane& p = g->grey;
    for (std::size_t i = 0; i < p.size(); ++i)
      if (over_255(p, i)) panic("Grey value too large for raw pgm file format");
    if (p.kind() != SampleKind::Byte)
      for (std::size_t i = 0; i < p.size(); ++i) raw_byte(p, i);
  } else if (auto* c = std::get_if<Ppm>(&image); c && c->raw) {
    const Plane* planes[3] = {&c->red, &c->green, &c->blue};
    std::size_t cells = c->red.size();
    check_sizes(c->green, cells);
    check_sizes(c->blue, cells);
    for (std::size_t i = 0; i < cells; ++i)
      for (const Plane* p : planes)
        if (over_255(*p, i)) panic("Color value too large for raw ppm file format");
    for (std::size_t i = 0; i < cells; ++i)
      for (const Plane* p : planes)
        if (p->kind() != SampleKind::Byte) raw_byte(*p, i);
  }
}

void append_size(std::string& s, const char* magic, int width, int height) {
  s += magic;
  s += '\n';
  append_integer(s, width);
  s += ' ';
  append_integer(s, height);
  s += '\n';
}

// The whole file of a checked image (a raw pbm gives only its header).
std::string encode(const Image& image) {
  std::string s;
  if (auto* b = std::get_if<Pbm>(&image)) {
    append_size(s, b->raw ? "P4" : "P1", b->width(), b->height());
    if (b->raw) return s;
    const Plane& p = b->bitmap;
    s.reserve(s.size() + 2 * p.size());
    for (int y = 0; y < p.height(); ++y)
      for (int x = 0; x < p.width(); ++x) s += p.bit(y, x) ? "0\n" : "1\n";
  } else if (auto* g = std::get_if<Pgm>(&image)) {
    const Plane& p = g->grey;
    append_size(s, g->raw ? "P5" : "P2", g->width(), g->height());
    append_integer(s, g->maxval);
    s += '\n';
    if (g->raw) {
      std::size_t at = s.size();
      s.resize(at + p.size());
      if (p.kind() == SampleKind::Byte)
        std::memcpy(s.data() + at, p.bytes(), p.size());
      else
        for (std::size_t i = 0; i < p.size(); ++i) s[at + i] = static_cast<char>(raw_byte(p, i));
    } else {
      s.reserve(s.size() + 4 * p.size());
      for (std::size_t i = 0; i < p.size(); ++i) append_plain_sample(s, p, i);
    }
  } else {
    const Ppm& c = std::get<Ppm>(image);
    std::size_t cells = c.red.size();
    check_sizes(c.green, cells);
    check_sizes(c.blue, cells);
    append_size(s, c.raw ? "P6" : "P3", c.width(), c.height());
    append_integer(s, c.maxval);
    s += '\n';
    if (c.raw) {
      std::size_t at = s.size();
      s.resize(at + 3 * cells);
      char* out = s.data() + at;
      if (c.red.kind() == SampleKind::Byte && c.green.kind() == SampleKind::Byte &&
          c.blue.kind() == SampleKind::Byte) {
        const std::uint8_t *r = c.red.bytes(), *g = c.green.bytes(), *b = c.blue.bytes();
        for (std::size_t i = 0; i < cells; ++i, out += 3) {
          out[0] = static_cast<char>(r[i]);
          out[1] = static_cast<char>(g[i]);
          out[2] = static_cast<char>(b[i]);
        }
      } else {
        for (std::size_t i = 0; i < cells; ++i, out += 3) {
          out[0] = static_cast<char>(raw_byte(c.red, i));
          out[1] = static_cast<char>(raw_byte(c.green, i));
          out[2] = static_cast<char>(raw_byte(c.blue, i));
        }
      }
    } else {
      s.reserve(s.size() + 12 * cells);
      for (std::size_t i = 0; i < cells; ++i) {
        append_plain_sample(s, c.red, i);
        append_plain_sample(s, c.green, i);
        append_plain_sample(s, c.blue, i);
      }
    }
  }
  return s;
}

// Writes the text to the stream: straight to its file when it has one (all
// but the last character, which goes through the stream so that it keeps
// its column).
void emit(OStream& out, const std::string& s) {
  if (s.empty()) return;
  if (auto* fs = dynamic_cast<FileOStream*>(&out)) {
    std::size_t n = s.size() - 1;
    if (std::fwrite(s.data(), 1, n, fs->file()) != n)
      runtime_error_message("WRITE-CHAR", std::strerror(errno));
    out.put(s.back());
    return;
  }
  out.put(s);
}

bool raw_pbm(const Image& image) {
  auto* b = std::get_if<Pbm>(&image);
  return b && b->raw;
}

}  // namespace

void write_pnm(const Image& image, OStream& out) {
  if (raw_pbm(image)) {
    emit(out, encode(image));
    panic("Cannot (yet) write a raw pbm image");
  }
  check_raw(image);
  emit(out, encode(image));
}

void write_pnm(const Image& image, const std::string& pathname) {
  if (pathname == "-") {
    write_pnm(image, standard_output());
    standard_output().flush();
    return;
  }
  static const char* const extensions[] = {"pbm", "pgm", "ppm"};
  std::string target = default_extension(pathname, extensions[image.index()]);
  // Everything is checked and encoded before the file is made.
  if (raw_pbm(image)) panic("Cannot (yet) write a raw pbm image");
  check_raw(image);
  std::string text = encode(image);
  write_file_atomically(target, [&](OStream& out) { emit(out, text); });
}

void write_pnm(const Value& image, const std::string& pathname) {
  if (!pnm_p(image)) {
    if (pathname == "-") panic("Non-PNM argument to WRITE-PNM");
    fuck_up();
  }
  write_pnm(image_from_value(image), pathname);
}

}  // namespace caldrakit
