// Backups of a camera's firmware store: the bytes ("<stem>.bin") and a JSON sidecar
// ("<stem>.json") that says whose they are, under $XDG_STATE_HOME/tarnwick/backups/ or a folder
// of the caller's. Both files are owner-only and written atomically (a new file renamed into
// place); the sidecar is written last, so a backup counts only once it is whole.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace history {

inline constexpr int kBackupSchema = 1;

struct BackupFacts {
  std::string camera;    // USB identity when read, "1BCF:2C99"
  std::string serial;    // "" when the camera has none
  std::string position;  // "1-1:1"
  std::string platform;  // "" real, "sim:<bench file>"
  std::string chip;      // "112s"
  int flashType = 0;
  std::string flashPart;
  uint32_t size = 0;     // bytes of the store
  std::string store = "spi_flash";
  std::string sha256;    // of the bytes, lower-case hex
  uint16_t vid = 0, pid = 0, bcd = 0, sub = 0;  // the firmware the camera ran
  std::string toolName;
  std::string toolVersion;
  int64_t wallUs = 0;    // when it was read
};

struct Backup {
  std::string bytesPath;    // "<dir>/<stem>.bin"
  std::string sidecarPath;  // "<dir>/<stem>.json"
  BackupFacts facts;
};

// Writes a backup into dir (made owner-only when missing). nullopt with *error when it could not.
std::optional<Backup> writeBackup(const std::string& dir, const BackupFacts& facts,
                                  const std::vector<uint8_t>& bytes, std::string* error);

// Reads a backup's sidecar, given either of its two files; nullopt with *error when it is not a
// backup sidecar this system wrote.
std::optional<Backup> readBackup(const std::string& path, std::string* error);

// The newest whole backup in dir of the camera at this platform and position (or with this
// serial when it has one); nullopt when there is none.
std::optional<Backup> latestBackupFor(const std::string& dir, const std::string& platform,
                                      const std::string& position, const std::string& serial);

// The sidecar's JSON text.
std::string renderSidecar(const BackupFacts& facts, const std::string& bytesName);

}  // namespace history
