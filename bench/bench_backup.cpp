// What a backup costs an update: the whole flash read back before the download (as
// tarnwick-flash write does), against the download alone, for a 64 KiB and a 1 MiB image, on a
// simulated camera with the download benchmark's device timing model. The figures are virtual
// device time (the part's erase and program times, a fixed latency per control transfer).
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
#include "camlib/store_read.h"
#include "tools/imagegen/image_builder.h"

using namespace camlib;

namespace {

constexpr int kChipCode = 112;
constexpr int kFlashType = 64;            // AT25SF161, 2 MiB, common timing family
constexpr uint32_t kFlashSize = 2u << 20;

std::vector<uint8_t> build(uint32_t size, uint16_t pid, uint32_t seed) {
  imagegen::ImageRequest r;
  r.chipCode = kChipCode;
  r.pid = pid;
  r.size = size;
  r.seed = seed;
  return imagegen::buildImage(r).image;
}

// range(0): image size in KiB; range(1): 1 with the backup read first.
void BM_UpdateWithBackup(benchmark::State& state) {
  const uint32_t size = static_cast<uint32_t>(state.range(0)) * 1024;
  const bool backup = state.range(1) != 0;
  base::setDebugOutputSink([](std::string_view) {});
  const std::vector<uint8_t> old = build(size, 0x2C01, 3);
  const std::vector<uint8_t> image = build(size, 0x2C55, 7);
  double readMs = 0, downloadMs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    simhost::SimRig rig;
    devsim::CameraConfig config;
    config.chipCode = kChipCode;
    config.flash.flashType = kFlashType;
    config.flash.initialContent = old;
    config.faults.latencyUs = benchrun::kLatencyUs;
    std::string error;
    camera cam;
    if (rig.addCamera(config, &error) < 0 ||
        cam.VeltrixCam_Init_ID(imagegen::kDefaultVid, 0x2C01) != S_OK) {
      state.SkipWithError(("no camera: " + error).c_str());
      break;
    }
    state.ResumeTiming();
    const int64_t t0 = rig.clock().nowUs();
    if (backup) {
      std::vector<uint8_t> store(kFlashSize);
      if (ReadSerialFlash(cam, kFlashType, store.data(), kFlashSize, nullptr, nullptr) != S_OK ||
          std::vector<uint8_t>(store.begin(), store.begin() + size) != old) {
        state.SkipWithError("the backup read failed");
        break;
      }
    }
    const int64_t t1 = rig.clock().nowUs();
    if (cam.Download_FW(image.data(), size, kFlashType, 0, 0, nullptr, nullptr, 1, 0, nullptr,
                        nullptr) != S_OK) {
      state.SkipWithError("download failed");
      break;
    }
    readMs = static_cast<double>(t1 - t0) / 1000.0;
    downloadMs = static_cast<double>(rig.clock().nowUs() - t1) / 1000.0;
  }
  base::setDebugOutputSink({});
  state.counters["backup_read_virtual_s"] = readMs / 1000.0;
  state.counters["download_virtual_s"] = downloadMs / 1000.0;
  state.counters["added_share"] = downloadMs > 0 ? readMs / downloadMs : 0;
}

BENCHMARK(BM_UpdateWithBackup)
    ->Args({64, 0})
    ->Args({64, 1})
    ->Args({1024, 0})
    ->Args({1024, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  return benchinfo::runBenchmarks(argc, argv);
}
