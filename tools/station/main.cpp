// tarnwick-station: updates every camera of a station at once (see tools/README.md).
#include <cstdio>
#include <string>
#include <vector>

#include "tools/station/station_options.h"
#include "tools/station/station_run.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  std::string error;
  const std::optional<station::StationOptions> options = station::parseStationOptions(args, &error);
  if (!options) {
    std::fprintf(stderr, "tarnwick-station: %s\n%s", error.c_str(), station::stationHelpText());
    return station::exit_status::kUsage;
  }
  if (options->help) {
    std::fputs(station::stationHelpText(), stdout);
    return 0;
  }
  return station::runStation(*options, stdout, stderr);
}
