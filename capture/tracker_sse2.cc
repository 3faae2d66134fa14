// The tracker's SSE2 kernels: packing a row of stored pixels, and sampling
// a grid row sixteen cells at a time.  They give exactly the bytes of the
// scalar path (tracker_scalar.h, tracker_sampling.cc), which is built and
// tested on its own as well.
#include "capture/detail/tracker_internal.h"

#if MARLIB_TRACKER_WIDE
#include <emmintrin.h>

#include <bit>
#include <cstring>

#include "capture/detail/tracker_scalar.h"

namespace marlib::tracker_detail {

// Four pixels into 12 bytes: in each 64-bit lane the two pixels' three
// bytes side by side, then the upper lane's six bytes after the lower
// one's.  The 16-byte store's last 4 bytes are overwritten by the next;
// the last one stays inside the row.
int store_pixels_wide(const std::uint8_t* in, std::uint8_t* out, int width) {
  const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
  const __m128i high = _mm_set_epi32(0x00FFFFFF, 0, 0x00FFFFFF, 0);
  int x = 0;
  for (; x + 6 <= width; x += 4, in += 16, out += 12) {
    const __m128i p = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), colour);
    const __m128i lanes = _mm_or_si128(_mm_and_si128(p, _mm_set_epi32(0, 0x00FFFFFF, 0, 0x00FFFFFF)),
                                       _mm_srli_epi64(_mm_and_si128(p, high), 8));
    const __m128i packed = _mm_or_si128(_mm_move_epi64(lanes), _mm_slli_si128(_mm_srli_si128(lanes, 8), 6));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), packed);
  }
  return x;
}

namespace {

// Sixteen cells at a time.  The blue, green and red bytes of the cells'
// pixels and of the previous grid frame become 16-bit lanes; the motion
// test is exact in 32-bit lanes; the colour test is a quick reject that
// lets through every cell some box could hold (its maximum byte in the
// boxes' range of values, 100 (max - min) >= least saturation x max), and
// only those cells are classified one by one.

// Cells c .. c + 3 of a row of 4-byte pixels (their pixels are every other
// one): the 32-bit pixels side by side.
inline __m128i frame_cells(const std::uint8_t* p) {
  __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
  a = _mm_shuffle_epi32(a, _MM_SHUFFLE(3, 1, 2, 0));
  b = _mm_shuffle_epi32(b, _MM_SHUFFLE(3, 1, 2, 0));
  return _mm_unpacklo_epi64(a, b);
}
// Cells c .. c + 3 of the previous grid frame (3 bytes each): each cell's
// bytes in the low 24 bits of a 32-bit lane.  Reads 16 bytes from p.
inline __m128i last_cells(const std::uint8_t* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i c01 = _mm_unpacklo_epi32(v, _mm_srli_si128(v, 3));
  const __m128i c23 = _mm_unpacklo_epi32(_mm_srli_si128(v, 6), _mm_srli_si128(v, 9));
  return _mm_unpacklo_epi64(c01, c23);
}
// Byte k (0 blue, 1 green, 2 red) of the 8 cells in x and y, as 16-bit lanes.
inline __m128i byte_of(__m128i x, __m128i y, int k) {
  const __m128i mask = _mm_set1_epi32(0xFF);
  if (k == 1) x = _mm_srli_epi32(x, 8), y = _mm_srli_epi32(y, 8);
  if (k == 2) x = _mm_srli_epi32(x, 16), y = _mm_srli_epi32(y, 16);
  return _mm_packs_epi32(_mm_and_si128(x, mask), _mm_and_si128(y, mask));
}

struct EightCells {
  __m128i maybe_colour, moving;  // 16-bit masks
};
inline EightCells eight_cells(__m128i f0, __m128i f1, __m128i l0, __m128i l1, __m128i max_low, __m128i max_high,
                              __m128i least, __m128i threshold, bool starting) {
  const __m128i b = byte_of(f0, f1, 0), g = byte_of(f0, f1, 1), r = byte_of(f0, f1, 2);
  const __m128i max = _mm_max_epi16(b, _mm_max_epi16(g, r));
  const __m128i min = _mm_min_epi16(b, _mm_min_epi16(g, r));
  const __m128i d100 = _mm_mullo_epi16(_mm_sub_epi16(max, min), _mm_set1_epi16(100));
  __m128i maybe = _mm_cmplt_epi16(d100, _mm_mullo_epi16(max, least));
  maybe = _mm_or_si128(maybe, _mm_or_si128(_mm_cmplt_epi16(max, max_low), _mm_cmpgt_epi16(max, max_high)));
  EightCells out;
  out.maybe_colour = _mm_andnot_si128(maybe, _mm_set1_epi16(-1));
  if (starting) {
    out.moving = _mm_setzero_si128();
    return out;
  }
  const __m128i db = _mm_sub_epi16(b, byte_of(l0, l1, 0));
  const __m128i dg = _mm_sub_epi16(g, byte_of(l0, l1, 1));
  const __m128i dr = _mm_sub_epi16(r, byte_of(l0, l1, 2));
  const __m128i zero = _mm_setzero_si128();
  const __m128i bg_lo = _mm_unpacklo_epi16(db, dg), bg_hi = _mm_unpackhi_epi16(db, dg);
  const __m128i r_lo = _mm_unpacklo_epi16(dr, zero), r_hi = _mm_unpackhi_epi16(dr, zero);
  const __m128i lo = _mm_add_epi32(_mm_madd_epi16(bg_lo, bg_lo), _mm_madd_epi16(r_lo, r_lo));
  const __m128i hi = _mm_add_epi32(_mm_madd_epi16(bg_hi, bg_hi), _mm_madd_epi16(r_hi, r_hi));
  out.moving = _mm_packs_epi32(_mm_cmpgt_epi32(lo, threshold), _mm_cmpgt_epi32(hi, threshold));
  return out;
}

}  // namespace

