/*
 * Judges how each camera's run ended and writes the summary of all cameras. judgeJob decides
 * timeouts and signals from the job alone and hands exits to judgeExit, which trusts the run's
 * JSON report when one was read and falls back to the exit code otherwise. renderSummary emits
 * every outcome as indented JSON with counts of passed and failed cameras, copying the report's
 * result, camera_before and camera_after sections as they stand.
 */
#include "tools/station/camera_outcome.h"

#include <cstring>
#include <fstream>
#include <sstream>

#include "app/result.h"
#include "app/run_report.h"
#include "base/strings.h"

namespace station {

namespace {

using nlohmann::ordered_json;

std::optional<ordered_json> readReport(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  // Parsing does not throw: malformed text comes back discarded, and a discarded value or a
  // non-object gives nullopt, so the run is judged as if it wrote no report.
  ordered_json j = ordered_json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  return j;
}

// A field of the report when it has the expected type.
template <typename T>
std::optional<T> field(const ordered_json& j, std::initializer_list<const char*> path) {
  // Walks nested keys; {"result", "passed"} reads j["result"]["passed"], and a missing key or a
  // wrong type gives nullopt instead of an exception.
  const ordered_json* at = &j;
  for (const char* key : path) {
    if (!at->is_object() || !at->contains(key)) return std::nullopt;
    at = &(*at)[key];
  }
  if constexpr (std::is_same_v<T, bool>) {
    if (!at->is_boolean()) return std::nullopt;
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!at->is_string()) return std::nullopt;
  } else {
    // Every other T requires an integer JSON number, so a value such as 3.0 counts as missing.
    if (!at->is_number_integer()) return std::nullopt;
  }
  return at->get<T>();
}

std::string codeText(int code) {
  // Code 3 is rendered as its result name followed by " (3)".
  return base::format("%s (%d)", std::string(app::ResultName(code)).c_str(), code);
}

void judgeExit(CameraOutcome& o) {
  if (o.report) {
    const std::optional<bool> passed = field<bool>(*o.report, {"result", "passed"});
    const std::optional<int> code = field<int>(*o.report, {"result", "code"});
    // Passing needs both a true "passed" and exit code 0; a missing "passed" counts as false.
    if (passed.value_or(false) && o.exitCode == 0) {
      o.verdict = Verdict::kPassed;
      return;
    }
    o.verdict = Verdict::kFailed;
    // The report's code is preferred as the reason; without one the exit code is shown instead.
    o.reason = code ? codeText(*code) : base::format("exit code %d", o.exitCode);
    const ordered_json& before = (*o.report)["camera_before"];
    const ordered_json& after = (*o.report)["camera_after"];
    // A camera seen before the run but not after it gets a note about its port added to the
    // reason.
    if (before.is_object() && after.is_null()) o.reason += "; the camera is no longer on its port";
    return;
  }
  // No report: the run ended before it wrote one, or the tool's settings do not ask for result
  // files. The exit code is the run's result (its low eight bits).
  if (o.exitCode == app::result::kSuccess) {
    o.verdict = Verdict::kPassed;
  } else if (o.exitCode == app::result::kNoNeedToUpdate) {
    // Only a run without a report can be judged up to date.
    o.verdict = Verdict::kUpToDate;
  } else {
    o.verdict = Verdict::kFailed;
    o.reason = codeText(o.exitCode) + " (exit code; the run wrote no result.json)";
  }
}

}  // namespace

const char* verdictName(Verdict v) {
  switch (v) {
    case Verdict::kPassed: return "passed";
    case Verdict::kUpToDate: return "up to date";
    case Verdict::kFailed: return "failed";
    case Verdict::kTimedOut: return "timed out";
    case Verdict::kCrashed: return "crashed";
    case Verdict::kNotStarted: return "not started";
  }
  // A value outside the enum reads as "failed".
  return "failed";
}

bool verdictPasses(Verdict v) {
  return v == Verdict::kPassed || v == Verdict::kUpToDate;
}

