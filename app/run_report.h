// The machine-readable run report "result.json", written beside "result.txt" whenever the result
// file is written (the same OutputResult switch). The JSON layout is documented with an example
// in app/README.md; its "schema" number changes only when a field changes meaning or goes away.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/result.h"
#include "app/run_options.h"
#include "app/run_recorder.h"

namespace app {

inline constexpr std::string_view kRunReportFileName = "result.json";
inline constexpr int kRunReportSchema = 1;

// A camera as the report shows it; absent facts stay empty.
struct CameraReport {
  uint16_t vid = 0;
  uint16_t pid = 0;
  uint16_t bcd = 0;
  std::optional<uint16_t> subVersion;
  std::optional<uint8_t> chipCode;
  std::optional<char> chipVariant;
  std::optional<uint8_t> flashType;
  std::string flashPart;
  std::optional<uint32_t> flashSize;
  std::string hub;       // bus path of the hub ("usb1" for a root hub, "1-3", ...)
  uint8_t port = 0;      // port on that hub
  std::string busPath;   // "1-3.2"
  std::string location;  // "Port_#0002.Hub_#0001" as the library reports it
  std::string product;   // USB product string, when the device shows one
};

struct FirmwareReport {
  uint16_t vid = 0;
  uint16_t pid = 0;
  uint16_t bcd = 0;
  uint16_t subVersion = 0;
  uint32_t length = 0;
  uint8_t chipCode = 0;
};

struct RunReport {
  UpdateResult result = 0;
  std::string word;  // "pass" or "fail", as written to result.txt
  std::string toolPath;
  int packageEntries = 0;
  std::optional<FirmwareReport> firmware;  // the package entry the run used
  std::optional<CameraReport> before;      // as found before the update
  std::optional<CameraReport> after;       // what sits at the same place when the report is written
  int attempts = 0;
  int retries = 0;
  int64_t startedWallUs = 0;
  double durationS = 0;
  std::vector<StageTime> stages;
  std::vector<std::string> logTail;  // only filled for a failed run
};

// The report's JSON text (two-space indentation, a line feed at the end).
std::string renderRunReport(const RunReport& report);

// "<folder of resultFilePath>/result.json".
std::string runReportPath(const std::string& resultFilePath);

// Does nothing unless writeResultFile is set. Otherwise writes the report to a new owner-only
// temporary file beside it, makes it readable by all, and renames it over "result.json", so
// that a reader sees the old report or the new one, never a part. True when it was replaced.
bool WriteRunReport(const RunOptions& options, const RunReport& report, const std::string& path);

// The camera at a USB bus path as the platform shows it now (nullopt when nothing is there).
std::optional<CameraReport> cameraAtBusPath(const std::string& busPath);

// The bus path and hub of the camera the library opened, found by its instance ID.
void locateFoundCamera(FoundCamera& camera);

}  // namespace app
