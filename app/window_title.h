// The title of the operator window: string 134 of the executable's string table, or
// "RUVO_REDuvuva" when the package carries none.
#pragma once

#include <string>
#include <string_view>

namespace app {

inline constexpr std::string_view kDefaultWindowTitle = "RUVO_REDuvuva";

// String 134 of the executable (UTF-8); "" when absent or unreadable.
std::string packageTitle(const std::string& executablePath);
// The caption of the window: the package's title, or the default when it is empty.
std::string windowTitle(const std::string& executablePath);

}  // namespace app
