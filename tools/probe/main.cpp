// tarnwick-probe: what the tool would see of the cameras on this computer.
#include <iostream>
#include <string>
#include <vector>

#include "camlib/host/linux/probe_report.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return host::runProbe(args, std::cout, std::cerr);
}
