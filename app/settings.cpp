#include "app/settings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "app/run_options.h"
#include "app/settings_log.h"
#include "base/ini.h"
#include "base/paths.h"
#include "package/package_writer.h"

namespace app {

SettingValues readSettingValues(const std::string& path) {
  const base::IniFile ini = path.empty() ? base::IniFile() : base::IniFile::load(path);
  SettingValues out;
  for (size_t i = 0; i < std::size(kSettingKeys); ++i)
    out.values[i] = ini.getInt(kSettingsSection, kSettingKeys[i].key, kSettingKeys[i].defaultValue);
  return out;
}

std::string writeEmbeddedSettingsFile(const FirmwarePackage& package) {
  PackageBuffer text;
  if (!package.LoadPackageResource(editor::kTypeRcdata, editor::kSettingsId, true, text)) return {};
  const std::string path = base::tempDirectory() + base::newGuidString() + ".tmp";
  const int fd = base::createExclusiveFile(path);
  if (fd < 0) return {};
  const void* zero = std::memchr(text.bytes.data(), 0, text.size);
  size_t n =
      zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - text.bytes.data()) : text.size;
  const uint8_t* p = text.bytes.data();
  // A failing write leaves a partial file: the keys missing from it take their defaults.
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w <= 0) break;
    p += w;
    n -= static_cast<size_t>(w);
  }
  ::close(fd);
  return path;
}

SettingsSource chooseSettingsSource(const std::string& executableDirectory,
                                    const FirmwarePackage& package) {
  SettingsSource source;
  source.path = executableDirectory + "/" + kSettingsFileName;
  source.temporaryPath = writeEmbeddedSettingsFile(package);
  // Something at the name that is not a regular file (a FIFO would hold the run for ever) counts
  // as no file: the embedded copy, else the defaults.
  struct stat st {};
  if (::stat(source.path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    source.note = source.path +
                  " is not a regular file (a FIFO, device or folder); it is ignored as if absent.\r\n";
    source.path = source.temporaryPath;
  } else if (!base::fileExists(source.path)) {
    source.path = source.temporaryPath;
  }
  return source;
}

void finishSettings(const SettingsSource& source,
                    std::function<void(std::string_view)> libraryLog) {
  installLibraryLogForwarding(std::move(libraryLog));
  if (!source.temporaryPath.empty()) ::unlink(source.temporaryPath.c_str());
}

// The run's options are what the settings are read into.
template void ReadSettings<RunOptions>(const std::string&, const FirmwarePackage&, RunOptions&,
                                       std::function<void(std::string_view)>);

}  // namespace app
