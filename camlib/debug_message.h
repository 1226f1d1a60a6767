// The library's diagnostic log: one process-wide logger with three routes (the host's callback,
// the debugger output, log files), level flags with their tags, and the twin form of every
// message (plain for the callback, "[%05d] "-numbered with the emitting line for the file).
#pragma once

#include <cstdint>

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

using LogCallback = void (*)(const char* line);

class CDebugMessage;

// The singleton, created on first use.
CDebugMessage* GetDebugMessage();
// Deletes the singleton; the next log call creates a fresh one that reads its settings again.
void DeleteDebugMessage();

// Formats one message in both forms and sends it to the routes. Safe to call from several
// threads at once: lines never interleave.
void LogTwin(int32_t flag, int line, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

// Reports a failing platform status: "[0x%X] %s\r\n" once as [ERR] and once as [TRACE].
void LogHResult(int line, int32_t hr);

// The one logging macro: LIB_LOG(kLogErr, "Parameter is NULL\r\n");
#define LIB_LOG(flag, fmt, ...) ::LogTwin((flag), __LINE__, fmt __VA_OPT__(, ) __VA_ARGS__)
// The operation frame.
#define LIB_LOG_IN(name) LIB_LOG(kLogEtc, "=====  IN %s \r\n", (name))
#define LIB_LOG_OUT(name) LIB_LOG(kLogEtc, "===== OUT %s \r\n", (name))
#define LIB_LOG_HRESULT(hr) ::LogHResult(__LINE__, (hr))
