// Images: bitmaps (pbm), grey images (pgm) and colour images (ppm).
//
// An image is a typed record whose planes are height x width matrices of
// samples, rows from the top and columns from the left (cell (y, x) is the
// image point (x y)).  A plane keeps its samples in one contiguous row-major
// buffer of the narrowest kind that holds them, so a 640 x 480 colour image
// of 8-bit samples costs about its 921,600 bytes:
//
//   Bit    booleans, one byte a cell (0 false = black, 1 true = white)
//   Byte   integers 0..255
//   Int    integers of the value range (32 bits)
//   Real   floating-point numbers (smoothing and derivative results)
//   Any    values of any kind, kept as given (a plane that mixes kinds)
//
// Making samples:
//   Plane p(height, width, SampleKind::Byte);      // every cell 0 (#F for Bit)
//   Plane q = Plane::filled(height, width, Value(7));
//   Plane r = Plane::uninitialized(height, width, SampleKind::Real);  // write every cell first
//   Pgm g{true, 255, p};                          // raw?, maxval, grey
//   Ppm c{true, 255, red, green, blue};           // the planes may be one plane
// Reading samples:
//   p.integer(y, x), p.real(y, x), p.bit(y, x) (truth: only #F and () are
//   false) and p.at(y, x) (the sample as a value).  These check the indices
//   ("Index is not in bounds") and the sample's kind (a run-time error, as the
//   value runtime's own integer and number accessors give).
// Writing samples:
//   p.set_integer(y, x, i), p.set_real(y, x, d), p.set_bit(y, x, b) and
//   p.set(y, x, value).  A sample that does not fit the plane's kind widens
//   the plane in place (Byte -> Int -> Any; Bit or Real -> Any), so every
//   sample keeps its exact value and integers stay integers.
// Hot loops:
//   pick the kind when making the plane and use the row-major buffer of that
//   kind: p.bytes() (Bit and Byte), p.ints(), p.reals(), p.values(); element
//   (y, x) is at y * p.width() + x.  p.widen(kind) converts in place first
//   when needed.  These accessors check the kind, never an index.
//
// A Plane is a handle: copying it shares the samples, as two references to
// one matrix do in the value runtime (pgm->ppm makes a ppm whose three planes
// are the grey plane itself).  copy() makes new storage.
//
// At the value edge an image is the runtime's record, a vector headed by its
// type symbol with the fields of the record, each plane a matrix (a vector of
// row vectors):
//   #(PBM raw? bitmap)   #(PGM raw? maxval grey)   #(PPM raw? maxval red green blue)
// to_value makes that record (planes that share storage become one matrix);
// pbm_from_value, pgm_from_value, ppm_from_value and image_from_value read
// it back (one matrix in several fields becomes one shared plane).  The record
// families make_pbm, pbm_p, pbm_raw_p, pbm_bitmap, set_pbm_bitmap,
// local_set_pbm_bitmap, ... work on the value form with the record
// convention's panics ("PGM-MAXVAL error").
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <variant>
#include <vector>

#include "core/record.h"
#include "core/value.h"

namespace caldrakit {

enum class SampleKind : std::uint8_t { Bit, Byte, Int, Real, Any };

namespace detail {
struct PlaneData;
}

class Plane {
 public:
  Plane();  // 0 x 0
  // A new plane, every cell 0 (#F for Bit, the integer 0 for Any).  A
  // negative size is a run-time error; the size is computed in 64 bits.
  Plane(std::int64_t height, std::int64_t width, SampleKind kind = SampleKind::Byte);
  // A new plane whose every cell is the value, of the narrowest kind holding it.
  static Plane filled(std::int64_t height, std::int64_t width, const Value& fill);
  // A new plane whose cells are left unset, for code that writes every cell
  // (through the row-major storage) before any is read.  Costs no pass over
  // the memory.
  static Plane uninitialized(std::int64_t height, std::int64_t width, SampleKind kind);
  // A new plane of the samples in row-major order (height * width of them),
  // of the narrowest kind holding them all.
  static Plane from_samples(std::int64_t height, std::int64_t width, const std::vector<Value>& samples);

