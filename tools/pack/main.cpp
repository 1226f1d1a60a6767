// tarnwick-pack: the package writer for scripts (see app/package_pack.h).
#include <iostream>
#include <string>
#include <vector>

#include "app/package_pack.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return app::runPackCommand(args, std::cout, std::cerr);
}
