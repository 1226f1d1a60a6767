// One measured download of the download benchmarks: a simulated camera made from `config` on a
// fresh rig, opened, then the image written into it with the clock paused around everything but
// the download itself. Counts the control transfers, the (virtual) time and the specified waits.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/clock.h"
#include "camlib/camera.h"
#include "camlib/host/sim/sim_rig.h"
#include "tools/imagegen/image_builder.h"

namespace benchrun {

// The device timing model of the download benchmarks: a 1 MiB image, a fixed latency per control
// transfer and the common timing family's datasheet times.
inline constexpr uint32_t kImageSize = 1u << 20;
inline constexpr int64_t kLatencyUs = 250;     // one control transfer on the bus
inline constexpr double kPageProgramMs = 0.7;  // the part's page program (up to 256 bytes)
inline constexpr double kSectorEraseMs = 45;   // the part's 4 KiB sector erase

struct Figures {
  double transfers = 0;
  double totalMs = 0;
  double waitsMs = 0;
};

inline Figures downloadOnce(benchmark::State& state, const devsim::CameraConfig& config,
                            const std::vector<uint8_t>& image) {
  state.PauseTiming();
  Figures f;
  {
    camlib::simhost::SimRig rig;
    std::string error;
    int index = rig.addCamera(config, &error);
    camlib::camera cam;
    if (index < 0 || cam.VeltrixCam_Init_ID(imagegen::kDefaultVid, 0x2C01) != camlib::S_OK) {
      state.SkipWithError(("no camera: " + error).c_str());
      state.ResumeTiming();
      return f;
    }
    const uint64_t transfers0 = rig.bench().camera(index).transferCount();
    const int64_t t0 = rig.clock().nowUs();
    rig.clock().clearWaits();
    state.ResumeTiming();
    camlib::LibStatus s = cam.Download_FW(image.data(), static_cast<uint32_t>(image.size()),
                                          static_cast<uint8_t>(config.flash.flashType), 0, 0,
                                          nullptr, nullptr, 1, 0, nullptr, nullptr);
    state.PauseTiming();
    if (s != camlib::S_OK) state.SkipWithError("download failed");
    f.transfers = static_cast<double>(rig.bench().camera(index).transferCount() - transfers0);
    f.totalMs = static_cast<double>(rig.clock().nowUs() - t0) / 1000.0;
    f.waitsMs = static_cast<double>(rig.clock().totalWaitMs());
  }
  state.ResumeTiming();
  return f;
}

}  // namespace benchrun
