// tarnwick-station's run: finds the cameras (or takes the given positions), starts one camera
// job per camera at once, shows their progress, judges each as it ends, keeps "summary.json"
// up to date, and with --watch starts jobs for cameras that arrive later.
#pragma once

#include <cstdio>

#include "tools/station/station_options.h"

namespace station {

// Returns the exit status (exit_status::...).
int runStation(const StationOptions& options, std::FILE* out, std::FILE* err);

}  // namespace station
