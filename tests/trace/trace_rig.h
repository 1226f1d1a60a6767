// Library-level record and replay: an update of a simulated camera through the recording
// decorator, and the same update run again against the trace alone (no simulator), each on a
// virtual clock of its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "camlib/common/lib_status.h"
#include "camlib/host/trace/replay_backend.h"

namespace tracetest {
using namespace ::camlib;

struct UpdateCase {
  const char* name;  // the trace's file name without ".jsonl"
  int chipCode;
  int flashType;        // the simulated part
  uint32_t imageSize;   // 0: the smallest image of the generation's first form (whole 4 KiB)
  bool serial = false;  // the images carry a serial number string
  // What the download answers: a generation without a download of its own refuses it
  // (0x80004001) and writes nothing.
  LibStatus expected = S_OK;
};

// The image the case writes and the one its camera starts with.
std::vector<uint8_t> newImage(const UpdateCase& c);
std::vector<uint8_t> oldImage(const UpdateCase& c);

struct UpdateOutcome {
  LibStatus status = E_FAIL;
  std::vector<uint8_t> flash;  // the camera's flash head after the run (recording only)
};

// Opens the case's camera on a fresh simulated bench, records into `tracePath` and updates it.
UpdateOutcome recordUpdate(const UpdateCase& c, const std::string& tracePath, bool keepSerials = false);

struct ReplayOutcome {
  LibStatus status = E_FAIL;
  std::vector<std::string> divergences;  // the messages of the divergence handler
  size_t unanswered = 0;                 // events of the trace the run did not reach
  std::vector<uint8_t> flashWrites;      // bytes of every SET_CUR of the replay, in order
};

// Runs the case's update against `tracePath` only; the replay's own requests are recorded into
// `rerecordPath` when it is not empty.
ReplayOutcome replayUpdate(const UpdateCase& c, const std::string& tracePath,
                           const std::string& rerecordPath = "");

// The opens and requests of a trace (header and scans left out, durations removed), as text.
std::vector<std::string> requestLines(const std::string& tracePath);

}  // namespace tracetest
