// The main of the test programs: GoogleTest's own, with the allocator told to keep what it frees
// and a state and runtime folder of the program's own for the programs its cases start.
#include <gtest/gtest.h>
#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "base/paths.h"

namespace {

std::string g_stateFolder;
pid_t g_stateOwner = 0;

void removeStateFolder() {
  // A forked child that ends through exit() must not take its parent's folder with it.
  if (g_stateFolder.empty() || ::getpid() != g_stateOwner) return;
  std::error_code ec;
  std::filesystem::remove_all(g_stateFolder, ec);
}

// The tools keep a history of every update (and backups) in $XDG_STATE_HOME/tarnwick, and their
// instance locks in $XDG_RUNTIME_DIR. ctest names one state folder for every case; cases run at
// once, so each test program makes a fresh folder of its own below it (below the temporary
// folder when run by hand, never the user's own folders), names it in both variables and
// removes it at the end. One case's interrupted update, held lock or damaged file then never
// shows in another case's output, and no lock file is left behind. A case that needs other
// folders still sets its own.
void isolateStateFolder() {
  const char* shared = std::getenv("XDG_STATE_HOME");
  const std::filesystem::path parent =
      shared != nullptr && shared[0] == '/' ? std::filesystem::path(shared)
                                            : std::filesystem::path(base::tempDirectory());
  std::error_code ec;
  std::filesystem::create_directories(parent, ec);
  std::string pattern = (parent / "case-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::fprintf(stderr, "test: cannot make a state folder in %s\n", parent.c_str());
    return;
  }
  g_stateFolder = pattern;
  g_stateOwner = ::getpid();
  ::setenv("XDG_STATE_HOME", g_stateFolder.c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", g_stateFolder.c_str(), 1);
  std::atexit(removeStateFolder);
}

}  // namespace

int main(int argc, char** argv) {
  // Many cases build a simulated camera per table row (a flash of up to 16 MiB, and copies of
  // it). Kept in the heap when freed, those blocks serve the next row; given back to the kernel,
  // every page of the next one is faulted in afresh, which was a quarter of the suite's system
  // time. 32 MiB is the largest threshold the allocator takes.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the cases (how ctest finds them) starts no program and needs no folder.
  if (!::testing::GTEST_FLAG(list_tests)) isolateStateFolder();
  return RUN_ALL_TESTS();
}
