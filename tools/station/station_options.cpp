/*
 * Parses tarnwick-station's command line into a StationOptions and holds the --help text.
 * Arguments are read left to right: a flag either sets a boolean or takes the following argument
 * through the value lambda. Numeric values go through the helpers below, and anything after "--"
 * is handed to the tool untouched. A repeated option keeps its last value, except --position,
 * which adds one camera per use. Any error returns nullopt with *error set, and --tool is required
 * unless --help was given.
 */
#include "tools/station/station_options.h"

#include <cerrno>
#include <cstdlib>

namespace station {

namespace {

// The exit statuses listed at the end match the exit_status constants in station_options.h, and
// the defaults named here match the StationOptions field defaults.
constexpr char kHelp[] =
    "Usage: tarnwick-station --tool TARNWICK [--position HUB:PORT]... [--out DIR]\n"
    "                        [--timeout SECONDS] [--jobs N] [--watch] [--plain]\n"
    "                        [--metrics FILE] [--backup] [--backup-dir DIR]\n"
    "                        [-- TOOL-ARGUMENTS...]\n"
    "\n"
    "Updates every camera of a station at once: one tarnwick process per camera, opened by its\n"
    "hub and port, each with its own run folder (run log, result.txt, result.json, console.txt).\n"
    "\n"
    "  --tool TARNWICK      the tarnwick executable whose package (and setting.ini) is used\n"
    "  --position HUB:PORT  a camera position (\"1-3:2\", \"usb1:4\"); repeat for more. Without\n"
    "                       it, every camera that the package targets is updated\n"
    "  --out DIR            folder of the run folders and summary.json\n"
    "                       (default ./tarnwick-station-<UTC time>)\n"
    "  --timeout SECONDS    a camera's run is stopped after this long (default 1800)\n"
    "  --jobs N             update at most N cameras at once (1 to 256); the others wait for a\n"
    "                       free place. Default: every camera found, at most 32 at once\n"
    "  --watch              keep running and update cameras as they are plugged in\n"
    "  --plain              plain progress lines even on a terminal\n"
    "  --metrics FILE       keep the station's counters (updates by outcome, their durations)\n"
    "                       in FILE in the Prometheus text format, replaced as a whole after\n"
    "                       every camera (for node_exporter's textfile collector: *.prom)\n"
    "  --backup             read each camera's firmware store into a backup before its update\n"
    "                       (tarnwick-flash backup, one camera after the other; the update\n"
    "                       history's row names it). A camera whose store cannot be read is\n"
    "                       not updated\n"
    "  --backup-dir DIR     the backups go to DIR (default $XDG_STATE_HOME/tarnwick/backups)\n"
    "  --help, --version\n"
    "  -- ARGS              the tool's arguments (default: -silent)\n"
    "\n"
    "TARNWICK_SIM=<bench file> works as for tarnwick: the cameras of the simulated bench.\n"
    "\n"
    "SIGINT, SIGTERM or a hang-up (SIGHUP) stops the station: running updates finish, no new one\n"
    "starts, and summary.json is written. A second SIGINT or SIGTERM stops the running updates\n"
    "too; a hang-up never does. The cameras' runs never end by a hang-up or a lost pipe.\n"
    "\n"
    "Exit status:\n"
    "  0  every camera passed (updated, or already up to date)\n"
    "  1  at least one camera failed, timed out, crashed or was not started\n"
    "  2  usage error\n"
    "  3  no camera found\n"
    "  4  the station could not run (tool, package, platform or output folder unusable)\n";

// Accepts only a whole decimal number from 1 to kMaxJobs. For example, "8" gives 8, while "8x"
// fails on *end and "0" fails on the range. An overflowing value sets errno to ERANGE and is
// refused.
bool parseJobs(const std::string& text, int* out) {
  // strtol reports overflow only through errno, so errno is cleared first to keep an earlier
  // failure from being read as this one.
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || end == text.c_str() || *end != '\0' || v < 1 || v > kMaxJobs) return false;
  *out = static_cast<int>(v);
  return true;
}

// Accepts a positive number of seconds of at most a week (86400 * 7 = 604800). strtod also takes
// forms such as "1e3" or "0.5".
bool parseSeconds(const std::string& text, double* out) {
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // Written as !(v > 0) so that NaN is refused along with zero and negative values. "inf" fails
  // the upper bound.
  if (errno != 0 || end == text.c_str() || *end != '\0' || !(v > 0) || v > 86400 * 7) return false;
  *out = v;
  return true;
}

}  // namespace

const char* stationHelpText() {
  return kHelp;
}

// On a usage error, *error is set and nullopt is returned. error must not be null, because every
// failure writes through it.
std::optional<StationOptions> parseStationOptions(const std::vector<std::string>& args,
                                                  std::string* error) {
  StationOptions o;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the next argument as this option's value and moves i past it, so the loop does not
    // read the value again as an option. The last argument given with nothing after it is a usage
    // error.
    auto value = [&](std::string* out) {
      if (i + 1 >= args.size()) {
        *error = a + " needs a value";
        return false;
      }
      *out = args[++i];
      return true;
    };
    std::string v;
    // Scanning goes on after --help, so an unknown option that comes later still gives a usage
    // error.
    if (a == "--help" || a == "-h") {
      o.help = true;
    } else if (a == "--tool") {
      if (!value(&o.tool)) return std::nullopt;
    } else if (a == "--out") {
      if (!value(&o.outDir)) return std::nullopt;
    } else if (a == "--position") {
      if (!value(&v)) return std::nullopt;
      // The text after --position must parse as HUB:PORT. Duplicates are kept here, and
      // Station::startJobs queues each position only once.
      const std::optional<app::CameraPosition> p = app::parseCameraPosition(v);
      if (!p) {
        *error = "--position \"" + v + "\" is not HUB:PORT";
        return std::nullopt;
      }
      o.positions.push_back(*p);
    } else if (a == "--timeout") {
      if (!value(&v)) return std::nullopt;
      if (!parseSeconds(v, &o.timeoutS)) {
        *error = "--timeout \"" + v + "\" is not a number of seconds";
        return std::nullopt;
      }
    } else if (a == "--jobs") {
      if (!value(&v)) return std::nullopt;
      if (!parseJobs(v, &o.jobs)) {
        *error = "--jobs \"" + v + "\" is not a number from 1 to 256";
        return std::nullopt;
      }
    } else if (a == "--watch") {
      o.watch = true;
    } else if (a == "--plain") {
      o.plain = true;
    } else if (a == "--backup") {
      o.backup = true;
    } else if (a == "--backup-dir") {
      if (!value(&o.backupDir)) return std::nullopt;
    } else if (a == "--metrics") {
      if (!value(&o.metricsFile)) return std::nullopt;
    } else if (a == "--") {
      // Replaces the default {"-silent"} with everything after "--". A bare "--" at the end
      // therefore leaves the tool with no arguments.
      o.toolArgs.assign(args.begin() + static_cast<long>(i) + 1, args.end());
      break;
    } else {
      *error = (a.starts_with("-") ? "unknown option " : "unexpected argument ") + a;
      return std::nullopt;
    }
  }
  // With --help, the other checks are skipped, so --tool is not needed.
  if (o.help) return o;
  if (o.tool.empty()) {
    *error = "--tool is required";
    return std::nullopt;
  }
  return o;
}

}  // namespace station
