/*
 * Checks the number conversions at the edges where they change behaviour. The byte decoder runs
 * over a table of inputs from empty to nine bytes, and the two conversions from a Lua number get
 * literals on both sides of their limits. Inputs are plain C++ values, so no Lua state is needed.
 */
#include "Conversion.h"

#include "ColmoraException.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using namespace Colmora;

TEST(StringToInt64, ReadsOnlyTheBytesItHasAndAtMostEight) {
  // {bytes, value}: shorter input is a sign-extended integer of its width.
  const struct {
    // Built with an explicit length, because several rows hold zero bytes, at which a plain C
    // string would end.
    std::string bytes;
    int64_t value;
  } cases[] = {
      {std::string(), 0},
      {std::string("\x01", 1), 1},
      {std::string("\xff", 1), -1},
      {std::string("\x01\x00", 2), 256},
      {std::string("\x80\x00\x00", 3), -8388608},
      {std::string("\x00\x00\x00\x2a", 4), 42},
      {std::string("\x7f\xff\xff\xff\xff", 5), 549755813887},
      {std::string("\x00\x00\x00\x00\x00\x01", 6), 1},
      {std::string("\xff\xff\xff\xff\xff\xff\xfe", 7), -2},
      {std::string("\xff\xff\xff\xff\xff\xff\xff\xfe", 8), -2},
      {std::string("\x00\x00\x00\x00\x00\x00\x00\x01\x09", 9), 1},
  };
  for (const auto& row : cases) {
    // A copy of exactly that length, so that ASan sees any read past it.
    const std::string bytes(row.bytes);
    EXPECT_EQ(row.value, stringToInt64(bytes)) << "length " << bytes.size();
  }
}

TEST(ToInt64, TruncatesTowardZeroAndRefusesWhatDoesNotFit) {
  EXPECT_EQ(1, ToInt64(1.9));
  EXPECT_EQ(-1, ToInt64(-1.5));
  EXPECT_EQ(INT64_MIN, ToInt64(-9223372036854775808.0));
  EXPECT_EQ(9223372036854774784, ToInt64(9223372036854774784.0));  // the largest double below 2^63
  // 2^63 is the double just above the largest accepted one. INT64_MAX itself has no double and
  // rounds up to 2^63, so a limit test written as "value <= INT64_MAX" would let it through.
  const lua_Number refused[] = {std::nan(""), HUGE_VAL, -HUGE_VAL, 9223372036854775808.0, -9223372036854777856.0};
  for (lua_Number value : refused) EXPECT_THROW(ToInt64(value), ColmoraException) << value;
}

// An infinity has a side to clamp to, NaN has none, hence the exception.
TEST(ToClampedInt32, ClampsCounts) {
  EXPECT_EQ(100, ToClampedInt32(100.7));
  EXPECT_EQ(-1, ToClampedInt32(-1));
  EXPECT_EQ(INT32_MAX, ToClampedInt32(1e12));
  EXPECT_EQ(INT32_MIN, ToClampedInt32(-HUGE_VAL));
  EXPECT_THROW(ToClampedInt32(std::nan("")), ColmoraException);
}

}  // namespace
