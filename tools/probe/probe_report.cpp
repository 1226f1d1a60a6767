/*
 * Builds the probe's report and its exit status. runProbe parses the arguments and picks the
 * platform: a trace replay, the simulated bench named by TARNWICK_SIM, or the Linux backend on the
 * given roots. It wraps that platform in a trace session when tracing is asked for, or otherwise
 * installs it for the call, then hands it to writeProbeReport. writeNode matches each video node
 * to its USB device by bus path, parses the descriptors, lists the extension units and looks for
 * one of kExtensionUnitGuids. Only a node with that unit goes on to writeAccess, and only one that
 * opened goes on to writeIdentification; the NodeReport flags of all nodes decide the exit status.
 */
#include "tools/probe/probe_report.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "base/strings.h"
#include "camlib/camera.h"
#include "camlib/common/ext_context.h"
#include "camlib/host/linux/errno_status.h"
#include "camlib/host/linux/linux_backend.h"
#include "camlib/host/sim/sim_backend.h"
#include "camlib/host/trace/trace_session.h"
#include "camlib/host/usb_descriptors.h"
#include "camlib/host/windows_facts.h"
#include "devsim/bench.h"
#include "devsim/bench_file.h"
#include "tarnwick_version.h"

using namespace camlib;

namespace probe {
using namespace ::camlib::host;
namespace {

// The controls the tool opens a camera with: register address (2 bytes) and value (1 byte).
struct ExpectedControl {
  // The control number whose length is asked for on the tool's unit.
  uint8_t selector;
  // The length the tool expects back; a different answer is printed as "expected differently", not
  // treated as a failure.
  uint16_t length;
};
// Control 2 expects length 2 and control 3 expects length 1; the usage text names these two
// controls, so keep it in step with this table.
constexpr ExpectedControl kProbedControls[] = {{2, 2}, {3, 1}};

// One extension unit of the node's own interface: its entity id, later used as the unit in length
// queries, and its GUID, compared with kExtensionUnitGuids.
struct UnitFact {
  uint8_t id;
  Guid guid;
};

// Each flag is set only after the flag before it: onUsb, then hasTheUnit, then accessible.
// writeProbeReport sums only the last two.
struct NodeReport {
  bool onUsb = false;
  bool hasTheUnit = false;
  bool accessible = false;
};

// Any status not listed falls to "failed", so only the hex code that status() adds tells those
// apart.
std::string statusText(LibStatus s) {
  switch (s) {
    case kStatusDeviceGone: return "the device has gone";
    case kStatusNotReady: return "the device is busy or not ready";
    case kStatusAccessDenied: return "permission denied";
    case kStatusNotFound: return "no such unit or control";
    case kStatusInsufficientBuffer: return "wrong size";
    case kStatusIoDeviceError: return "the transfer failed (stall or I/O error)";
    case kStatusTimeout: return "the transfer timed out";
    default: return "failed";
  }
}

std::string status(LibStatus s) {
  // The code is printed as eight upper-case hex digits, then a comma and the text.
  return base::format("0x%08X, %s", static_cast<unsigned>(s), statusText(s).c_str());
}

void writeAccessAdvice(std::ostream& out, const std::string& node, const UsbIdentity& id) {
  out << "  access: permission denied on " << node << ".\n"
      << "    The tool needs read and write access to the camera's video node. Either add your\n"
      << "    user to the group that owns it (see `ls -l " << node << "`, usually \"video\"):\n"
      << "      sudo usermod -aG video $USER   (then log out and in again)\n"
      << "    or give access to this camera with a udev rule: add this line to\n"
      << "    " << kLocalRulePath << ":\n"
      << "      " << localUdevRule(id.vid, id.pid) << "\n"
      << "      then: sudo udevadm control --reload && sudo udevadm trigger\n";
}

void writeAccess(std::ostream& out, Backend& backend, const VideoNodeFacts& node,
                 const UsbIdentity& id, uint8_t unitId, NodeReport& r) {
  std::unique_ptr<XuChannel> channel;
  LibStatus s = backend.openXu(node, channel);
  // Denied access is checked first because it has a remedy to print; it leaves r.accessible false.
  if (s == kStatusAccessDenied) {
    writeAccessAdvice(out, node.nodePath, id);
    return;
  }
  // A success that yields no channel also counts as a failure to open.
  if (s != S_OK || !channel) {
    out << "  access: cannot open " << node.nodePath << " (" << status(s) << ")\n";
    return;
  }
  // Only the open decides accessibility; failing length queries below are printed but do not clear
  // it.
  r.accessible = true;
  out << "  access: ok\n";
  for (const auto& c : kProbedControls) {
    uint16_t length = 0;
    // GetLen is sent with an empty payload, and the answer is written to length.
    LibStatus q = channel->query(unitId, c.selector, XuQuery::GetLen, {}, &length);
    if (q == S_OK) {
      out << base::format("  control %u: length %u (%s)\n", c.selector, length,
                          length == c.length ? "as expected" : "expected differently");
    } else {
      out << base::format("  control %u: length query failed (%s)\n", c.selector,
                          status(q).c_str());
    }
  }
}

// What the library reads from the camera when it opens it for an update, without writing its
// flash: the chip, the flash part (its identification commands), the sub-version and whether
// the flash is protected.
void writeIdentification(std::ostream& out, const UsbDeviceFacts& dev,
                         const std::vector<UsbDeviceFacts>& usb) {
  // The library opens a camera by its hub's instance id and the port on that hub, so the hub must
  // be among the listed USB devices, found through the camera's parentPath.
  auto hub = std::find_if(usb.begin(), usb.end(),
                          [&](const UsbDeviceFacts& d) { return d.busPath == dev.parentPath; });
  if (hub == usb.end()) {
    out << "  identification: the hub the camera hangs on is not listed\n";
    return;
  }
  camera cam;
  LibStatus s = cam.VeltrixCam_Init_Hub_Port(deviceInstanceId(*hub).c_str(), dev.port);
  if (s != S_OK) {
    out << "  identification: the library cannot open the camera (" << status(s) << ")\n";
    return;
  }
  uint8_t chip = 0;
  s = cam.Get_ASICType(&chip);
  if (s != S_OK) {
    out << "  chip: not identified (" << status(s) << ")\n";
  } else {
    char variant = 0;
    uint8_t code = 0;
    out << base::format("  chip: code %u", chip);
    // The variant is appended only when IdentifiedChip succeeds and reports a non-zero variant.
    if (cam.IdentifiedChip(&code, &variant) && variant != 0) out << " variant " << variant;
    out << "\n";
  }
  uint8_t flashType = 0;
  s = cam.Get_FlashType(&flashType);
  if (s != S_OK) {
    out << "  flash: not identified (" << status(s) << ")\n";
  } else {
    uint32_t size = 0;
    if (cam.Get_FlashSize(flashType, &size) == S_OK) {
      // The size is in bytes and the division truncates: 524288 prints as 512 KiB, and 1500 prints
      // as 1.
      out << base::format("  flash: type %u, %u KiB\n", flashType, size / 1024);
    } else {
      out << base::format("  flash: type %u, size unknown\n", flashType);
    }
  }
  uint8_t sub[2] = {};  // the library writes the sub-version's two bytes
  s = cam.GetSubVersion(sub);
  if (s == S_OK) {
    // The bytes print in order, so {0x12, 0x34} gives 0x1234.
    out << base::format("  sub-version: 0x%02X%02X\n", sub[0], sub[1]);
  } else {
    out << "  sub-version: none (" << status(s) << ")\n";
  }
  // Protection is reported through the status: kStatusWriteProtected means on, S_OK means off, and
  // any other status is shown as it is.
  s = cam.CheckWriteProtected();
  out << "  write protection: "
      << (s == kStatusWriteProtected ? "on" : s == S_OK ? "off" : status(s)) << "\n";
  (void)cam.VeltrixCam_UnInit();
}

// Gives an empty string when the device has no string at that index; the pointer stays valid only
// while d does.
const char* stringOf(const UsbDeviceFacts& d, uint8_t index) {
  auto it = d.strings.find(index);
  return it == d.strings.end() ? "" : it->second.c_str();
}

NodeReport writeNode(std::ostream& out, Backend& backend, const VideoNodeFacts& node,
                     const std::vector<UsbDeviceFacts>& usb, const ProbeOptions& options) {
  NodeReport r;
  out << node.nodePath << "  \"" << node.name << "\"\n";
  auto dev = std::find_if(usb.begin(), usb.end(),
                          [&](const UsbDeviceFacts& d) { return d.busPath == node.usbPath; });
  // The empty-path check keeps a node with no USB path from matching a listed device whose busPath
  // is also empty.
  if (node.usbPath.empty() || dev == usb.end()) {
    out << "  not a USB camera: the tool skips it\n";
    return r;
  }
  r.onUsb = true;
  out << base::format("  USB: bus %u, device %s, port %u of %s, interface %u\n", dev->busNumber,
                      dev->busPath.c_str(), dev->port, dev->parentPath.c_str(),
                      node.interfaceNumber);
  auto parsed = parseDescriptors(dev->descriptors);
  UsbIdentity id = usbIdentity(*dev);
  // The device descriptor is parsed on its own, so the ID and strings still print when the full
  // parse below fails.
  if (auto d = parseDeviceDescriptor(dev->descriptors)) {
    out << base::format("  ID: VID %04X, PID %04X, bcdDevice %04X\n", id.vid, id.pid, id.bcd);
    out << "  strings: manufacturer \"" << stringOf(*dev, d.value->manufacturerIndex)
        << "\", product \"" << stringOf(*dev, d.value->productIndex) << "\", serial \""
        << stringOf(*dev, d.value->serialIndex) << "\"\n";
  }
  if (!parsed) {
    out << "  descriptors: not usable (" << parsed.error << "): the tool cannot open it\n";
    return r;
  }
  out << "  device path: " << functionDevicePath(*dev, node.interfaceNumber) << "\n";
  std::vector<UnitFact> units;
  for (const auto& vc : parsed.value->configuration.videoControls) {
    // Only the video-control interface with the node's own number counts, so a device with several
    // functions keeps each node's units apart.
    if (vc.interfaceNumber != node.interfaceNumber) continue;
    for (const auto& e : vc.entities) {
      if (e.kind == VideoControlEntity::Kind::ExtensionUnit)
        units.push_back({e.id, e.extensionCode});
    }
  }
  out << "  extension units:" << (units.empty() ? " none" : "") << "\n";
  for (const auto& u : units) {
    out << base::format("    unit %u {%s}\n", u.id, u.guid.toString().c_str());
  }
  const UnitFact* theUnit = nullptr;
  // The outer loop runs over the candidates, so the earliest candidate in kExtensionUnitGuids that
  // any unit carries wins. Among units with that GUID the first wins, because !theUnit blocks
  // later matches. theUnit points into units and stays valid while units is unchanged.
  for (const auto& candidate : kExtensionUnitGuids) {
    for (const auto& u : units) {
      if (!theUnit && u.guid == candidate) theUnit = &u;
    }
  }
  if (!theUnit) {
    out << "  the tool's extension unit: no\n";
    return r;
  }
  r.hasTheUnit = true;
  out << base::format("  the tool's extension unit: yes (unit %u)\n", theUnit->id);
  // With --no-open, accessible stays false, so identification never runs either.
  if (options.openNodes) writeAccess(out, backend, node, id, theUnit->id, r);
  if (r.accessible && options.identify) writeIdentification(out, *dev, usb);
  return r;
}

}  // namespace

// Only the flags given change options; the defaults come from ProbeOptions. Help does not stop
// parsing, so a later bad option still fails. An empty value after --record or a root flag is
// rejected.
bool parseProbeArguments(const std::vector<std::string>& args, ProbeOptions& options, bool& help,
                         std::string& error) {
  help = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-h" || a == "--help") {
      help = true;
    } else if (a == "--no-open") {
      options.openNodes = false;
    } else if (a == "--identify") {
      options.identify = true;
    } else if (a == "--record") {
      // When i + 1 equals the count, no value follows; otherwise args[++i] consumes the value so
      // the loop skips it.
      if (i + 1 == args.size() || args[i + 1].empty()) {
        error = a + " needs a file";
        return false;
      }
      options.recordFile = args[++i];
      // --record implies --identify, so the trace includes the library's reads.
      options.identify = true;
    } else if (a == "--sysfs-root" || a == "--dev-root") {
      if (i + 1 == args.size() || args[i + 1].empty()) {
        error = a + " needs a folder";
        return false;
      }
      (a == "--sysfs-root" ? options.sysfsRoot : options.devRoot) = args[++i];
    } else {
      error = "unknown option: " + a;
      return false;
    }
  }
  return true;
}

