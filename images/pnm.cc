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

// The file behind the stream when it is a regular file whose size says how
// many bytes are left; the stream must hold no character of lookahead.
std::FILE* sized_file(IStream& in) {
  auto* fs = dynamic_cast<FileIStream*>(&in);
  if (!fs || !bytes_left(in)) return nullptr;
  if (fs->file() == stdin) flush_stdout();
  return fs->file();
}

void read_bytes(std::FILE* f, std::uint8_t* to, std::size_t n, const std::string& name) {
  if (std::fread(to, 1, n, f) != n) {
    if (std::ferror(f)) runtime_error_message(ErrorKind::kOther, "READ-CHAR", std::strerror(errno));
    data_end_early(name);
  }
}

// Reads exactly n bytes of a raster from a stream of unknown length: the
// buffer grows with the data, so a header that lies costs no more than the
// data sent.
std::vector<std::uint8_t> read_raster(IStream& in, std::size_t n, const std::string& name) {
  if (auto* fs = dynamic_cast<FileIStream*>(&in); fs && fs->file() == stdin) flush_stdout();
  std::vector<std::uint8_t> buffer;
  buffer.reserve(std::min<std::size_t>(n, std::size_t(1) << 20));
  while (buffer.size() < n) {
    int c = in.get();
    if (c < 0) data_end_early(name);
    buffer.push_back(static_cast<std::uint8_t>(c));
  }
  return buffer;
}

// The three planes of interleaved red, green, blue bytes.
void split_pixels(const std::uint8_t* p, std::size_t pixels, std::uint8_t* r, std::uint8_t* g, std::uint8_t* b) {
  for (std::size_t i = 0; i < pixels; ++i, p += 3) {
    r[i] = p[0];
    g[i] = p[1];
    b[i] = p[2];
  }
}

// The next plain sample, as the value reader gives it.
Value plain_sample(IStream& in, const std::string& name) {
  Value v = read(in);
  if (eof_object_p(v)) data_end_early(name);
  return v;
}

