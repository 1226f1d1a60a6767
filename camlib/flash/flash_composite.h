// The composite flash operations the download code and the chip cores call: range erase, range
// download (plain and interleaved 32-byte), block-wise write with read-back comparison, range
// reads and dumps, the boot-header invalidation, the write-protect pin check and the shading
// sector read. Every one checks the context first ("pExt is NULL\r\n", E_POINTER).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "camlib/common/ext_context.h"
#include "camlib/common/lib_status.h"
#include "camlib/flash/flash_access.h"
#include "camlib/flash/flash_identification.h"

namespace camlib {

// Erases and writes the flash range [start, end) from the same offsets of the image. The image
// is imageLength bytes long; block bytes beyond it are sent as 0xFF. For flash type codes 6 and
// 68 to 71 on chip codes 102 to 104 this is BasicDownloadMX32.
[[nodiscard]] LibStatus BasicDownloadXU(ExtContext* ext, const uint8_t* image, uint32_t imageLength,
                                        uint32_t flashTypeCode, uint32_t start, uint32_t end,
                                        uint8_t* stageOut, uint8_t* percentOut,
                                        ProgressCallback progress);

// The interleaved 32-byte download of [start, end), sector by sector (zcore::WriteMX32Sector).
[[nodiscard]] LibStatus BasicDownloadMX32(ExtContext* ext, const uint8_t* image,
                                          uint32_t imageLength, uint32_t start, uint32_t end,
                                          uint8_t* stageOut, uint8_t* percentOut);

// Reads the flash range [start, end) into the same offsets of buffer (bufferSize bytes, at least
// end). Whole blocks are read; what lies beyond the buffer is dropped.
[[nodiscard]] LibStatus BasicUpload(ExtContext* ext, uint8_t* buffer, size_t bufferSize,
                                    uint32_t flashTypeCode, uint32_t start, uint32_t end,
                                    ProgressCallback progress);

// Reads one 4 KB sector into out (4096 bytes) after loading the code's command set; 87 for an
// invalid code or a failed command load. With loadStatus a load that fails on its transfers
// answers their status instead (87 stays for an invalid code and a placeholder part).
[[nodiscard]] LibStatus Upload_Sector(ExtContext* ext, FlashIdentity* identity, uint8_t* out,
                                      uint32_t sectorIndex, uint32_t flashTypeCode,
                                      bool loadStatus = false);

// ISP on, boot header invalidated, then sectors endSector - 1 down to firstSector erased with a
// 50 ms pause after each.
[[nodiscard]] LibStatus SectorEraseRange(ExtContext* ext, uint32_t firstSector, uint32_t endSector,
                                         ProgressCallback progress);
// The same range erase with a chip's own header invalidation and sector erase, framed under
// `name` (Core_056's code header lies at its code offset).
[[nodiscard]] LibStatus SectorEraseRangeWith(ExtContext* ext, uint32_t firstSector,
                                             uint32_t endSector, ProgressCallback progress,
                                             const char* name,
                                             const std::function<LibStatus()>& invalidateHeader,
                                             const std::function<LibStatus(uint32_t)>& eraseSector);

// Writes [start, end) block by block from the image, reads it back and compares; with
// deferFirstBlock 1 the first block follows only after the rest compared equal. On failure the
// first sector is erased (clearOnFail) or the first block written anyway. sizeHint is not used.
[[nodiscard]] LibStatus WriteAndCompare(ExtContext* ext, const uint8_t* image, uint32_t imageLength,
                                        uint32_t sizeHint, uint32_t start, uint32_t end,
                                        int deferFirstBlock, int clearOnFail,
                                        ProgressCallback progress);

// Dumps [start, end) through controls 22 (dump address) and 23 into the same offsets of buffer
// (bufferSize bytes); what lies beyond the buffer is dropped. sizeHint is not used.
[[nodiscard]] LibStatus BasicUploadMCM(ExtContext* ext, uint8_t* buffer, size_t bufferSize,
                                       uint32_t sizeHint, uint32_t start, uint32_t end,
                                       ProgressCallback progress);

// Overwrites the first two bytes of the boot header area with zeros (offset 0x100 on chip code
// 113, none on 113 "v" and 115, E_NOTIMPL on 110).
[[nodiscard]] LibStatus InvalidateBootHeader(ExtContext* ext);

// 1 when the write-protect pin holds the flash, 0 when not or when the chip cannot tell.
[[nodiscard]] LibStatus CheckWriteProtected(ExtContext* ext);

// Where ReadShadingSector puts the shading sector.
struct ShadingRequest {
  uint32_t flashTypeCode = 0;
  uint8_t* buffer = nullptr;
  size_t bufferSize = 0;
  uint32_t* address = nullptr;  // optional: receives the sector's flash address
  bool placeAtAddress = false;  // true: at buffer + address, false: at the buffer start
};

// Locates the shading table (entry 0) and reads the 4 KB at its address into the request.
[[nodiscard]] LibStatus ReadShadingSector(ExtContext* ext, const ShadingRequest& request);

}  // namespace camlib
