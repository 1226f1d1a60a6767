/*
 * Builds a self-contained folder for running the built programs against the simulated bench.
 * make() writes a new firmware image and an older one as the simulated camera's flash. It packs a
 * tarnwick program that carries the new image and writes setting.ini and bench.ini. run() starts a
 * program in that folder with a small fixed environment and waits for it. It collects the exit
 * status and the text written to stdout.txt and stderr.txt. readText reads any file of the folder
 * back as text.
 */
#include "tests/trace/tool_workspace.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>

#include "tests/support/images.h"
#include "tools/pack/package_pack.h"

extern char** environ;

namespace tracetest {

const std::string kBuiltTool = std::string(TARNWICK_BUILD_DIR) + "/app/tarnwick";
const std::string kBuiltProbe = std::string(TARNWICK_BUILD_DIR) + "/tools/tarnwick-probe";

namespace {

// Every image is for chip 112 with the same ids. bcd and seed let make() tell the new image
// (0x0200, seed 7) from the one the flash starts with (0x0102, seed 3).
std::vector<uint8_t> firmware(uint16_t bcd, uint32_t seed) {
  imagegen::ImageRequest request;
  request.chipCode = 112;
  request.vid = 0x1BCF;
  request.pid = 0x2C99;
  request.bcdDevice = bcd;
  request.product = "Umock Camera";
  request.seed = seed;
  return testutil::builtImage(request);
}

void writeText(const std::string& path, const std::string& text) {
  testutil::writeFile(path, testutil::bytesOf(text));
}

}  // namespace

bool ToolWorkspace::make() {
  image_ = firmware(0x0200, 7);
  testutil::writeFile(file("firmware.bin"), image_);
  testutil::writeFile(file("camera-flash.bin"), firmware(0x0102, 3));
  std::ostringstream out, err;
  // Packs a copy of the built tool, with firmware.bin as entry 0, into the workspace's own
  // tarnwick. A non-zero result fails make().
  int packed = app::runPackCommand({file("tarnwick"), "--from", kBuiltTool, "--entry",
                                    "0=" + file("firmware.bin"), "--title", "Umock"},
                                   out, err);
  EXPECT_EQ(packed, 0) << err.str();
  // Uses CRLF line endings, unlike bench.ini.
  writeText(file("setting.ini"), "[SETTING]\r\nOutputResult=1\r\nSaveLog=1\r\nFailRetry=0\r\n");
  // A 64 KB part (type 23) on port 2 of hub 1-3, as in the umockdev tests.
  writeText(file("bench.ini"),
            "[camera.1]\nchip = 112\nflash = 23\nflash_file = camera-flash.bin\nhub = 1-3\n"
            "port = 2\n");
  return packed == 0;
}

std::string ToolWorkspace::readText(const std::string& name) const {
  auto bytes = testutil::readFile(file(name));
  return std::string(bytes.begin(), bytes.end());
}

ProgramRun ToolWorkspace::run(const std::string& program, const std::vector<std::string>& args,
                              const std::vector<std::string>& environment) const {
  // The environment is built from scratch rather than inherited. HOME, XDG_RUNTIME_DIR and
  // XDG_STATE_HOME all point into the workspace, so the program's state and lock files stay inside
  // it.
  std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HOME=" + path(),
                                  "XDG_RUNTIME_DIR=" + path(), "XDG_STATE_HOME=" + path() + "/state",
                                  "QT_QPA_PLATFORM=offscreen"};
  // Sanitizer settings are passed on because nothing else from the test's environment reaches the
  // child.
  for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* v = std::getenv(keep)) env.push_back(std::string(keep) + "=" + v);
  }
  env.insert(env.end(), environment.begin(), environment.end());
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  // These pointers point into the argv and env strings, which stay alive through posix_spawn. The
  // final nullptr ends each list.
  std::vector<char*> cargv, cenv;
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  for (auto& e : env) cenv.push_back(e.data());
  cenv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string outFile = file("stdout.txt"), errFile = file("stderr.txt");
  // Output files are truncated on each run, so every run's output replaces the previous one.
  posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // The child starts in the workspace, so relative names such as bench.ini and update.jsonl
  // resolve there.
  posix_spawn_file_actions_addchdir_np(&actions, path().c_str());
  pid_t pid = -1;
  ProgramRun r;
  // If the spawn fails, r.status is not set here. The files are not truncated, so out and err may
  // hold an earlier run's text.
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, cargv.data(), cenv.data()) == 0) {
    int raw = 0;
    // waitpid is retried when a signal interrupts it.
    while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
    }
    // A signal death is reported as 128 plus the signal number, so SIGKILL (9) gives 137.
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  }
  posix_spawn_file_actions_destroy(&actions);
  r.out = readText("stdout.txt");
  r.err = readText("stderr.txt");
  return r;
}

}  // namespace tracetest
