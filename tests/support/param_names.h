// Readable names for the cases of parametrised suites. ctest lists a case by the name the suite's
// generator gives it (the fourth argument of INSTANTIATE_TEST_SUITE_P), which is also what
// --gtest_filter takes; failure messages print a case with its PrintTo. Names hold letters,
// digits and '_' only.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace testutil {

// Names a case by its `name` field.
struct CaseName {
  template <class Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    return std::string(info.param.name);
  }
};

// "c107", "c113v": a chip code and its variant letter (0: none).
inline std::string chipLabel(int chipCode, char variant = 0) {
  std::string label = "c" + std::to_string(chipCode);
  if (variant) label += variant;
  return label;
}

// "0x1000": an address or size in a name.
inline std::string hexLabel(uint32_t value) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string digits;
  do {
    digits.insert(digits.begin(), kDigits[value & 0xF]);
    value >>= 4;
  } while (value);
  return "0x" + digits;
}

}  // namespace testutil
