// A soak of the update path: many consecutive updates in one process, watching what must stay
// flat over them (resident memory, open file descriptors, files in the temporary folder).
//
//   bench_soak [--library N] [--bench-every M] [--tool N --tool-exe PATH]
//
// Library phase: N downloads (camera::Download_FW, the tool's options) into a simulated camera on
// the virtual clock, alternating two images, each verified in the flash and by the camera's new
// identity, all on one bench (the simulator keeps only its last plug events); --bench-every M
// replaces the bench every M updates (0, the default, keeps one). The library's state lives on.
// Tool phase: N runs of the packaged tool ("tarnwick -silent") against a bench file whose camera
// holds the older firmware, each a separate process on the real clock; the program records each
// run's exit code, peak memory, the most descriptors it held open (sampled every 100 ms) and the
// files left in the temporary folder. The temporary folder of both
// phases is a private one, so that every file in it is ours.
#include <dirent.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/debug_output.h"
#include "camlib/camera.h"
#include "camlib/host/sim/sim_rig.h"
#include "package/package_writer.h"
#include "tools/imagegen/image_builder.h"

using namespace camlib;

namespace {

namespace fs = std::filesystem;

long residentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

int entriesIn(const std::string& folder) {
  int n = 0;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d)) {
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) ++n;
    }
    ::closedir(d);
  }
  return n;
}

// Bytes of the regular files in a folder, apart from those named.
long bytesIn(const std::string& folder, std::initializer_list<const char*> apart) {
  long n = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    const std::string name = e.path().filename().string();
    if (std::any_of(apart.begin(), apart.end(), [&](const char* a) { return name == a; })) continue;
    if (e.is_regular_file(ec)) n += static_cast<long>(e.file_size(ec));
  }
  return n;
}

int openFds() {
  return entriesIn("/proc/self/fd") - 1;  // without the folder's own descriptor
}

std::vector<uint8_t> image(int chip, uint16_t pid, uint16_t bcd, uint32_t size, uint32_t seed) {
  imagegen::ImageRequest r;
  r.chipCode = chip;
  r.pid = pid;
  r.bcdDevice = bcd;
  r.seed = seed;
  if (size) r.size = size;
  auto built = imagegen::buildImage(r);
  if (!built.ok()) {
    std::fprintf(stderr, "image: %s\n", built.error.c_str());
    std::exit(2);
  }
  return built.image;
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
}

int libraryPhase(int updates, int benchEvery, const std::string& temp) {
  constexpr int kChip = 112;
  const std::vector<uint8_t> images[2] = {image(kChip, 0x2C01, 0x0102, 0x10000, 3),
                                          image(kChip, 0x2C55, 0x0200, 0x10000, 7)};
  const uint16_t pids[2] = {0x2C01, 0x2C55};
  std::unique_ptr<simhost::SimRig> rig;
  int index = -1;
  auto newBench = [&](int n) {
    rig.reset();
    rig = std::make_unique<simhost::SimRig>();
    std::string error;
    index = rig->addCamera(kChip, 0, images[n % 2], 44, &error);
    if (index < 0) std::fprintf(stderr, "camera: %s\n", error.c_str());
    return index >= 0;
  };
  if (!newBench(0)) return 2;
  std::printf("library phase: %d downloads of a 64 KiB chip-112 image, ", updates);
  if (benchEvery > 0) {
    std::printf("a new simulated bench every %d\n", benchEvery);
  } else {
    std::printf("one simulated bench\n");
  }
  std::printf("%8s %10s %10s %6s %10s %10s\n", "updates", "RSS KiB", "heap KiB", "fds",
              "temp files", "wall s");
  int failures = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (int n = 0; n <= updates; ++n) {
    if (n % 100 == 0 || n == 1) {
      const double wall =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      std::printf("%8d %10ld %10zu %6d %10d %10.1f\n", n, residentKiB(),
                  static_cast<size_t>(mallinfo2().uordblks) / 1024, openFds(), entriesIn(temp),
                  wall);
      std::fflush(stdout);
    }
    if (n == updates) break;
    if (benchEvery > 0 && n > 0 && n % benchEvery == 0 && !newBench(n)) return 2;
    const int next = (n + 1) % 2;
    camera cam;
    LibStatus s = cam.VeltrixCam_Init_ID(imagegen::kDefaultVid, pids[n % 2]);
    if (s == S_OK) {
      s = cam.Download_FW(images[next].data(), static_cast<uint32_t>(images[next].size()), 44, 0, 0,
                          nullptr, nullptr, 1, 0, nullptr, nullptr);
    }
    rig->clock().sleepMs(2000);
    auto& device = rig->bench().camera(index);
    const auto& flash = device.controller().flash().contents();
    auto facts = rig->facts(index);
    const bool good = s == S_OK && facts && facts->pid == pids[next] &&
                      std::equal(images[next].begin(), images[next].end(), flash.begin());
    if (!good) {
      std::fprintf(stderr, "update %d failed (status 0x%08X)\n", n + 1, static_cast<unsigned>(s));
      ++failures;
      break;
    }
    // The simulator's transfer log and the clock's list of waits are test instrumentation.
    device.clearLog();
    rig->clock().clearWaits();
  }
  std::printf("library phase: %d failed\n", failures);
  return failures == 0 ? 0 : 1;
}

