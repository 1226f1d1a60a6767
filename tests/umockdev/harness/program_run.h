// Starting the programs under test on the testbed, and the test program's own start under the
// umockdev preload.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace umock {

// Re-executes the program under the umockdev preload library unless it already runs under it
// (umockdev needs the testbed process itself preloaded, or its uevents fail). Call first thing
// in main(). Adds verify_asan_link_order=0 to ASAN_OPTIONS, which a sanitizer build needs under
// a preload.
void runUnderPreload(int argc, char** argv);
// Whether this process runs under the preload.
bool underPreload();

struct ProgramResult {
  int exitCode = -1;   // -1 when the program did not end by itself (killed at the time limit)
  std::string output;  // standard output and standard error, interleaved
};

struct ProgramOptions {
  std::string workDir;  // empty: the current folder
  std::chrono::milliseconds timeLimit{120000};
  // Run the program without the privilege to override file modes (as root: without
  // CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH), as an ordinary user runs it.
  bool asOrdinaryUser = true;
  // NAME=VALUE entries added to (or replacing in) the environment the program inherits.
  std::vector<std::string> environment;
};

// Runs a program with the process's environment (the preload and UMOCKDEV_DIR included),
// without TARNWICK_SIM, and waits for its end.
ProgramResult runProgram(const std::vector<std::string>& argv, const ProgramOptions& options);

}  // namespace umock
