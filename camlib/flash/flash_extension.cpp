/*
 * Reads flash part descriptions from extension files in INI form and matches them against a
 * flash's three ID bytes. ExtensionFlashCommandExplore resets the info, then loads each listed
 * file through ReadExtensionFlashIni, which rewrites name, IDs, the opcodes, PP32, size and
 * status-register count in the same FlashTypeInfo. The first file whose three IDs match ends the
 * search, so info holds that file's values, or the last file's when none matches. Hex fields are
 * cut to the reader's limits, then parsed by ParseExtensionHex.
 */
#include "camlib/flash/flash_extension.h"

#include <optional>

#include "base/file_io.h"
#include "base/ini.h"
#include "camlib/common/debug_message.h"
#include "camlib/common/lib_guard.h"

namespace camlib {

namespace {

// The reader's buffer limits: three characters for an ID or opcode byte, seven for the size.
constexpr size_t kByteTextLimit = 3;
// FLASH_SIZE "2000000" is kept whole at seven characters; "20000000" is cut to "2000000".
constexpr size_t kSizeTextLimit = 7;
constexpr size_t kNameLimit = 259;
// A part description is a few hundred bytes; anything near this is not one.
constexpr size_t kExtensionTextLimit = 1 << 20;

// Entry i fills info->commands[i], so the order fixes which opcode lands in which command slot,
// and commands may hold at most these 12 entries.
constexpr const char* kCommandKeys[12] = {
    "READ",        "FAST_READ",  "RDSR",         "WREN",        "WRDI", "SECTOR_ERASE",
    "BLOCK_ERASE", "CHIP_ERASE", "PAGE_PROGRAM", "AAI_PROGRAM", "EWSR", "WRSR"};

// A decrypted extension file ends in the zero bytes that padded its last cipher block; the text
// stops at the first of them.
base::IniFile loadExtensionText(const std::string& path) {
  std::optional<std::string> read = base::readRegularFile(path, kExtensionTextLimit);
  if (!read) return base::IniFile{};
  std::string text = std::move(*read);
  // Text after the first NUL never reaches the parser.
  size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  return base::IniFile::parse(text);
}

uint32_t readHex(const base::IniFile& ini, const char* section, const char* key,
                 std::string_view def, size_t limit) {
  std::string text = ini.getString(section, key, def);
  // Example: MANU_ID "1234" is cut to "123" = 0x123, and readHexByte then keeps 0x23.
  if (text.size() > limit) text.resize(limit);
  return ParseExtensionHex(text);
}

uint8_t readHexByte(const base::IniFile& ini, const char* section, const char* key,
                    std::string_view def) {
  return static_cast<uint8_t>(readHex(ini, section, key, def, kByteTextLimit));
}

// UTF-8 to UTF-16; a malformed sequence becomes U+FFFD.
std::u16string widen(std::string_view s) {
  std::u16string out;
  size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<uint8_t>(s[i]);
    // The lead byte gives the count of continuation bytes; a stray continuation byte or a lead of
    // 0xF8 or above gets 4, which is always rejected.
    size_t extra = c < 0x80           ? 0
                   : (c >> 5) == 0x6  ? 1
                   : (c >> 4) == 0xE  ? 2
                   : (c >> 3) == 0x1E ? 3
                                      : 4;
    // Example: "é" is C3 A9; extra is 1, cp starts at 0x03, and after the loop 0x03 << 6 | 0x29 =
    // 0xE9.
    uint32_t cp = c & (0x7Fu >> extra);
    // extra < s.size() - i makes sure all continuation bytes are inside the string before any is
    // read.
    bool ok = extra < 4 && extra < s.size() - i;
    for (size_t k = 1; ok && k <= extra; ++k) {
      auto cont = static_cast<uint8_t>(s[i + k]);
      ok = (cont & 0xC0) == 0x80;
      cp = cp << 6 | (cont & 0x3Fu);
    }
    // A rejected sequence yields one U+FFFD and consumes only its first byte, so decoding resumes
    // at the next byte.
    if (!ok || cp > 0x10FFFF) {
      out.push_back(u'\uFFFD');
      ++i;
      continue;
    }
    i += extra + 1;
    // Example: U+1F600 minus 0x10000 is 0xF600, giving 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 =
    // 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

void resetToDefaults(FlashTypeInfo* info) {
  info->manufacturerId = kPlaceholderFlashId[0];
  info->memoryTypeId = kPlaceholderFlashId[1];
  info->deviceId = kPlaceholderFlashId[2];
  info->commands.fill(0);
  info->pp32 = 0;
  // Matches the "20000" default of FLASH_SIZE, so a custom file without that key keeps the same
  // size.
  info->flashSize = 0x20000;
  info->statusRegisterCount = 1;
}

}  // namespace

uint32_t ParseExtensionHex(std::string_view text) {
  // Over 20 characters answers 0x10000 and any character outside hex digits and space 0x10001;
  // through readHexByte these become 0x00 and 0x01. Spaces count as zero digits: "1 " is 0x10.
  if (text.size() > 20) return 0x10000;
  uint32_t value = 0;
  for (char c : text) {
    uint32_t digit;
    if (c == ' ') {
      digit = 0;
    } else if (c >= '0' && c <= '9') {
      digit = static_cast<uint32_t>(c - '0');
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<uint32_t>(c - 'A' + 10);
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<uint32_t>(c - 'a' + 10);
    } else {
      return 0x10001;
    }
    value = value * 16 + digit;
  }
  return value;
}

LibStatus ReadExtensionFlashIni(const std::string& path, FlashTypeInfo* info) {
  LIB_LOG_IN("MyCoreExtBase::ReadExtensionFlashIni");
  LIB_GUARD_PARAM(!info);
  base::IniFile ini = loadExtensionText(path);
  info->name = ini.getString("EXTENSION_TYPE", "NAME", "Unknown Flash");
  if (info->name.size() > kNameLimit) info->name.resize(kNameLimit);
  info->wideName = widen(info->name);
  // The name was read first because the reset leaves name and wideName alone.
  resetToDefaults(info);
  // Only CUSTOM_FLASH=1 replaces the placeholder IDs, so any other file can never match in
  // ExtensionFlashCommandExplore.
  if (ini.getInt("EXTENSION_TYPE", "CUSTOM_FLASH", 0) == 1) {
    info->manufacturerId = readHexByte(ini, "FLASH_ID", "MANU_ID", "30");
    info->memoryTypeId = readHexByte(ini, "FLASH_ID", "INSTRUCTION", "64");
    info->deviceId = readHexByte(ini, "FLASH_ID", "DEVICE_ID", "78");
    for (size_t i = 0; i < info->commands.size(); ++i) {
      info->commands[i] = readHexByte(ini, "FLASH_COMMAND", kCommandKeys[i], "0");
    }
    info->pp32 = readHexByte(ini, "FLASH_COMMAND", "PP32", "0");
    info->flashSize = readHex(ini, "OTHERS", "FLASH_SIZE", "20000", kSizeTextLimit);
    info->statusRegisterCount =
        static_cast<uint8_t>(ini.getInt("OTHERS", "REGISTER_STATUS_COUNT", 1));
  }
  LIB_LOG_OUT("MyCoreExtBase::ReadExtensionFlashIni");
  return S_OK;
}

LibStatus ExtensionFlashCommandExplore(uint8_t manufacturer, uint8_t memoryType, uint8_t device,
                                       FlashTypeInfo* info, const ExtensionList* list) {
  LIB_LOG_IN("MyCoreExtBase::ExtensionFlashCommandExplore");
  LIB_GUARD_PARAM(!info);
  info->name = "xUnknown Flashx";
  info->wideName = u"xUnknown Flashx";
  resetToDefaults(info);
  // A missing list answers 110, an empty one E_NOTIMPL, and a list without a match E_NOINTERFACE.
  if (!list) return 110;
  if (list->empty()) return E_NOTIMPL;
  for (const std::string& path : *list) {
    // A file that cannot be read leaves the defaults, which match no part.
    (void)ReadExtensionFlashIni(path, info);
    if (info->manufacturerId == manufacturer && info->memoryTypeId == memoryType &&
        info->deviceId == device) {
      LIB_LOG_OUT("MyCoreExtBase::ExtensionFlashCommandExplore");
      return S_OK;
    }
  }
  LIB_LOG_OUT("MyCoreExtBase::ExtensionFlashCommandExplore");
  return E_NOINTERFACE;
}

}  // namespace camlib
