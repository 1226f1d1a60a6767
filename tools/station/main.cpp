// tarnwick-station: updates every camera of a station at once (see tarnwick-station(1)).
#include <signal.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tools/station/station_options.h"
#include "tools/station/station_run.h"
#include "tarnwick_version.h"

int main(int argc, char** argv) {
  // A closed output (a terminal or a pipe that went away) is no reason to leave the cameras
  // without a summary; the cameras' runs inherit the ignored SIGPIPE, so a station that went away
  // never stops a flash write either.
  ::signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && args[0] == "--version") {
    std::printf("tarnwick-station %s\n", tarnwick::kVersion);
    return 0;
  }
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
