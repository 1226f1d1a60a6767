// Feeds arbitrary text to the initialisation-file reader (settings files, bench files and
// extension files all go through it) and asks it for keys taken from the text itself.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/ini.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto ini = base::IniFile::parse(text);
  for (const auto& section : ini.sections()) (void)ini.hasSection(section);
  for (const auto& e : ini.entries()) {
    (void)ini.getInt(e.section, e.key, -1);
    (void)ini.getString(e.section, e.key, "x");
    (void)base::parseLeadingInt(e.value);
  }
  (void)ini.find("Option", "Sim");
  (void)base::parseLeadingInt(text);
  return 0;
}
