// The operator path with the window: the platform, the Qt application, the window, the run on the
// Qt event loop, the close request and the device notifications.
#pragma once

#include <optional>

#include "app/run_options.h"

namespace ui {

// True when a window can be shown: Qt's platform is chosen explicitly (QT_QPA_PLATFORM), or
// DISPLAY names an X server that accepts a connection.
bool displayAvailable();

// Runs the operator window until the run ends the process or the window closes (exit code 0).
// Nothing when no display is available (the caller then runs without the window). A bench file
// that cannot be used prints the reason and gives 2. A copy that carries no firmware shows the
// window that says so instead (app/unpacked_copy.h).
std::optional<int> runOperatorWindow(app::RunOptions options, int& argc, char** argv);

}  // namespace ui
