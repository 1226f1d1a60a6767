// tarnwick-flash: reads, verifies, writes and restores one camera's firmware store (see
// tools/README.md).
#include <cstdio>
#include <string>
#include <vector>

#include "tarnwick_version.h"
#include "tools/flash/flash_options.h"
#include "tools/flash/flash_verbs.h"

int main(int argc, char** argv) {
  // argv[0], the program name, is skipped.
  const std::vector<std::string> args(argv + 1, argv + argc);
  std::string error;
  const std::optional<flash_tool::Options> options = flash_tool::parseOptions(args, &error);
  if (!options) {
    // A parse error prints its reason followed by the full help on stderr, then exits with kUsage.
    std::fprintf(stderr, "tarnwick-flash: %s\n%s", error.c_str(), flash_tool::helpText());
    return flash_tool::exit_status::kUsage;
  }
  // --help is checked before --version; both exit 0 before any camera is opened.
  if (options->help) {
    std::fputs(flash_tool::helpText(), stdout);
    return 0;
  }
  if (options->version) {
    std::printf("tarnwick-flash %s\n", tarnwick::kVersion);
    return 0;
  }
  return flash_tool::runVerb(*options, stdout, stderr);
}
