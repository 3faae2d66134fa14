/*
 * Stores image planes compactly and converts images to and from the runtime's records. A Plane is
 * a handle on a PlaneData, whose samples sit in one vector chosen by their kind; setters widen
 * that kind in place when a value does not fit, so handles that share the data see the change
 * together. Accessors check indexes and deal in single samples, while bytes(), ints(), reals() and
 * values() hand out the raw vector for loops. from_value and to_value translate between planes and
 * vectors of row vectors, and the conversions of Pbm, Pgm and Ppm build on them.
 */
#include "images/image.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <new>
#include <vector>

#include "core/error.h"

namespace caldrakit {

namespace detail {
// Growing one of these vectors leaves the new elements unset: every plane
// maker either fills them at once or writes every cell itself.
template <class T>
struct UnsetAllocator : std::allocator<T> {
  // A rebind inherited from std::allocator would name the plain allocator and lose the construct
  // below.
  template <class U>
  struct rebind {
    using other = UnsetAllocator<U>;
  };
  UnsetAllocator() = default;
  template <class U>
  UnsetAllocator(const UnsetAllocator<U>&) noexcept {}
  // Without parentheses `U` is default-initialised, which leaves numbers unset. resize(n) comes
  // here, while assign and copies use the overload with arguments.
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... A>
  void construct(U* p, A&&... a) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
  }
};
template <class T>
using Samples = std::vector<T, UnsetAllocator<T>>;

// Samples lie row by row, cell (y, x) at y * width + x. The vector that `kind` selects holds
// height * width samples and the others are empty.
struct PlaneData {
  int height = 0, width = 0;
  SampleKind kind = SampleKind::Byte;
  Samples<std::uint8_t> bytes;  // Bit and Byte
  Samples<std::int32_t> ints;
  Samples<double> reals;
  std::vector<Value> values;
};
}  // namespace detail

namespace {

using detail::PlaneData;

// The narrowest kind that holds the value.
SampleKind kind_of(const Value& v) {
  // 255 is a Byte, 256 and -1 are Int; false is a Bit and not a 0.
  if (v.is_fixnum()) {
    std::int64_t i = v.fixnum_value();
    return i >= 0 && i <= 255 ? SampleKind::Byte : SampleKind::Int;
  }
  if (boolean_p(v)) return SampleKind::Bit;
  if (flonum_p(v)) return SampleKind::Real;
  return SampleKind::Any;
}

SampleKind kind_of_integer(std::int64_t i) {
  if (i >= 0 && i <= 255) return SampleKind::Byte;
  if (i >= fixnum_min && i <= fixnum_max) return SampleKind::Int;
  return SampleKind::Any;  // the runtime makes such an integer a flonum
}

// The narrowest kind that holds the samples of both kinds.
SampleKind join(SampleKind a, SampleKind b) {
  // Byte and Int meet in Int. Bit or Real with a different kind goes to Any, so that false does
  // not turn into 0, nor an exact 1 into 1.0.
  if (a == b) return a;
  bool a_int = a == SampleKind::Byte || a == SampleKind::Int;
  bool b_int = b == SampleKind::Byte || b == SampleKind::Int;
  if (a_int && b_int) return SampleKind::Int;
  return SampleKind::Any;
}

std::size_t checked_size(std::int64_t height, std::int64_t width) {
  // The arguments are 64 bits wide so that this test sees the size before it is narrowed to int.
  // Zero is allowed.
  if (height < 0 || width < 0 || height > INT_MAX || width > INT_MAX)
    runtime_error("MAKE-MATRIX", "Invalid matrix size: ~s x ~s", Value(static_cast<long long>(height)),
                  Value(static_cast<long long>(width)));
  return static_cast<std::size_t>(height) * static_cast<std::size_t>(width);
}

void allocate(PlaneData& d, std::size_t n) {
  // Needs d.kind set beforehand. The cells start as false, 0, 0.0 or, for Any, the exact 0.
  switch (d.kind) {
    case SampleKind::Bit:
    case SampleKind::Byte:
      d.bytes.assign(n, 0);
      break;
    case SampleKind::Int:
      d.ints.assign(n, 0);
      break;
    case SampleKind::Real:
      d.reals.assign(n, 0.0);
      break;
    case SampleKind::Any:
      d.values.assign(n, Value::fixnum(0));
      break;
  }
}

Value sample_value(const PlaneData& d, std::size_t i) {
  switch (d.kind) {
    case SampleKind::Bit:
      return Value::boolean(d.bytes[i] != 0);
    case SampleKind::Byte:
      return Value::fixnum(d.bytes[i]);
    case SampleKind::Int:
      return Value::fixnum(d.ints[i]);
    case SampleKind::Real:
      return make_flonum(d.reals[i]);
    case SampleKind::Any:
      return d.values[i];
  }
  fuck_up();
}

}  // namespace

