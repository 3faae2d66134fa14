// The range of the exact integers: the small integers a value holds as an
// immediate, and the integers a typed number keeps exact.
#pragma once

#include <cstdint>

namespace caldrakit {

constexpr std::int64_t fixnum_min = -(std::int64_t(1) << 29);
constexpr std::int64_t fixnum_max = (std::int64_t(1) << 29) - 1;

}  // namespace caldrakit
