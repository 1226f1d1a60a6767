/*
 * Starts the operator window once a display is usable: an unpacked copy gets the no-firmware
 * window, otherwise the Qt application, the window and an update run are built and wired to each
 * other. The run uses the window as its view and the Qt loop as its event loop. Socket notifiers
 * feed a later instance's close request and device hotplug events into the loop. The loop's return
 * value becomes the exit code.
 */
#include "app/ui/window_main.h"

#include <xcb/xcb.h>

#include <QApplication>
#include <QSocketNotifier>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/hotplug_source.h"
#include "package/package.h"
#include "app/process_exit.h"
#include "app/result_file.h"
#include "app/run_log.h"
#include "app/sim_mode.h"
#include "app/ui/desktop_keys.h"
#include "app/ui/no_firmware_dlg.h"
#include "app/ui/qt_event_loop.h"
#include "app/ui/tarnwick_dlg.h"
#include "app/unpacked_copy.h"
#include "app/update_run.h"
#include "app/window_title.h"
#include "base/debug_output.h"
#include "base/paths.h"
#include "history/state_dir.h"
#include "sys/exe_path.h"
#include "sys/instance_lock_close.h"

namespace ui {

namespace {
// Returned when no platform can be chosen; the reason goes to standard error first.
constexpr int kBadBenchFile = 2;
}

bool displayAvailable() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  // A platform chosen explicitly and not starting with "xcb" needs no X server, so it is accepted
  // without probing. Unset, empty or xcb values fall through to the DISPLAY check.
  if (platform != nullptr && *platform != '\0' && std::string(platform).rfind("xcb", 0) != 0) {
    return true;
  }
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') return false;
  // With null arguments xcb_connect uses DISPLAY, and it returns a connection object even on
  // failure, so the error is read before disconnecting.
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  const bool ok = xcb_connection_has_error(connection) == 0;
  xcb_disconnect(connection);
  return ok;
}

std::optional<int> runOperatorWindow(app::RunOptions options, int& argc, char** argv) {
  if (!displayAvailable()) return std::nullopt;
  const std::string executable = sys::executablePath();
  if (app::carriesNoFirmware(executable)) {
    QApplication application(argc, argv);
    // Ends as the operator window's runs end: at once, with the code.
    app::endProcess(runNoFirmwareWindow(executable));
  }
  std::string error;
  std::unique_ptr<app::Platform> platform = app::choosePlatform(&error);
  if (!platform) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return kBadBenchFile;
  }

  QApplication application(argc, argv);
  DesktopKeys keys;
  // Shift is read once, before the run is built, and stored as 1 or 0 in the options the run
  // copies.
  options.shiftAtStart = keys.refresh().shift ? 1 : 0;

  app::FirmwarePackage package(executable);
  QtEventLoop loop;
  WindowHooks windowHooks;
  windowHooks.endProcess = [](int32_t code) { app::endProcess(code); };
  windowHooks.executablePath = executable;
  windowHooks.refreshKeys = [&keys] { keys.refresh(); };
  CTarnwickDlg window(options, app::windowTitle(executable), windowHooks);

  app::RunHooks runHooks;
  runHooks.endProcess = [](int32_t code) { app::endProcess(code); };
  runHooks.executableDirectory = base::moduleDirectory();
  runHooks.resultFilePath = app::resultFilePath();
  runHooks.runLogPath = app::runLogPath();
  runHooks.historyPath = history::defaultHistoryPath();
  // The run takes the window and loop by reference; attachRun then hands the run back to the
  // window, so both must live until loop.run returns.
  app::UpdateRun run(options, package, window, loop, runHooks);
  window.attachRun(&run);

  // The close request of a later instance (the editor) is the window's own close request.
  sys::installCloseRequestHandler();
  QSocketNotifier closeRequest(sys::closeRequestFd(), QSocketNotifier::Read);
  QObject::connect(&closeRequest, &QSocketNotifier::activated, &window, [&window] {
    if (sys::takeCloseRequest()) window.close();
  });

  std::string hotplugError;
  std::unique_ptr<app::HotplugSource> hotplug = app::makeHotplugSource(*platform, &hotplugError);
  std::unique_ptr<QSocketNotifier> plugNotifier;
  // Without a hotplug source the window still works, but arrivals and removals reach no one; only
  // the debug output says why.
  if (hotplug) {
    plugNotifier = std::make_unique<QSocketNotifier>(hotplug->fd(), QSocketNotifier::Read);
    QObject::connect(plugNotifier.get(), &QSocketNotifier::activated, &window,
                     [&] { app::deliverHotplugEvents(hotplug->readEvents(), run); });
  } else {
    base::debugOutput("No device notifications: " + hotplugError + "\r\n");
  }

  // The window is shown before initialise, so the first device check or auto-start timer acts on a
  // visible window; loop.run then blocks until the run or window ends it.
  window.show();
  run.initialise();
  return loop.run();
}

}  // namespace ui