// The next sample of a plain bitmap: one digit, 0 (white) or 1 (black), with
// white space and comments optional around it, so that "0110" is four
// samples as much as "0 1 1 0" is.
bool plain_bit(IStream& in, const std::string& name) {
  for (;;) {
    int c = in.get();
    if (c < 0) data_end_early(name);
    if (c == ' ' || (c >= 9 && c <= 13)) continue;
    if (c == ';') {
      while ((c = in.get()) >= 0 && c != '\n') {
      }
      continue;
    }
    if (c == '0' || c == '1') return c == '0';
    runtime_error("READ-PNM", "PBM sample is neither 0 nor 1: ~a", name);
  }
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
    std::FILE* f = sized_file(in);
    // From a stream of unknown length the raster comes first, the planes after.
    std::vector<std::uint8_t> raster;
    if (!f) raster = read_raster(in, n, name);
    if (form == 5) {
      Plane grey = Plane::uninitialized(height, width, SampleKind::Byte);
      if (f)
        read_bytes(f, grey.bytes(), n, name);
      else
        std::memcpy(grey.bytes(), raster.data(), n);
      return Pgm{true, maxval, grey};
    }
    Plane red = Plane::uninitialized(height, width, SampleKind::Byte),
          green = Plane::uninitialized(height, width, SampleKind::Byte),
          blue = Plane::uninitialized(height, width, SampleKind::Byte);
    std::uint8_t *r = red.bytes(), *g = green.bytes(), *b = blue.bytes();
    if (f) {
      // Through a small buffer, a run of whole pixels at a time.
      constexpr std::size_t run = 16384;
      std::uint8_t buffer[3 * run];
      for (std::size_t done = 0; done < cells;) {
        std::size_t k = std::min(run, cells - done);
        read_bytes(f, buffer, 3 * k, name);
        split_pixels(buffer, k, r + done, g + done, b + done);
        done += k;
      }
    } else {
      split_pixels(raster.data(), cells, r, g, b);
    }
    return Ppm{true, maxval, red, green, blue};
  }

  std::size_t first = std::min<std::size_t>(cells, std::size_t(1) << 16);
  if (form == 1) {
    std::vector<Value> bits;
    bits.reserve(first);
    for (std::size_t i = 0; i < cells; ++i) bits.push_back(Value::boolean(plain_bit(in, name)));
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

// The bytes of a file on their way to a stream, through a buffer: straight
// to the stream's file when it has one, all but the last byte, which goes
// through the stream so that it keeps its column.
class Sink {
 public:
  explicit Sink(OStream& out) : out_(out) {
    if (auto* fs = dynamic_cast<FileOStream*>(&out)) file_ = fs->file();
  }
  void put(char c) {
    if (n_ == sizeof buffer_) drain();
    buffer_[n_++] = c;
  }
  void put(std::string_view s) {
    while (!s.empty()) {
      if (n_ == sizeof buffer_) drain();
      std::size_t k = std::min(s.size(), sizeof buffer_ - n_);
      std::memcpy(buffer_ + n_, s.data(), k);
      n_ += k;
      s.remove_prefix(k);
    }
  }
  void put_integer(std::int64_t i) {
    char text[24];
    auto r = std::to_chars(text, text + sizeof text, i);
    put(std::string_view(text, std::size_t(r.ptr - text)));
  }
  // Room for k bytes (k at most the buffer's size), written by the caller.
  char* room(std::size_t k) {
    if (sizeof buffer_ - n_ < k) drain();
    char* at = buffer_ + n_;
    n_ += k;
    return at;
  }
  static constexpr std::size_t capacity = 1 << 16;
  void finish() {
    if (n_ == 0) return;
    char last = buffer_[--n_];
    drain();
    out_.put(last);
  }

 private:
  void drain() {
    if (file_) {
      // The error of the write that failed, named as the stream names its file.
      errno = 0;
      if (std::fwrite(buffer_, 1, n_, file_) != n_) write_failed(out_, errno);
    } else {
      out_.put(std::string_view(buffer_, n_));
    }
    n_ = 0;
  }
  OStream& out_;
  std::FILE* file_ = nullptr;
  char buffer_[capacity];
  std::size_t n_ = 0;
};

// The text form of sample i of the plane, then a newline.
void put_plain_sample(Sink& s, const Plane& p, std::size_t i) {
  switch (p.kind()) {
    case SampleKind::Byte:
      s.put_integer(p.bytes()[i]);
      break;
    case SampleKind::Int:
      s.put_integer(p.ints()[i]);
      break;
    case SampleKind::Real:
      s.put(flonum_to_string(p.reals()[i]));
      break;
    case SampleKind::Bit:
      s.put(write_to_string(Value::boolean(p.bytes()[i] != 0)));
      break;
    case SampleKind::Any:
      s.put(write_to_string(p.values()[i]));
      break;
  }
  s.put('\n');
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
// (Byte planes hold neither.)
void check_raw(const Image& image) {
  std::vector<const Plane*> planes;
  const char* too_large = nullptr;
  if (auto* g = std::get_if<Pgm>(&image); g && g->raw) {
    planes = {&g->grey};
    too_large = "Grey value too large for raw pgm file format";
  } else if (auto* c = std::get_if<Ppm>(&image); c && c->raw) {
    check_sizes(c->green, c->red.size());
    check_sizes(c->blue, c->red.size());
    planes = {&c->red, &c->green, &c->blue};
    too_large = "Color value too large for raw ppm file format";
  }
  std::erase_if(planes, [](const Plane* p) { return p->kind() == SampleKind::Byte; });
  if (planes.empty()) return;
  std::size_t cells = planes.front()->size();
  for (std::size_t i = 0; i < cells; ++i)
    for (const Plane* p : planes)
      if (over_255(*p, i)) panic("~a", too_large);
  for (std::size_t i = 0; i < cells; ++i)
    for (const Plane* p : planes) raw_byte(*p, i);
}

void put_header(Sink& s, const char* magic, int width, int height) {
  s.put(magic);
  s.put('\n');
  s.put_integer(width);
  s.put(' ');
  s.put_integer(height);
  s.put('\n');
}

void put_maxval(Sink& s, std::int64_t maxval) {
  s.put_integer(maxval);
  s.put('\n');
}

// The whole file of a checked image (a raw pbm gives only its header).
void encode(const Image& image, OStream& out) {
  auto sink = std::make_unique<Sink>(out);
  Sink& s = *sink;
  if (auto* b = std::get_if<Pbm>(&image)) {
    put_header(s, b->raw ? "P4" : "P1", b->width(), b->height());
    if (!b->raw) {
      const Plane& p = b->bitmap;
      for (int y = 0; y < p.height(); ++y)
        for (int x = 0; x < p.width(); ++x) s.put(p.bit(y, x) ? "0\n" : "1\n");
    }
  } else if (auto* g = std::get_if<Pgm>(&image)) {
    const Plane& p = g->grey;
    put_header(s, g->raw ? "P5" : "P2", g->width(), g->height());
    put_maxval(s, g->maxval);
    if (g->raw && p.kind() == SampleKind::Byte) {
      s.put(std::string_view(reinterpret_cast<const char*>(p.bytes()), p.size()));
    } else {
      for (std::size_t i = 0; i < p.size(); ++i) {
        if (g->raw)
          s.put(static_cast<char>(raw_byte(p, i)));
        else
          put_plain_sample(s, p, i);
      }
    }
  } else {
    const Ppm& c = std::get<Ppm>(image);
    std::size_t cells = c.red.size();
    check_sizes(c.green, cells);
    check_sizes(c.blue, cells);
    put_header(s, c.raw ? "P6" : "P3", c.width(), c.height());
    put_maxval(s, c.maxval);
    if (c.raw && c.red.kind() == SampleKind::Byte && c.green.kind() == SampleKind::Byte &&
        c.blue.kind() == SampleKind::Byte) {
      const std::uint8_t *r = c.red.bytes(), *g = c.green.bytes(), *b = c.blue.bytes();
      constexpr std::size_t run = Sink::capacity / 3;
      for (std::size_t done = 0; done < cells;) {
        std::size_t k = std::min(run, cells - done);
        char* to = s.room(3 * k);
        for (std::size_t i = done; i < done + k; ++i, to += 3) {
          to[0] = static_cast<char>(r[i]);
          to[1] = static_cast<char>(g[i]);
          to[2] = static_cast<char>(b[i]);
        }
        done += k;
      }
    } else {
      for (std::size_t i = 0; i < cells; ++i)
        for (const Plane* p : {&c.red, &c.green, &c.blue}) {
          if (c.raw)
            s.put(static_cast<char>(raw_byte(*p, i)));
          else
            put_plain_sample(s, *p, i);
        }
    }
  }
  s.finish();
}

bool raw_pbm(const Image& image) {
  auto* b = std::get_if<Pbm>(&image);
  return b && b->raw;
}

}  // namespace

void write_pnm(const Image& image, OStream& out) {
  if (raw_pbm(image)) {
    encode(image, out);
    panic("Cannot (yet) write a raw pbm image");
  }
  check_raw(image);
  encode(image, out);
}

void write_pnm(const Image& image, const std::string& pathname) {
  if (pathname == "-") {
    write_pnm(image, standard_output());
    standard_output().flush();
    return;
  }
  static const char* const extensions[] = {"pbm", "pgm", "ppm"};
  std::string target = default_extension(pathname, extensions[image.index()]);
  // Everything is checked before the file is made.
  if (raw_pbm(image)) panic("Cannot (yet) write a raw pbm image");
  check_raw(image);
  write_file_atomically(target, [&](OStream& out) { encode(image, out); });
}

void write_pnm(const Value& image, const std::string& pathname) {
  if (!pnm_p(image)) {
    if (pathname == "-") panic("Non-PNM argument to WRITE-PNM");
    fuck_up();
  }
  write_pnm(image_from_value(image), pathname);
}

}  // namespace caldrakit
