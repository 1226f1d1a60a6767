// The command line of tarnwick-flash.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/station_child.h"

namespace flash_tool {

namespace exit_status {
inline constexpr int kOk = 0;
inline constexpr int kFailed = 1;     // the camera did not do it (read, download, reset)
inline constexpr int kUsage = 2;
inline constexpr int kNoCamera = 3;   // none found, none at --camera, or more than one
inline constexpr int kRefused = 4;    // image or backup does not fit the camera, store not supported
inline constexpr int kDiffers = 5;    // verify: the store differs from FILE
inline constexpr int kFileError = 6;  // FILE or a backup cannot be read or written
}  // namespace exit_status

struct Options {
  std::string verb;  // info, read, verify, write, backup, restore
  std::string file;
  std::optional<app::CameraPosition> camera;
  std::optional<uint16_t> vid;
  std::optional<uint16_t> pid;
  bool force = false;
  bool noBackup = false;
  std::string backupDir;  // empty: the state folder's backups/
  std::string store;      // read, verify: the store of that name; empty: the firmware's
  bool plain = false;     // plain progress lines even on a terminal
  bool help = false;
  bool version = false;
};

std::optional<Options> parseOptions(const std::vector<std::string>& args, std::string* error);
const char* helpText();

}  // namespace flash_tool
