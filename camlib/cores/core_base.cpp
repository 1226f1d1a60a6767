/*
 * Default implementations shared by the cores. CoreDevice and MyCoreExtBase pass each operation to
 * the camlib free function of the same name, with the core's `ext` context and, for flash identity
 * work, record.flashIdentity. Unsupported operations answer E_NOTIMPL, some inside an entry and
 * exit log frame, while Flash_Unlock logs a warning and reports S_OK. Subclasses such as Core_063
 * override what their chip does differently and inherit the rest.
 */
#include "camlib/cores/core_base.h"

#include "camlib/common/debug_message.h"
#include "camlib/cores/core_register_ops.h"
#include "camlib/flash/flash_block_path.h"
#include "camlib/flash/image_layout.h"
#include "camlib/flash/zcore.h"

namespace camlib {

namespace {

// The answer of an operation this core does not offer, with its frame.
[[nodiscard]] LibStatus notImplemented(const char* name) {
  // Logs entry and exit with nothing in between, so the log still shows the call.
  LIB_LOG_IN(name);
  LIB_LOG_OUT(name);
  return E_NOTIMPL;
}

}  // namespace

// core

LibStatus CoreDevice::SetFlashCommand(uint8_t flashTypeCode) {
  // The `::camlib::` qualification selects the free function. Without it, lookup would find this
  // member first.
  return ::camlib::SetFlashCommand(ext, flashTypeCode);
}

LibStatus CoreDevice::BasicDownloadXU(const uint8_t* image, uint32_t imageLength,
                                      uint32_t flashTypeCode, uint32_t start, uint32_t end,
                                      uint8_t* stageOut, uint8_t* percentOut,
                                      ProgressCallback progress) {
  return ::camlib::BasicDownloadXU(ext, image, imageLength, flashTypeCode, start, end, stageOut,
                                   percentOut, progress);
}

LibStatus CoreDevice::BasicDownloadMX32(const uint8_t* image, uint32_t imageLength, uint32_t start,
                                        uint32_t end, uint8_t* stageOut, uint8_t* percentOut) {
  return ::camlib::BasicDownloadMX32(ext, image, imageLength, start, end, stageOut, percentOut);
}

LibStatus CoreDevice::BasicUpload(uint8_t* buffer, size_t bufferSize, uint32_t flashTypeCode,
                                  uint32_t start, uint32_t end, ProgressCallback progress) {
  return ::camlib::BasicUpload(ext, buffer, bufferSize, flashTypeCode, start, end, progress);
}

// MyCoreExtBase: the core contract

LibStatus MyCoreExtBase::DownloadMCM(const ModuleDownloadRequest&) {
  // Returns E_NOTIMPL without any log, unlike GetSubVersion.
  return E_NOTIMPL;
}

LibStatus MyCoreExtBase::GetSubVersion(uint8_t*) {
  return notImplemented("MyCoreExtBase::GetSubVersion");
}

LibStatus MyCoreExtBase::CheckWriteProtected() {
  return ::camlib::CheckWriteProtected(ext);
}

LibStatus MyCoreExtBase::ResetToROMBeforeDL() {
  // frameName joins name_ and the operation, so the log names the concrete core.
  return core_ops::NotImplementedOp(frameName("ResetToROMBeforeDL").c_str());
}

LibStatus MyCoreExtBase::SoftReset() {
  // The default reset goes through zcore::ResetChip, and Core_063 overrides it with a watchdog
  // register write.
  return zcore::ResetChip(ext);
}

LibStatus MyCoreExtBase::Flash_Unlock(uint8_t) {
  LIB_LOG(kLogWrn, "This ASIC not support this feature, skip\n");
  // Returns S_OK rather than E_NOTIMPL, so a caller that checks the status goes on.
  return S_OK;
}

std::string MyCoreExtBase::frameName(const char* operation) const {
  // For example, a name_ of Core_063 with "Download_FW" gives "Core_063::Download_FW".
  return std::string(name_) + "::" + operation;
}

// MyCoreExtBase: register access

LibStatus MyCoreExtBase::GetASICRegister(uint16_t address, uint8_t* value) {
  return ReadAsicRegister(ext, address, value);
}

LibStatus MyCoreExtBase::SetASICRegister(uint16_t address, uint8_t value) {
  return WriteAsicRegister(ext, address, value);
}

// MyCoreExtBase: flash identification and command sets

LibStatus MyCoreExtBase::ReadSF_ID(uint8_t id[3]) {
  return ReadSF_IDBase(id);
}

uint8_t MyCoreExtBase::Get_FlashType_By_ID(const uint8_t id[3], uint8_t instruction) {
  return ::camlib::Get_FlashType_By_ID(&record.flashIdentity, id, instruction);
}

LibStatus MyCoreExtBase::GetFlashSizeAndName(uint8_t flashTypeCode, uint32_t* size, char* name) {
  // The lambda lets the free function read the flash ID through this object's ReadSF_ID.
  return ::camlib::GetFlashSizeAndName(&record.flashIdentity, flashTypeCode, size, name,
                                       kFlashNameSize,
                                       [this](uint8_t id[3]) { return ReadSF_ID(id); });
}

LibStatus MyCoreExtBase::UpdateFlashCommand(uint8_t flashTypeCode, const ExtensionList* list) {
  // Rewrites the device's flash command set for the given code from record.flashIdentity and the
  // optional extension list.
  return ::camlib::UpdateFlashCommand(ext, &record.flashIdentity, flashTypeCode, list);
}

LibStatus MyCoreExtBase::GetListAndDecrypt(ExtensionList* list) {
  return ::camlib::GetListAndDecrypt(list);
}

LibStatus MyCoreExtBase::ExtensionFlashCommandExplore(uint8_t manufacturer, uint8_t memoryType,
                                                      uint8_t device, FlashTypeInfo* info,
                                                      const ExtensionList* list) {
  return ::camlib::ExtensionFlashCommandExplore(manufacturer, memoryType, device, info, list);
}

LibStatus MyCoreExtBase::ReadExtensionFlashIni(const std::string& path, FlashTypeInfo* info) {
  return ::camlib::ReadExtensionFlashIni(path, info);
}

// MyCoreExtBase: flash access

LibStatus MyCoreExtBase::ReadFlashBlock(uint32_t address, uint32_t length, uint8_t* out) {
  return ::camlib::ReadFlashBlock(ext, address, length, out);
}

LibStatus MyCoreExtBase::WriteFlashBlock(uint32_t address, uint32_t length, const uint8_t* data) {
  return ::camlib::WriteFlashBlock(ext, address, length, data);
}

LibStatus MyCoreExtBase::EraseSector(uint32_t sectorIndex) {
  return ::camlib::EraseSector(ext, sectorIndex);
}

LibStatus MyCoreExtBase::Upload_Sector(uint8_t* out, uint32_t sectorIndex, uint32_t flashTypeCode) {
  return ::camlib::Upload_Sector(ext, &record.flashIdentity, out, sectorIndex, flashTypeCode);
}

LibStatus MyCoreExtBase::UploadSectorWithLoadStatus(uint8_t* out, uint32_t sectorIndex,
                                                    uint32_t flashTypeCode) {
  // Differs from Upload_Sector only by the extra true argument passed to the free function.
  return ::camlib::Upload_Sector(ext, &record.flashIdentity, out, sectorIndex, flashTypeCode, true);
}

LibStatus MyCoreExtBase::SectorEraseRange(uint32_t firstSector, uint32_t endSector,
                                          ProgressCallback progress) {
  // Core_063 passes its sector count as endSector, with 0 as the first sector.
  return ::camlib::SectorEraseRange(ext, firstSector, endSector, progress);
}

LibStatus MyCoreExtBase::WriteAndCompare(const uint8_t* image, uint32_t imageLength,
                                         uint32_t sizeHint, uint32_t start, uint32_t end,
                                         int deferFirstBlock, int clearOnFail,
                                         ProgressCallback progress) {
  return ::camlib::WriteAndCompare(ext, image, imageLength, sizeHint, start, end, deferFirstBlock,
                                   clearOnFail, progress);
}

LibStatus MyCoreExtBase::BasicUploadMCM(uint8_t* buffer, size_t bufferSize, uint32_t sizeHint,
                                        uint32_t start, uint32_t end, ProgressCallback progress) {
  return ::camlib::BasicUploadMCM(ext, buffer, bufferSize, sizeHint, start, end, progress);
}

LibStatus MyCoreExtBase::InvalidateBootHeader() {
  return ::camlib::InvalidateBootHeader(ext);
}

LibStatus MyCoreExtBase::ReadShadingSector(const ShadingRequest& request) {
  return ::camlib::ReadShadingSector(ext, request);
}

// MyCoreExtBase: firmware image layout

}  // namespace camlib
