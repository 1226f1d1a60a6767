// Extension files: flash parts the built-in tables do not know, described by small encrypted INI
// files in the "extension" folder beside the executable. They are decrypted into a private
// folder under the temporary folder and read from there; a part found this way has flash type
// code 83.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "camlib/common/lib_status.h"

namespace camlib {

// The identification that stands for "nothing read" (the characters '0', 'd', 'x').
inline constexpr std::array<uint8_t, 3> kPlaceholderFlashId{0x30, 0x64, 0x78};

// One extension-described part.
struct FlashTypeInfo {
  std::string name;         // at most 259 bytes
  std::u16string wideName;  // the same name as UTF-16
  uint8_t manufacturerId = kPlaceholderFlashId[0];
  uint8_t memoryTypeId = kPlaceholderFlashId[1];
  uint8_t deviceId = kPlaceholderFlashId[2];
  // READ, FAST_READ, RDSR, WREN, WRDI, SECTOR_ERASE, BLOCK_ERASE, CHIP_ERASE, PAGE_PROGRAM,
  // AAI_PROGRAM, EWSR, WRSR.
  std::array<uint8_t, 12> commands{};
  uint8_t pp32 = 0;
  uint32_t flashSize = 0x20000;
  uint8_t statusRegisterCount = 1;

  bool hasPlaceholderId() const {
    return manufacturerId == kPlaceholderFlashId[0] && memoryTypeId == kPlaceholderFlashId[1] &&
           deviceId == kPlaceholderFlashId[2];
  }
};

using ExtensionList = std::vector<std::string>;

// The hex text of an extension value: hex digits without prefix, a space counting as a zero
// digit. Any other character gives 0x10001, a text longer than 20 characters 0x10000, an empty
// text 0.
uint32_t ParseExtensionHex(std::string_view text);

// Reads one decrypted extension file into *info. With [EXTENSION_TYPE] CUSTOM_FLASH other than
// 1 only the name is taken; the identification becomes the placeholder and the other fields
// their defaults. An absent file reads as one with every key at its default. Returns 0.
LibStatus ReadExtensionFlashIni(const std::string& path, FlashTypeInfo* info);

// Finds, in list order, the extension file whose identification equals the three bytes and
// leaves it in *info: 0 when found; 110 without a list; E_NOTIMPL for an empty list;
// E_NOINTERFACE when nothing matches (then *info holds the last file read).
LibStatus ExtensionFlashCommandExplore(uint8_t manufacturer, uint8_t memoryType, uint8_t device,
                                       FlashTypeInfo* info, const ExtensionList* list);

// Decrypts every "*.dat*" file of the "extension" folder beside the executable into the private
// temporary folder and appends the decrypted paths to *list (in name order). Files that cannot
// be read or decrypted are left out. Returns 0.
LibStatus GetListAndDecrypt(ExtensionList* list);

}  // namespace camlib
