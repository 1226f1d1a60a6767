// The command line of tarnwick-station.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/station_child.h"

namespace station {

// Exit statuses of tarnwick-station.
namespace exit_status {
inline constexpr int kAllPassed = 0;
inline constexpr int kSomeFailed = 1;
inline constexpr int kUsage = 2;
inline constexpr int kNoCamera = 3;
inline constexpr int kCannotRun = 4;
}  // namespace exit_status

// Cameras updated at once: by default every camera found, but never more than this many.
inline constexpr int kDefaultJobsCeiling = 32;
inline constexpr int kMaxJobs = 256;

struct StationOptions {
  std::string tool;                            // the tarnwick executable (its package and settings)
  std::vector<app::CameraPosition> positions;  // empty: every camera the package targets
  std::string outDir;                          // empty: ./tarnwick-station-<UTC time>
  double timeoutS = 1800;                      // per camera
  int jobs = 0;  // cameras updated at once; 0: every camera, at most kDefaultJobsCeiling
  bool watch = false;
  bool plain = false;  // plain lines even on a terminal
  std::string metricsFile;  // Prometheus text file of the counters; empty: none
  bool backup = false;      // each camera's store into a backup before its update
  std::string backupDir;    // empty: the state folder's backups/
  std::vector<std::string> toolArgs{"-silent"};
  bool help = false;
};

// Parses the arguments after the program name; nullopt with *error on a usage error.
std::optional<StationOptions> parseStationOptions(const std::vector<std::string>& args,
                                                  std::string* error);

// The --help text, with the exit statuses.
const char* stationHelpText();

}  // namespace station
