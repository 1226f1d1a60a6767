#include "camlib/common/debug_message.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "base/clock.h"
#include "base/debug_output.h"
#include "base/file_io.h"
#include "base/ini.h"
#include "base/paths.h"
#include "base/strings.h"
#include "camlib/common/log_logger_dat.h"
#include "camlib/common/module_settings.h"

namespace camlib {

namespace {

// Guards the singleton and every use of it; recursive so that a callback may log again.
std::recursive_mutex g_logMutex;
CDebugMessage* g_instance = nullptr;
// Set once a logger has been deleted: the next one is a re-creation.
bool g_deleted = false;

using Lock = std::lock_guard<std::recursive_mutex>;

constexpr int32_t kAllFlags[] = {kLogInf, kLogWrn, kLogDbg, kLogErr, kLogEtc, kLogBmk, kLogTrace};

void appendLineEnd(std::string& line) {
  if (line.empty() || line.back() != '\n') line += "\r\n";
}

// Said once per file name and process, on the debugger output (a log that cannot be written
// cannot carry the note).
void NoteRefusedLogFile(const std::string& path) {
  static std::string said;
  if (said == path) return;
  said = path;
  base::debugOutput(
      "The library log " + path +
      " is not a regular file (a FIFO, device or folder); nothing is written to it.\r\n");
}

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

CDebugMessage::CDebugMessage() : message_{} {
  moduleFolder_ = base::moduleDirectory();
  base::IniFile ini = ModuleSettings();
  logLevel_ = ini.getInt("SETTING", "LogLevel", 12);
  debuggerMask_ = ini.getInt("DBG", "Dbg_Print_d", 12);
  logToTemp_ = ini.getInt("SETTING", "LogToTemp", 0) != 0;
  if (logToTemp_) {
    for (int32_t flag : kAllFlags) enableFor(flag) = (logLevel_ & flag) != 0;
  }
  fileEnabled_ = ReadLoggerDat();
}

CDebugMessage::~CDebugMessage() = default;

bool& CDebugMessage::enableFor(int32_t flag) {
  switch (flag) {
    case kLogInf: return enableInf_;
    case kLogWrn: return enableWrn_;
    case kLogDbg: return enableDbg_;
    case kLogErr: return enableErr_;
    case kLogEtc: return enableEtc_;
    case kLogBmk: return enableBmk_;
    default: return enableTrace_;
  }
}

bool CDebugMessage::ReadLoggerDat() {
  Lock lock(g_logMutex);
  std::optional<std::string> text = camlog::readLoggerDatText(moduleFolder_ + "/" + kLoggerDatName);
  if (!text) return false;
  // A file without a lifetime is not a logger.dat (a wrong key or a damaged file gives noise).
  std::optional<int64_t> life = camlog::loggerDatValue(*text, "Life");
  if (!life) return false;
  if (*life != 0 && camlog::todayYyyymmdd() >= *life) return false;

  struct Key {
    const char* name;
    int32_t flag;
  };
  static constexpr Key kKeys[] = {{"DBG", kLogDbg},    {"INF", kLogInf}, {"WRN", kLogWrn},
                                  {"ERR", kLogErr},    {"HAD", kLogEtc}, {"BMK", kLogBmk},
                                  {"TRACE", kLogTrace}};
  for (const Key& key : kKeys) {
    enableFor(key.flag) = camlog::loggerDatValue(*text, key.name).value_or(0) != 0;
  }
  return true;
}

bool CDebugMessage::FileAccepts(int32_t flags) const {
  Lock lock(g_logMutex);
  const bool enables[] = {enableInf_, enableWrn_, enableDbg_,  enableErr_,
                          enableEtc_, enableBmk_, enableTrace_};
  for (size_t i = 0; i < std::size(kAllFlags); ++i) {
    if ((flags & kAllFlags[i]) && !enables[i]) return false;
  }
  return true;
}

std::string CDebugMessage::LogFolder() const {
  Lock lock(g_logMutex);
  if (!logToTemp_) return moduleFolder_;
  std::string temp = base::tempDirectory();
  while (temp.size() > 1 && temp.back() == '/') temp.pop_back();
  return temp;
}

void CDebugMessage::WriteLogFile(int32_t flags, const char* tag, const char* text) {
  Lock lock(g_logMutex);
  base::LocalTime now = base::localTime(base::clock().wallUs());
  std::string line =
      base::format("%s[%s][%02u:%02u:%02u.%03u] ", tag ? tag : "", kLibraryVersion,
                   static_cast<unsigned>(now.tm.tm_hour), static_cast<unsigned>(now.tm.tm_min),
                   static_cast<unsigned>(now.tm.tm_sec), now.milliseconds);
  line += text ? text : "";
  std::string path = LogFolder() + "/" + ((flags & kLogTrace) ? kTraceLogFileName : kLogFileName);
  appendLineEnd(line);

  if (base::fileSize(path) > kLogFileLimit) ::unlink(path.c_str());
  if ((flags & debuggerMask_) == flags) base::debugOutput(line);
  if (!(fileEnabled_ || logToTemp_) || !FileAccepts(flags)) return;

  // The file may sit in the shared temporary folder (LogToTemp), where anyone can plant a FIFO
  // or a link at its fixed name: neither is followed nor waited on.
  base::UniqueFd fd(base::openAppendRegular(path, 0600));
  if (!fd.valid()) {
    if (errno == EINVAL) NoteRefusedLogFile(path);
    return;
  }
  (void)base::writeAll(fd.get(), line.data(), line.size());  // a line that cannot go is dropped
}

void CDebugMessage::WriteLogCallback(int32_t flags, const char* tag, const char* text) {
  Lock lock(g_logMutex);
  if (!callback_ || flags == 0 || (flags & logLevel_) != flags) return;
  std::string line = std::string(tag ? tag : "") + " " + (text ? text : "");
  appendLineEnd(line);
  if (logLevel_ != 0 && callback_) callback_(line.c_str());
}

void CDebugMessage::SetLogLevel(int32_t level) {
  Lock lock(g_logMutex);
  logLevel_ = level;
}

void CDebugMessage::SetLogCallback(LogRoute callback) {
  Lock lock(g_logMutex);
  if (callback) callback_ = callback;
}

void CDebugMessage::LogMessage(int32_t flag, int line, const char* fmt, va_list args) {
  Lock lock(g_logMutex);
  const char* tag = LogTag(flag);
  va_list numberedArgs;
  va_copy(numberedArgs, args);
  std::vsnprintf(message_, kMessageSize, fmt, args);
  WriteLogCallback(flag, tag, message_);

  int prefix = std::snprintf(message_, kMessageSize, "[%05d] ", line);
  if (prefix > 0 && static_cast<size_t>(prefix) < kMessageSize) {
    std::vsnprintf(message_ + prefix, kMessageSize - static_cast<size_t>(prefix), fmt,
                   numberedArgs);
  }
  va_end(numberedArgs);
  WriteLogFile(flag, tag, message_);
}

int32_t CDebugMessage::LogLevel() const {
  Lock lock(g_logMutex);
  return logLevel_;
}

int32_t CDebugMessage::DebuggerMask() const {
  Lock lock(g_logMutex);
  return debuggerMask_;
}

LogCallback CDebugMessage::Callback() const {
  Lock lock(g_logMutex);
  return callback_.plain();
}

bool CDebugMessage::FileEnabled() const {
  Lock lock(g_logMutex);
  return fileEnabled_;
}

bool CDebugMessage::LogToTemp() const {
  Lock lock(g_logMutex);
  return logToTemp_;
}

CDebugMessage* GetDebugMessage() {
  Lock lock(g_logMutex);
  if (!g_instance) {
    g_instance = new CDebugMessage();
    // A logger re-created while the host has a callback installed starts with that callback and
    // the host's level, in the same locked step: a line logged by another thread between the
    // deletion and the facade's next ApplySavedLogSettings would otherwise find no callback.
    if (g_deleted && SavedLogCallback()) {
      g_instance->SetLogCallback(SavedLogCallback());
      g_instance->SetLogLevel(SavedLogLevel());
    }
  }
  return g_instance;
}

void DeleteDebugMessage() {
  Lock lock(g_logMutex);
  if (g_instance) g_deleted = true;
  delete g_instance;
  g_instance = nullptr;
}

void ApplySavedLogSettings() {
  Lock lock(g_logMutex);
  CDebugMessage* log = GetDebugMessage();
  log->SetLogCallback(SavedLogCallback());
  log->SetLogLevel(SavedLogLevel());
}

void LogTwin(int32_t flag, int line, const char* fmt, ...) {
  Lock lock(g_logMutex);
  va_list args;
  va_start(args, fmt);
  GetDebugMessage()->LogMessage(flag, line, fmt, args);
  va_end(args);
}

}  // namespace camlib