  int height() const;
  int width() const;
  std::size_t size() const;  // height * width
  SampleKind kind() const;

  bool shares(const Plane& other) const;  // the same storage
  Plane copy() const;                     // new storage, same kind and samples

  Value at(int y, int x) const;
  std::int64_t integer(int y, int x) const;  // run-time error unless an integer
  double real(int y, int x) const;           // run-time error unless a number
  bool bit(int y, int x) const;              // false only for #F and ()

  void set(int y, int x, const Value& v);
  void set_integer(int y, int x, std::int64_t i);
  void set_real(int y, int x, double d);
  void set_bit(int y, int x, bool b);

  // Row-major storage of the plane's own kind; using the wrong accessor for
  // the kind is "This shouldn't happen".
  std::uint8_t* bytes();
  const std::uint8_t* bytes() const;
  std::int32_t* ints();
  const std::int32_t* ints() const;
  double* reals();
  const double* reals() const;
  Value* values();
  const Value* values() const;

  // Converts the storage in place to a kind that holds every sample
  // (Bit -> Any, Byte -> Int -> Any, Real -> Any); a narrower or equal kind
  // leaves the plane alone.  Every handle on the plane sees the change.
  void widen(SampleKind kind);

  // A new matrix: a vector of height row vectors of width values.
  Value to_value() const;
  // Reads a matrix back into a plane of the narrowest kind holding all its
  // cells.  Anything but a vector of equally long row vectors is a run-time
  // error of `op`.
  static Plane from_value(const Value& matrix, std::string_view op);

 private:
  std::shared_ptr<detail::PlaneData> d_;
};

struct Pbm {
  bool raw = false;  // P4 when written (refused), P1 when false
  Plane bitmap;      // Bit samples: true is white, false black
  int width() const { return bitmap.width(); }
  int height() const { return bitmap.height(); }
};

struct Pgm {
  bool raw = false;  // P5 when written, P2 when false
  std::int64_t maxval = 255;
  Plane grey;
  int width() const { return grey.width(); }
  int height() const { return grey.height(); }
};

struct Ppm {
  bool raw = false;  // P6 when written, P3 when false
  std::int64_t maxval = 255;
  Plane red, green, blue;
  int width() const { return red.width(); }
  int height() const { return red.height(); }
};

using Image = std::variant<Pbm, Pgm, Ppm>;

int pnm_width(const Image& image);
int pnm_height(const Image& image);

// ---------------------------------------------------------------------------
// The value edge.

#define CALDRA_PBM_FIELDS(F, R) F(R, raw_p, "raw?") F(R, bitmap, "bitmap")
#define CALDRA_PGM_FIELDS(F, R) F(R, raw_p, "raw?") F(R, maxval, "maxval") F(R, grey, "grey")
#define CALDRA_PPM_FIELDS(F, R) \
  F(R, raw_p, "raw?") F(R, maxval, "maxval") F(R, red, "red") F(R, green, "green") F(R, blue, "blue")
CALDRA_DEFINE_RECORD(pbm, "pbm", CALDRA_PBM_FIELDS)
CALDRA_DEFINE_RECORD(pgm, "pgm", CALDRA_PGM_FIELDS)
CALDRA_DEFINE_RECORD(ppm, "ppm", CALDRA_PPM_FIELDS)

// True for any of the three records.
bool pnm_p(const Value& v);

Value to_value(const Pbm& image);
Value to_value(const Pgm& image);
Value to_value(const Ppm& image);
Value to_value(const Image& image);

// The typed image of a record.  A value of another type stops with the
// record getter's panic ("PGM-GREY error"); a maxval that is not an integer
// or a plane that is not a matrix is a run-time error.
Pbm pbm_from_value(const Value& v);
Pgm pgm_from_value(const Value& v);
Ppm ppm_from_value(const Value& v);
// Any of the three; anything else stops with the panic `panic_text`.
Image image_from_value(const Value& v, std::string_view panic_text = "Argument not PNM");

// pnm-width and pnm-height of a value: "Argument not PNM" for anything but
// an image.
int pnm_width(const Value& image);
int pnm_height(const Value& image);

}  // namespace caldrakit
