// The run's report, gathered from the run's state when the result file is written.
#include "app/result_file.h"
#include "app/run_report.h"
#include "app/update_run.h"
#include "base/clock.h"
#include "camlib/flash/flash_tables.h"
#include "sys/exe_path.h"

using namespace camlib;

namespace app {

namespace {

// The chip the library identified when it opened the camera.
void chipFromContext(const camera* cam, CameraReport& c) {
  uint8_t code = 0;
  char variant = 0;
  // With no camera, or no identified chip, c keeps empty chip fields.
  if (cam == nullptr || !cam->IdentifiedChip(&code, &variant)) return;
  c.chipCode = code;
  // A variant of 0 means none, and chipVariant stays empty.
  if (variant != 0) c.chipVariant = variant;
}

}  // namespace

void UpdateRun::noteFoundCamera(const DeviceOSInfo& os) {
  FoundCamera found;
  found.os = os;
  // The bus fields stay empty when no USB device matches the OS instance ID.
  locateFoundCamera(found);
  recorder_.noteCamera(found);
}

RunReport UpdateRun::runReport(std::string_view word) const {
  RunReport r;
  r.result = status_;
  r.word = std::string(word);
  r.toolPath = sys::executablePath();
  r.packageEntries = entryCount_;
  // Firmware is reported only when some is loaded and its info carries a vendor ID.
  if (firmware_.length > 0 && firmwareInfo_.vid != 0) {
    r.firmware = FirmwareReport{firmwareInfo_.vid, firmwareInfo_.pid,
                                firmwareInfo_.bcd, firmwareInfo_.sub,
                                firmware_.length,  static_cast<uint8_t>(firmware_.chipType)};
  }
  const std::optional<FoundCamera> found = recorder_.camera();
  // Without a found device, or without a camera noted by the recorder, before and after stay null.
  if (deviceFound_ != 0 && found) {
    CameraReport c;
    c.vid = deviceVid_;
    c.pid = devicePid_;
    c.bcd = deviceBcd_;
    c.subVersion = deviceSub_;
    chipFromContext(cam_.get(), c);
    // Falls back to asicType_ when the library did not identify the chip.
    if (!c.chipCode && asicType_ != 0) c.chipCode = asicType_;
    if (flashType_ != 0) {
      c.flashType = flashType_;
      // An unknown flash type leaves only flashType set, with no part name or size.
      if (const flash_tables::FlashPart* part = flash_tables::findPart(flashType_)) {
        if (part->name != nullptr) c.flashPart = part->name;
        c.flashSize = part->size;
      }
    }
    c.hub = found->hubPath;
    c.busPath = found->busPath;
    // Without a bus path, the OS info's port is used instead of the bus port.
    c.port = found->busPath.empty() ? found->os.port : found->busPort;
    c.location = found->os.location;
    c.product = found->os.friendlyName;
    r.before = c;
    // Read again from the platform at the same bus path; an empty path or a vanished device gives
    // nullopt.
    r.after = cameraAtBusPath(found->busPath);
  }
  r.attempts = recorder_.attempts();
  r.retries = retryCount_;
  r.startedWallUs = recorder_.startWallUs();
  r.durationS = recorder_.elapsedS();
  r.stages = recorder_.stages();
  // Only a run whose word is not the pass word carries the log tail.
  if (word != kResultPass) r.logTail = recorder_.tail();
  return r;
}

}  // namespace app
