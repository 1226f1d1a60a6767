/*
 * Loads the module folder's setting.ini anew on each call; NoReEnumSetting holds only when [DEBUG]
 * NoReEnum reads exactly 1.
 */
#include "camlib/common/module_settings.h"

#include "base/paths.h"

namespace camlib {

std::string ModuleSettingsPath() {
  return base::moduleDirectory() + "/setting.ini";
}

base::IniFile ModuleSettings() {
  return base::IniFile::load(ModuleSettingsPath());
}

bool NoReEnumSetting() {
  return ModuleSettings().getInt("DEBUG", "NoReEnum", 0) == 1;
}

}  // namespace camlib
