// "setting.ini" in the module folder (beside the executable): the [DEBUG] switches of the log,
// the chip identification and the downloads. Absent or unreadable, every key takes its default.
#pragma once

#include <string>

#include "base/ini.h"

namespace camlib {

// The path of the module folder's setting.ini.
std::string ModuleSettingsPath();
// The file as it is now (it is read anew on every call: a tester edits it between runs).
base::IniFile ModuleSettings();
// [DEBUG] NoReEnum = 1: a chip code 110 camera is not re-opened after a mode change.
bool NoReEnumSetting();

}  // namespace camlib