void writeProbeUsage(std::ostream& out) {
  out << "Usage: tarnwick-probe [--sysfs-root DIR] [--dev-root DIR] [--no-open] [--identify]\n"
         "                      [--record FILE]\n"
         "Lists the video capture devices with their USB position, VID/PID/bcdDevice and\n"
         "extension units, and tells whether each carries the extension unit Tarnwick talks to.\n"
         "Cameras with that unit are opened (read-only length queries of controls 2 and 3)\n"
         "unless --no-open is given.\n"
         "  --sysfs-root DIR  sysfs folder to read (default /sys)\n"
         "  --dev-root DIR    device-node folder (default /dev)\n"
         "  --identify        also read the chip, flash part, sub-version and write protection\n"
         "                    (reads only: nothing is erased or written)\n"
         "  --record FILE     --identify, and write a trace of everything asked and answered\n"
         "                    to FILE (serial numbers left out) to send with a report\n"
         "TARNWICK_SIM=<bench file> probes the simulated bench; TARNWICK_REPLAY=FILE answers from\n"
         "a trace (give the same options as when it was recorded).\n"
         "Exit status: 0 a camera with the unit can be opened, 1 none carries the unit,\n"
         "2 bad command line, 3 a camera with the unit cannot be opened.\n";
}

// With no nodes, or no node carrying the unit, the result is kProbeNotFound. When nodes were
// opened but none succeeded, it is kProbeNoAccess. With --no-open, carrying the unit alone gives
// kProbeFound.
int writeProbeReport(const ProbeOptions& options, std::ostream& out, Backend& backend) {
  std::vector<VideoNodeFacts> nodes;
  std::vector<UsbDeviceFacts> usb;
  // A list that cannot be read stays empty, and the report says there is nothing.
  (void)backend.videoNodes(nodes);
  (void)backend.usbDevices(usb);
  if (nodes.empty()) {
    out << "No video capture devices under " << options.sysfsRoot << "/class/video4linux.\n";
    return kProbeNotFound;
  }
  int withUnit = 0;
  int accessible = 0;
  for (const auto& node : nodes) {
    NodeReport r = writeNode(out, backend, node, usb, options);
    // Each bool adds 0 or 1.
    withUnit += r.hasTheUnit;
    accessible += r.accessible;
    out << "\n";
  }
  out << base::format("%zu video device(s), %d with the tool's extension unit.\n", nodes.size(),
                      withUnit);
  if (withUnit == 0) return kProbeNotFound;
  if (options.openNodes && accessible == 0) return kProbeNoAccess;
  return kProbeFound;
}

