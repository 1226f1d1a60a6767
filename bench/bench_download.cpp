// A full download of a 1 MiB image into a simulated camera with a realistic device timing model:
// the part's erase and program times (the simulator's datasheet figures) and a fixed latency per
// control transfer. Reports the host's CPU time per MiB, the control transfers per KiB written,
// and how the whole (virtual) time compares with what the device's work and the specified waits
// need.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/debug_output.h"
#include "bench/build_info.h"
#include "bench/download_run.h"
#include "camlib/camera.h"
#include "camlib/host/sim/sim_rig.h"
#include "tools/imagegen/image_builder.h"

using namespace camlib;

namespace {

constexpr int kFlashType = 64;          // AT25SF161, 2 MiB, common timing family

using benchrun::Figures;
using benchrun::kImageSize;
using benchrun::kLatencyUs;
using benchrun::kPageProgramMs;
using benchrun::kSectorEraseMs;

Figures downloadOnce(benchmark::State& state, int chipCode, const std::vector<uint8_t>& old,
                     const std::vector<uint8_t>& image) {
  devsim::CameraConfig config;
  config.chipCode = chipCode;
  config.flash.flashType = kFlashType;
  config.flash.initialContent = old;
  config.faults.latencyUs = kLatencyUs;
  return benchrun::downloadOnce(state, config, image);
}

void BM_Download1MiB(benchmark::State& state) {
  const int chipCode = static_cast<int>(state.range(0));
  base::setDebugOutputSink([](std::string_view) {});
  auto build = [&](uint16_t pid, uint32_t seed) {
    imagegen::ImageRequest r;
    r.chipCode = chipCode;
    r.pid = pid;
    r.size = kImageSize;
    r.seed = seed;
    return imagegen::buildImage(r).image;
  };
  const auto old = build(0x2C01, 3);
  const auto image = build(0x2C55, 7);
  Figures last;
  for (auto _ : state) last = downloadOnce(state, chipCode, old, image);
  base::setDebugOutputSink({});

  const double kib = kImageSize / 1024.0;
  // Chip codes 102 to 104 program in 64-byte frames, the others in the part's 256-byte pages.
  const uint32_t programUnit = chipCode >= 102 && chipCode <= 104 ? 64 : 256;
  const double deviceWorkMs =
      (kImageSize / 4096) * kSectorEraseMs + (kImageSize / programUnit) * kPageProgramMs;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kImageSize);
  state.counters["transfers_per_KiB"] = last.transfers / kib;
  state.counters["virtual_s"] = last.totalMs / 1000.0;
  state.counters["waits_s"] = last.waitsMs / 1000.0;
  state.counters["device_work_s"] = deviceWorkMs / 1000.0;
  state.counters["ratio_total_to_work_and_waits"] = last.totalMs / (deviceWorkMs + last.waitsMs);
}

// Chip code 112 (block size 1024) and 104 (the reference procedure).
BENCHMARK(BM_Download1MiB)
    ->Arg(112)
    ->Arg(104)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

}  // namespace

int main(int argc, char** argv) {
  return benchinfo::runBenchmarks(argc, argv);
}