// Sampling, converting and classifying one grid row, sixteen cells at a time and the rest one
// by one: returns its moving cells.
int sample_row_wide(const std::uint8_t* in, std::uint8_t* last, std::uint8_t* out, int cols, int starting,
                           int threshold2) {
  const __m128i max_low = _mm_set1_epi16(static_cast<short>(tables.max_low));
  const __m128i max_high = _mm_set1_epi16(static_cast<short>(tables.max_high));
  const __m128i least = _mm_set1_epi16(static_cast<short>(tables.least_saturation));
  const __m128i threshold = _mm_set1_epi32(threshold2 - 1);  // distance^2 >= t^2
  int moving = 0, c = 0;
  for (; c + 16 <= cols; c += 16) {
    const std::uint8_t* p = in + 8 * c;
    std::uint8_t* q = last + 3 * c;
    const __m128i f0 = frame_cells(p), f1 = frame_cells(p + 32), f2 = frame_cells(p + 64), f3 = frame_cells(p + 96);
    const __m128i l0 = last_cells(q), l1 = last_cells(q + 12), l2 = last_cells(q + 24), l3 = last_cells(q + 36);
    const EightCells a = eight_cells(f0, f1, l0, l1, max_low, max_high, least, threshold, starting);
    const EightCells b = eight_cells(f2, f3, l2, l3, max_low, max_high, least, threshold, starting);
    // The previous grid frame takes the cells' bytes (each 4-byte copy's
    // last byte is the next cell's first, rewritten by the next copy).
    for (int k = 0; k < 15; ++k) std::memcpy(q + 3 * k, p + 8 * k, 4);
    std::memcpy(q + 45, p + 120, 3);
    const __m128i moving8 = _mm_packs_epi16(a.moving, b.moving);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + c), _mm_andnot_si128(moving8, _mm_set1_epi8(-1)));
    const unsigned moving_bits = static_cast<unsigned>(_mm_movemask_epi8(moving8));
    moving += std::popcount(moving_bits);
    for (unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(a.maybe_colour, b.maybe_colour)));
         bits != 0; bits &= bits - 1) {
      const int k = std::countr_zero(bits);
      const std::uint8_t* px = p + 8 * k;
      const std::uint8_t cls = tables.class_of(px[2], px[1], px[0]);
      if (cls == kClassNone) continue;
      out[c + k] = cls;
      if (moving_bits & (1u << k)) --moving;
    }
  }
  return moving + sample_row(in + 8 * c, last + 3 * c, out + c, cols - c, starting, threshold2);
}

}  // namespace marlib::tracker_detail

#endif
