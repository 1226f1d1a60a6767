// Starting the programs under test on the testbed, and the test program's own start under the
// umockdev preload.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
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

// A program started with the process's environment (the preload and UMOCKDEV_DIR included),
// without TARNWICK_SIM, running while the test does other things (plugs a camera, looks at the
// program's files). Its output is collected by wait(); a program still running when the object
// goes is killed.
class StartedProgram {
 public:
  StartedProgram(const std::vector<std::string>& argv, const ProgramOptions& options);
  ~StartedProgram();
  StartedProgram(const StartedProgram&) = delete;
  StartedProgram& operator=(const StartedProgram&) = delete;

  // Sends a signal to the program (nothing once it has been waited for).
  void signal(int sig);
  // Reads the program's output until it holds `text` (true), the program has closed its output,
  // or `limit` has passed (false).
  bool waitForOutput(std::string_view text, std::chrono::milliseconds limit);
  // Waits for the program's end, at most until the time limit (from the start) is reached, when
  // it is killed.
  ProgramResult wait();

 private:
  // Reads what the output offers within `timeoutMs`; false once every writer has gone.
  bool readOutput(int timeoutMs);

  int pid_ = -1;
  int out_ = -1;
  std::string output_;
  std::chrono::steady_clock::time_point deadline_;
};

// Runs a program as StartedProgram does and waits for its end.
ProgramResult runProgram(const std::vector<std::string>& argv, const ProgramOptions& options);

}  // namespace umock
