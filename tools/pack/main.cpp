// tarnwick-pack: the package writer for scripts (see tools/pack/package_pack.h).
#include <iostream>
#include <string>
#include <vector>

#include "tools/pack/package_pack.h"
#include "tarnwick_version.h"

int main(int argc, char** argv) {
  // Drops the program name. --version is honoured only as the sole argument; everything else, an
  // empty list included, goes to runPackCommand, whose result is the exit status.
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && args[0] == "--version") {
    std::cout << "tarnwick-pack " << tarnwick::kVersion << "\n";
    return 0;
  }
  return app::runPackCommand(args, std::cout, std::cerr);
}