Plane::Plane() : d_(std::make_shared<PlaneData>()) {}

Plane::Plane(std::int64_t height, std::int64_t width, SampleKind kind) : d_(std::make_shared<PlaneData>()) {
  std::size_t n = checked_size(height, width);
  d_->height = static_cast<int>(height);
  d_->width = static_cast<int>(width);
  d_->kind = kind;
  allocate(*d_, n);
}

Plane Plane::uninitialized(std::int64_t height, std::int64_t width, SampleKind kind) {
  // The caller must write each cell before reading it or widening the plane, since widen reads
  // them all. For numbers, resize reaches the argument-less construct of UnsetAllocator.
  std::size_t n = checked_size(height, width);
  Plane p;
  PlaneData& d = *p.d_;
  d.height = static_cast<int>(height);
  d.width = static_cast<int>(width);
  d.kind = kind;
  switch (kind) {
    case SampleKind::Bit:
    case SampleKind::Byte:
      d.bytes.resize(n);
      break;
    case SampleKind::Int:
      d.ints.resize(n);
      break;
    case SampleKind::Real:
      d.reals.resize(n);
      break;
    case SampleKind::Any:
      d.values.resize(n);
      break;
  }
  return p;
}

Plane Plane::filled(std::int64_t height, std::int64_t width, const Value& fill) {
  // The fill value picks the kind: 0 makes a Byte plane, false a Bit plane, 0.0 a Real one.
  SampleKind k = kind_of(fill);
  Plane p = uninitialized(height, width, k);
  PlaneData& d = *p.d_;
  switch (k) {
    case SampleKind::Bit:
      std::fill(d.bytes.begin(), d.bytes.end(), fill.truthy() ? 1 : 0);
      break;
    case SampleKind::Byte:
      std::fill(d.bytes.begin(), d.bytes.end(), static_cast<std::uint8_t>(fill.fixnum_value()));
      break;
    case SampleKind::Int:
      std::fill(d.ints.begin(), d.ints.end(), static_cast<std::int32_t>(fill.fixnum_value()));
      break;
    case SampleKind::Real:
      std::fill(d.reals.begin(), d.reals.end(), flonum_value(fill));
      break;
    case SampleKind::Any:
      std::fill(d.values.begin(), d.values.end(), fill);
      break;
  }
  return p;
}

int Plane::height() const { return d_->height; }
int Plane::width() const { return d_->width; }
std::size_t Plane::size() const { return std::size_t(d_->height) * std::size_t(d_->width); }
SampleKind Plane::kind() const { return d_->kind; }
bool Plane::shares(const Plane& other) const { return d_ == other.d_; }

Plane Plane::copy() const {
  // The next line assigns the data and not the pointer, so the copy gets samples of its own.
  Plane p;
  *p.d_ = *d_;
  return p;
}

namespace {
// `op` is the operation named in the error; a bad row is reported ahead of a bad column. The casts
// come before the product, which could overflow an int: 50000 x 50000 cells exceed INT_MAX.
std::size_t index_of(const PlaneData& d, int y, int x, const char* op) {
  if (y < 0 || y >= d.height) runtime_error(op, "Index is not in bounds: ~s", Value(y));
  if (x < 0 || x >= d.width) runtime_error(op, "Index is not in bounds: ~s", Value(x));
  return std::size_t(y) * std::size_t(d.width) + std::size_t(x);
}
}  // namespace

