// The station's counters in the Prometheus text format (exposition format 0.0.4), for
// node_exporter's textfile collector: camera updates ended by outcome, a histogram of their
// durations, the updates running now and when the station started.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/station/camera_outcome.h"

namespace station {

// Upper bounds (seconds) of the duration histogram's buckets; "+Inf" follows.
inline constexpr double kDurationBuckets[] = {10, 30, 60, 120, 300, 600, 1800};

std::string renderMetrics(const std::vector<CameraOutcome>& ended, int running,
                          int64_t startedWallUs);

// Replaces the file as a whole (readable by all: the collector runs as another user).
bool writeMetrics(const std::string& path, const std::vector<CameraOutcome>& ended, int running,
                  int64_t startedWallUs);

}  // namespace station
