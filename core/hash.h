// The mixing step of the hashes that key the library's tables: a 64-bit
// word taken into a hash by an exclusive or, a multiplication by an odd
// constant and a shift that brings the high bits down.  A table keyed by
// such a hash compares what it finds whole; the hash only spreads keys.
#pragma once

#include <cstdint>

namespace caldrakit {

inline std::uint64_t mix_hash(std::uint64_t h, std::uint64_t word) {
  h = (h ^ word) * 0xff51afd7ed558ccdULL;
  return h ^ (h >> 29);
}

}  // namespace caldrakit
