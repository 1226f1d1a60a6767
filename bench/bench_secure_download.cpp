// A secure download of a 1 MiB image into a simulated chip code 113 camera in the extended secure
// mode: the new code goes into the boot header's second entry under the chip's hash handshake and
// signature check. Same device timing model and counters as bench_download.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/clock.h"
#include "base/debug_output.h"
#include "bench/download_run.h"
#include "camlib/camera.h"
#include "camlib/host/sim/sim_rig.h"
#include "devsim/firmware_layout.h"
#include "devsim/secure_chip.h"
#include "tools/imagegen/image_builder.h"

using namespace camlib;

namespace {

constexpr int kFlashType = 47;          // MX25U3235F, 4 MiB, common timing family
constexpr const char* kKey = "bench-key";
namespace K = devsim::layout::code;
namespace B = devsim::layout::boot;
using benchrun::kImageSize;
using benchrun::kLatencyUs;
using benchrun::kPageProgramMs;
using benchrun::kSectorEraseMs;

std::vector<uint8_t> bootImage(uint16_t pid, uint16_t sub, bool accepted = false) {
  imagegen::ImageRequest r;
  r.acceptedEntry = accepted;
  r.chipCode = 113;
  r.form = "boot";
  r.pid = pid;
  r.subVersion = sub;
  r.size = kImageSize;
  r.seed = pid;
  r.signKey = kKey;
  return imagegen::buildImage(r).image;
}

uint32_t codeLength(const std::vector<uint8_t>& image) {
  return base::ByteView(image).be32(K::kTypeThreeCode + K::kCodeLength).value_or(0);
}

using benchrun::Figures;

Figures downloadOnce(benchmark::State& state, const std::vector<uint8_t>& old,
                     const std::vector<uint8_t>& image) {
  devsim::CameraConfig config;
  config.chipCode = 113;
  config.variant = 'u';
  config.flash.flashType = kFlashType;
  config.flash.initialContent = old;
  config.faults.latencyUs = kLatencyUs;
  config.secure = devsim::SecureConfig{devsim::SecureMode::kExtSecure, kKey};
  return benchrun::downloadOnce(state, config, image);
}

void BM_SecureDownload1MiB(benchmark::State& state) {
  base::setDebugOutputSink([](std::string_view) {});
  const auto old = bootImage(0x2C01, 1, true);  // entry 0 accepted
  const auto image = bootImage(0x2C55, 2);
  Figures last;
  for (auto _ : state) last = downloadOnce(state, old, image);
  base::setDebugOutputSink({});

  const double kib = kImageSize / 1024.0;
  // The device's work: the code's sectors erased and programmed in 256-byte pages, and the first
  // sector (the boot header) rewritten.
  const double code = codeLength(image);
  const double deviceWorkMs =
      (code / 4096 + 2 + 1) * kSectorEraseMs + (code / 256 + 4096 / 256) * kPageProgramMs;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kImageSize);
  state.counters["transfers_per_KiB"] = last.transfers / kib;
  state.counters["virtual_s"] = last.totalMs / 1000.0;
  state.counters["waits_s"] = last.waitsMs / 1000.0;
  state.counters["device_work_s"] = deviceWorkMs / 1000.0;
  state.counters["ratio_total_to_work_and_waits"] = last.totalMs / (deviceWorkMs + last.waitsMs);
}

BENCHMARK(BM_SecureDownload1MiB)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace

BENCHMARK_MAIN();
