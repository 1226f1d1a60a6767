/*
 * The process-wide logger. A lazily created CDebugMessage holds the host callback and two flag
 * masks. LogTwin formats each message once and sends it to the callback and to the debugger output
 * under one recursive mutex. The mutex must be recursive because LogTwin calls GetDebugMessage
 * while it already holds the lock.
 */
#include "camlib/debug_message.h"

#include <cstdarg>
#include <mutex>
#include <string>

#include "base/debug_output.h"
#include "base/strings.h"

// Callback and debugger routes only; the file route, settings and logger.dat come next.
class CDebugMessage {
 public:
  LogCallback callback = nullptr;
  // 12 is kLogDbg | kLogErr, so by default only debug and error messages pass each route.
  int32_t logLevel = 12;
  int32_t debuggerMask = 12;
};

namespace {
std::recursive_mutex g_logMutex;
CDebugMessage* g_instance = nullptr;
}  // namespace

const char* LogTag(int32_t flag) {
  switch (flag) {
    case kLogInf: return "[INF]";
    case kLogWrn: return "[WRN]";
    case kLogDbg: return "[DBG]";
    case kLogErr: return "[ERR]";
    case kLogEtc: return "[ETC]";
    case kLogBmk: return "[BMK]";
    case kLogTrace: return "[TRACE]";
    default: return "";
  }
}

CDebugMessage* GetDebugMessage() {
  std::lock_guard<std::recursive_mutex> lock(g_logMutex);
  if (!g_instance) g_instance = new CDebugMessage();
  return g_instance;
}

void DeleteDebugMessage() {
  std::lock_guard<std::recursive_mutex> lock(g_logMutex);
  delete g_instance;
  g_instance = nullptr;
}

void LogTwin(int32_t flag, int line, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string plain = base::vformat(fmt, args);
  va_end(args);
  std::lock_guard<std::recursive_mutex> lock(g_logMutex);
  CDebugMessage* log = GetDebugMessage();
  const char* tag = LogTag(flag);
  // A message passes when every bit of flag lies in the mask: with logLevel 12, kLogErr (8) passes
  // and kLogInf (1) does not. Flag 0 is kept out here but passes the debugger test below.
  if (log->callback && flag != 0 && (flag & log->logLevel) == flag) {
    std::string text = std::string(tag) + " " + plain;
    if (text.empty() || text.back() != '\n') text += "\r\n";
    log->callback(text.c_str());
  }
  if ((flag & log->debuggerMask) == flag) {
    std::string text = base::format("%s[%s] [%05d] ", tag, "9.2201.14.6", line) + plain;
    if (text.back() != '\n') text += "\r\n";
    base::debugOutput(text);
  }
}

void LogHResult(int line, int32_t hr) {
  std::string text = base::format("Unknown error 0x%0X", static_cast<unsigned>(hr));
  ::LogTwin(kLogErr, line, "[0x%X] %s\r\n", static_cast<unsigned>(hr), text.c_str());
  ::LogTwin(kLogTrace, line, "[0x%X] %s\r\n", static_cast<unsigned>(hr), text.c_str());
}
