// A simulated station on disk, for the demo, the tests and the benchmark: a tarnwick packed with
// a synthetic firmware, its setting.ini, and a bench file whose cameras run an older firmware
// from flash files, each on a port of a hub.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace station {

struct SimCamera {
  std::string hub;  // bus path of its hub ("1-1"); made by the bench when missing
  int port = 1;
  std::string extra;  // further bench keys of the camera ("fault.unplug_at = 150\n")
};

struct SimStationSpec {
  int chipCode = 112;
  uint16_t vid = 0x1BCF;
  uint16_t pid = 0x2C99;
  uint16_t newBcd = 0x0200;  // the package's firmware
  uint16_t oldBcd = 0x0102;  // the cameras' firmware
  uint32_t imageSize = 0x2000;
  int flashType = 44;
  int reenumMs = 100;
  std::string settings = "OutputResult=1\r\nSaveLog=1\r\nFailRetry=0\r\n";
  std::vector<SimCamera> cameras;
};

// Files in dir: "tarnwick" (a packed copy of builtTool), "setting.ini", "bench.ini" and
// "cam<N>.bin". False with *error when something could not be made.
bool makeSimStation(const std::string& dir, const std::string& builtTool,
                    const SimStationSpec& spec, std::string* error);

// "N cameras on hubs of four ports": 1-1 ports 1..4, 1-2 ports 1..4, ...
std::vector<SimCamera> simCamerasOnHubs(int count);

}  // namespace station
