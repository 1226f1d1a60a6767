// The library's diagnostic log: one process-wide logger with three routes (the host's callback,
// the debugger output, log files), level flags with their tags, and the twin form of every
// message (plain for the callback, "[%05d] "-numbered with the emitting line for the file).
//
// Every log call runs under one process-wide lock, so lines of concurrent callers never
// interleave. The callback is called under that lock: it may log again, but must not wait for
// another thread that logs.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

#include "camlib/common/host_callback.h"

namespace camlib {

enum LogFlag : int32_t {
  kLogInf = 1,
  kLogWrn = 2,
  kLogDbg = 4,
  kLogErr = 8,
  kLogEtc = 16,
  kLogBmk = 32,
  kLogTrace = 64,
};

// The tag text of a flag ("[INF]", "[WRN]", ...); "" for anything that is not one flag.
const char* LogTag(int32_t flag);

// The library version carried by every file and debugger line.
inline constexpr const char* kLibraryVersion = "9.2201.14.6";
// Log file names inside the log folder.
inline constexpr const char* kLogFileName = "8C1AE37E-58C1-4EAE-9A7D-4C6F5B05596B.log";
inline constexpr const char* kTraceLogFileName = "TRACE.log";
inline constexpr const char* kLoggerDatName = "logger.dat";
// A log file larger than this is deleted before the next line.
inline constexpr long long kLogFileLimit = 524288;

class CDebugMessage {
 public:
  static constexpr size_t kMessageSize = 4096;  // a message is cut at 4095 characters

  // Reads "setting.ini" of the module folder, then logger.dat.
  CDebugMessage();
  virtual ~CDebugMessage();
  CDebugMessage(const CDebugMessage&) = delete;
  CDebugMessage& operator=(const CDebugMessage&) = delete;

  // True when logger.dat of the module folder decrypts to a valid, unexpired file; then sets
  // the file-route enables from it. Otherwise changes nothing.
  bool ReadLoggerDat();
  // File and debugger route.
  void WriteLogFile(int32_t flags, const char* tag, const char* text);
  // Callback route.
  void WriteLogCallback(int32_t flags, const char* tag, const char* text);
  // Replaces the callback-route mask.
  void SetLogLevel(int32_t level);
  // Installs the callback (either form, replacing the one installed); an empty one leaves the
  // current callback in place.
  void SetLogCallback(LogRoute callback);

  // Formats one message in both forms into the message buffer and sends it to the routes.
  void LogMessage(int32_t flag, int line, const char* fmt, va_list args);

  int32_t LogLevel() const;
  int32_t DebuggerMask() const;
  // The installed callback's plain form (null when the user-pointer form is installed).
  LogCallback Callback() const;
  bool FileEnabled() const;
  bool LogToTemp() const;
  // Whether the file route accepts every flag bit of flags.
  bool FileAccepts(int32_t flags) const;
  // The folder the log files go to (no trailing "/").
  std::string LogFolder() const;

 private:
  bool& enableFor(int32_t flag);

  char message_[kMessageSize];
  bool fileEnabled_ = false;
  bool logToTemp_ = false;
  bool enableDbg_ = false;
  bool enableErr_ = false;
  bool enableInf_ = false;
  bool enableWrn_ = false;
  bool enableEtc_ = false;
  bool enableBmk_ = false;
  bool enableTrace_ = false;
  LogRoute callback_;
  int32_t logLevel_ = 12;
  int32_t debuggerMask_ = 12;
  std::string moduleFolder_;
};

// The singleton, created on first use. One created after DeleteDebugMessage while a callback
// is saved starts with the saved callback and level, so no line is lost while it is re-created.
CDebugMessage* GetDebugMessage();
// Deletes the singleton; the next log call creates a fresh one that reads its settings again.
void DeleteDebugMessage();

// Process-wide saved callback and level (initially empty and 8), kept apart from the logger so
// that they survive its re-creation. The facade stores what the host sets and applies them.
void SetSavedLogCallback(LogRoute callback);
LogRoute SavedLogCallback();
void SetSavedLogLevel(int32_t level);
int32_t SavedLogLevel();
// Applies the saved callback (when not empty) and the saved level to the logger.
void ApplySavedLogSettings();

// The message text of a status for "[0x%X] %s\r\n" reports: the system's text for the statuses
// this library produces, else "IDispatch error #%d" (codes above 0x80040200 up to 0x8004FFFF,
// numbered from 0x80040200), else "Unknown error 0x%0lX".
std::string HResultMessage(int32_t hr);

// Formats one message in both forms and sends it to the routes. Safe to call from several
// threads at once: lines never interleave.
void LogTwin(int32_t flag, int line, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

// Reports a failing platform status: "[0x%X] %s\r\n" once as [ERR] and once as [TRACE].
void LogHResult(int line, int32_t hr);

// The one logging macro: LIB_LOG(kLogErr, "Parameter is NULL\r\n");
#define LIB_LOG(flag, fmt, ...) ::camlib::LogTwin((flag), __LINE__, fmt __VA_OPT__(, ) __VA_ARGS__)
// The operation frame.
#define LIB_LOG_IN(name) LIB_LOG(::camlib::kLogEtc, "=====  IN %s \r\n", (name))
#define LIB_LOG_OUT(name) LIB_LOG(::camlib::kLogEtc, "===== OUT %s \r\n", (name))
#define LIB_LOG_HRESULT(hr) ::camlib::LogHResult(__LINE__, (hr))

}  // namespace camlib
