/*
 * Records each camera update in the history database and produces a one-time notice when the last
 * recorded attempt on a camera, or at a station position, was interrupted. RunHistory opens the
 * database lazily under its mutex. When the database cannot be opened or is unusable, no notice is
 * given and no row is written. cameraFound stores the identity that attemptStarts copies into the
 * new row, so it must run first; attemptEnds closes that row. The UpdateRun methods print each
 * notice to standard error and add it to the run log.
 */
#include "app/run_history.h"

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "app/run_log_sites.h"
#include "app/sim_mode.h"
#include "app/station_child.h"
#include "app/update_run.h"
#include "base/debug_output.h"
#include "base/strings.h"
#include "camlib/crypto/sha256.h"
#include "camlib/chips/chip_table.h"
#include "camlib/host/backend.h"
#include "camlib/host/windows_facts.h"

namespace app {

namespace {

// The serial string of the USB device at the bus path ("" when it has none).
std::string serialAt(const std::string& busPath) {
  std::vector<host::UsbDeviceFacts> devices;
  // No bus path, or a failed device listing, gives an empty serial rather than an error.
  if (busPath.empty() || host::backend().usbDevices(devices) != S_OK) return {};
  for (const host::UsbDeviceFacts& d : devices) {
    // A descriptor shorter than the 18-byte USB device descriptor has no serial index, so that
    // device is skipped.
    if (d.busPath != busPath || d.descriptors.size() < 18) continue;
    // iSerialNumber is byte 16 of the device descriptor.
    const auto it = d.strings.find(d.descriptors[16]);
    // String index 0 means the device declares no serial. The first device whose path matches
    // decides the result.
    return d.descriptors[16] == 0 || it == d.strings.end() ? std::string() : it->second;
  }
  return {};
}

std::string hexDigest(const uint8_t* data, uint32_t length) {
  uint8_t digest[Sha256::kDigestSize];
  Sha256Digest(data, length, digest);
  std::string text;
  // Two lowercase hex characters per byte, so a SHA-256 digest becomes 64 characters.
  for (uint8_t b : digest) text += base::format("%02x", b);
  return text;
}

void warnHistory(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  base::debugOutput(text + "\r\n");
}

}  // namespace

std::string identifiedChip(const camera* cam, uint8_t codeRead) {
  uint8_t code = 0;
  char variant = 0;
  // The library's identification wins: code 112 with variant 's' gives "112s", and a zero variant
  // adds nothing.
  if (cam != nullptr && cam->IdentifiedChip(&code, &variant)) {
    std::string text = std::to_string(code);
    if (variant != 0) text += variant;
    return text;
  }
  // Otherwise the code read is used, so 7 gives "7" and 0 gives "".
  return codeRead != 0 ? std::to_string(codeRead) : std::string();
}

std::string historyPlatform() {
  const char* bench = std::getenv(kSimulationVariable);
  if (bench == nullptr || bench[0] == '\0') return {};
  char full[PATH_MAX];
  // realpath gives one key for the bench file whatever path named it; when realpath fails, the
  // variable's text is used as given.
  return std::string("sim:") + (::realpath(bench, full) ? full : bench);
}

std::string interruptedNotice(const history::Entry& e) {
  std::string text = "The last update of this camera was interrupted: " + e.attempt.tool +
                     " started it at " + history::utcText(e.startedUs) + " (" +
                     (e.attempt.oldVersion.empty() ? "?" : e.attempt.oldVersion) + " to " +
                     (e.attempt.newVersion.empty() ? "?" : e.attempt.newVersion) + "); ";
  text += e.attempt.backup.empty() ? "no backup was taken." : "its backup is " + e.attempt.backup + ".";
  // Callers cut these two characters when they print to standard error.
  return text + "\r\n";
}

RunHistory::RunHistory(std::string path, std::string tool)
    : path_(std::move(path)), tool_(std::move(tool)) {}

RunHistory::~RunHistory() = default;

history::HistoryDb* RunHistory::database() {
  if (path_.empty()) return nullptr;
  // The open is tried at most once per run, so a failed open is neither retried nor warned about
  // again.
  if (!opened_) {
    opened_ = true;
    db_ = history::HistoryDb::open(path_, [](const std::string& text) {
      warnHistory("tarnwick: " + text + " (the update goes on without it)");
    });
  }
  return db_ && db_->usable() ? db_.get() : nullptr;
}

std::optional<std::string> RunHistory::cameraFound(const FoundCamera& camera, uint16_t vid,
                                                   uint16_t pid) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (path_.empty()) return std::nullopt;
  // Reset so that no serial or position from an earlier device carries over.
  camera_ = {};
  camera_.tool = tool_;
  camera_.platform = historyPlatform();
  camera_.camera = base::format("%04X:%04X", vid, pid);
  camera_.serial = serialAt(camera.busPath);
  // A position needs both a hub path and a nonzero port. For example, hub "1-3" and port 2 give
  // "1-3:2".
  if (!camera.hubPath.empty() && camera.busPort != 0)
    camera_.position = camera.hubPath + ":" + std::to_string(camera.busPort);
  // Position and serial are joined with a line feed. When the same camera is seen again in this
  // run, it gets no second notice.
  const std::string key = camera_.position + "\n" + camera_.serial;
  if (key == noticedPosition_) return std::nullopt;
  history::HistoryDb* db = database();
  if (db == nullptr) return std::nullopt;
  const std::optional<history::Entry> last =
      db->latestFor(camera_.platform, camera_.position, camera_.serial);
  // The key is remembered only when a notice is made, so a camera with a clean history is looked
  // up again each time it is found.
  if (!last || last->outcome() != history::kOutcomeInterrupted) return std::nullopt;
  noticedPosition_ = key;
  return interruptedNotice(*last);
}

