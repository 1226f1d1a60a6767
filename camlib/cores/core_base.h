// The base of every chip core. `CoreDevice` holds the device a core works on and the shared flash
// transfers; `MyCoreExtBase` is the abstract core: the operations of the core contract as virtual
// functions, each with the answer a core gives that does not have the operation, plus the flash
// routines every core may use (they forward to camlib/flash/ with the device's context and flash
// identification). The image parsers are not the device's: they are camlib/flash/image_layout.h.
//
// A core reads the opened device's record by reference (DeviceRecord) and keeps nothing of its
// own between calls; the device context makes the one core that serves the camera (core_table.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "camlib/common/lib_status.h"
#include "camlib/cores/device_record.h"
#include "camlib/cores/download_request.h"
#include "camlib/flash/flash_access.h"
#include "camlib/flash/flash_composite.h"
#include "camlib/flash/flash_extension.h"
#include "camlib/flash/flash_identification.h"

namespace camlib {

// The device a core works on: the opened device's record, its extension-unit context and the
// flash transfers every core shares. It keeps nothing of its own.
class CoreDevice {
 public:
  explicit CoreDevice(DeviceRecord& record) : record(record) {}
  virtual ~CoreDevice() = default;
  CoreDevice(const CoreDevice&) = delete;
  CoreDevice& operator=(const CoreDevice&) = delete;

  // The opened device's record, and its extension-unit context.
  DeviceRecord& record;
  ExtContext* const& ext = record.ext;

  // Loads the command table of a flash type code (no extension lookup) into the device.
  [[nodiscard]] LibStatus SetFlashCommand(uint8_t flashTypeCode);
  // Erases and writes [start, end) from the same offsets of the image (imageLength bytes; block
  // bytes past it go out as 0xFF). Flash types 6 and 68 to 71 on chips 102 to 104 take the
  // interleaved 32-byte path.
  [[nodiscard]] LibStatus BasicDownloadXU(const uint8_t* image, uint32_t imageLength,
                                          uint32_t flashTypeCode, uint32_t start, uint32_t end,
                                          uint8_t* stageOut, uint8_t* percentOut,
                                          ProgressCallback progress);
  [[nodiscard]] LibStatus BasicDownloadMX32(const uint8_t* image, uint32_t imageLength,
                                            uint32_t start, uint32_t end, uint8_t* stageOut,
                                            uint8_t* percentOut);
  // Reads [start, end) into the same offsets of buffer (bufferSize bytes, at least end).
  [[nodiscard]] LibStatus BasicUpload(uint8_t* buffer, size_t bufferSize, uint32_t flashTypeCode,
                                      uint32_t start, uint32_t end, ProgressCallback progress);
};

class MyCoreExtBase : public CoreDevice {
 public:
  // `name` is the core's name in the log ("Core_058"), from its row of the core table.
  MyCoreExtBase(DeviceRecord& record, const char* name) : CoreDevice(record), name_(name) {}

  const char* name() const { return name_; }

  // The core contract. Each core overrides the operations it has; the base's answers are those
  // of a core without the operation.

  // Erase, program and verify the image (download_request.h). Every core states its own.
  [[nodiscard]] virtual LibStatus Download_FW(const DownloadRequest& request) = 0;
  // The module download of chip code 108; other cores answer E_NOTIMPL without a frame.
  [[nodiscard]] virtual LibStatus DownloadMCM(const ModuleDownloadRequest& request);
  // The flash type code of the part behind the chip. Every core states its own ID read.
  [[nodiscard]] virtual LibStatus Get_FlashType(uint8_t* flashTypeCode) = 0;
  // Base: E_NOTIMPL in the "MyCoreExtBase::GetSubVersion" frame.
  [[nodiscard]] virtual LibStatus GetSubVersion(uint8_t* out);
  // 1 when the write-protect pin holds the flash, 0 when not or when the chip cannot tell.
  // Base: the mark and pin check of the flash primitives.
  [[nodiscard]] virtual LibStatus CheckWriteProtected();
  // Sends the chip into its boot ROM. Base: E_NOTIMPL in the "<core>::ResetToROMBeforeDL" frame.
  [[nodiscard]] virtual LibStatus ResetToROMBeforeDL();
  // Restarts the chip. Base: the chip reset sequence (zcore::ResetChip).
  [[nodiscard]] virtual LibStatus SoftReset();
  // Clears the flash's block protection. Base: "This ASIC not support this feature, skip" and 0.
  [[nodiscard]] virtual LibStatus Flash_Unlock(uint8_t flashTypeCode);

