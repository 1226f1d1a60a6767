// tarnwick-probe: what the tool would see of the cameras on this computer.
#include <iostream>
#include <string>
#include <vector>

#include "tools/probe/probe_report.h"
#include "tarnwick_version.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && args[0] == "--version") {
    std::cout << "tarnwick-probe " << tarnwick::kVersion << "\n";
    return 0;
  }
  return probe::runProbe(args, std::cout, std::cerr);
}
