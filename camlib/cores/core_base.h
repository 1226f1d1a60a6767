// The base of every chip core: `core` (the shared flash transfers), `MyCoreExtBase` (the opened
// device's record, the flash identification it remembers, and the operations every core offers)
// and `MyCoreExtBaseCustom` (the layer the chip cores derive from). An operation a core does not
// offer answers E_NOTIMPL. The flash and image operations forward to the routines of
// camlib/flash/ with this object's context and identification.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "camlib/ext_context.h"
#include "camlib/flash/flash_access.h"
#include "camlib/flash/flash_composite.h"
#include "camlib/flash/flash_extension.h"
#include "camlib/flash/flash_identification.h"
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

  // The device's extension-unit context (borrowed from the device context in a core).
  ExtContext* ext = nullptr;

  // Loads the command table of a flash type code (no extension lookup) into the device.
  LibStatus SetFlashCommand(uint8_t flashTypeCode);
  // Erases and writes [start, end) from the same offsets of the image (imageLength bytes; block
  // bytes past it go out as 0xFF). Flash types 6 and 68 to 71 on chips 102 to 104 take the
  // interleaved 32-byte path.
  LibStatus BasicDownloadXU(const uint8_t* image, uint32_t imageLength, uint32_t flashTypeCode,
                            uint32_t start, uint32_t end, uint8_t* stageOut, uint8_t* percentOut,
                            ProgressCallback progress);
  LibStatus BasicDownloadMX32(const uint8_t* image, uint32_t imageLength, uint32_t start,
                              uint32_t end, uint8_t* stageOut, uint8_t* percentOut);
  // Reads [start, end) into the same offsets of buffer (bufferSize bytes, at least end).
  LibStatus BasicUpload(uint8_t* buffer, size_t bufferSize, uint32_t flashTypeCode, uint32_t start,
                        uint32_t end, ProgressCallback progress);
};

class MyCoreExtBase : public core {
 public:
  static constexpr uint16_t kNoDevice = 0xFEFE;

  // The opened device's record. In a core these are borrowed from the device context.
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
  // The flash identification this object remembers (last ID triple, extension list); its
  // companion link, when set, keeps another object's copy in step.
  FlashIdentity flashIdentity;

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
  // 1 when the write-protect pin holds the flash, 0 when not or when the chip cannot tell.
  virtual LibStatus CheckWriteProtected();

  // Flash identification and command sets.
  // The base writes the placeholder triple and answers E_NOTIMPL; cores read the real one.
  virtual LibStatus ReadSF_ID(uint8_t id[3]);
  uint8_t Get_FlashType_By_ID(const uint8_t id[3], uint8_t instruction);
  // name: kFlashNameSize (30) bytes or null. Extension parts ask ReadSF_ID before anything was
  // identified.
  LibStatus GetFlashSizeAndName(uint8_t flashTypeCode, uint32_t* size, char* name);
  // Loads the command set of a code into the device (list: an extension list, or null for this
  // object's own list).
  LibStatus UpdateFlashCommand(uint8_t flashTypeCode, const ExtensionList* list = nullptr);
  LibStatus GetListAndDecrypt(ExtensionList* list);
  LibStatus ExtensionFlashCommandExplore(uint8_t manufacturer, uint8_t memoryType, uint8_t device,
                                         FlashTypeInfo* info, const ExtensionList* list);
  LibStatus ReadExtensionFlashIni(const std::string& path, FlashTypeInfo* info);

  // Flash access.
  LibStatus ReadFlashBlock(uint32_t address, uint32_t length, uint8_t* out);
  LibStatus WriteFlashBlock(uint32_t address, uint32_t length, const uint8_t* data);
  LibStatus EraseSector(uint32_t sectorIndex);
  // out: 4096 bytes.
  LibStatus Upload_Sector(uint8_t* out, uint32_t sectorIndex, uint32_t flashTypeCode);
  LibStatus SectorEraseRange(uint32_t firstSector, uint32_t endSector, ProgressCallback progress);
  LibStatus WriteAndCompare(const uint8_t* image, uint32_t imageLength, uint32_t sizeHint,
                            uint32_t start, uint32_t end, int deferFirstBlock, int clearOnFail,
                            ProgressCallback progress);
  LibStatus BasicUploadMCM(uint8_t* buffer, size_t bufferSize, uint32_t sizeHint, uint32_t start,
                           uint32_t end, ProgressCallback progress);
  LibStatus InvalidateBootHeader();
  LibStatus ReadShadingSector(const ShadingRequest& request);

  // Firmware image layout (chipCode 117 detects the image's chip code first).
  LibStatus GetFWType(const uint8_t* image, uint8_t* type, uint32_t length, uint8_t chipCode);
  LibStatus GetFWCodeOffset(const uint8_t* image, uint32_t length, uint32_t* offset);
  LibStatus GetFWCustomSector(const uint8_t* image, uint32_t length, uint32_t* address);
  LibStatus GetFWPrefixAttrAddr(const uint8_t* image, uint32_t length, uint32_t* address);
  LibStatus GetStringIndexFromBin(const uint8_t* image, uint32_t length, uint32_t kind,
                                  uint8_t* index);
};

class MyCoreExtBaseCustom : public MyCoreExtBase {};
