// The report of tarnwick-probe: each video capture device with its place on USB, its identity
// and extension units, whether it carries the unit the tool talks to, and whether this user may
// open it (with what to do when not).
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "camlib/host/backend.h"
#include "camlib/host/linux/device_io.h"
#include "camlib/host/linux/node_access.h"

namespace probe {
using namespace ::camlib;

// Exit statuses of the probe.
constexpr int kProbeFound = 0;     // a camera with the tool's unit that this user can open
constexpr int kProbeNotFound = 1;  // no camera carries the tool's unit
constexpr int kProbeUsage = 2;     // bad command line
constexpr int kProbeNoAccess = 3;  // a camera with the unit, but its node cannot be opened

// Where the probe advises a udev rule for a camera the packaged rule does not cover
// (camlib/host/linux/node_access.h says why this name).
inline constexpr const char* kLocalRulePath = camlib::host::kLocalRulePath;

struct ProbeOptions {
  std::string sysfsRoot = "/sys";
  std::string devRoot = "/dev";
  bool openNodes = true;  // open the nodes of cameras with the unit and ask two control lengths
  // Also open each camera through the library and read what identifies it (chip, flash part,
  // sub-version, write protection): reads only, nothing is erased or programmed.
  bool identify = false;
  std::string recordFile;  // --record FILE: identify, and write a trace of the session to FILE
};

// Parses "--sysfs-root DIR", "--dev-root DIR", "--no-open", "--identify", "--record FILE",
// "--help"; false on anything else (with the reason in `error`). `help` is set when help was
// asked for.
bool parseProbeArguments(const std::vector<std::string>& args, ProbeOptions& options, bool& help,
                         std::string& error);

void writeProbeUsage(std::ostream& out);

// Writes the report of what `backend` shows and returns the exit status. The backend must be the
// process's backend when `options.identify` is set (the library opens the cameras through it).
int writeProbeReport(const ProbeOptions& options, std::ostream& out,
                     camlib::host::Backend& backend);

// The whole command: arguments (without the program name), report or usage. The platform is the
// simulated bench of TARNWICK_SIM, else the Linux backend on the given roots (`io` defaults to
// the real system calls); TARNWICK_TRACE / --record record it, TARNWICK_REPLAY replaces it.
int runProbe(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
             camlib::host::DeviceIo* io = nullptr);

}  // namespace probe
