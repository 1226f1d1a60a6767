// The run switches: filled from the command line at start-up and from "setting.ini" when the
// operator window initialises, then read by every step of the run.
#pragma once

#include <cstdint>

namespace app {

struct RunOptions {
  int32_t silent = 0;               // window never shown; implies autoExecute and autoClose
  int32_t autoExecute = 0;          // start the check and the update without a click
  int32_t autoClose = 0;            // end the process when the run is finished
  int32_t retryOnFailure = 0;       // retry a failed download
  int32_t checkOnly = 0;            // only judge whether an update is needed
  int32_t reportDeviceVersion = 0;  // end with the device's BCD version as result
  int32_t reportFileVersion = 0;    // end with the package firmware's BCD version as result
  int32_t shiftAtStart = 0;         // Shift was down when the tool started
  int32_t failStop = 0;             // on failure keep the window open instead of closing
  int32_t romSearch = 0;            // also look for a camera waiting in its boot ROM
  int32_t eraseSize = 0;            // erase granularity passed to the download
  int32_t writeResultFile = 0;      // write "result.txt"
  int32_t forceUpdate = 0;          // update even when the versions are equal
  int32_t saveLog = 1;              // append messages to the run log file
  uint16_t retryTimes = 5;          // maximum number of retries
  int32_t powerCheck = 0;           // power-supply check level
};

}  // namespace app