std::optional<std::string> RunHistory::positionNotFound(const std::string& position) {
  std::lock_guard<std::mutex> lock(mutex_);
  // position + "\n" equals the key cameraFound builds for that position with an empty serial, so
  // the two paths share one notice.
  if (path_.empty() || position.empty() || position + "\n" == noticedPosition_) return std::nullopt;
  history::HistoryDb* db = database();
  if (db == nullptr) return std::nullopt;
  const std::optional<history::Entry> last = db->latestFor(historyPlatform(), position, "");
  if (!last || last->outcome() != history::kOutcomeInterrupted) return std::nullopt;
  noticedPosition_ = position + "\n";
  return interruptedNotice(*last);
}

void RunHistory::attemptStarts(const std::string& chip, uint16_t oldBcd, uint16_t newBcd,
                               const uint8_t* image, uint32_t length) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Any earlier row is dropped first, so if begin fails, attemptEnds has nothing to close.
  openRow_.reset();
  history::HistoryDb* db = database();
  if (db == nullptr) return;
  history::Attempt a = camera_;
  a.tool = tool_;
  a.chip = chip;
  // Four uppercase hex digits: 0x0102 gives "0102".
  a.oldVersion = base::format("%04X", oldBcd);
  a.newVersion = base::format("%04X", newBcd);
  a.imageSha256 = hexDigest(image, length);
  if (isStationRun()) {
    const char* backup = std::getenv(kStationBackupVariable);
    if (backup != nullptr) a.backup = backup;
  }
  openRow_ = db->begin(a);
  // Once this run has written the camera, an earlier interruption is old news.
  noticedPosition_ = camera_.position + "\n" + camera_.serial;
}

void RunHistory::attemptEnds(UpdateResult result) {
  std::lock_guard<std::mutex> lock(mutex_);
  // With no row open, for example on a second call, nothing is written.
  if (!openRow_) return;
  // Only kSuccess is recorded as a pass. Every other code, including no-need-to-update, is
  // recorded as a fail with its display name.
  if (history::HistoryDb* db = database()) {
    (void)db->finish(*openRow_, result,
                     result == result::kSuccess ? history::kOutcomePass : history::kOutcomeFail,
                     ResultName(result));
  }
  // The row is dropped even when the database is unusable, so it is never finished twice.
  openRow_.reset();
}

void UpdateRun::recallLastUpdate() {
  const std::optional<FoundCamera> found = recorder_.camera();
  if (!found) return;
  const std::optional<std::string> notice = history_.cameraFound(*found, deviceVid_, devicePid_);
  if (!notice) return;
  // Prints without the notice's trailing CR LF; the log entry keeps it.
  std::fprintf(stderr, "%.*s\n", static_cast<int>(notice->size() - 2), notice->c_str());
  AddLog(*notice, site::kLastUpdateInterrupted);
}

void UpdateRun::recallLastUpdateAtPosition() {
  std::string error;
  const std::optional<StationChild> child = stationChildFromEnvironment(&error);
  // Only a station child described by the environment has a position to look up.
  if (!child) return;
  std::optional<std::string> notice = history_.positionNotFound(child->position.text());
  if (!notice) return;
  // What is at the port: a camera that runs its boot ROM is looked for only with ROMBURN=1.
  std::vector<host::UsbDeviceFacts> devices;
  if (host::backend().usbDevices(devices) == S_OK) {
    for (const host::UsbDeviceFacts& d : devices) {
      const host::UsbIdentity id = host::usbIdentity(d);
      // The first non-hub device in the whole listing with a boot-ROM identity adds the hint.
      if (!d.isHub && chips::IsBootRomIdentity(id.vid, id.pid, id.bcd)) {
        *notice = "The camera at " + child->position.text() +
                  " runs its boot ROM (ROMBURN=1 in setting.ini updates it). " + *notice;
        break;
      }
    }
  }
  // The prefix leaves the notice's CR LF at the end, so cutting two characters still removes it.
  std::fprintf(stderr, "%.*s\n", static_cast<int>(notice->size() - 2), notice->c_str());
  AddLog(*notice, site::kLastUpdateInterrupted);
}

}  // namespace app
