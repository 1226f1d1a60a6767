/*
 * Turns a RunReport into indented JSON text, writes it beside the result file, and reads camera
 * facts from the platform's current USB device list. renderRunReport builds an ordered object
 * field by field. Small helpers turn absent optionals into JSON null and 16-bit IDs into
 * four-digit hex. runReportPath picks the report's folder, and WriteRunReport checks the option
 * and hands the text to base::replaceFile. cameraAtBusPath and locateFoundCamera each query
 * host::backend().usbDevices afresh: the first matches by bus path, the second by instance ID,
 * ignoring case and hubs.
 */
#include "app/run_report.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>

#include "app/result.h"
#include "base/replace_file.h"
#include "base/strings.h"
#include "camlib/flash/flash_tables.h"
#include "camlib/host/backend.h"
#include "camlib/host/usb_descriptors.h"
#include "camlib/host/windows_facts.h"
#include "tarnwick_version.h"

using namespace camlib;

namespace app {

namespace {

using nlohmann::ordered_json;

// Pads to four upper-case digits, so 0x1a2 gives "01A2".
std::string hex4(uint16_t v) {
  return base::format("%04X", v);
}

// "2026-12-13T01:02:03.456Z".
std::string utcText(int64_t wallUs) {
  const std::time_t seconds = static_cast<std::time_t>(wallUs / 1000000);
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &tm);
  // Both parts come from the same count: wallUs 1000123456 gives second 1000 and millisecond
  // 1000123 % 1000 = 123, shown as ".123Z".
  return base::format("%s.%03dZ", text, static_cast<int>((wallUs / 1000) % 1000));
}

// Seconds with millisecond resolution, so that the file does not show binary fractions.
double roundedS(double s) {
  // Half a millisecond is added with the sign of s before truncation, so 2.0004 gives 2000.9, then
  // 2000, then 2.0, and -1.2346 gives -1235, then -1.235.
  return static_cast<double>(static_cast<int64_t>(s * 1000 + (s < 0 ? -0.5 : 0.5))) / 1000;
}

template <typename T>
ordered_json orNull(const std::optional<T>& v) {
  // An absent value becomes null rather than dropping the key, so every key appears in every
  // report.
  return v ? ordered_json(*v) : ordered_json(nullptr);
}

ordered_json cameraJson(const std::optional<CameraReport>& c) {
  // ordered_json keeps insertion order, so the keys below appear in the file in this order.
  if (!c) return nullptr;
  ordered_json j;
  j["vid"] = hex4(c->vid);
  j["pid"] = hex4(c->pid);
  j["bcd"] = hex4(c->bcd);
  j["sub_version"] = c->subVersion ? ordered_json(hex4(*c->subVersion)) : ordered_json(nullptr);
  j["chip_code"] = orNull(c->chipCode);
  j["chip_variant"] =
      c->chipVariant ? ordered_json(std::string(1, *c->chipVariant)) : ordered_json(nullptr);
  j["flash"] = ordered_json{
      {"type", orNull(c->flashType)},
      {"part", c->flashPart.empty() ? ordered_json(nullptr) : ordered_json(c->flashPart)},
      {"size", orNull(c->flashSize)}};
  j["hub"] = c->hub;
  j["port"] = c->port;
  j["bus_path"] = c->busPath;
  j["location"] = c->location;
  j["product"] = c->product;
  return j;
}

ordered_json firmwareJson(const std::optional<FirmwareReport>& f) {
  if (!f) return nullptr;
  return ordered_json{{"vid", hex4(f->vid)},      {"pid", hex4(f->pid)},
                      {"bcd", hex4(f->bcd)},      {"sub_version", hex4(f->subVersion)},
                      {"chip_code", f->chipCode}, {"length", f->length}};
}

// The USB device at a bus path, when the platform shows one.
std::optional<host::UsbDeviceFacts> usbDeviceAt(const std::string& busPath) {
  std::vector<host::UsbDeviceFacts> devices;
  // An empty bus path or a failing backend gives nullopt without a search.
  if (busPath.empty() || host::backend().usbDevices(devices) != S_OK) return std::nullopt;
  for (host::UsbDeviceFacts& d : devices) {
    // The first device with that bus path wins; the local vector gives it up by move.
    if (d.busPath == busPath) return std::move(d);
  }
  return std::nullopt;
}

std::string productOf(const host::UsbDeviceFacts& d) {
  // iProduct is byte 15 of the device descriptor.
  if (d.descriptors.size() < 18) return {};
  const auto it = d.strings.find(d.descriptors[15]);
  return it == d.strings.end() ? std::string() : it->second;
}

}  // namespace

