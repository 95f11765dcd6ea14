// The point the program reads from two strings of decimal digits, as the
// session reader takes them (parse_decimal), for tests that write deep
// coordinates as text; a string that is no decimal number fails the test.
#pragma once

#include "common/precise.h"

#include <gtest/gtest.h>

#include <string>

inline point2 decimal_point(const std::string &x, const std::string &y) {
  real rx, ry;
  std::string why;
  EXPECT_TRUE(parse_decimal(x, rx, why)) << x << ": " << why;
  EXPECT_TRUE(parse_decimal(y, ry, why)) << y << ": " << why;
  return point2(rx, ry);
}
