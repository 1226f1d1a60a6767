/*
 * Runs the windowless operator path, assembling its pieces in a fixed order before the loop
 * starts. It chooses the platform, reads an optional station child from the environment, builds
 * the package, views, loop and hooks, and constructs the UpdateRun. It then wires the close
 * request and the hot-plug source into the loop, and only then initialises the run and enters the
 * loop.
 */
#include "app/operator_run.h"

#include <signal.h>

#include <cstdio>

#include "app/headless_view.h"
#include "app/hotplug_source.h"
#include "app/process_exit.h"
#include "app/real_event_loop.h"
#include "app/result_file.h"
#include "app/run_log.h"
#include "app/run_log_sites.h"
#include "app/sim_mode.h"
#include "app/station_child.h"
#include "app/update_run.h"
#include "base/debug_output.h"
#include "base/paths.h"
#include "history/state_dir.h"
#include "sys/exe_path.h"
#include "sys/instance_lock_close.h"

namespace app {

namespace {
constexpr int kBadBenchFile = 2;
}

int runOperator(const RunOptions& options) {
  std::string error;
  std::unique_ptr<Platform> platform = choosePlatform(&error);
  if (!platform) {
    std::fprintf(stderr, "%s\n", error.c_str());
    // A platform that cannot be chosen gives 2 with its reason.
    return kBadBenchFile;
  }

  // A camera's run of tarnwick-station sees only its camera and writes into its own folder.
  const std::optional<StationChild> station = stationChildFromEnvironment(&error);
  // No station and an empty error means this is not a station's child. An error means the
  // environment named one badly.
  if (!station && !error.empty()) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return kBadBenchFile;
  }
  // Declared before the run so they are destroyed after it.
  std::optional<PositionFilterBackend> filter;
  std::optional<host::ScopedBackend> filterInstalled;

  FirmwarePackage package(sys::executablePath());
  HeadlessView view(options.silent != 0 ? nullptr : stdout);
  StationProgressView stationView(view, stdout);
  RealEventLoop loop;
  RunHooks hooks;
  hooks.endProcess = [](int32_t code) { endProcess(code); };
  hooks.executableDirectory = base::moduleDirectory();
  hooks.historyPath = history::defaultHistoryPath();
  if (station) {
    // The filter wraps the current backend with the station's position and is kept installed until
    // this function returns.
    filter.emplace(host::backend(), station->position);
    filterInstalled.emplace(*filter);
    // Both files go into the station's own run folder, "<runDir>/<result name>" and "<runDir>/<log
    // base>.log".
    hooks.resultFilePath = station->runDir + "/" + std::string(kResultFileName);
    hooks.runLogPath = station->runDir + "/" + std::string(kRunLogBaseName) + ".log";
  } else {
    hooks.resultFilePath = resultFilePath();
    hooks.runLogPath = runLogPath();
  }
  UpdateRun run(options, package, station ? static_cast<RunView&>(stationView) : view, loop, hooks);
  view.attachLog(&run.messageLog(), site::kMessageBox);

  // A camera's run of a station is never ended by a hang-up of the station's terminal: it
  // finishes its camera (the station, which got the hang-up, waits for it).
  if (station) ::signal(SIGHUP, SIG_IGN);
  sys::installCloseRequestHandler();
  loop.watch(sys::closeRequestFd(), [&] {
    // The loop quits with 0 only when the run accepts the close request.
    if (sys::takeCloseRequest() && run.onCloseRequest()) loop.quit(0);
  });
  std::string hotplugError;
  std::unique_ptr<HotplugSource> hotplug = makeHotplugSource(*platform, &hotplugError);
  if (hotplug) {
    // hotplug is captured by reference; it lives until after loop.run returns.
    auto deliver = [&] { deliverHotplugEvents(hotplug->readEvents(), run); };
    // The bench source asks for 20 ms looks on the loop's clock, so its own timer descriptor is
    // not watched here. The udev source (0) is watched by descriptor.
    if (hotplug->lookEveryMs() != 0) {
      loop.every(hotplug->lookEveryMs(), deliver);
    } else {
      loop.watch(hotplug->fd(), deliver);
    }
  } else {
    // The run still goes on, only without plug notifications.
    base::debugOutput("No device notifications: " + hotplugError + "\r\n");
  }
  // Called after every watch and look is registered.
  run.initialise();
  return loop.run();
}

}  // namespace app