Value Plane::at(int y, int x) const { return sample_value(*d_, index_of(*d_, y, x, "MATRIX-REF")); }

std::int64_t Plane::integer(int y, int x) const {
  std::size_t i = index_of(*d_, y, x, "MATRIX-REF");
  switch (d_->kind) {
    case SampleKind::Byte:
      return d_->bytes[i];
    case SampleKind::Int:
      return d_->ints[i];
    // Bit, Real and Any samples are boxed, and integer_value decides what becomes of them.
    default:
      return integer_value(sample_value(*d_, i));
  }
}

double Plane::real(int y, int x) const {
  std::size_t i = index_of(*d_, y, x, "MATRIX-REF");
  switch (d_->kind) {
    case SampleKind::Byte:
      return d_->bytes[i];
    case SampleKind::Int:
      return d_->ints[i];
    case SampleKind::Real:
      return d_->reals[i];
    default:
      return number_value(sample_value(*d_, i));
  }
}

bool Plane::bit(int y, int x) const {
  // The kind decides, not the byte: Bit and Byte share `bytes`, but a 0 there means false just in
  // a Bit plane.
  std::size_t i = index_of(*d_, y, x, "MATRIX-REF");
  switch (d_->kind) {
    case SampleKind::Bit:
      return d_->bytes[i] != 0;
    case SampleKind::Any:
      return d_->values[i].truthy();
    default:
      return true;  // every number counts as true
  }
}

void Plane::set(int y, int x, const Value& v) {
  // The index is checked before widening, so a bad index leaves the plane as it was. After widen
  // the kind can hold v, and the switch must look at that new kind: 300 put into a Byte plane is
  // stored by the Int case.
  std::size_t i = index_of(*d_, y, x, "MATRIX-SET!");
  widen(kind_of(v));
  switch (d_->kind) {
    case SampleKind::Bit:
      d_->bytes[i] = v.truthy() ? 1 : 0;
      break;
    case SampleKind::Byte:
      d_->bytes[i] = static_cast<std::uint8_t>(v.fixnum_value());
      break;
    case SampleKind::Int:
      d_->ints[i] = static_cast<std::int32_t>(v.fixnum_value());
      break;
    case SampleKind::Real:
      d_->reals[i] = flonum_value(v);
      break;
    case SampleKind::Any:
      d_->values[i] = v;
      break;
  }
}

void Plane::set_integer(int y, int x, std::int64_t v) {
  std::size_t i = index_of(*d_, y, x, "MATRIX-SET!");
  widen(kind_of_integer(v));
  switch (d_->kind) {
    case SampleKind::Byte:
      d_->bytes[i] = static_cast<std::uint8_t>(v);
      break;
    case SampleKind::Int:
      d_->ints[i] = static_cast<std::int32_t>(v);
      break;
    case SampleKind::Any:
      d_->values[i] = make_integer(v);
      break;
    // Bit and Real planes do not get here: joined with an integer's kind they have become Any.
    default:
      fuck_up();
  }
}

void Plane::set_real(int y, int x, double v) {
  std::size_t i = index_of(*d_, y, x, "MATRIX-SET!");
  // Joined with Real, a plane's kind is Real or Any, so two cases are enough.
  widen(SampleKind::Real);
  if (d_->kind == SampleKind::Real)
    d_->reals[i] = v;
  else
    d_->values[i] = make_flonum(v);
}

void Plane::set_bit(int y, int x, bool b) {
  std::size_t i = index_of(*d_, y, x, "MATRIX-SET!");
  widen(SampleKind::Bit);
  if (d_->kind == SampleKind::Bit)
    d_->bytes[i] = b ? 1 : 0;
  else
    d_->values[i] = Value::boolean(b);
}