int runProbe(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
             DeviceIo* io) {
  ProbeOptions options;
  bool help = false;
  std::string error;
  if (!parseProbeArguments(args, options, help, error)) {
    err << "tarnwick-probe: " << error << "\n";
    writeProbeUsage(err);
    return kProbeUsage;
  }
  // Help is written to out and returns 0 before any backend is built.
  if (help) {
    writeProbeUsage(out);
    return kProbeFound;
  }
  // The platform: the simulated bench, or this computer's cameras.
  std::unique_ptr<devsim::Bench> bench;
  std::unique_ptr<Backend> platform;
  const host::TraceSettings environment = host::traceSettingsFromEnvironment();
  host::TraceSettings trace = environment;
  // --record replaces the trace file taken from the environment; the other trace settings stay as
  // the environment set them.
  if (!options.recordFile.empty()) trace.traceFile = options.recordFile;
  const char* benchFile = std::getenv("TARNWICK_SIM");
  std::string backendName = "linux";
  // When replaying, no platform is built: platform stays null and the session's backend answers
  // from the trace.
  if (!trace.replayFile.empty()) {
    // The trace answers.
  } else if (benchFile != nullptr && *benchFile != '\0') {
    bench = devsim::loadBenchFile(benchFile, &error);
    // An unloadable bench file ends the run with the usage status, 2.
    if (!bench) {
      err << "tarnwick-probe: TARNWICK_SIM: " << error << "\n";
      return kProbeUsage;
    }
    platform = std::make_unique<simhost::SimBackend>(*bench);
    backendName = "sim";
  } else {
    platform = std::make_unique<LinuxBackend>(LinuxBackendConfig{options.sysfsRoot, options.devRoot, io});
  }
  std::unique_ptr<host::TraceSession> session;
  std::optional<ScopedBackend> installed;
  // With tracing, the report runs on session->backend(). Otherwise ScopedBackend installs the
  // platform for the rest of this call; the header requires this for --identify, because the
  // library opens cameras through the process backend.
  if (trace.any()) {
    host::TraceHeader header{"tarnwick-probe", tarnwick::kVersion, backendName, "", false};
    session = host::TraceSession::start(trace, platform.get(), header, &error);
    if (!session) {
      err << "tarnwick-probe: " << error << "\n";
      return kProbeUsage;
    }
  } else {
    installed.emplace(*platform);
  }
  const int status = writeProbeReport(options, out, session ? session->backend() : *platform);
  // The path is printed only for --record, not when tracing came from the environment alone.
  if (session && session->recording() && !options.recordFile.empty()) {
    err << "tarnwick-probe: trace written to " << session->recording()->path()
        << " (serial numbers left out unless TARNWICK_TRACE_SERIALS=1)\n";
  }
  return status;
}

}  // namespace probe