int toolPhase(int runs, const std::string& toolExe, const std::string& temp) {
  const std::string work = temp + "/../soak-tool";
  fs::create_directories(work);
  const std::string exe = work + "/tarnwick";
  fs::copy_file(toolExe, exe, fs::copy_options::overwrite_existing);
  constexpr int kChip = 112;
  const auto firmware = image(kChip, 0x2C99, 0x0200, 0, 2);
  const auto old = image(kChip, 0x2C99, 0x0102, 0, 1);
  writeFile(work + "/firmware.bin", firmware);
  auto stored = editor::PackageWriter(exe, [](std::string_view) {
                }).StoreEntry(0, work + "/firmware.bin", "soak");
  if (!stored.ok) {
    std::fprintf(stderr, "package: %s\n", stored.failMessage.c_str());
    return 2;
  }
  std::ofstream(work + "/setting.ini") << "[SETTING]\r\nOutputResult=1\r\nFailRetry=0\r\n";
  std::ofstream(work + "/bench.ini") << "[camera.1]\nchip = 112\nflash = 44\n"
                                        "flash_file = camera-flash.bin\n";
  ::setenv("TARNWICK_SIM", (work + "/bench.ini").c_str(), 1);

  std::printf("tool phase: %d runs of \"tarnwick -silent\"\n", runs);
  std::printf("%6s %6s %12s %8s %10s %12s %8s\n", "run", "exit", "peak KiB", "max fds",
              "temp files", "logs bytes", "wall s");
  int failures = 0;
  long firstPeak = 0, lastPeak = 0, maxPeak = 0;
  int firstFds = 0, lastFds = 0, maxFds = 0;
  for (int n = 1; n <= runs; ++n) {
    writeFile(work + "/camera-flash.bin", old);
    const auto t0 = std::chrono::steady_clock::now();
    std::fflush(stdout);
    pid_t child = ::fork();
    if (child == 0) {
      if (::chdir(work.c_str()) != 0) _exit(127);
      if (!std::freopen("/dev/null", "w", stdout)) _exit(127);
      ::execl(exe.c_str(), exe.c_str(), "-silent", static_cast<char*>(nullptr));
      _exit(127);
    }
    // While the run goes on, its open descriptors are sampled from /proc every 100 ms.
    int status = 0;
    rusage usage{};
    int fds = 0;
    const std::string fdFolder = "/proc/" + std::to_string(child) + "/fd";
    while (::wait4(child, &status, WNOHANG, &usage) == 0) {
      fds = std::max(fds, entriesIn(fdFolder));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (n == 1) firstFds = fds;
    lastFds = fds;
    maxFds = std::max(maxFds, fds);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::ifstream flashFile(work + "/camera-flash.bin", std::ios::binary);
    std::vector<uint8_t> flash(firmware.size());
    flashFile.read(reinterpret_cast<char*>(flash.data()), static_cast<long>(flash.size()));
    const bool good = code == 0 && flash == firmware;
    failures += !good;
    if (n == 1) firstPeak = usage.ru_maxrss;
    lastPeak = usage.ru_maxrss;
    maxPeak = std::max(maxPeak, usage.ru_maxrss);
    if (n == 1 || n % 20 == 0 || !good) {
      // The tool's own files beside it (its run log, results) grow by design; shown to tell them
      // apart from temporary files.
      const long logs = bytesIn(
          work, {"tarnwick", "firmware.bin", "camera-flash.bin", "setting.ini", "bench.ini"});
      std::printf("%6d %6d %12ld %8d %10d %12ld %8.2f%s\n", n, code, usage.ru_maxrss, fds,
                  entriesIn(temp), logs, wall, good ? "" : "  (flash not the package firmware)");
      std::fflush(stdout);
    }
  }
  std::printf(
      "tool phase: %d failed; peak KiB first %ld, last %ld, max %ld; fds first %d, last %d, max "
      "%d; temp files %d\n",
      failures, firstPeak, lastPeak, maxPeak, firstFds, lastFds, maxFds, entriesIn(temp));
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  int library = 1000, tool = 0, benchEvery = 0;
  std::string toolExe;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--library" && i + 1 < argc) {
      library = std::atoi(argv[++i]);
    } else if (a == "--bench-every" && i + 1 < argc) {
      benchEvery = std::atoi(argv[++i]);
    } else if (a == "--tool" && i + 1 < argc) {
      tool = std::atoi(argv[++i]);
    } else if (a == "--tool-exe" && i + 1 < argc) {
      toolExe = argv[++i];
    } else {
      std::fprintf(
          stderr, "usage: bench_soak [--library N] [--bench-every N] [--tool N --tool-exe PATH]\n");
      return 2;
    }
  }
  if (tool > 0 && toolExe.empty()) {
    std::fprintf(stderr, "--tool needs --tool-exe (the built app/tarnwick)\n");
    return 2;
  }
  std::string base = (fs::temp_directory_path() / "tarnwick-soak-XXXXXX").string();
  if (!::mkdtemp(base.data())) return 2;
  const std::string temp = base + "/tmp";
  fs::create_directories(temp);
  ::setenv("TMPDIR", temp.c_str(), 1);
  base::setDebugOutputSink([](std::string_view) {});

  int status = 0;
  if (library > 0) status |= libraryPhase(library, benchEvery, temp);
  if (tool > 0) status |= toolPhase(tool, toolExe, temp);
  std::error_code ec;
  fs::remove_all(base, ec);
  return status;
}
