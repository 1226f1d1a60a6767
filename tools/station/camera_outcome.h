// How one camera's run ended, judged from its process and its "result.json", and the station's
// summary of all cameras ("summary.json", layout in tools/README.md).
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "tools/station/camera_job.h"

namespace station {

inline constexpr int kSummarySchema = 1;

enum class Verdict { kPassed, kUpToDate, kFailed, kTimedOut, kCrashed, kNotStarted };

struct CameraOutcome {
  app::CameraPosition position;
  std::string folder;  // the camera's run folder
  Verdict verdict = Verdict::kFailed;
  int exitCode = -1;  // -1 when the process did not exit by itself
  int signal = 0;
  double durationS = 0;
  std::optional<nlohmann::ordered_json> report;  // the run's result.json, when it wrote one
  std::string reason;                            // "" for a passed camera
  std::string lastLog;
};

// "passed", "up to date", "failed", "timed out", "crashed", "not started".
const char* verdictName(Verdict v);
bool verdictPasses(Verdict v);

// Judges an ended job; reads "<run folder>/result.json".
CameraOutcome judgeJob(const CameraJob& job);

// A camera that waited for a free place (--jobs) when the station was asked to stop.
CameraOutcome notStarted(const app::CameraPosition& position);

// The summary as JSON text.
std::string renderSummary(const std::string& tool, int64_t startedWallUs, double durationS,
                          const std::vector<CameraOutcome>& cameras);

}  // namespace station
