// Finding, opening and closing a camera, and its place on the USB tree.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/strings.h"
#include "camlib/camera.h"
#include "camlib/camera_data.h"
#include "camlib/chips/registers.h"
#include "camlib/common/lib_guard.h"
#include "camlib/device_path.h"
#include "camlib/host/backend.h"
#include "camlib/host/device_database.h"
#include "camlib/host/ks_adapter.h"
#include "camlib/patch_table.h"
#include "camlib/usb_hub_port.h"

namespace camlib {

namespace {

constexpr size_t kDevicePathChars = 256;

template <size_t N>
void copyText(char (&dst)[N], std::string_view src) {
  size_t n = std::min(src.size(), N - 1);
  std::memcpy(dst, src.data(), n);
  dst[n] = '\0';
}

[[nodiscard]] LibStatus consultInitPatch(const char* name, std::initializer_list<intptr_t> args) {
  LibStatus r =
      GetPatchTable().Dispatch(name, std::span<const intptr_t>(args.begin(), args.size()));
  LIB_LOG(kLogTrace, "[PATCH_INIT] %s (0x%X)\r\n", name, static_cast<unsigned>(r));
  return r;
}

// The lower-case device path as read from a capture device (at most 256 characters).
std::string readDevicePath(const host::VideoFilter& filter) {
  return base::toLower(std::string_view(filter.devicePath()).substr(0, kDevicePathChars));
}

bool isUsbPath(std::string_view path) {
  if (path.size() < 7) return false;
  auto is = [&](size_t i, char lower) { return path[i] == lower || path[i] == lower - 32; };
  return is(4, 'u') && is(5, 's') && is(6, 'b');
}

// Fills `info` from the device database for a device path. `byPath` selects the variant without
// friendly name, log block and hub search.
struct OsInfoRun {
  DeviceOSInfo* info;
  std::string path;  // the camera's device path as stored
  bool byPath;
  camera::kData* hand;  // null in the by-path variant
};

std::string secondPiece(const std::string& instanceId) {
  TokenReader r(instanceId);
  r.Next("\\");
  return r.Next("\\").value_or("");
}

std::optional<std::string> instancePiece(const std::string& instanceId) {
  TokenReader r(instanceId);
  for (int i = 0; i < 3; ++i) {
    if (!r.Next("&")) return std::nullopt;
  }
  return r.Next("&");
}

uint8_t interfaceNumber(const std::string& piece) {
  size_t at = piece.find("mi_");
  if (at == std::string::npos) return 0;
  int n = 0;
  for (size_t i = at + 3;
       i < piece.size() && i < at + 6 && std::isdigit(static_cast<unsigned char>(piece[i])); ++i) {
    n = n * 10 + (piece[i] - '0');
  }
  return static_cast<uint8_t>(n);
}

void fillFromRecord(const host::DeviceRecord& rec, const std::string& instance, OsInfoRun& run) {
  DeviceOSInfo& info = *run.info;
  copyText(info.devicePath, run.path);
  copyText(info.instanceId, instance);
  info.interface = interfaceNumber(secondPiece(instance));
  uint8_t port = static_cast<uint8_t>(rec.busAddress & 0xFF);
  if (info.interface == 2 && port > 1) {
    if (run.byPath) {
      port = static_cast<uint8_t>(port - 2);
    } else if (!IsWindows7OrOlder()) {
      port = static_cast<uint8_t>(port - info.interface);
    }
  }
  info.port = port;
  copyText(info.location, rec.location);
  std::string hw = rec.hardwareIds.empty() ? std::string() : rec.hardwareIds.front();
  info.vid = ParseHardwareIdHex(hw, 8);
  info.pid = ParseHardwareIdHex(hw, 17);
  info.bcd = ParseHardwareIdHex(hw, 26);
  if (!run.byPath && run.hand) {
    copyText(run.hand->friendlyName, rec.friendlyName);
    if (!rec.friendlyName.empty()) copyText(info.friendlyName, rec.friendlyName);
  }
  copyText(info.hubId, rec.grandparentInstanceId);
}

void logInfoBlock(const DeviceOSInfo& info) {
  LIB_LOG(kLogInf, "---------------------------------");
  LIB_LOG(kLogInf, "Device:0x%04X/0x%04X/0x%04X", info.vid, info.pid, info.bcd);
  LIB_LOG(kLogInf, "HubName:%s", info.hubId);
  LIB_LOG(kLogInf, "DeviceID:%s", info.instanceId);
  LIB_LOG(kLogInf, "Port:%d", info.port);
  LIB_LOG(kLogInf, "MI:%d", info.interface);
  LIB_LOG(kLogInf, "---------------------------------");
}

void searchHubPort(camera::kData& hand, const DeviceOSInfo& info) {
  uint16_t vid = 0, pid = 0, bcd = 0;
  char manufacturer[33] = {}, product[33] = {}, serial[33] = {};
  // The hub search only fills the record's USB identity; a camera it does not find keeps none.
  (void)FindDeviceOnHubPort(info.port, info.vid, info.pid, info.hubId, &vid, &pid, &bcd,
                            manufacturer, product, serial, hand.usbDeviceDescriptor, hand.usbHubId,
                            &hand.usbPort);
}

// One pass over a device class. Returns 0 when matched or exhausted, 1 when the class list
// could not be had; `matched` tells which.
[[nodiscard]] LibStatus osInfoPass(OsInfoRun& run, const GUID& deviceClass, bool& matched) {
  matched = false;
  std::vector<host::DeviceRecord> records;
  if (host::presentDevices(host::backend(), deviceClass, records) != S_OK) {
    if (!run.byPath) LIB_LOG(kLogDbg, "camera::SetupDiGetClassDevs fail : INVALID_HANDLE_VALUE\n");
    return kStatusClassListFailed;
  }
  std::string path = NormalizeDevicePath(run.path);
  for (const auto& rec : records) {
    std::string instance = base::toLower(rec.instanceId);
    if (path.find(instance) == std::string::npos) {
      if (!run.byPath) LIB_LOG(kLogInf, "camera::not match, see the next one.\n");
      continue;
    }
    auto piece = instancePiece(instance);
    if (!piece || path.find(*piece) == std::string::npos) {
      if (!run.byPath) LIB_LOG(kLogInf, "camera::not match, see the next one..\n");
      continue;
    }
    fillFromRecord(rec, instance, run);
    if (!run.byPath) {
      logInfoBlock(*run.info);
      searchHubPort(*run.hand, *run.info);
    }
    matched = true;
    return S_OK;
  }
  return S_OK;
}

[[nodiscard]] LibStatus osInfo(OsInfoRun& run, const GUID& deviceClass) {
  bool matched = false;
  LibStatus s = osInfoPass(run, deviceClass, matched);
  if (s != S_OK || matched) return s;
  // The second class is a fallback: its failure leaves the answer of the first.
  if (deviceClass == host::kImagingDeviceClass)
    (void)osInfoPass(run, host::kCameraDeviceClass, matched);
  return S_OK;
}

}  // namespace

bool IsWindows7OrOlder() {
  host::OsVersion v = host::backend().osVersion();
  if (!v.available) return false;
  LIB_LOG(kLogDbg, "dwMajorVersion = %d, dwMinorVersion = %d, dwBuildNumber = %d\n",
          static_cast<int>(v.major), static_cast<int>(v.minor), static_cast<int>(v.build));
  return v.windows && v.major <= 6 && v.minor <= 1;
}

LibStatus Get_information_OS_By_DevicePath(DeviceOSInfo* info, const char* devicePath,
                                           const GUID* deviceClass) {
  static const char* const kName = "Get_information_OS_By_DevicePath";
  LIB_LOG_IN(kName);
  LIB_GUARD_PARAM(!info || !devicePath);
  OsInfoRun run{info, devicePath, true, nullptr};
  LibStatus s = osInfo(run, deviceClass ? *deviceClass : host::kImagingDeviceClass);
  LIB_LOG_OUT(kName);
  return s;
}

LibStatus camera::Get_information_OS(DeviceOSInfo* info, const GUID* deviceClass) {
  static const char* const kName = "camera::Get_information_OS";
  LibStatus r = GetPatchTable().Dispatch(kName, {});
  LIB_LOG(kLogTrace, "[PATCH] run %s (0x%X)\r\n", kName, static_cast<unsigned>(r));
  if (r != kNoPatch) return r;
  LIB_LOG_IN(kName);
  LIB_GUARD_PARAM(!info);
  LIB_GUARD_HAND(hand);
  OsInfoRun run{info, hand->devicePath, false, hand};
  LibStatus s = osInfo(run, deviceClass ? *deviceClass : host::kImagingDeviceClass);
  if (s == S_OK) LIB_LOG_OUT(kName);
  return s;
}

// What an open logs at the steps of the candidate check; the two opens word them differently.
// A null text is not logged.
struct CandidateTexts {
  const char* checkUvc;
  const char* controlOk;
  const char* topologyOk;
  const char* notCertified;
  const char* noChipClass;
  const char* unknownChip;  // with the chip class byte
};

constexpr CandidateTexts kByIdTexts{"  Check for UVC driver", nullptr, nullptr,
                                    "  Certifi device fail\r\n", "  Read IC fail.\r\n",
                                    "  Unknown IC type!! (0x%X) \r\n"};
constexpr CandidateTexts kByPortTexts{"Check for UVC driver", "QueryInterface IID_IKsControl ok",
                                      "QueryInterface m_pKsTopologyInfo ok",
                                      "Certifi device fail\r\n", "Read IC fail.\r\n",
                                      "Unknown IC (0x%X) \r\n"};

// Stores the candidate's path and name in the context and makes its extension context.
static LibStatus storeCandidate(camera::kData& hand, host::VideoFilter& filter,
                                const std::string& path) {
  copyText(hand.devicePath, path);
  std::string name;
  LibStatus s = filter.friendlyName(name);
  if (s != S_OK) {
    LIB_LOG_HRESULT(s);
    return s;
  }
  copyText(hand.friendlyName, name);
  hand.EnsureExt();
  return S_OK;
}

// Checks a stored candidate: control and topology, certification, chip class byte,
// identification. False, with the failing step logged, when it is not a camera of this family.
// S_OK when the candidate is a camera of ours; kStatusNotReady when it answered only "busy" (every
// control of its unit through the node search's retries, or the chip class read): a camera
// another program holds; kStatusAccessDenied when its node may not be opened by this user.
// E_FAIL otherwise.
static LibStatus checkCandidate(camera::kData& hand, host::VideoFilter& filter,
                                const CandidateTexts& texts) {
  ExtContext* ext = hand.ext;
  LIB_LOG(kLogDbg, "%s", texts.checkUvc);
  const LibStatus control = filter.queryControl(ext->control);
  if (control != S_OK) {
    LIB_LOG(kLogErr, "QueryInterface IID_IKsControl fail");
    return control == kStatusAccessDenied ? kStatusAccessDenied : E_FAIL;
  }
  if (texts.controlOk) LIB_LOG(kLogInf, "%s", texts.controlOk);
  if (filter.queryTopology(hand.topology) != S_OK) {
    LIB_LOG(kLogErr, "QueryInterface m_pKsTopologyInfo fail");
    return E_FAIL;
  }
  if (texts.topologyOk) LIB_LOG(kLogInf, "%s", texts.topologyOk);
  ext->gaveUpNotReady = false;
  if (CertifyDevice(ext, hand.topology.get()) != S_OK) {
    LIB_LOG(kLogErr, "%s", texts.notCertified);
    return ext->gaveUpNotReady ? kStatusNotReady : E_FAIL;
  }
  uint8_t classByte = 0;
  const LibStatus classRead = ReadAsicRegister(ext, reg::kChipClass, &classByte);
  if (classRead != S_OK) {
    LIB_LOG(kLogErr, "%s", texts.noChipClass);
    return classRead == kStatusNotReady ? kStatusNotReady : E_FAIL;
  }
  DeviceOSInfo info;
  // Facts that cannot be had stay zero; identification then goes by the registers alone.
  (void)Get_information_OS_By_DevicePath(&info, hand.devicePath, nullptr);
  LibStatus s = hand.IdentifyChip(classByte, info.vid, info.pid, info.bcd);
  if (s != S_OK || ext->chipCode == kChipCodeUnknown) {
    LIB_LOG(kLogErr, texts.unknownChip, classByte);
    return E_FAIL;
  }
  return S_OK;
}

LibStatus camera::VeltrixCam_Init_ID(uint16_t vid, uint16_t pid) {
  static const char* const kName = "camera::VeltrixCam_Init_ID";
  (void)consultInitPatch(kName, {vid, pid});  // logged; the built-in open always runs
  LIB_LOG_IN(kName);
  ApplySavedLogSettings();
  if (!hand) hand = new kData();
  hand->ReleaseInterfaces();
  deniedNode_.clear();

  std::vector<std::shared_ptr<host::VideoFilter>> devices;
  LibStatus status = host::enumerateVideoInputDevices(host::backend(), devices);
  bool opened = false;
  if (status != S_OK) {
    LIB_LOG(kLogErr, " Obtain a class enumerator for the video compressor category fail (0x%X)\r\n",
            static_cast<unsigned>(status));
  } else {
    status = ERROR_NO_MORE_DEVICES;
    bool busy = false;  // a camera of the identity answered only "busy"
    for (auto& filter : devices) {
      hand->filter = filter;
      std::string path = readDevicePath(*filter);
      LIB_LOG(kLogInf, "Read DevicePath : %s\r\n", path.c_str());
      bool found = false;
      if (!isUsbPath(path)) {
        LIB_LOG(kLogDbg, "  it might be virtual camera, find the next one\n");
      } else {
        LIB_LOG(kLogInf, "  It is usb camera\n");
        auto ids = SplitDevicePath(path);
        if (!ids) {
          LIB_LOG(kLogDbg, "invalid string \"%s\", skip\r\n", path.c_str());
        } else if (ids->vid == vid && ids->pid == pid) {
          LibStatus s = storeCandidate(*hand, *filter, path);
          if (s != S_OK) {
            status = s;
            break;
          }
          const LibStatus checked = checkCandidate(*hand, *filter, kByIdTexts);
          found = checked == S_OK;
          busy |= checked == kStatusNotReady;
          if (checked == kStatusAccessDenied && deniedNode_.empty())
            deniedNode_ = filter->nodePath();
        }
      }
      if (found) {
        hand->topology.reset();
        opened = true;
        status = S_OK;
        break;
      }
      LIB_LOG(kLogDbg, "Check next one.\r\n");
      hand->ReleaseInterfaces();
    }
    // Not found because the camera is held by another program, or because this user may not
    // open its node: say so to the caller.
    if (!opened && status == ERROR_NO_MORE_DEVICES) {
      if (busy) {
        status = kStatusNotReady;
      } else if (!deniedNode_.empty()) {
        status = kStatusAccessDenied;
      }
    }
    if (opened) deniedNode_.clear();
  }
  if (!opened) closeContext();
  LIB_LOG_OUT(kName);
  return status;
}

LibStatus camera::VeltrixCam_Init_Hub_Port(const char* hub, int port) {
  static const char* const kName = "camera::VeltrixCam_Init_Hub_Port";
  // Logged; the built-in open always runs.
  (void)consultInitPatch(kName, {reinterpret_cast<intptr_t>(hub), port});
  LIB_LOG_IN(kName);
  LIB_GUARD_PARAM(!hub || port == 0);
  ApplySavedLogSettings();
  if (!hand) hand = new kData();
  hand->ReleaseInterfaces();

  auto fail = [&]() {
    closeContext();
    LIB_LOG_OUT(kName);
    return ERROR_FUNCTION_FAILED;
  };

  std::vector<std::shared_ptr<host::VideoFilter>> devices;
  LibStatus s = host::enumerateVideoInputDevices(host::backend(), devices);
  if (s != S_OK) {
    LIB_LOG_HRESULT(s);
    return fail();
  }
  std::shared_ptr<host::VideoFilter> found;
  for (auto& filter : devices) {
    std::string path = readDevicePath(*filter);
    LIB_LOG(kLogInf, "Read DevicePath : %s\r\n", path.c_str());
    DeviceOSInfo info;
    // The hub is the one named, not one whose ID a longer text contains.
    if (Get_information_OS_By_DevicePath(&info, path.c_str(), nullptr) == S_OK &&
        base::iequals(hub, info.hubId) && info.port == port) {
      found = filter;
      break;
    }
  }
  if (!found) {
    LIB_LOG(kLogErr, "Device not found.\r\n");
    return fail();
  }
  hand->filter = found;
  std::string path = readDevicePath(*found);
  if (!isUsbPath(path)) {
    LIB_LOG(kLogErr, "it might be virtual camera\n");
    return fail();
  }
  LIB_LOG(kLogInf, "it is usb camera, do nothing");
  if (storeCandidate(*hand, *found, path) != S_OK ||
      checkCandidate(*hand, *found, kByPortTexts) != S_OK)
    return fail();
  hand->topology.reset();
  LIB_LOG_OUT(kName);
  return S_OK;
}

LibStatus camera::VeltrixCam_UnInit() {
  static const char* const kName = "camera::VeltrixCam_UnInit";
  (void)consultInitPatch(kName, {0});  // logged; the built-in close always runs
  LIB_LOG_IN(kName);
  closeContext();
  LIB_LOG_OUT(kName);
  return S_OK;
}

}  // namespace camlib
