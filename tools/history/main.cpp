// tarnwick-history: the update history (see tools/README.md).
#include <cstdio>
#include <string>
#include <vector>

#include "tarnwick_version.h"
#include "tools/history/history_cli.h"

int main(int argc, char** argv) {
  // Skips argv[0], the program name, because parseOptions takes only the arguments after it; with
  // no arguments the vector is simply empty.
  const std::vector<std::string> args(argv + 1, argv + argc);
  std::string error;
  const std::optional<history_tool::Options> options = history_tool::parseOptions(args, &error);
  if (!options) {
    std::fprintf(stderr, "tarnwick-history: %s\n%s", error.c_str(), history_tool::helpText());
    return history_tool::exit_status::kUsage;
  }
  // Help is checked before version, so a command line asking for both prints only the help text
  // and exits 0.
  if (options->help) {
    std::fputs(history_tool::helpText(), stdout);
    return 0;
  }
  if (options->version) {
    std::printf("tarnwick-history %s\n", tarnwick::kVersion);
    return 0;
  }
  return history_tool::run(*options, stdout, stderr);
}
