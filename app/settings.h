// The tool's settings: the "SETTING" section of "setting.ini" beside the executable or, when
// that file is absent, the settings text embedded in the package. Read once while the operator
// window initialises and merged into the run options.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "package/package.h"

namespace app {

inline constexpr char kSettingsFileName[] = "setting.ini";
inline constexpr char kSettingsSection[] = "SETTING";

enum class SettingField {
  kAutoClose,
  kAutoExecute,
  kFailStop,
  kRomSearch,
  kEraseSize,
  kWriteResultFile,
  kForceUpdate,
  kRetryOnFailure,
  kSaveLog,
  kRetryTimes,
  kPowerCheck,
};

enum class SettingCombine { kOr, kReplace };

struct SettingKey {
  const char* key;
  int32_t defaultValue;
  SettingCombine combine;
  SettingField field;
};

// The keys in the order they are read.
inline constexpr SettingKey kSettingKeys[] = {
    {"AutoClose", 0, SettingCombine::kOr, SettingField::kAutoClose},
    {"AutoExecute", 0, SettingCombine::kOr, SettingField::kAutoExecute},
    {"FailStop", 1, SettingCombine::kReplace, SettingField::kFailStop},
    {"ROMBURN", 1, SettingCombine::kReplace, SettingField::kRomSearch},
    {"EraseSize", 1, SettingCombine::kReplace, SettingField::kEraseSize},
    {"OutputResult", 1, SettingCombine::kReplace, SettingField::kWriteResultFile},
    {"FreeVersion", 0, SettingCombine::kReplace, SettingField::kForceUpdate},
    {"FailRetry", 1, SettingCombine::kOr, SettingField::kRetryOnFailure},
    {"SaveLog", 1, SettingCombine::kReplace, SettingField::kSaveLog},
    {"RetryTimes", 5, SettingCombine::kReplace, SettingField::kRetryTimes},
    {"checkac", 0, SettingCombine::kReplace, SettingField::kPowerCheck},
};

// Retry counts above this are replaced by the default of 5.
inline constexpr uint16_t kMaxRetryTimes = 10;
inline constexpr uint16_t kDefaultRetryTimes = 5;

// One value per key of kSettingKeys, as read from the file (defaults for absent keys).
struct SettingValues {
  int32_t values[std::size(kSettingKeys)] = {};
};

// Reads the keys from a settings file; an empty path or absent file gives every default.
SettingValues readSettingValues(const std::string& path);

// Writes the package's embedded settings text to a new temporary file (exclusive, owner-only),
// up to its first zero byte. Returns the file's path, or "" when the package has no settings.
std::string writeEmbeddedSettingsFile(const FirmwarePackage& package);

// Merges read values into the options: OR for the switches the command line can also set,
// replacement for the rest; the retry count keeps its low 16 bits and values above 10 become 5.
template <class Options>
void mergeSettings(const SettingValues& read, Options& options) {
  for (size_t i = 0; i < std::size(kSettingKeys); ++i) {
    const int32_t v = read.values[i];
    const bool orWith = kSettingKeys[i].combine == SettingCombine::kOr;
    auto set = [&](int32_t& field) { field = orWith ? (field | v) : v; };
    switch (kSettingKeys[i].field) {
      case SettingField::kAutoClose: set(options.autoClose); break;
      case SettingField::kAutoExecute: set(options.autoExecute); break;
      case SettingField::kFailStop: set(options.failStop); break;
      case SettingField::kRomSearch: set(options.romSearch); break;
      case SettingField::kEraseSize: set(options.eraseSize); break;
      case SettingField::kWriteResultFile: set(options.writeResultFile); break;
      case SettingField::kForceUpdate: set(options.forceUpdate); break;
      case SettingField::kRetryOnFailure: set(options.retryOnFailure); break;
      case SettingField::kSaveLog: set(options.saveLog); break;
      case SettingField::kPowerCheck: set(options.powerCheck); break;
      case SettingField::kRetryTimes: {
        const auto low = static_cast<uint16_t>(v);
        options.retryTimes = low > kMaxRetryTimes ? kDefaultRetryTimes : low;
        break;
      }
    }
  }
}

// ReadSettings: "setting.ini" in the executable's folder, else the package's embedded copy
// (through a temporary file that is deleted afterwards), merged into the options; then the
// library's log lines are forwarded to `libraryLog`.
template <class Options>
void ReadSettings(const std::string& executableDirectory, const FirmwarePackage& package,
                  Options& options, std::function<void(std::string_view)> libraryLog);

// The path read by ReadSettings and the temporary file to delete afterwards.
struct SettingsSource {
  std::string path;           // "" when neither file nor embedded copy exists
  std::string temporaryPath;  // "" when no temporary file was made
  std::string note;           // why "setting.ini" was passed over, for the run's log; "" when not
};
SettingsSource chooseSettingsSource(const std::string& executableDirectory,
                                    const FirmwarePackage& package);
void finishSettings(const SettingsSource& source, std::function<void(std::string_view)> libraryLog);

template <class Options>
void ReadSettings(const std::string& executableDirectory, const FirmwarePackage& package,
                  Options& options, std::function<void(std::string_view)> libraryLog) {
  const SettingsSource source = chooseSettingsSource(executableDirectory, package);
  if (!source.note.empty() && libraryLog) libraryLog(source.note);
  mergeSettings(readSettingValues(source.path), options);
  finishSettings(source, std::move(libraryLog));
}

}  // namespace app