std::string renderRunReport(const RunReport& r) {
  ordered_json j;
  j["schema"] = kRunReportSchema;
  j["result"] = ordered_json{{"code", r.result},
                             {"name", std::string(ResultName(r.result))},
                             {"word", r.word},
                             {"passed", r.word == "pass"}};
  j["tool"] =
      ordered_json{{"name", "tarnwick"}, {"version", tarnwick::kVersion}, {"path", r.toolPath}};
  j["package"] =
      ordered_json{{"entries", r.packageEntries}, {"firmware", firmwareJson(r.firmware)}};
  j["camera_before"] = cameraJson(r.before);
  j["camera_after"] = cameraJson(r.after);
  j["attempts"] = r.attempts;
  j["retries"] = r.retries;
  j["started"] = utcText(r.startedWallUs);
  j["duration_s"] = roundedS(r.durationS);
  ordered_json stages = ordered_json::array();
  for (const StageTime& s : r.stages) {
    stages.push_back(ordered_json{{"name", s.name},
                                  {"start_s", roundedS(s.startS)},
                                  {"end_s", s.endS ? ordered_json(roundedS(*s.endS)) : nullptr}});
  }
  j["stages"] = std::move(stages);
  j["log_tail"] = r.logTail;
  // Texts from devices and packages may hold bytes that are not UTF-8: they are replaced, never
  // a reason to lose the report.
  return j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::string runReportPath(const std::string& resultFilePath) {
  if (resultFilePath.empty()) return {};  // no folder for the run's files
  const size_t slash = resultFilePath.rfind('/');
  // With no slash the current folder is used: "result.txt" gives "./result.json", and
  // "/result.txt" gives "/result.json".
  const std::string dir = slash == std::string::npos ? "." : resultFilePath.substr(0, slash);
  return dir + "/" + std::string(kRunReportFileName);
}

bool WriteRunReport(const RunOptions& options, const RunReport& report, const std::string& path) {
  if (options.writeResultFile == 0) return false;
  if (path.empty()) {
    // errno is set only here; the disabled case above returns false without touching it.
    errno = ENOENT;
    return false;
  }
  return base::replaceFile(path, renderRunReport(report));
}

std::optional<CameraReport> cameraAtBusPath(const std::string& busPath) {
  const std::optional<host::UsbDeviceFacts> d = usbDeviceAt(busPath);
  if (!d) return std::nullopt;
  const host::UsbIdentity id = host::usbIdentity(*d);
  CameraReport c;
  c.vid = id.vid;
  c.pid = id.pid;
  c.bcd = id.bcd;
  // The hub is the device's parent path.
  c.hub = d->parentPath;
  c.port = d->port;
  c.busPath = d->busPath;
  c.location = host::locationText(*d);
  // Chip and flash fields stay empty; only the USB facts are known here.
  c.product = productOf(*d);
  return c;
}

void locateFoundCamera(FoundCamera& camera) {
  std::vector<host::UsbDeviceFacts> devices;
  // On a backend failure the camera is left as it was.
  if (host::backend().usbDevices(devices) != S_OK) return;
  const std::string wanted = base::toLower(camera.os.instanceId);
  for (const host::UsbDeviceFacts& d : devices) {
    if (d.isHub) continue;
    if (base::toLower(host::functionInstanceId(d, camera.os.interface)) == wanted ||
        base::toLower(host::deviceInstanceId(d)) == wanted) {
      camera.busPath = d.busPath;
      camera.hubPath = d.parentPath;
      camera.busPort = d.port;
      return;
    }
  }
}

}  // namespace app
