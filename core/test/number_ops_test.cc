// Powers of an exact base to an exact exponent: an integer while the
// result is one of the range, otherwise the double nearest the exact
// power.  The positive powers are checked against the C library's reading
// of the exact power written out in decimal (strtod rounds correctly); the
// negative ones against values worked out exactly beforehand (the nearest
// double to the fraction 1/b^k).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/base_ops.h"
#include "core/test/console_cases.h"
#include "core/strings.h"

namespace caldrakit {
namespace {

const Operations& table() { return caldratest::registered_operations<register_number_operations>(); }

Value expt(std::int64_t b, std::int64_t k) {
  return caldratest::apply_operation(table(), "expt", {make_integer(b), make_integer(k)});
}

// A natural number in decimal digits of base 10^9 (least significant
// first), multiplied in place.
struct Decimal {
  std::vector<std::uint32_t> digits{1};
  void multiply_by(std::uint64_t m) {
    std::uint64_t carry = 0;
    for (std::uint32_t& d : digits) {
      const std::uint64_t x = std::uint64_t(d) * m + carry;
      d = std::uint32_t(x % 1000000000);
      carry = x / 1000000000;
    }
    while (carry) {
      digits.push_back(std::uint32_t(carry % 1000000000));
      carry /= 1000000000;
    }
    while (digits.size() > 1 && digits.back() == 0) digits.pop_back();
  }
  std::string text() const {
    std::string t = std::to_string(digits.back());
    char group[16];
    for (std::size_t j = digits.size() - 1; j-- > 0;) {
      std::snprintf(group, sizeof group, "%09u", digits[j]);
      t += group;
    }
    return t;
  }
};

bool same_double(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Whether (expt b k) gives the expected double: the integer itself when
// it lies in the range, otherwise that double (its sign too).
testing::AssertionResult power_is(std::int64_t b, std::int64_t k, double expected) {
  Value v = expt(b, k);
  const bool integer = k >= 0 && expected >= double(fixnum_min) && expected <= double(fixnum_max);
  if (integer ? v.is_fixnum() && double(v.fixnum_value()) == expected
              : flonum_p(v) && same_double(flonum_value(v), expected))
    return testing::AssertionSuccess();
  return testing::AssertionFailure() << "(expt " << b << " " << k << ") = " << write_to_string(v) << " "
                                     << std::hexfloat << (flonum_p(v) ? flonum_value(v) : 0.0) << ", not "
                                     << expected;
}

TEST(Powers, PositivePowersAreTheNearestDouble) {
  std::vector<std::int64_t> bases;
  for (std::int64_t b = -40; b <= 40; ++b) bases.push_back(b);
  for (std::int64_t b : {99991, 65537, 1000000, 123456789, 536870911, -536870912, 268435459, -387420489})
    bases.push_back(b);
  for (std::int64_t b : bases) {
    // Up to the first power past the largest double (infinity), or 1100
    // for the bases of 0, 1 and -1.
    Decimal power;
    for (std::int64_t k = 0; k <= 1100; ++k) {
      if (k > 0) power.multiply_by(std::uint64_t(b < 0 ? -b : b));
      const std::string digits = concat(b < 0 && k % 2 ? "-" : "", power.text());
      const double expected = std::strtod(digits.c_str(), nullptr);
      // The first miss of each base is enough.
      EXPECT_TRUE(power_is(b, k, expected));
      if (std::isinf(expected) || !power_is(b, k, expected)) break;
    }
  }
}

TEST(Powers, NegativePowersAreTheNearestDouble) {
  struct Case {
    std::int64_t b, k;
    const char* expected;  // the double nearest 1/b^-k, in hexadecimal
  };
  const Case cases[] = {
      {3, -1, "0x1.5555555555555p-2"},
      {3, -20, "0x1.3b563c2478b73p-32"},
      {3, -40, "0x1.846d550e37b50p-64"},
      {3, -100, "0x1.6afb1df2eff89p-159"},
      {3, -600, "0x1.0406143142763p-951"},
      {3, -645, "0x0.cfd1c8ffd9b7ep-1022"},
      {3, -678, "0x0.0000000000001p-1022"},
      {3, -679, "0x0.0p+0"},
      {7, -13, "0x1.6b24188ca33b0p-37"},
      {7, -200, "0x1.7164cbd3be708p-562"},
      {10, -22, "0x1.e392010175ee6p-74"},
      {10, -23, "0x1.82db34012b251p-77"},
      {10, -33, "0x1.4c4e977ba1f5cp-110"},
      {10, -300, "0x1.56e1fc2f8f359p-997"},
      {10, -308, "0x0.730d67819e8d2p-1022"},
      {10, -320, "0x0.00000000007e8p-1022"},
      {10, -323, "0x0.0000000000002p-1022"},
      {10, -324, "0x0.0p+0"},
      {12, -100, "0x1.6afb1df2eff89p-359"},
      {-3, -7, "-0x1.df75680feb65fp-12"},
      {-3, -8, "0x1.3fa39ab547995p-13"},
      {-7, -301, "-0x1.fb1d6106edd12p-846"},
      {536870911, -3, "0x1.0000001800000p-87"},
      {536870911, -30, "0x1.000000f000007p-870"},
      {-536870912, -35, "-0x1.0000000000000p-1015"},
      {-536870912, -36, "0x0.0000040000000p-1022"},
      {99991, -61, "0x1.c3e5c38184e8ap-1014"},
      {2, -1, "0x1p-1"},
      {2, -1074, "0x0.0000000000001p-1022"},
      // Half the smallest double: the tie goes to the even one, zero.
      {2, -1075, "0x0.0p+0"},
      {-2, -1075, "-0x0.0p+0"},
      {2, -1076, "0x0.0p+0"},
      {6, -415, "0x0.0000000000002p-1022"},
      {6, -416, "0x0.0p+0"},
      {-10, -325, "-0x0.0p+0"},
      {2, -536870912, "0x0.0p+0"},
  };
  for (const Case& c : cases) EXPECT_TRUE(power_is(c.b, c.k, std::strtod(c.expected, nullptr)));
}

TEST(Powers, UnitBasesZeroAndInfinity) {
  struct Case {
    std::int64_t b, k;
    const char* expected;
  };
  const Case cases[] = {
      {0, 0, "1"},       {0, 7, "0"},        {5, 0, "1"},       {-5, 0, "1"},        {1, -7, "1"},
      {-1, -7, "-1"},    {-1, -8, "1"},      {1, 536870911, "1"}, {-1, 536870911, "-1"},
      {2, 536870911, "inf."}, {-2, 536870911, "-inf."}, {2, -2, "0.25"}, {4, -2, "0.0625"},
  };
  for (const Case& c : cases) EXPECT_EQ(write_to_string(expt(c.b, c.k)), c.expected) << c.b << " " << c.k;
}

}  // namespace
}  // namespace caldrakit
