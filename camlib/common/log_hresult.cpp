// Message texts of failing statuses and the "[0x%X] %s\r\n" failure report.
#include <cstdint>
#include <string>

#include "base/strings.h"
#include "camlib/common/debug_message.h"
#include "camlib/common/lib_status.h"

namespace camlib {

namespace {

// code holds the status's bit pattern as unsigned, so the table lists the 0x8… values without
// casts.
struct StatusText {
  uint32_t code;
  const char* text;
};

// The system's texts for the statuses this library produces or passes through.
constexpr StatusText kStatusTexts[] = {
    {0x80004001u, "Not implemented"},
    {0x80004002u, "No such interface supported"},
    {0x80004003u, "Invalid pointer"},
    {0x80004005u, "Unspecified error"},
    {0x8000FFFFu, "Catastrophic failure"},
    {0x80070002u, "The system cannot find the file specified."},
    {0x80070005u, "Access is denied."},
    {0x80070006u, "The handle is invalid."},
    {0x8007000Bu, "An attempt was made to load a program with an incorrect format."},
    {0x8007000Du, "The data is invalid."},
    {0x8007000Eu, "Not enough memory resources are available to complete this operation."},
    {0x80070015u, "The device is not ready."},
    {0x8007001Fu, "A device attached to the system is not functioning."},
    {0x80070057u, "The parameter is incorrect."},
    {0x80070079u, "The semaphore timeout period has expired."},
    {0x800700A0u, "One or more arguments are not correct."},
    {0x800700EAu, "More data is available."},
    {0x8007048Fu, "The device is not connected."},
    {0x80070490u, "Element not found."},
    {0x800704E0u, "No more local devices."},
    {0x8007065Bu, "Function failed during execution."},
};

// Codes strictly above kDispatchBase, up to kDispatchLast, are reported by their distance from the
// base.
constexpr uint32_t kDispatchBase = 0x80040200u;
constexpr uint32_t kDispatchLast = 0x8004FFFFu;

}  // namespace

// The table is searched first, so a listed code never reaches the range test. For example
// 0x80040205 gives "IDispatch error #5". Anything else, including kDispatchBase itself and S_OK,
// is formatted as "Unknown error 0x…", such as 11 as "Unknown error 0xB".
std::string HResultMessage(int32_t hr) {
  const uint32_t code = static_cast<uint32_t>(hr);
  for (const StatusText& entry : kStatusTexts) {
    if (entry.code == code) return entry.text;
  }
  if (code > kDispatchBase && code <= kDispatchLast) {
    return base::format("IDispatch error #%d", static_cast<int>(code - kDispatchBase));
  }
  // The code as the 32-bit value it is (a 64-bit long would show a sign-extended negative).
  return base::format("Unknown error 0x%0lX", static_cast<unsigned long>(code));
}

// The same "[0x%X] message" line goes to the error and the trace level, both with the caller's
// line.
void LogHResult(int line, int32_t hr) {
  const unsigned code = static_cast<unsigned>(hr);
  const std::string text = HResultMessage(hr);
  ::camlib::LogTwin(kLogErr, line, "[0x%X] %s\r\n", code, text.c_str());
  ::camlib::LogTwin(kLogTrace, line, "[0x%X] %s\r\n", code, text.c_str());
}

}  // namespace camlib
