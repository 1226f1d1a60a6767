#include "app/operator_run.h"

#include <cstdio>

#include "app/headless_view.h"
#include "app/hotplug_source.h"
#include "app/process_exit.h"
#include "app/real_event_loop.h"
#include "app/result_file.h"
#include "app/run_log.h"
#include "app/run_log_sites.h"
#include "app/sim_mode.h"
#include "app/update_run.h"
#include "base/debug_output.h"
#include "base/paths.h"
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
    std::fprintf(stderr, "%s: %s\n", kSimulationVariable, error.c_str());
    return kBadBenchFile;
  }

  FirmwarePackage package(sys::executablePath());
  HeadlessView view(options.silent != 0 ? nullptr : stdout);
  RealEventLoop loop;
  RunHooks hooks;
  hooks.endProcess = [](int32_t code) { endProcess(code); };
  hooks.executableDirectory = base::moduleDirectory();
  hooks.resultFilePath = resultFilePath();
  hooks.runLogPath = runLogPath();
  UpdateRun run(options, package, view, loop, hooks);
  view.attachLog(&run.messageLog(), site::kMessageBox);

  sys::installCloseRequestHandler();
  loop.watch(sys::closeRequestFd(), [&] {
    if (sys::takeCloseRequest() && run.onCloseRequest()) loop.quit(0);
  });
  std::string hotplugError;
  std::unique_ptr<HotplugSource> hotplug = makeHotplugSource(*platform, &hotplugError);
  if (hotplug) {
    loop.watch(hotplug->fd(), [&] { deliverHotplugEvents(hotplug->readEvents(), run); });
  } else {
    base::debugOutput("No device notifications: " + hotplugError + "\r\n");
  }
  run.initialise();
  return loop.run();
}

}  // namespace app