// Row-major storage for loops, with the kind checked but no index. The pointer goes stale when a
// store widens the plane.
std::uint8_t* Plane::bytes() {
  if (d_->kind != SampleKind::Bit && d_->kind != SampleKind::Byte) fuck_up();
  return d_->bytes.data();
}
const std::uint8_t* Plane::bytes() const { return const_cast<Plane*>(this)->bytes(); }
std::int32_t* Plane::ints() {
  if (d_->kind != SampleKind::Int) fuck_up();
  return d_->ints.data();
}
const std::int32_t* Plane::ints() const { return const_cast<Plane*>(this)->ints(); }
double* Plane::reals() {
  if (d_->kind != SampleKind::Real) fuck_up();
  return d_->reals.data();
}
const double* Plane::reals() const { return const_cast<Plane*>(this)->reals(); }
Value* Plane::values() {
  if (d_->kind != SampleKind::Any) fuck_up();
  return d_->values.data();
}
const Value* Plane::values() const { return const_cast<Plane*>(this)->values(); }

// Kinds grow and do not shrink back: an Int plane stays Int after its last large value is
// overwritten. A change of kind converts all the samples, but a plane goes through at most two,
// Byte to Int to Any.
void Plane::widen(SampleKind kind) {
  PlaneData& d = *d_;
  SampleKind to = join(d.kind, kind);
  if (to == d.kind) return;
  std::size_t n = size();
  if (to == SampleKind::Int) {  // from Byte
    d.ints.assign(d.bytes.begin(), d.bytes.end());
    d.bytes = {};
  } else {  // to Any
    // Built aside, because sample_value still reads the old vector by the old kind. Both are
    // replaced after the loop, d.kind last.
    std::vector<Value> values;
    values.reserve(n);
    for (std::size_t i = 0; i < n; ++i) values.push_back(sample_value(d, i));
    d.bytes = {};
    d.ints = {};
    d.reals = {};
    d.values = std::move(values);
  }
  d.kind = to;
}

Value Plane::to_value() const {
  const PlaneData& d = *d_;
  std::vector<Value> rows;
  rows.reserve(std::size_t(d.height));
  // Walks the samples row by row. With height 0 there are no rows to carry the width, so a 0 x 5
  // plane comes back through from_value as 0 x 0.
  std::size_t i = 0;
  for (int y = 0; y < d.height; ++y) {
    std::vector<Value> row;
    row.reserve(std::size_t(d.width));
    for (int x = 0; x < d.width; ++x) row.push_back(sample_value(d, i++));
    rows.push_back(make_vector(std::move(row)));
  }
  return make_vector(std::move(rows));
}

Plane Plane::from_samples(std::int64_t height, std::int64_t width, const std::vector<Value>& samples) {
  if (checked_size(height, width) != samples.size()) fuck_up();
  SampleKind kind = SampleKind::Byte;
  // Starts from the first sample's kind: joined with the initial Byte, a plane of booleans would
  // end as Any. The samples 1, 300, 2.5 go Byte, Int, Any; no samples at all leave Byte.
  for (std::size_t i = 0; i < samples.size(); ++i)
    kind = i == 0 ? kind_of(samples[i]) : join(kind, kind_of(samples[i]));
  Plane p = uninitialized(height, width, kind);
  PlaneData& d = *p.d_;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const Value& c = samples[i];
    switch (kind) {
      case SampleKind::Bit:
        d.bytes[i] = c.truthy() ? 1 : 0;
        break;
      case SampleKind::Byte:
        d.bytes[i] = static_cast<std::uint8_t>(c.fixnum_value());
        break;
      case SampleKind::Int:
        d.ints[i] = static_cast<std::int32_t>(c.fixnum_value());
        break;
      case SampleKind::Real:
        d.reals[i] = flonum_value(c);
        break;
      case SampleKind::Any:
        d.values[i] = c;
        break;
    }
  }
  return p;
}

Plane Plane::from_value(const Value& matrix, std::string_view op) {
  if (!vector_p(matrix)) runtime_error(op, "Argument is not a matrix: ~s", matrix);
  const auto& rows = vector_elements(matrix);
  // The first row sets the width; a matrix of no rows stays at 0 x 0.
  std::int64_t width = 0;
  std::vector<Value> samples;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const Value& row = rows[r];
    if (!vector_p(row)) runtime_error(op, "Argument is not a matrix: ~s", matrix);
    const auto& cells = vector_elements(row);
    if (r == 0) {
      width = static_cast<std::int64_t>(cells.size());
      samples.reserve(rows.size() * cells.size());
    } else if (static_cast<std::int64_t>(cells.size()) != width) {
      runtime_error(op, "Rows of unequal length in a matrix");
    }
    samples.insert(samples.end(), cells.begin(), cells.end());
  }
  return from_samples(static_cast<std::int64_t>(rows.size()), width, samples);
}

