/*
 * Renders the station's counters in the Prometheus text format, rebuilding the whole text from the
 * ended outcomes on every call. It writes a counter series per outcome, a cumulative duration
 * histogram with its sum and count, a gauge of the runs going now, and the start time in seconds.
 * writeMetrics passes that text to base::replaceFile to be written as a whole file.
 */
#include "tools/station/station_metrics.h"

#include "base/replace_file.h"
#include "base/strings.h"

namespace station {

namespace {

// kNotStarted has no series here; such an outcome still counts in the histogram's +Inf bucket and
// count.
constexpr Verdict kVerdicts[] = {Verdict::kPassed, Verdict::kUpToDate, Verdict::kFailed,
                                 Verdict::kTimedOut, Verdict::kCrashed};

// A label value: the verdict's name with "_" for its blank ("up to date" is "up_to_date").
std::string outcomeLabel(Verdict v) {
  std::string name = verdictName(v);
  for (char& c : name)
    if (c == ' ') c = '_';
  return name;
}

// Numbers as Prometheus reads them: integers without a point, others with enough digits.
std::string number(double v) {
  // 30 is written as "30" and 12.5 as "12.500000".
  if (v == static_cast<double>(static_cast<int64_t>(v))) return std::to_string(static_cast<int64_t>(v));
  return base::format("%.6f", v);
}

}  // namespace

std::string renderMetrics(const std::vector<CameraOutcome>& ended, int running,
                          int64_t startedWallUs) {
  std::string t;
  t += "# HELP tarnwick_station_updates_total Camera updates of this station run that ended, by outcome.\n";
  t += "# TYPE tarnwick_station_updates_total counter\n";
  for (Verdict v : kVerdicts) {
    size_t n = 0;
    for (const CameraOutcome& o : ended) n += o.verdict == v ? 1 : 0;
    t += "tarnwick_station_updates_total{outcome=\"" + outcomeLabel(v) + "\"} " + std::to_string(n) + "\n";
  }
  t += "# HELP tarnwick_station_update_duration_seconds Duration of the camera updates that ended.\n";
  t += "# TYPE tarnwick_station_update_duration_seconds histogram\n";
  double sum = 0;
  for (const CameraOutcome& o : ended) sum += o.durationS;
  for (double bound : kDurationBuckets) {
    size_t n = 0;
    // Buckets are cumulative: a 45 s run counts in le 60 and every larger bound, but not in 10 or
    // 30.
    for (const CameraOutcome& o : ended) n += o.durationS <= bound ? 1 : 0;
    t += "tarnwick_station_update_duration_seconds_bucket{le=\"" + number(bound) + "\"} " +
         std::to_string(n) + "\n";
  }
  // The +Inf bucket always equals the count of ended updates.
  t += "tarnwick_station_update_duration_seconds_bucket{le=\"+Inf\"} " + std::to_string(ended.size()) + "\n";
  t += "tarnwick_station_update_duration_seconds_sum " + number(sum) + "\n";
  t += "tarnwick_station_update_duration_seconds_count " + std::to_string(ended.size()) + "\n";
  t += "# HELP tarnwick_station_updates_running Camera updates running now.\n";
  t += "# TYPE tarnwick_station_updates_running gauge\n";
  t += "tarnwick_station_updates_running " + std::to_string(running) + "\n";
  t += "# HELP tarnwick_station_start_time_seconds When this station run started, in seconds since 1970.\n";
  t += "# TYPE tarnwick_station_start_time_seconds gauge\n";
  // 1700000000123456 microseconds is written as "1700000000.123".
  t += "tarnwick_station_start_time_seconds " + base::format("%.3f", static_cast<double>(startedWallUs) / 1e6) + "\n";
  return t;
}

bool writeMetrics(const std::string& path, const std::vector<CameraOutcome>& ended, int running,
                  int64_t startedWallUs) {
  return base::replaceFile(path, renderMetrics(ended, running, startedWallUs),
                           base::FileAccess::kReadableByAll);
}

}  // namespace station
