// The camera access library's API. One `camera` object owns one device context (`camera::kData`,
// defined in the library's internal header camlib/camera_data.h): the opened camera's record, its
// extension-unit context and the chip core that serves it.
// Every operation returns a LibStatus (lib_status.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "camlib/common/debug_message.h"
#include "camlib/common/device_os_info.h"
#include "camlib/common/host_callback.h"
#include "camlib/common/lib_status.h"
#include "camlib/flash/firmware_info.h"
#include "camlib/host/guid.h"

namespace camlib {

namespace host {
class KsTopology;
class VideoFilter;
}  // namespace host

struct DownloadOptions;

class camera {
 public:
  class kData;

  camera();
  ~camera();
  camera(const camera&) = delete;
  camera& operator=(const camera&) = delete;

  // Class-level log settings, kept across logger re-creation and applied to every new context.
  static void SetLogCallback(LogCallback callback);
  // The user-pointer form: `callback(user, line)`. Either form replaces the one set before.
  static void SetLogCallback(LogCallbackWithUser callback, void* user);
  static void SetLogLevel(int32_t mask);

  [[nodiscard]] LibStatus GetASICRegister(uint16_t address, uint8_t* value);
  [[nodiscard]] LibStatus SetASICRegister(uint16_t address, uint8_t value);
  // Writes the sub-version's two bytes, high byte first, to out[0] and out[1].
  [[nodiscard]] LibStatus GetSubVersion(uint8_t* out);
  [[nodiscard]] LibStatus Get_ASICType(uint8_t* chipCode);
  [[nodiscard]] LibStatus Get_FlashType(uint8_t* flashTypeCode);
  [[nodiscard]] LibStatus Get_FlashSize(uint8_t flashTypeCode, uint32_t* size);
  [[nodiscard]] LibStatus SetSF_WProtect_OFF(uint8_t flashTypeCode);
  // 1 when the flash is write protected, 0 when not.
  [[nodiscard]] LibStatus CheckWriteProtected();

  // Restarts the camera (no re-opening).
  [[nodiscard]] LibStatus Reset();
  // Sends the chip into its boot ROM and opens the camera again at its hub port.
  [[nodiscard]] LibStatus ResetToROMBeforeDL();
  // Writes a firmware image into the opened camera's flash: write protection, decryption, the
  // chip's programming mode, the core's erase, program and verify, retries and rescue. The
  // caller's image is not changed. 0 when the image was written and verified.
  [[nodiscard]] LibStatus Download_FW(const uint8_t* image, uint32_t imageSize,
                                      uint8_t flashTypeCode, int32_t reserved1, int32_t reserved2,
                                      uint8_t* stage, uint8_t* percent, int32_t resetAfter,
                                      int32_t eraseWhole, void (*progress)(int),
                                      const DownloadOptions* options);
  // The same with the user-pointer form of the progress callback: `progress(user, position)`.
  [[nodiscard]] LibStatus Download_FW(const uint8_t* image, uint32_t imageSize,
                                      uint8_t flashTypeCode, int32_t reserved1, int32_t reserved2,
                                      uint8_t* stage, uint8_t* percent, int32_t resetAfter,
                                      int32_t eraseWhole, ProgressCallbackWithUser progress,
                                      void* user, const DownloadOptions* options);

  // Opening and closing a camera. Init_ID answers kStatusNotReady (0x80070015) instead of
  // ERROR_NO_MORE_DEVICES when a camera of the identity was there but its unit answered only
  // "busy" through every retry: another program holds it. It answers kStatusAccessDenied
  // (0x80070005) when a camera of the identity was there but its node could not be opened for
  // lack of permission, and deniedNode() then names that node.
  [[nodiscard]] LibStatus VeltrixCam_Init_ID(uint16_t vid, uint16_t pid);
  // The node ("/dev/video0") of the camera the last VeltrixCam_Init_ID could not open for lack
  // of permission; empty when that open was not refused so.
  const std::string& deniedNode() const { return deniedNode_; }
  [[nodiscard]] LibStatus VeltrixCam_Init_Hub_Port(const char* hub, int port);
  // Closing: callers may drop its answer (the context is gone either way).
  LibStatus VeltrixCam_UnInit();
  // The opened camera's USB facts; a null class means Imaging devices.
  [[nodiscard]] LibStatus Get_information_OS(DeviceOSInfo* info, const GUID* deviceClass);

  // Firmware image parsing (no camera needed): the identity and strings an image carries.
  [[nodiscard]] LibStatus Get_information_BIN(FirmwareInfo* info, const uint8_t* image,
                                              uint32_t length);
  [[nodiscard]] LibStatus GetFWManufacturerString(const uint8_t* image, uint32_t length, char* text,
                                                  size_t textSize);
  [[nodiscard]] LibStatus GetFWProductString(const uint8_t* image, uint32_t length, char* text,
                                             size_t textSize);
  [[nodiscard]] LibStatus GetFWSerialNumberString(const uint8_t* image, uint32_t length, char* text,
                                                  size_t textSize);

  // The chip identified when the camera was opened, without a device request: false (and
  // nothing written) while no chip has been identified. A variant of 0 means none.
  bool IdentifiedChip(uint8_t* chipCode, char* variant) const;

  kData* hand = nullptr;

 private:
  [[nodiscard]] LibStatus getInformationOs(DeviceOSInfo* info, const GUID& deviceClass, bool retry);
  void closeContext();

  std::string deniedNode_;
};

// The facts for a given device path: as camera::Get_information_OS, without the friendly name,
// the log block and the hub search.
[[nodiscard]] LibStatus Get_information_OS_By_DevicePath(DeviceOSInfo* info, const char* devicePath,
                                                         const GUID* deviceClass);
// The operating-system version test of the port adjustment (false on every non-Windows system).
bool IsWindows7OrOlder();

}  // namespace camlib
