// The base of every chip core: `core` (the shared register-level operations), `MyCoreExtBase`
// (the opened device's record and the operations every core offers), `MyCoreExtBaseCustom` (the
// layer the chip cores derive from). An operation a core does not offer answers E_NOTIMPL.
#pragma once

#include <cstdint>
#include <memory>

#include "camlib/ext_context.h"
#include "camlib/lib_status.h"

namespace host {
class VideoFilter;
}

class core {
 public:
  core() = default;
  virtual ~core() = default;
  core(const core&) = delete;
  core& operator=(const core&) = delete;
};

class MyCoreExtBase : public core {
 public:
  static constexpr uint16_t kNoDevice = 0xFEFE;

  // The opened device's record. In a core these are borrowed from the device context.
  ExtContext* ext = nullptr;
  uint16_t vid = kNoDevice;
  uint16_t pid = kNoDevice;
  uint16_t bcd = kNoDevice;
  char devicePath[260] = {};
  char friendlyName[260] = {};
  std::shared_ptr<host::VideoFilter> filter;
  // USB descriptor area: the device descriptor (18 bytes used), the lower-case hub id, the port.
  uint8_t usbDeviceDescriptor[24] = {};
  char usbHubId[256] = {};
  int32_t usbPort = 0;
  // In a core: the device context's record.
  MyCoreExtBase* record = nullptr;

  // Copies the device record (ext, vid, pid, bcd, filter, device path, friendly name).
  void CopyRecordFrom(const MyCoreExtBase& src);
  // Drops the borrowed references without freeing anything.
  void ClearBorrowed();

  // Core operations.
  virtual LibStatus GetASICRegister(uint16_t address, uint8_t* value);
  virtual LibStatus SetASICRegister(uint16_t address, uint8_t value);
  virtual LibStatus Get_FlashType(uint8_t* flashTypeCode);
  virtual LibStatus Get_FlashSize(uint8_t flashTypeCode, uint32_t* size);
  virtual LibStatus SetSF_WProtect_OFF(uint8_t flashTypeCode);
  virtual LibStatus GetSubVersion(uint8_t* out);
  virtual LibStatus CheckWriteProtected();
};

class MyCoreExtBaseCustom : public MyCoreExtBase {};
