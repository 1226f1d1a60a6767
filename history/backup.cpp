/*
 * Stores firmware backups as pairs of owner-only files in one folder: the raw bytes (.bin) and a
 * JSON sidecar (.json) that names the bytes file and records the camera, flash, firmware and tool
 * facts. writeBackup derives both names from one stem and writes the bytes before the sidecar.
 * readBackup accepts either path but always reads through the sidecar. latestBackupFor scans a
 * folder's sidecars for the newest backup of one platform.
 */
#include "history/backup.h"

#include <dirent.h>

#include <algorithm>
#include <ctime>
#include <nlohmann/json.hpp>

#include "base/replace_file.h"
#include "base/strings.h"
#include "history/file_bytes.h"
#include "history/history_db.h"
#include "history/state_dir.h"

namespace history {

namespace {

using ordered_json = nlohmann::ordered_json;

// "1-1_1-1BCF2C99-20261213T021004.512Z": position, identity and time, safe as a file name.
std::string stemOf(const BackupFacts& f) {
  // An empty position becomes "unknown", and colons and slashes become underscores, so the
  // position stays a single path component.
  std::string place = f.position.empty() ? "unknown" : f.position;
  for (char& c : place)
    if (c == ':' || c == '/') c = '_';
  std::string id = f.camera;
  id.erase(std::remove(id.begin(), id.end(), ':'), id.end());
  // Dashes and colons are removed from the UTC text, as in the example stem above.
  std::string when = utcText(f.wallUs);
  when.erase(std::remove(when.begin(), when.end(), '-'), when.end());
  when.erase(std::remove(when.begin(), when.end(), ':'), when.end());
  return place + "-" + id + "-" + when;
}

std::string hex4(uint16_t v) { return base::format("%04X", v); }

std::optional<uint16_t> parseHex4(const ordered_json& j) {
  if (!j.is_string()) return std::nullopt;
  const std::string s = j.get<std::string>();
  // Only exactly four hex digits pass, so stoul cannot throw or exceed 0xFFFF here. For example,
  // "1a2B" gives 0x1A2B.
  if (s.size() != 4 || s.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
    return std::nullopt;
  return static_cast<uint16_t>(std::stoul(s, nullptr, 16));
}

std::string textOr(const ordered_json& j, const char* key) {
  const auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::string renderSidecar(const BackupFacts& f, const std::string& bytesName) {
  ordered_json j;
  j["schema"] = kBackupSchema;
  j["file"] = bytesName;
  j["camera"] = f.camera;
  // An empty serial is stored as JSON null, and textOr reads that back as empty.
  j["serial"] = f.serial.empty() ? ordered_json() : ordered_json(f.serial);
  j["position"] = f.position;
  j["platform"] = f.platform;
  j["chip"] = f.chip;
  j["store"] = f.store;
  // The size appears both under flash and as length; readBackup reads only the one under flash.
  j["flash"] = ordered_json{{"type", f.flashType}, {"part", f.flashPart}, {"size", f.size}};
  j["length"] = f.size;
  j["sha256"] = f.sha256;
  j["firmware"] = ordered_json{
      {"vid", hex4(f.vid)}, {"pid", hex4(f.pid)}, {"bcd", hex4(f.bcd)}, {"sub_version", hex4(f.sub)}};
  j["tool"] = ordered_json{{"name", f.toolName}, {"version", f.toolVersion}};
  j["time"] = utcText(f.wallUs);
  // Invalid UTF-8 in any text is replaced instead of making dump throw.
  return j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::optional<Backup> writeBackup(const std::string& dir, const BackupFacts& facts,
                                  const std::vector<uint8_t>& bytes, std::string* error) {
  if (!makePrivateDirectories(dir, error)) return std::nullopt;
  Backup b;
  b.facts = facts;
  const std::string stem = stemOf(facts);
  b.bytesPath = dir + "/" + stem + ".bin";
  b.sidecarPath = dir + "/" + stem + ".json";
  const std::string_view content(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // The bytes are written first, so a sidecar written here names a bytes file already in place.
  if (!base::replaceFile(b.bytesPath, content, base::FileAccess::kOwnerOnly) ||
      !base::replaceFile(b.sidecarPath, renderSidecar(facts, stem + ".bin"),
                         base::FileAccess::kOwnerOnly)) {
    *error = "cannot write the backup " + b.bytesPath;
    return std::nullopt;
  }
  return b;
}

std::optional<Backup> readBackup(const std::string& path, std::string* error) {
  std::string sidecar = path;
  // A .bin path becomes its sidecar's path; any other path, such as a .json, is read as the
  // sidecar itself.
  if (sidecar.size() > 4 && sidecar.compare(sidecar.size() - 4, 4, ".bin") == 0)
    sidecar = sidecar.substr(0, sidecar.size() - 4) + ".json";
  std::vector<uint8_t> text;
  if (!readWholeFile(sidecar, &text, error, 1u << 20)) return std::nullopt;
  // With exceptions off, bad JSON yields a discarded value, which fails the is_object check below.
  const ordered_json j = ordered_json::parse(text.begin(), text.end(), nullptr, false);
  if (!j.is_object() || j.value("schema", 0) != kBackupSchema || !j.contains("flash") ||
      !j["flash"].is_object()) {
    *error = sidecar + " is not a backup sidecar";
    return std::nullopt;
  }
  Backup b;
  b.sidecarPath = sidecar;
  const std::string file = textOr(j, "file");
  const size_t slash = sidecar.rfind('/');
  // The file must be a bare name, so the bytes path lies beside the sidecar.
  if (file.empty() || file.find('/') != std::string::npos) {
    *error = sidecar + " names no backup file";
    return std::nullopt;
  }
  b.bytesPath = (slash == std::string::npos ? std::string() : sidecar.substr(0, slash + 1)) + file;
  BackupFacts& f = b.facts;
  f.camera = textOr(j, "camera");
  f.serial = textOr(j, "serial");
  f.position = textOr(j, "position");
  f.platform = textOr(j, "platform");
  f.chip = textOr(j, "chip");
  f.store = textOr(j, "store");
  f.sha256 = textOr(j, "sha256");
  const ordered_json& flash = j["flash"];
  f.flashType = flash.value("type", 0);
  f.flashPart = textOr(flash, "part");
  f.size = flash.value("size", 0u);
  if (j.contains("firmware") && j["firmware"].is_object()) {
    const ordered_json& fw = j["firmware"];
    f.vid = parseHex4(fw.value("vid", ordered_json())).value_or(0);
    f.pid = parseHex4(fw.value("pid", ordered_json())).value_or(0);
    f.bcd = parseHex4(fw.value("bcd", ordered_json())).value_or(0);
    f.sub = parseHex4(fw.value("sub_version", ordered_json())).value_or(0);
  }
  if (j.contains("tool") && j["tool"].is_object()) {
    f.toolName = textOr(j["tool"], "name");
    f.toolVersion = textOr(j["tool"], "version");
  }
  // An unreadable time leaves wallUs at 0, which loses every newer comparison in latestBackupFor.
  f.wallUs = parseTime(textOr(j, "time")).value_or(0);
  // Checked after the facts are filled: a sidecar counts only with a 64-character sha256 and a
  // non-zero size.
  if (f.sha256.size() != 64 || f.size == 0) {
    *error = sidecar + " has no checksum or size";
    return std::nullopt;
  }
  return b;
}

std::optional<Backup> latestBackupFor(const std::string& dir, const std::string& platform,
                                      const std::string& position, const std::string& serial) {
  std::optional<Backup> best;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return best;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    // Only names ending in .json with at least one character before it are read, so each backup is
    // considered once, through its sidecar.
    if (name.size() < 6 || name.compare(name.size() - 5, 5, ".json") != 0) continue;
    std::string error;
    std::optional<Backup> b = readBackup(dir + "/" + name, &error);
    if (!b || b->facts.platform != platform) continue;
    // An empty position or serial never matches, so with both empty the result is nullopt.
    const bool same = (!position.empty() && b->facts.position == position) ||
                      (!serial.empty() && b->facts.serial == serial);
    // The strict comparison keeps the earlier-read backup when times are equal, so readdir order
    // decides among those.
    if (same && (!best || b->facts.wallUs > best->facts.wallUs)) best = std::move(b);
  }
  ::closedir(d);
  return best;
}

}  // namespace history