CameraOutcome judgeJob(const CameraJob& job) {
  CameraOutcome o;
  o.position = job.spec().position;
  o.folder = job.spec().runDir;
  o.durationS = job.durationS();
  o.lastLog = job.lastLog();
  // A report that cannot be read or parsed leaves report empty, which judgeExit and renderSummary
  // both handle.
  o.report = readReport(app::runReportPath(job.spec().runDir + "/result.txt"));
  switch (job.end()) {
    case CameraJob::End::kTimedOut:
      o.verdict = Verdict::kTimedOut;
      // A timeout of 90000 ms reads "stopped at its timeout of 90.0 s".
      o.reason = base::format("stopped at its timeout of %.1f s",
                              std::chrono::duration<double>(job.spec().timeout).count());
      break;
    case CameraJob::End::kSignalled:
      o.verdict = Verdict::kCrashed;
      o.signal = job.signal();
      o.reason =
          base::format("the run ended by signal %d (%s)", job.signal(), strsignal(job.signal()));
      break;
    case CameraJob::End::kExited:
    case CameraJob::End::kRunning:
      o.exitCode = job.exitCode();
      judgeExit(o);
      break;
  }
  return o;
}

// With exitCode -1 and signal 0 left as they are, the summary shows both as null and the folder as
// empty.
CameraOutcome notStarted(const app::CameraPosition& position) {
  CameraOutcome o;
  o.position = position;
  o.verdict = Verdict::kNotStarted;
  o.reason = "the station was asked to stop before this camera's turn";
  return o;
}

std::string renderSummary(const std::string& tool, int64_t startedWallUs, double durationS,
                          const std::vector<CameraOutcome>& cameras) {
  ordered_json j;
  j["schema"] = kSummarySchema;
  j["tool"] = tool;
  // Microseconds are cut to whole milliseconds before the conversion; 1700000000123456 becomes
  // 1700000000.123.
  j["started_unix_s"] = static_cast<double>(startedWallUs / 1000) / 1000;
  // Truncated to milliseconds, not rounded: 12.3456 s becomes 12.345.
  j["duration_s"] = static_cast<double>(static_cast<int64_t>(durationS * 1000)) / 1000;
  int passed = 0;
  ordered_json list = ordered_json::array();
  for (const CameraOutcome& o : cameras) {
    if (verdictPasses(o.verdict)) ++passed;
    ordered_json c;
    c["position"] = o.position.text();
    c["hub"] = o.position.hub;
    c["port"] = o.position.port;
    c["folder"] = o.folder;
    c["verdict"] = verdictName(o.verdict);
    c["passed"] = verdictPasses(o.verdict);
    c["reason"] = o.reason;
    // The -1 default, for a process that did not exit by itself, is written as null.
    c["exit_code"] = o.exitCode >= 0 ? ordered_json(o.exitCode) : ordered_json(nullptr);
    c["signal"] = o.signal != 0 ? ordered_json(o.signal) : ordered_json(nullptr);
    c["duration_s"] = static_cast<double>(static_cast<int64_t>(o.durationS * 1000)) / 1000;
    c["last_log"] = o.lastLog;
    c["result"] =
        o.report && o.report->contains("result") ? (*o.report)["result"] : ordered_json(nullptr);
    c["camera_before"] = o.report && o.report->contains("camera_before")
                             ? (*o.report)["camera_before"]
                             : ordered_json(nullptr);
    c["camera_after"] = o.report && o.report->contains("camera_after") ? (*o.report)["camera_after"]
                                                                       : ordered_json(nullptr);
    list.push_back(std::move(c));
  }
  j["cameras_total"] = cameras.size();
  j["cameras_passed"] = passed;
  j["cameras_failed"] = static_cast<int>(cameras.size()) - passed;
  // An empty camera list does not count as all passed.
  j["all_passed"] = !cameras.empty() && passed == static_cast<int>(cameras.size());
  j["cameras"] = std::move(list);
  // The replace handler substitutes invalid UTF-8 in tool output instead of throwing, and the text
  // ends with a newline.
  return j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace station
