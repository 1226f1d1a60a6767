/*
 * Builds the new and old firmware images for an update case, runs that update through a recording
 * backend set over a simulated camera rig, and runs it again against the saved trace through the
 * replay backend. Recording and replay call the same update routine, so the requests they send can
 * be compared line by line. The backend is process-wide state: each run installs its own and puts
 * the previous one back before it reads the flash or the trace. requestLines removes the
 * durations, so a recording and its re-recording can be compared as text.
 */
#include "tests/trace/trace_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "base/clock.h"
#include "base/strings.h"
#include "camlib/camera.h"
#include "camlib/host/trace/recording_backend.h"
#include "camlib/host/trace/trace_codec.h"
#include "tests/support/camera_rig.h"
#include "tests/support/images.h"
#include "tools/imagegen/image_layouts.h"

namespace tracetest {

namespace {

constexpr uint16_t kPid = 0x2C01;
constexpr uint16_t kNewPid = 0x2C55;

std::vector<uint8_t> image(const UpdateCase& c, uint16_t pid, uint32_t seed) {
  imagegen::ImageRequest r;
  r.chipCode = c.chipCode;
  r.pid = pid;
  r.seed = seed;
  if (c.serial) r.serial = "SN-0042-7781";
  if (c.imageSize) {
    r.size = c.imageSize;
  } else if (const auto* form = imagegen::detail::defaultForm(c.chipCode)) {
    // A case without an explicit size, whose form has no exact size, gets its minimum size raised
    // to at least 4 KiB and then rounded up to a whole 4 KiB: a minSize of 0x1800 gives 0x1800 +
    // 0xFFF = 0x27FF, masked to 0x2000.
    if (!form->exactSize) r.size = (std::max(form->minSize, 0x1000u) + 0xFFF) & ~0xFFFu;
  }
  return testutil::builtImage(r);
}

LibStatus update(camera& cam, const UpdateCase& c) {
  // The camera is opened with the old image's pid (kPid), because the rig's camera starts out
  // running oldImage.
  LibStatus s = cam.VeltrixCam_Init_ID(imagegen::kDefaultVid, kPid);
  if (s != S_OK) return s;
  const std::vector<uint8_t> img = newImage(c);
  uint8_t stage = 0, percent = 0;
  return cam.Download_FW(img.data(), static_cast<uint32_t>(img.size()),
                         static_cast<uint8_t>(c.flashType), 0, 0, &stage, &percent, 1, 0,
                         static_cast<void (*)(int)>(nullptr), nullptr);
}

host::TraceHeader header() {
  return {"test_trace", "test", "sim", "test", false};
}

}  // namespace

// The two images differ in pid and seed, so a flash that still held the old image would not
// compare equal to newImage.
std::vector<uint8_t> newImage(const UpdateCase& c) { return image(c, kNewPid, 7); }
std::vector<uint8_t> oldImage(const UpdateCase& c) { return image(c, kPid, 1); }

UpdateOutcome recordUpdate(const UpdateCase& c, const std::string& tracePath, bool keepSerials) {
  UpdateOutcome outcome;
  testutil::CameraRig rig;
  const int index = rig.addCamera(c.chipCode, oldImage(c), 0, c.flashType);
  // A camera the rig refuses leaves the outcome at its default E_FAIL, and no trace is written.
  if (index < 0) return outcome;
  std::string error;
  auto writer = host::TraceWriter::create(tracePath, &error);
  EXPECT_TRUE(writer) << error;
  if (!writer) return outcome;
  host::TraceHeader h = header();
  h.keepSerials = keepSerials;
  host::RecordingBackend recorder(rig.backend(), std::move(writer), h);
  // Installed before the update, so every request made by update and UnInit goes through the
  // recorder.
  host::setBackend(&recorder);
  outcome.status = update(rig.cam, c);
  (void)rig.cam.VeltrixCam_UnInit();
  // The rig's own backend is put back before the flash is read, so that reading the flash is not
  // recorded.
  host::setBackend(&rig.backend());
  outcome.flash = rig.flashHead(index, newImage(c).size());
  return outcome;
}

ReplayOutcome replayUpdate(const UpdateCase& c, const std::string& tracePath,
                           const std::string& rerecordPath) {
  ReplayOutcome outcome;
  base::VirtualClock clock;
  base::ScopedClock scopedClock(clock);
  std::string error;
  auto replay = host::ReplayBackend::open(tracePath, &error);
  EXPECT_TRUE(replay) << error;
  if (!replay) return outcome;
  replay->onDivergence([&](const std::string& m) { outcome.divergences.push_back(m); });
  std::unique_ptr<host::RecordingBackend> rerecorder;
  if (!rerecordPath.empty()) {
    auto writer = host::TraceWriter::create(rerecordPath, &error);
    EXPECT_TRUE(writer) << error;
    if (!writer) return outcome;
    rerecorder = std::make_unique<host::RecordingBackend>(*replay, std::move(writer), header());
  }
  {
    // The scope makes the backend installation and the camera end before remaining() is read, so
    // the count covers only the update.
    host::ScopedBackend installed(rerecorder ? static_cast<host::Backend&>(*rerecorder) : *replay);
    camera cam;
    outcome.status = update(cam, c);
    (void)cam.VeltrixCam_UnInit();
  }
  outcome.unanswered = replay->remaining();
  if (!rerecordPath.empty()) {
    std::ifstream in(rerecordPath);
    std::string line;
    while (std::getline(in, line)) {
      // Parsing does not throw: a bad line turns into a discarded value, which requestKind skips.
      auto event = nlohmann::json::parse(line, nullptr, false);
      auto kind = host::requestKind(event);
      if (!kind || kind->query != host::XuQuery::SetCur) continue;
      auto bytes = base::parseHexBytes(host::stringMember(event, "d"));
      if (bytes) outcome.flashWrites.insert(outcome.flashWrites.end(), bytes->begin(), bytes->end());
    }
  }
  return outcome;
}

std::vector<std::string> requestLines(const std::string& tracePath) {
  std::vector<std::string> lines;
  std::ifstream in(tracePath);
  std::string line;
  while (std::getline(in, line)) {
    auto event = nlohmann::json::parse(line, nullptr, false);
    // Durations are the camera's (and, in a replay, the virtual clock's), not the request.
    if (event.is_object()) event.erase("t");
    // The open event stays in the list, so a replay that opens another device also shows as a
    // difference.
    if (host::requestKind(event) || host::stringMember(event, "k") == "open") {
      // dump() writes each event out as text in one fixed form, so equal events give equal
      // strings.
      lines.push_back(event.dump());
    }
  }
  return lines;
}

}  // namespace tracetest
