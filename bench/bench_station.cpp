// tarnwick-station on a simulated station of N = 1, 2, 4, 8, 16 cameras: one tarnwick process per
// camera, each on the real clock with the device timing model of bench_download (the flash
// part's erase and program times, 250 µs per control transfer) and a 64 KiB image, so that the
// cameras really run side by side. Reports the wall time of the whole station, the station's own
// CPU time and the CPU time of its camera processes.
//
// Also the peak memory of one update of a 16 MiB image: the tool's update run (package, device
// check, download, reset) in a fresh process of its own (this program started again), on the
// virtual clock so that it takes seconds instead of minutes; the simulated camera lives in the
// same process, its 16 MiB flash included (as in tarnwick's simulation mode).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "app/event_loop.h"
#include "app/headless_view.h"
#include "package/package.h"
#include "app/sim_mode.h"
#include "app/update_run.h"
#include "base/clock.h"
#include "base/debug_output.h"
#include "bench/build_info.h"
#include "tools/station/sim_station.h"
#include "tools/station/station_run.h"

namespace {

const std::string kBuiltTool = std::string(TARNWICK_BUILD_DIR) + "/app/tarnwick";

class Folder {
 public:
  Folder() {
    std::string pattern =
        std::filesystem::temp_directory_path().string() + "/tarnwick-bench-XXXXXX";
    path_ = ::mkdtemp(pattern.data()) ? pattern : "";
  }
  ~Folder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

double cpuSeconds(int who) {
  rusage u{};
  ::getrusage(who, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void BM_Station(benchmark::State& state) {
  const int cameras = static_cast<int>(state.range(0));
  double stationCpu = 0;
  double childCpu = 0;
  std::FILE* quiet = std::fopen("/dev/null", "w");
  for (auto _ : state) {
    state.PauseTiming();
    Folder dir;
    station::SimStationSpec spec;
    spec.imageSize = 64 * 1024;
    spec.flashType = 44;  // MX25V2035F, 256 KiB, the common timing family of bench_download
    spec.reenumMs = 800;
    spec.cameras = station::simCamerasOnHubs(cameras);
    for (station::SimCamera& c : spec.cameras) c.extra = "fault.latency_us = 250\n";
    std::string error;
    if (!station::makeSimStation(dir.path(), kBuiltTool, spec, &error)) {
      state.SkipWithError(error.c_str());
      break;
    }
    ::setenv("TARNWICK_SIM", (dir.path() + "/bench.ini").c_str(), 1);
    station::StationOptions options;
    options.tool = dir.path() + "/tarnwick";
    options.outDir = dir.path() + "/runs";
    options.plain = true;
    const double self0 = cpuSeconds(RUSAGE_SELF);
    const double children0 = cpuSeconds(RUSAGE_CHILDREN);
    state.ResumeTiming();
    const int status = station::runStation(options, quiet, stderr);
    state.PauseTiming();
    stationCpu += cpuSeconds(RUSAGE_SELF) - self0;
    childCpu += cpuSeconds(RUSAGE_CHILDREN) - children0;
    ::unsetenv("TARNWICK_SIM");
    if (status != 0) {
      state.SkipWithError(
          ("the station did not pass every camera, status " + std::to_string(status)).c_str());
      break;
    }
    state.ResumeTiming();
  }
  std::fclose(quiet);
  const double runs = static_cast<double>(state.iterations());
  state.counters["cameras"] = cameras;
  state.counters["station_cpu_s"] = stationCpu / runs;
  state.counters["camera_cpu_s_each"] = childCpu / runs / cameras;
}

BENCHMARK(BM_Station)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(16)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

// Resident memory now, in KiB.
long residentKiB() {
  std::ifstream statm("/proc/self/statm");
  long size = 0;
  long resident = 0;
  statm >> size >> resident;
  return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

struct MemoryFigures {
  long baselineKiB = 0;
  long peakKiB = 0;
  int result = -1;
};

// In the fresh process: one silent update run of the packed tool's entry. The baseline is the
// process with the simulated bench loaded, before the run begins.
MemoryFigures updateInThisProcess(const std::string& dir) {
  MemoryFigures f;
  base::setDebugOutputSink([](std::string_view) {});
  base::VirtualClock clock;
  base::ScopedClock scoped(clock);
  std::string error;
  std::unique_ptr<app::Platform> platform = app::Platform::simulated(dir + "/bench.ini", &error);
  if (!platform) return f;
  f.baselineKiB = residentKiB();
  app::FirmwarePackage package(dir + "/tarnwick", [](std::string_view) {});
  app::HeadlessView view;
  app::VirtualEventLoop loop;
  app::RunHooks hooks;
  hooks.endProcess = [&](int32_t code) {
    f.result = code;
    loop.quit(code);
  };
  hooks.executableDirectory = dir;
  hooks.resultFilePath = dir + "/result.txt";
  hooks.runLogPath = dir + "/run.log";
  hooks.pluginName = "PluginAudio-absent.so";
  app::RunOptions options;
  options.silent = 1;
  {
    app::UpdateRun run(options, package, view, loop, hooks);
    run.initialise();
    loop.runFor(int64_t{4} * 3600 * 1000000);
  }
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  f.peakKiB = u.ru_maxrss;
  return f;
}

constexpr char kUpdateChildFlag[] = "--update-child";

// The benchmark program itself, started afresh for one update (so that nothing of the
// benchmark's own memory is counted): "<figures>" on its standard output.
std::optional<MemoryFigures> updateInFreshProcess(const std::string& dir) {
  const std::string command =
      "'/proc/" + std::to_string(::getpid()) + "/exe' " + kUpdateChildFlag + " '" + dir + "'";
  std::FILE* child = ::popen(command.c_str(), "r");
  if (child == nullptr) return std::nullopt;
  MemoryFigures f;
  const int got = std::fscanf(child, "%ld %ld %d", &f.baselineKiB, &f.peakKiB, &f.result);
  const int status = ::pclose(child);
  if (got != 3 || status != 0) return std::nullopt;
  return f;
}

void BM_PeakMemory16MiB(benchmark::State& state) {
  constexpr uint32_t kImage = 16u << 20;
  MemoryFigures last;
  for (auto _ : state) {
    state.PauseTiming();
    Folder dir;
    station::SimStationSpec spec;
    spec.imageSize = kImage;
    spec.flashType = 28;  // GD25LQ128, 16 MiB
    spec.cameras = station::simCamerasOnHubs(1);
    std::string error;
    if (!station::makeSimStation(dir.path(), kBuiltTool, spec, &error)) {
      state.SkipWithError(error.c_str());
      break;
    }
    state.ResumeTiming();
    const std::optional<MemoryFigures> f = updateInFreshProcess(dir.path());
    state.PauseTiming();
    if (!f || f->result != 0) {
      state.SkipWithError(
          ("the update did not pass, result " + std::to_string(f ? f->result : -1)).c_str());
      break;
    }
    last = *f;
    state.ResumeTiming();
  }
  constexpr double kMiB = 1024;
  state.counters["peak_MiB"] = static_cast<double>(last.peakKiB) / kMiB;
  state.counters["before_run_MiB"] = static_cast<double>(last.baselineKiB) / kMiB;
  state.counters["goal_MiB"] = 2.0 * 16 + 32;
}

BENCHMARK(BM_PeakMemory16MiB)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == kUpdateChildFlag) {
    const MemoryFigures f = updateInThisProcess(argv[2]);
    std::printf("%ld %ld %d\n", f.baselineKiB, f.peakKiB, f.result);
    return 0;
  }
  return benchinfo::runBenchmarks(argc, argv);
}
