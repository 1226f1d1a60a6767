/*
 * Finds the one camera to flash, opens it through the camera library with the host backend
 * narrowed to that camera's position, and gathers its facts and stores. listCameras pairs video
 * nodes with their USB devices to give one CameraFacts per bus path. open picks a camera from the
 * options, then installs the position filter and a scoped backend before openAt. openAt accepts
 * only a listing of exactly one camera. reopen relies on the same narrowing after a reset: it
 * waits, then retries until one camera is listed and openAt succeeds. readStore reads a store into
 * a buffer through the stores module while reporting progress.
 */
#include "tools/flash/flash_camera.h"

#include <algorithm>
#include <map>

#include "app/run_history.h"
#include "base/clock.h"
#include "base/strings.h"
#include "camlib/chips/chip_table.h"
#include "camlib/flash/flash_tables.h"
#include "camlib/host/backend.h"
#include "camlib/host/windows_facts.h"

namespace flash_tool {

using namespace ::camlib;

namespace {

// Retries give about 50 × 200 ms = 10 s, after the 1 s restart wait and on top of the time each
// attempt takes.
constexpr int kReopenTries = 50;  // a restarted camera is looked for 10 s, every 200 ms
constexpr uint32_t kReopenWaitMs = 200;
constexpr uint32_t kRestartWaitMs = 1000;

// indexByte is an offset into descriptors, which must hold at least the 18-byte USB device
// descriptor (15 product, 16 serial). A string index of 0, or one missing from strings, yields "".
std::string stringAt(const host::UsbDeviceFacts& d, size_t indexByte) {
  if (d.descriptors.size() < 18 || d.descriptors[indexByte] == 0) return {};
  const auto it = d.strings.find(d.descriptors[indexByte]);
  return it == d.strings.end() ? std::string() : it->second;
}

}  // namespace

// Zero-padded upper-case hex: vid 0x00AB and pid 0x0012 give "00AB:0012".
std::string CameraFacts::identity() const { return base::format("%04X:%04X", vid, pid); }

// An unidentified chip (code 0) gives "". A variant of 0 adds nothing, so code 110 gives "110".
std::string CameraFacts::chip() const {
  if (chipCode == 0) return {};
  std::string text = std::to_string(chipCode);
  if (chipVariant != 0) text += chipVariant;
  return text;
}

// A failure of either backend query yields an empty list, the same as no cameras. A bus path
// already taken, as with a device that has several video nodes, is skipped. Hubs and port-0
// devices never count. A VID/PID mismatch breaks out and drops that node. The position is the
// parent path and port, or the device's own bus path when it has no parent. The std::map keys keep
// the result sorted by bus path.
std::vector<CameraFacts> listCameras(std::optional<uint16_t> vid, std::optional<uint16_t> pid) {
  std::vector<host::UsbDeviceFacts> devices;
  std::vector<host::VideoNodeFacts> nodes;
  std::map<std::string, CameraFacts> byPath;
  if (host::backend().usbDevices(devices) != S_OK || host::backend().videoNodes(nodes) != S_OK)
    return {};
  for (const host::VideoNodeFacts& n : nodes) {
    if (n.usbPath.empty() || byPath.count(n.usbPath) != 0) continue;
    for (const host::UsbDeviceFacts& d : devices) {
      if (d.busPath != n.usbPath || d.isHub || d.port == 0) continue;
      const host::UsbIdentity id = host::usbIdentity(d);
      if ((vid && id.vid != *vid) || (pid && id.pid != *pid)) break;
      CameraFacts f;
      f.position = {d.parentPath.empty() ? d.busPath : d.parentPath, d.port};
      f.busPath = d.busPath;
      f.vid = id.vid;
      f.pid = id.pid;
      f.bcd = id.bcd;
      f.serial = stringAt(d, 16);
      f.product = stringAt(d, 15);
      f.bootRom = chips::IsBootRomIdentity(id.vid, id.pid, id.bcd);
      byPath[n.usbPath] = f;
      break;
    }
  }
  std::vector<CameraFacts> out;
  for (auto& [path, f] : byPath) out.push_back(f);
  return out;
}

// The camera is uninitialised and freed before the scoped backend. filter_, declared earlier,
// outlives both, because scoped_ refers to it.
FlashCamera::~FlashCamera() {
  if (cam_) cam_->VeltrixCam_UnInit();
  cam_.reset();
  scoped_.reset();
}

// Exit statuses: platform choice fails → kUsage; no match, none found or several → kNoCamera; open
// fails → kFailed. When several cameras share the --camera position, the last one in the listing
// wins.
std::unique_ptr<FlashCamera> FlashCamera::open(const Options& options, std::string* error,
                                               int* status) {
  std::unique_ptr<FlashCamera> c(new FlashCamera());
  c->platform_object_ = app::choosePlatform(error);
  if (!c->platform_object_) {
    *error = std::string(app::kSimulationVariable) + ": " + *error;
    *status = exit_status::kUsage;
    return nullptr;
  }
  c->platform_ = app::historyPlatform();
  const std::vector<CameraFacts> cameras = listCameras(options.vid, options.pid);
  std::optional<CameraFacts> chosen;
  if (options.camera) {
    for (const CameraFacts& f : cameras)
      if (f.position == *options.camera) chosen = f;
    if (!chosen) *error = "no camera at " + options.camera->text();
  } else if (cameras.size() == 1) {
    chosen = cameras[0];
  } else if (cameras.empty()) {
    *error = "no camera found";
  } else {
    *error = "more than one camera found; choose one with --camera:";
    for (const CameraFacts& f : cameras)
      *error += "\n  " + f.position.text() + "  " + f.identity() + "  " + f.product;
  }
  if (!chosen) {
    *status = exit_status::kNoCamera;
    return nullptr;
  }
  c->facts_ = *chosen;
  // The filter and scoped backend are set up before openAt, so openAt's listing and the library's
  // open see the narrowed backend.
  c->filter_ = std::make_unique<app::PositionFilterBackend>(host::backend(), chosen->position);
  c->scoped_ = std::make_unique<host::ScopedBackend>(*c->filter_);
  if (!c->openAt(error)) {
    *status = exit_status::kFailed;
    return nullptr;
  }
  return c;
}

// Any earlier camera is uninitialised before a new one replaces it. The facts are refreshed from
// the listing, but the position chosen in open is kept. A camera that comes back with another
// VID/PID is still opened, by whatever identity it now shows.
bool FlashCamera::openAt(std::string* error) {
  if (cam_) cam_->VeltrixCam_UnInit();
  cam_ = std::make_unique<camera>();
  // Only this camera is visible, so its identity opens it whatever it enumerates as.
  const std::vector<CameraFacts> here = listCameras(std::nullopt, std::nullopt);
  if (here.size() != 1) {
    *error = "no camera at " + facts_.position.text();
    return false;
  }
  const app::CameraPosition position = facts_.position;
  facts_ = here[0];
  facts_.position = position;
  if (cam_->VeltrixCam_Init_ID(facts_.vid, facts_.pid) != S_OK) {
    *error = "cannot open the camera at " + position.text();
    return false;
  }
  uint8_t sub[2] = {};
  // The two bytes are big-endian: {0x01, 0x23} gives 0x0123. On failure sub stays 0 from the fresh
  // listing.
  if (cam_->GetSubVersion(sub) == S_OK) facts_.sub = static_cast<uint16_t>(sub[0] * 256 + sub[1]);
  uint8_t code = 0;
  char variant = 0;
  // The chip identification is preferred; the ASIC type is the fallback, and in that case the
  // variant stays 0.
  if (!cam_->IdentifiedChip(&code, &variant)) (void)cam_->Get_ASICType(&code);
  facts_.chipCode = code;
  facts_.chipVariant = variant;
  if (cam_->Get_FlashType(&facts_.flashType) != S_OK) facts_.flashType = 0;
  if (facts_.flashType != 0) {
    (void)cam_->Get_FlashSize(facts_.flashType, &facts_.flashSize);  // 0 when unknown
    if (const flash_tables::FlashPart* part = flash_tables::findPart(facts_.flashType))
      facts_.flashPart = part->name ? part->name : "";
  }
  // noStores_ keeps whatever reason CameraStores gives, for store() to report when stores_ is
  // empty.
  const char* why = "";
  stores_ = stores::CameraStores(*cam_, {facts_.flashType, facts_.flashSize}, &why);
  noStores_ = why;
  return true;
}

// The camera is dropped before waiting, so nothing holds it across the reset. Each try checks for
// exactly one listed camera before calling openAt. After the last failure, *error is replaced by
// the final message.
bool FlashCamera::reopen(std::string* error) {
  if (cam_) cam_->VeltrixCam_UnInit();
  cam_.reset();
  // The camera leaves the bus a moment after the reset; until then the old enumeration is
  // still there.
  base::clock().sleepMs(kRestartWaitMs);
  for (int i = 0; i < kReopenTries; ++i) {
    if (listCameras(std::nullopt, std::nullopt).size() == 1 && openAt(error)) return true;
    base::clock().sleepMs(kReopenWaitMs);
  }
  *error = "the camera at " + facts_.position.text() + " did not come back";
  return false;
}

// An empty name picks the front store. An unknown name lists what is there, for example (it has
// spi_flash otp).
std::optional<stores::Store> FlashCamera::store(const std::string& name, std::string* why) const {
  if (stores_.empty()) {
    *why = noStores_;
    return std::nullopt;
  }
  if (name.empty()) return stores_.front();
  if (std::optional<stores::Store> s = stores::FindStore(stores_, name)) return s;
  *why = "the camera has no store \"" + name + "\" (it has";
  for (const stores::Store& s : stores_) *why += " " + std::string(s.name);
  *why += ")";
  return std::nullopt;
}

// The buffer is sized to the store and pre-filled with 0xFF. finish() runs even when the read
// fails, and the status is printed as 8 hex digits.
bool FlashCamera::readStore(std::vector<uint8_t>& out, Progress& progress, std::string* error,
                            const std::string& name) {
  const std::optional<stores::Store> s = store(name, error);
  if (!s) return false;
  out.assign(s->size, 0xFF);
  progress.start("read", s->size);
  progress.setBlock(0);
  const LibStatus status = stores::ReadStore(*cam_, *s, {facts_.flashType, facts_.flashSize},
                                             out.data(), &Progress::onAddress, &progress);
  progress.finish();
  if (status != S_OK) {
    *error = base::format("the camera's %s could not be read (0x%08X)", std::string(s->name).c_str(),
                          static_cast<uint32_t>(status));
    return false;
  }
  return true;
}

}  // namespace flash_tool