int pnm_width(const Image& image) {
  return std::visit([](const auto& i) { return i.width(); }, image);
}
int pnm_height(const Image& image) {
  return std::visit([](const auto& i) { return i.height(); }, image);
}

// ---------------------------------------------------------------------------

bool pnm_p(const Value& v) { return pbm_p(v) || pgm_p(v) || ppm_p(v); }

Value to_value(const Pbm& image) { return make_pbm(Value::boolean(image.raw), image.bitmap.to_value()); }

Value to_value(const Pgm& image) {
  return make_pgm(Value::boolean(image.raw), make_integer(image.maxval), image.grey.to_value());
}

Value to_value(const Ppm& image) {
  // Channels that share data become one matrix, converted once, so that ppm_from_value can find
  // the sharing again. Blue is tried against both others because it may share with green alone.
  Value red = image.red.to_value();
  Value green = image.green.shares(image.red) ? red : image.green.to_value();
  Value blue = image.blue.shares(image.red)     ? red
               : image.blue.shares(image.green) ? green
                                                : image.blue.to_value();
  return make_ppm(Value::boolean(image.raw), make_integer(image.maxval), red, green, blue);
}

Value to_value(const Image& image) {
  return std::visit([](const auto& i) { return to_value(i); }, image);
}

Pbm pbm_from_value(const Value& v) {
  // Read before the bitmap, so a value that is no PBM is refused by this accessor.
  bool raw = pbm_raw_p(v).truthy();
  return Pbm{raw, Plane::from_value(pbm_bitmap(v), "PBM-BITMAP")};
}

Pgm pgm_from_value(const Value& v) {
  bool raw = pgm_raw_p(v).truthy();
  std::int64_t maxval = integer_value(pgm_maxval(v));
  return Pgm{raw, maxval, Plane::from_value(pgm_grey(v), "PGM-GREY")};
}

Ppm ppm_from_value(const Value& v) {
  bool raw = ppm_raw_p(v).truthy();
  std::int64_t maxval = integer_value(ppm_maxval(v));
  const Value &r = ppm_red(v), &g = ppm_green(v), &b = ppm_blue(v);
  // Matrices that compare equal are converted once and the channels then share one plane, so a
  // store into one shows in the others; copy() separates them.
  Plane red = Plane::from_value(r, "PPM-RED");
  Plane green = g == r ? red : Plane::from_value(g, "PPM-GREEN");
  Plane blue = b == r ? red : b == g ? green : Plane::from_value(b, "PPM-BLUE");
  return Ppm{raw, maxval, red, green, blue};
}

Image image_from_value(const Value& v, std::string_view panic_text) {
  if (pbm_p(v)) return pbm_from_value(v);
  if (pgm_p(v)) return pgm_from_value(v);
  if (ppm_p(v)) return ppm_from_value(v);
  // The text goes in as an argument of "~a", so a tilde in it is not read as a directive.
  panic("~a", std::string(panic_text));
}

namespace {
// Red speaks for a PPM's size. pnm_width and pnm_height use this to measure a record without
// converting its samples.
const Value& first_plane(const Value& image) {
  if (pbm_p(image)) return pbm_bitmap(image);
  if (pgm_p(image)) return pgm_grey(image);
  if (ppm_p(image)) return ppm_red(image);
  panic("Argument not PNM");
}
}  // namespace

int pnm_width(const Value& image) {
  // Width is the length of row 0, so the matrix needs at least one row.
  return static_cast<int>(vector_length(vector_ref(first_plane(image), 0)));
}
int pnm_height(const Value& image) { return static_cast<int>(vector_length(first_plane(image))); }

}  // namespace caldrakit
