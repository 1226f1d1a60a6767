/*
 * Ends the process with a result, keeping only the low 8 bits for the status. For example, 3064
 * exits with 248 and also prints "result: 3064".
 */
#include "app/process_exit.h"

#include <cstdio>
#include <cstdlib>

#include "base/strings.h"

namespace app {

namespace {
bool fitsExitStatus(int32_t value) {
  return value >= 0 && value <= 255;
}
}  // namespace

int exitStatusFor(int32_t value) {
  return static_cast<int>(static_cast<uint32_t>(value) & 0xFF);
}

std::optional<std::string> exitNotice(int32_t value) {
  if (fitsExitStatus(value)) return std::nullopt;
  return base::format("result: %d\n", value);
}

void endProcess(int32_t value) {
  if (auto notice = exitNotice(value)) std::fputs(notice->c_str(), stdout);
  std::fflush(stdout);
  std::fflush(stderr);
  // _Exit skips atexit handlers and static destructors, hence the flushes before it.
  std::_Exit(exitStatusFor(value));
}

}  // namespace app
