// The device check: find the camera the package is meant for, by the entries' identities, the
// target list and the boot-ROM identity; in the reporting modes end the run with its result.
#include <cstdio>
#include <optional>
#include <string>

#include "app/camera_access.h"
#include "app/result_file.h"
#include "app/result_look.h"
#include "app/run_log_sites.h"
#include "app/update_run.h"
#include "base/clock.h"
#include "base/strings.h"
#include "camlib/chips/chip_table.h"

using namespace camlib;

namespace app {

namespace {
constexpr char kCameraInUseText[] =
    "the camera is in use by another program: close the program that uses it (a video call, a "
    "camera application) and try again";

// A camera of a sought identity whose node this user may not open.
struct DeniedCamera {
  std::string node;
  uint16_t vid = 0;
  uint16_t pid = 0;
};

// Notes the first camera an open refused for lack of permission.
void noteDenied(std::optional<DeniedCamera>& denied, LibStatus open, const camera& cam,
                uint16_t vid, uint16_t pid) {
  if (open == kStatusAccessDenied && !denied && !cam.deniedNode().empty()) {
    denied = DeniedCamera{cam.deniedNode(), vid, pid};
  }
}
}  // namespace

int UpdateRun::CheckDevice(int enable) {
  // A package that may not be used finds no camera: nothing is opened, nothing can be written.
  if (admission_.refused()) return refusePackage();
  bool found = false;
  bool busy = false;  // a camera answered only "busy" (another program holds it)
  std::optional<DeniedCamera> denied;  // a camera whose node this user may not open
  for (int k = 0; k < entryCount_ && !found; ++k) {
    AddLog(".", site::kEntryDot);
    const EntryLoad load = package_.LoadPackageEntry(static_cast<unsigned>(k), firmware_);
    if (!load.ok) {
      if (!load.log.empty()) AddLog(load.log, site::kEntryLoad);
      status_ = load.result;
      continue;
    }
    cam_ = newCamera();
    if (VerifyEntryDigest(firmware_.buffer.data(), firmware_.length, firmware_.digest.data(),
                          firmware_.digest.size()) != 0) {
      AddLog(base::format("[%d] Invalid binary firmware...\r\n", k), site::kInvalidBinary);
      status_ = result::kInvalidBinary;
      continue;
    }
    if (cam_->Get_information_BIN(&firmwareInfo_, firmware_.buffer.data(), firmware_.length) !=
        S_OK) {
      AddLog(base::format("[%d] Firmware parse fail\r\n", k), site::kParseFail);
      continue;
    }
    const LibStatus open = cam_->VeltrixCam_Init_ID(firmwareInfo_.vid, firmwareInfo_.pid);
    AddLog(base::format("[%d] Checking device 0x%04X / 0x%04X / 0x%04X / 0x%04X\r\n", k,
                        firmwareInfo_.vid, firmwareInfo_.pid, firmwareInfo_.bcd, firmwareInfo_.sub),
           site::kChecking);
    found = open == S_OK;
    busy |= open == kStatusNotReady;
    noteDenied(denied, open, *cam_, firmwareInfo_.vid, firmwareInfo_.pid);
  }

  if (!found) {
    AddLog("*", site::kTargetStar);
    const std::optional<uint16_t> romPid = chips::BootRomPid(firmware_.chipType);
    // When no entry could be loaded there is no library object left to search with.
    if (!cam_) cam_ = newCamera();
    const std::vector<uint16_t>& words = package_.targetWords();
    for (size_t j = 0; j + 1 < words.size() && !found; j += 2) {
      AddLog("#", site::kTargetHash);
      const LibStatus open = cam_->VeltrixCam_Init_ID(words[j], words[j + 1]);
      busy |= open == kStatusNotReady;
      noteDenied(denied, open, *cam_, words[j], words[j + 1]);
      if (open == S_OK) {
        AddLog(base::format(" found 0x%04X / 0x%04X\r\n", words[j], words[j + 1]),
               site::kTargetFound);
        found = true;
      } else {
        base::clock().sleepMs(kTargetRetryWaitMs);
      }
    }
    if (!found) {
      if (options_.romSearch != 0 && romPid) {
        const LibStatus open = cam_->VeltrixCam_Init_ID(chips::kBootRomVid, *romPid);
        noteDenied(denied, open, *cam_, chips::kBootRomVid, *romPid);
        found = open == S_OK;
        if (!found) AddLog("Device not found.\r\n", site::kNotFoundRom);
      } else {
        AddLog("Device not found\r\n", site::kNotFound);
      }
    }
    if (!found && busy) {
      // The camera is there but another program holds it: say so plainly, not only "not found".
      AddLog(std::string(kCameraInUseText) + "\r\n", site::kNotFound);
      std::fprintf(stderr, "tarnwick: %s\n", kCameraInUseText);
    }
    if (!found && denied) {
      // The camera is there but this user may not open it: say what grants access.
      const std::string text = cameraAccessText(denied->node, denied->vid, denied->pid);
      AddLog(text + "\r\n", site::kNotFound);
      if (options_.silent != 0) {
        std::fprintf(stderr, "tarnwick: %s\n", text.c_str());
        std::fflush(stderr);
      } else {
        view_.messageBox(text, "Warning", MessageIcon::kWarning);
      }
    }
    if (!found) {
      recallLastUpdateAtPosition();
      deviceFound_ = 0;
      status_ = result::kDeviceNotFound;
      destroyCamera();
      showResult(result::kDeviceNotFound);
      writeResult(kResultFail);
      return 0;
    }
  }
  return deviceFoundSteps(enable);
}

int UpdateRun::deviceFoundSteps(int enable) {
  DeviceOSInfo os;
  (void)cam_->Get_information_OS(&os, nullptr);  // facts that cannot be had stay zero
  noteFoundCamera(os);
  deviceVid_ = os.vid;
  devicePid_ = os.pid;
  deviceBcd_ = os.bcd;
  uint8_t sub[2] = {};
  (void)cam_->GetSubVersion(sub);  // a sub-version that cannot be read counts as 0
  deviceSub_ = static_cast<uint16_t>(sub[0] * 256 + sub[1]);
  recallLastUpdate();
  AddLog(base::format("Find  0x%04X / 0x%04X / 0x%04X / 0x%04X\r\n", deviceVid_, devicePid_,
                      deviceBcd_, deviceSub_),
         site::kFind);
  deviceFound_ = 1;

  if (options_.checkOnly != 0) {
    if (chips::IsBootRomIdentity(deviceVid_, devicePid_, deviceBcd_)) {
      AddLog("Device is ROM, ready to update.\r\n", site::kCheckRom);
      status_ = result::kDeviceReadyToUpdate;
    } else if (deviceBcd_ == firmwareInfo_.bcd && deviceSub_ == firmwareInfo_.sub) {
      AddLog("No need to update.\r\n", site::kCheckNoNeed);
      status_ = options_.forceUpdate != 0 ? result::kDeviceReadyToUpdate : result::kNoNeedToUpdate;
    } else {
      AddLog("Device ready to update.\r\n", site::kCheckReady);
      status_ = result::kDeviceReadyToUpdate;
    }
    showResult(status_);
    armFinish(timer::kFinishAfterCheckMs);
  } else if (options_.reportDeviceVersion != 0) {
    status_ = deviceBcd_;
    armFinish(timer::kFinishAfterCheckMs);
  } else if (options_.reportFileVersion != 0) {
    status_ = firmwareInfo_.bcd;
    armFinish(timer::kFinishAfterCheckMs);
  } else {
    if (enable == 1) view_.enableUpdateButton(true);
    AddLog("Click \"Update\" to download firmware.\r\n", site::kClickUpdate);
    if (options_.autoExecute == 1 || retryAutoStart_) StartUpdate();
  }
  return 1;
}

}  // namespace app
