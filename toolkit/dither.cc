/*
 * Reduces an RGB image to palette indexes by error diffusion, then to pixel values. Two int rows
 * hold image values plus the errors spread so far. Each pixel is brought into 0 to 255, matched to
 * a palette entry through a per-call cache, and its limited error is passed right and down. The
 * rows swap roles from one line to the next, and a last pass maps the indexes through pixel_map.
 */
#include "toolkit/dither.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace caldrakit {

namespace {

// The error-limiting table, odd-symmetric: small errors pass unchanged,
// middling ones are halved beyond 64, large ones are held at 97.
struct ErrorLimit {
  int table[511];
  ErrorLimit() {
    for (int e = 0; e <= 255; ++e) {
      // For example 64 stays 64, 100 becomes 65 + 18 = 83, 127 becomes 65 + 31 = 96, and 128 or
      // more gives 97.
      int limited = e <= 64 ? e : e <= 127 ? 65 + (e - 64) / 2 : 97;
      table[255 + e] = limited;
      table[255 - e] = -limited;
    }
  }
  int operator()(int e) const {
    if (e < -255) e = -255;
    if (e > 255) e = 255;
    return table[255 + e];
  }
};
const ErrorLimit error_limit;

int magnitude(int v) { return v < 0 ? -v : v; }

// Widened to int, since added errors can take a component below 0 or above 255.
void load_row(int* row, const unsigned char* rgb, int width) {
  for (int i = 0; i < 3 * width; ++i) row[i] = rgb[i];
}

}  // namespace

unsigned char* DoColorDither(const unsigned char* rgb, int width, int height, const unsigned char* red_map,
                             const unsigned char* green_map, const unsigned char* blue_map,
                             const unsigned char* pixel_map, int colors) {
  if (width <= 0 || height <= 0 || colors < 1 || colors > 256) return nullptr;
  const std::size_t w = std::size_t(width), pixels = w * std::size_t(height);

  auto* out = static_cast<unsigned char*>(std::malloc(pixels));
  auto* cache = static_cast<std::uint16_t*>(std::calloc(32768, sizeof(std::uint16_t)));
  int* this_row = static_cast<int*>(std::malloc(3 * w * sizeof(int)));
  int* next_row = static_cast<int*>(std::malloc(3 * w * sizeof(int)));
  auto release_work = [&] {
    std::free(cache);
    std::free(this_row);
    std::free(next_row);
  };
  if (!out || !cache || !this_row || !next_row) {
    std::free(out);
    release_work();
    return nullptr;
  }

  // Row 0 starts in next_row because each turn of the loop begins with the swap that makes it
  // this_row.
  load_row(next_row, rgb, width);
  for (int y = 0; y < height; ++y) {
    int* swap = this_row;
    this_row = next_row;
    next_row = swap;
    const bool last_row = y == height - 1;
    // The following image row has to be loaded before this one is dithered, as the errors are
    // added onto it.
    if (!last_row) load_row(next_row, rgb + std::size_t(y + 1) * 3 * w, width);

    for (int x = 0; x < width; ++x) {
      int* p = this_row + 3 * x;
      int r = p[0], g = p[1], b = p[2];

      // A negative component: lift the pixel by the smallest component and
      // take half as much again off the other two.
      if (r < 0 || g < 0 || b < 0) {
        if (r < g && r < b) {
          // For (-20, 10, 200) cut is 30: green becomes 10 + 20 - 30 = 0, blue 200 + 20 - 30 =
          // 190, and red 0.
          int cut = 3 * magnitude(r) / 2;
          g = g - r - cut;
          b = b - r - cut;
          r = 0;
          if (g < 0) g = 0;
          if (b < 0) b = 0;
        } else if (g <= r && g < b) {
          int cut = 3 * magnitude(g) / 2;
          r = r - g - cut;
          b = b - g - cut;
          g = 0;
          if (r < 0) r = 0;
          if (b < 0) b = 0;
        } else {
          int cut = 3 * magnitude(b) / 2;
          r = r - b - cut;
          g = g - b - cut;
          b = 0;
          if (r < 0) r = 0;
          if (g < 0) g = 0;
        }
      }
      // A component above 255: scale the other two as the largest comes
      // down to 255.
      if (r > 255 || g > 255 || b > 255) {
        if (r > g && r > b) {
          g = g * 255 / r;
          b = b * 255 / r;
          r = 255;
        } else if (g >= r && g > b) {
          r = r * 255 / g;
          b = b * 255 / g;
          g = 255;
        } else {
          r = r * 255 / b;
          g = g * 255 / b;
          b = 255;
        }
      }

      // Red's top five bits go to bits 9 to 13, green's to 4 to 8, blue's top four to 0 to 3:
      // (200, 100, 50) gives 0x3200 | 0xC0 | 3 = 0x32C3.
      int key = ((r & 0xF8) << 6) | ((g & 0xF8) << 1) | (b >> 4);
      if (key > 0x7FFF) {
        std::free(out);
        release_work();
        return nullptr;
      }

      int colour;
      // Entries hold the index plus one, so the zeroes from calloc mean "not searched yet".
      // Colours that share a key take the answer found for the first of them.
      if (cache[key] != 0) {
        colour = cache[key] - 1;
      } else {
        // Larger than any distance, which is at most 3 * 255 = 765, so entry 0 is taken at first;
        // on a tie the lower index stays.
        int best = 10000;
        colour = 0;
        for (int k = 0; k < colors; ++k) {
          int d = magnitude(r - red_map[k]) + magnitude(g - green_map[k]) + magnitude(b - blue_map[k]);
          if (d < best) {
            best = d;
            colour = k;
          }
          if (best <= 7) break;
        }
        cache[key] = std::uint16_t(colour + 1);
      }
      out[std::size_t(y) * w + std::size_t(x)] = static_cast<unsigned char>(colour);

      const int errors[3] = {error_limit(r - red_map[colour]), error_limit(g - green_map[colour]),
                             error_limit(b - blue_map[colour])};
      const bool last_column = x == width - 1;
      for (int c = 0; c < 3; ++c) {
        const int e = errors[c];
        // An error of 10 sends 4 right, 3 below, 1 below left and 0 below right; the 2 lost to
        // truncation are dropped.
        if (!last_column) this_row[3 * (x + 1) + c] += e * 7 / 16;
        if (!last_row) {
          next_row[3 * x + c] += e * 5 / 16;
          if (x > 0) next_row[3 * (x - 1) + c] += e * 3 / 16;
          if (!last_column) next_row[3 * (x + 1) + c] += e * 1 / 16;
        }
      }
    }
  }

  release_work();
  for (std::size_t i = 0; i < pixels; ++i) out[i] = pixel_map[out[i]];
  return out;
}

}  // namespace caldrakit