  // Register access (the extension-unit register read and write).
  [[nodiscard]] LibStatus GetASICRegister(uint16_t address, uint8_t* value);
  [[nodiscard]] LibStatus SetASICRegister(uint16_t address, uint8_t value);

  // Flash identification and command sets.
  // The base writes the placeholder triple and answers E_NOTIMPL; cores read the real one.
  [[nodiscard]] virtual LibStatus ReadSF_ID(uint8_t id[3]);
  uint8_t Get_FlashType_By_ID(const uint8_t id[3], uint8_t instruction);
  // name: kFlashNameSize (30) bytes or null. Extension parts ask ReadSF_ID before anything was
  // identified.
  [[nodiscard]] LibStatus GetFlashSizeAndName(uint8_t flashTypeCode, uint32_t* size, char* name);
  // Loads the command set of a code into the device (list: an extension list, or null for the
  // device's own list).
  [[nodiscard]] LibStatus UpdateFlashCommand(uint8_t flashTypeCode,
                                             const ExtensionList* list = nullptr);
  [[nodiscard]] LibStatus GetListAndDecrypt(ExtensionList* list);
  [[nodiscard]] LibStatus ExtensionFlashCommandExplore(uint8_t manufacturer, uint8_t memoryType,
                                                       uint8_t device, FlashTypeInfo* info,
                                                       const ExtensionList* list);
  [[nodiscard]] LibStatus ReadExtensionFlashIni(const std::string& path, FlashTypeInfo* info);

  // Flash access. A chip that reads its flash through a path of its own overrides the block read
  // (the read-back of the downloads) and the sector read (Core_057: the bank register).
  [[nodiscard]] virtual LibStatus ReadFlashBlock(uint32_t address, uint32_t length, uint8_t* out);
  [[nodiscard]] LibStatus WriteFlashBlock(uint32_t address, uint32_t length, const uint8_t* data);
  [[nodiscard]] LibStatus EraseSector(uint32_t sectorIndex);
  // out: 4096 bytes.
  [[nodiscard]] virtual LibStatus Upload_Sector(uint8_t* out, uint32_t sectorIndex,
                                                uint32_t flashTypeCode);
  // The sector read of the boot-header chips (Core_062 and its twins): a command load that fails
  // on its transfers answers their status, not 87.
  [[nodiscard]] LibStatus UploadSectorWithLoadStatus(uint8_t* out, uint32_t sectorIndex,
                                                     uint32_t flashTypeCode);
  [[nodiscard]] LibStatus SectorEraseRange(uint32_t firstSector, uint32_t endSector,
                                           ProgressCallback progress);
  [[nodiscard]] LibStatus WriteAndCompare(const uint8_t* image, uint32_t imageLength,
                                          uint32_t sizeHint, uint32_t start, uint32_t end,
                                          int deferFirstBlock, int clearOnFail,
                                          ProgressCallback progress);
  [[nodiscard]] LibStatus BasicUploadMCM(uint8_t* buffer, size_t bufferSize, uint32_t sizeHint,
                                         uint32_t start, uint32_t end, ProgressCallback progress);
  [[nodiscard]] LibStatus InvalidateBootHeader();
  [[nodiscard]] LibStatus ReadShadingSector(const ShadingRequest& request);

 protected:
  // "<core>::<operation>", the frame name of an operation of this core.
  std::string frameName(const char* operation) const;

 private:
  const char* name_;
};

}  // namespace camlib
