/*
 * Reads the station's environment variables as a camera position and a run folder, and builds from
 * them an instance lock name for that position. parseCameraPosition feeds
 * stationChildFromEnvironment, whose result chooses the lock in toolInstanceLockPath.
 * PositionFilterBackend keeps only the video nodes at that position, and StationProgressView
 * copies progress and log lines to a stream under its mutex.
 */
#include "app/station_child.h"

#include <cctype>
#include <climits>
#include <cstdlib>

#include "app/sim_mode.h"
#include "base/strings.h"
#include "camlib/host/windows_facts.h"
#include "sys/instance_lock.h"

using namespace camlib;

namespace app {

namespace {

// A hub path is "usb" followed by at least one digit and nothing else, or a string that starts
// with a digit, uses only digits, "-" and ".", contains a "-" and does not end on "-" or ".":
// "2-1.4" passes, "1.2" and "1-" fail.
bool isHubPath(std::string_view hub) {
  if (hub.size() > 3 && hub.substr(0, 3) == "usb") {
    for (char c : hub.substr(3))
      if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
  }
  if (hub.empty() || !std::isdigit(static_cast<unsigned char>(hub.front()))) return false;
  for (char c : hub)
    if (!std::isdigit(static_cast<unsigned char>(c)) && c != '-' && c != '.') return false;
  return hub.find('-') != std::string_view::npos && hub.back() != '-' && hub.back() != '.';
}

}  // namespace

std::string CameraPosition::text() const {
  return hub + ":" + std::to_string(port);
}

std::optional<CameraPosition> parseCameraPosition(std::string_view text) {
  // The last colon splits hub from port, so the hub never holds a colon. At most three port digits
  // keep the value under 1000 before the range check: "1-3:02" gives port 2, and "1-3:0" is
  // refused.
  const size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view hub = text.substr(0, colon);
  const std::string_view port = text.substr(colon + 1);
  if (!isHubPath(hub) || port.empty() || port.size() > 3) return std::nullopt;
  int value = 0;
  for (char c : port) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > 255) return std::nullopt;
  return CameraPosition{std::string(hub), static_cast<uint8_t>(value)};
}

bool isStationRun() {
  for (const char* name : {kStationPortVariable, kStationRunDirVariable}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

std::optional<StationChild> stationChildFromEnvironment(std::string* error) {
  const char* port = std::getenv(kStationPortVariable);
  const char* dir = std::getenv(kStationRunDirVariable);
  // Either variable being set makes this a station run, so a folder with no usable port produces
  // an error rather than nullopt.
  if ((port == nullptr || *port == '\0') && (dir == nullptr || *dir == '\0')) return std::nullopt;
  std::optional<CameraPosition> position =
      port != nullptr ? parseCameraPosition(port) : std::nullopt;
  if (!position) {
    *error = base::format("%s: \"%s\" is not HUB:PORT", kStationPortVariable,
                          port != nullptr ? port : "");
    return std::nullopt;
  }
  if (dir == nullptr || dir[0] != '/') {
    *error = base::format("%s: an absolute folder is needed", kStationRunDirVariable);
    return std::nullopt;
  }
  return StationChild{std::move(*position), dir};
}

std::string stationLockPath(const std::string& toolLockPath, const CameraPosition& position,
                            const std::string& benchFile) {
  std::string tag = position.hub + "-" + std::to_string(position.port);
  // Each simulated bench is a station of its own: its ports are not the ports of another.
  if (!benchFile.empty()) tag += base::format("-sim%08X", host::pathKey(benchFile));
  std::string base = toolLockPath;
  const std::string suffix = ".lock";
  // Example: "x.lock" at 1-3:2 becomes "x-1-3-2.lock", and a name without ".lock" has it appended
  // after the tag.
  if (base.size() >= suffix.size() &&
      base.compare(base.size() - suffix.size(), suffix.size(), suffix) == 0)
    base.resize(base.size() - suffix.size());
  return base + "-" + tag + suffix;
}

std::string toolInstanceLockPath() {
  std::string error;
  // The error text is dropped: unusable variables fall back to the tool's own lock.
  const std::optional<StationChild> station = stationChildFromEnvironment(&error);
  if (!station) return sys::instanceLockPath();
  std::string bench;
  if (const char* file = std::getenv(kSimulationVariable); file != nullptr && *file != '\0') {
    char resolved[PATH_MAX];
    // realpath gives one key to two spellings of the same bench file; when it fails, the name is
    // used as given.
    bench = ::realpath(file, resolved) != nullptr ? resolved : file;
  }
  return stationLockPath(sys::instanceLockPath(), station->position, bench);
}

LibStatus PositionFilterBackend::videoNodes(std::vector<host::VideoNodeFacts>& out) {
  std::vector<host::VideoNodeFacts> nodes;
  LibStatus status = inner_.videoNodes(nodes);
  if (status != S_OK) return status;
  std::vector<host::UsbDeviceFacts> devices;
  status = inner_.usbDevices(devices);
  if (status != S_OK) return status;
  // out is cleared only after both queries succeed, so a failed query leaves the caller's list
  // untouched; the break keeps a node from being added twice.
  out.clear();
  for (host::VideoNodeFacts& node : nodes) {
    for (const host::UsbDeviceFacts& d : devices) {
      if (d.busPath == node.usbPath && d.parentPath == position_.hub && d.port == position_.port) {
        out.push_back(std::move(node));
        break;
      }
    }
  }
  return S_OK;
}

void StationProgressView::writeLine(std::string_view kind, std::string_view text) {
  std::fprintf(out_, "%.*s %.*s\n", static_cast<int>(kind.size()), kind.data(),
               static_cast<int>(text.size()), text.data());
  // Each line is flushed at once, so the reader sees it as soon as it is written.
  std::fflush(out_);
}

void StationProgressView::appendLogText(std::string_view text) {
  inner_.appendLogText(text);
  const std::lock_guard<std::mutex> lock(mutex_);
  pending_.append(text);
  size_t end;
  // Only complete lines leave the buffer, and a trailing fragment waits for its newline. Trailing
  // carriage returns are cut, and lines left empty are not written.
  while ((end = pending_.find('\n')) != std::string::npos) {
    std::string_view line = std::string_view(pending_).substr(0, end);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) writeLine("log", line);
    pending_.erase(0, end + 1);
  }
}

void StationProgressView::setProgressPosition(int position) {
  inner_.setProgressPosition(position);
  const std::lock_guard<std::mutex> lock(mutex_);
  // Only changes are written; lastPosition_ starts at -1, so the first position, 0 included,
  // always goes out.
  if (position == lastPosition_) return;
  lastPosition_ = position;
  writeLine("progress", std::to_string(position));
}

}  // namespace app
