/*
 * Turns the ID triple read from a flash into a flash type code, first by scanning the built-in
 * part table and then by exploring the decrypted extension files, and answers a code's size, name
 * and command table. Get_FlashType_By_ID stores the triple in the FlashIdentity and its companion;
 * GetFlashSizeAndName and PrepareFlashCommandTable later explore the extension files with that
 * stored triple, not with a fresh read. The extension list is filled on first need and copied to
 * the companion. For code 83, PrepareFlashCommandTable rewrites a process-wide default table under
 * a mutex, and every later DefaultFlashCommandTable caller sees that until
 * ResetDefaultFlashCommandTable.
 */
#include "camlib/flash/flash_identification.h"

#include <cstring>
#include <mutex>

#include "base/strings.h"
#include "camlib/common/debug_message.h"

namespace camlib {

using flash_tables::FlashCommandTable;

namespace {

// Guards g_defaultTable, which PrepareFlashCommandTable rewrites and DefaultFlashCommandTable and
// ResetDefaultFlashCommandTable read or restore.
std::mutex g_defaultTableMutex;
FlashCommandTable g_defaultTable = flash_tables::kDefaultCommandTable;

// An instruction other than the three ID reads gives kNoId, which packId can never produce because
// its result is at most 0xFFFFFF, so such a lookup finds no part.
flash_tables::PackedId idOfPart(const flash_tables::FlashPart& part, uint8_t instruction) {
  switch (instruction) {
    case kInstructionJedecId: return part.jedec;
    case kInstructionManufDeviceId: return part.manufDevice;
    case kInstructionDeviceId: return part.deviceId;
    default: return flash_tables::kNoId;
  }
}

// Scans in table order and returns the first match. For example, the triple EF 30 11 read with
// 0x9F packs to 0xEF3011 and gives code 17.
uint8_t lookupBuiltIn(const uint8_t id[3], uint8_t instruction) {
  flash_tables::PackedId packed = flash_tables::packId(id[0], id[1], id[2]);
  for (const auto& part : flash_tables::kFlashParts) {
    if (idOfPart(part, instruction) == packed) return part.code;
  }
  return 0;
}

bool isPlaceholder(const std::array<uint8_t, 3>& id) {
  return id == kPlaceholderFlashId;
}

// Fills the identity's extension list when it is empty, and shares it with the companion.
void ensureExtensionList(FlashIdentity* identity) {
  // The list is filled only while it is empty, so a list that stays empty after a failed decrypt
  // is tried again on the next call.
  if (!identity->extensionList.empty()) return;
  GetListAndDecrypt(&identity->extensionList);
  // The companion receives its own copy of the vector, not a shared one.
  if (identity->companion) identity->companion->extensionList = identity->extensionList;
}

// Copies at most nameSize - 1 bytes and always ends with NUL, so a 40-character name in a 30-byte
// buffer keeps 29 bytes.
void copyName(char* name, size_t nameSize, const std::string& text) {
  if (!name || nameSize == 0) return;
  size_t n = std::min(text.size(), nameSize - 1);
  std::memcpy(name, text.data(), n);
  name[n] = '\0';
}

}  // namespace

int CHKInputFlashType(uint32_t flashTypeCode) {
  // The parameter is unsigned, so only the upper bound needs checking.
  if (flashTypeCode <= flash_tables::kExtensionFlashCode) return 1;
  LIB_LOG(kLogDbg, "CHKInputFlashType error.");
  return 0;
}

uint8_t Get_FlashType_By_ID(FlashIdentity* identity, const uint8_t id[3], uint8_t instruction) {
  LIB_LOG_IN("MyCoreExtBase::Get_FlashType_By_ID");
  if (!identity || !id) {
    LIB_LOG(kLogErr, "Parameter is NULL\r\n");
    return 0;
  }
  uint8_t code = lookupBuiltIn(id, instruction);
  // The triple is stored whether or not a part matches, because later size, name and command-table
  // queries explore with it.
  identity->id = {id[0], id[1], id[2]};
  if (identity->companion) identity->companion->id = identity->id;
  if (code == 0) {
    ensureExtensionList(identity);
    FlashTypeInfo info;
    if (ExtensionFlashCommandExplore(id[0], id[1], id[2], &info, &identity->extensionList) ==
        S_OK) {
      code = flash_tables::kExtensionFlashCode;
    }
  }
  // The placeholder triple always maps to 83, even when no extension file matched.
  if (isPlaceholder(identity->id)) code = flash_tables::kExtensionFlashCode;
  LIB_LOG_OUT("MyCoreExtBase::Get_FlashType_By_ID");
  return code;
}

LibStatus ReadSF_IDBase(uint8_t id[3]) {
  if (id) std::memcpy(id, kPlaceholderFlashId.data(), 3);
  return E_NOTIMPL;
}

LibStatus GetFlashSizeAndName(FlashIdentity* identity, uint8_t flashTypeCode, uint32_t* size,
                              char* name, size_t nameSize, const ReadFlashIdFn& readId) {
  LIB_LOG_IN("MyCoreExtBase::GetFlashSizeAndName");
  if (!identity || !size) {
    LIB_LOG(kLogErr, "Parameter is NULL\r\n");
    return E_INVALIDARG;
  }
  // The name is cleared up front, so every path that does not copy a name leaves it empty.
  if (name && nameSize > 0) name[0] = '\0';
  // Code 33 has a row but no name, so it falls through and is answered as "UNDEFINED".
  if (const flash_tables::FlashPart* part = flash_tables::findPart(flashTypeCode);
      part && part->name) {
    *size = part->size;
    copyName(name, nameSize, part->name);
    LIB_LOG_OUT("MyCoreExtBase::GetFlashSizeAndName");
    return S_OK;
  }
  *size = 0x20000;
  if (flashTypeCode != 0 && flashTypeCode != flash_tables::kExtensionFlashCode) {
    copyName(name, nameSize, "UNDEFINED");
    LIB_LOG_OUT("MyCoreExtBase::GetFlashSizeAndName");
    return E_NOINTERFACE;
  }
  // A zero first or second byte means no triple has been stored. The answer is then only the read
  // function's status: the size stays 128 KB, the name stays empty, and the triple read here is
  // discarded.
  if (identity->id[0] == 0 || identity->id[1] == 0) {
    uint8_t id[3] = {0, 0, 0};
    return readId ? readId(id) : ReadSF_IDBase(id);
  }
  ensureExtensionList(identity);
  FlashTypeInfo info;
  LibStatus hr = ExtensionFlashCommandExplore(identity->id[0], identity->id[1], identity->id[2],
                                              &info, &identity->extensionList);
  if (hr != S_OK) {
    LIB_LOG_HRESULT(hr);
    return hr;
  }
  *size = info.flashSize;
  // The leading "*" marks a name taken from an extension file.
  copyName(name, nameSize, "*" + info.name);
  LIB_LOG_OUT("MyCoreExtBase::GetFlashSizeAndName");
  return S_OK;
}

FlashCommandTable DefaultFlashCommandTable() {
  std::lock_guard<std::mutex> lock(g_defaultTableMutex);
  return g_defaultTable;
}

void ResetDefaultFlashCommandTable() {
  std::lock_guard<std::mutex> lock(g_defaultTableMutex);
  g_defaultTable = flash_tables::kDefaultCommandTable;
}

LibStatus PrepareFlashCommandTable(FlashIdentity* identity, uint8_t flashTypeCode,
                                   const ExtensionList* list, FlashCommandTable* table) {
  if (!identity || !table) {
    LIB_LOG(kLogErr, "Parameter is NULL\r\n");
    return E_INVALIDARG;
  }
  // Codes 68 to 82 have a fixed table of their own; codes 0 to 67 and 83 and above fall through to
  // the default table.
  int number = flash_tables::commandTableNumber(flashTypeCode);
  if (number != 0) {
    *table = flash_tables::fixedCommandTable(number);
    return S_OK;
  }
  if (flashTypeCode == flash_tables::kExtensionFlashCode) {
    if (!list) {
      ensureExtensionList(identity);
      list = &identity->extensionList;
    }
    FlashTypeInfo info;
    LibStatus hr = ExtensionFlashCommandExplore(identity->id[0], identity->id[1], identity->id[2],
                                                &info, list);
    // When no file matches, the default table is answered as it stands, which may still hold
    // commands from an earlier extension part.
    if (hr != S_OK) {
      LIB_LOG(kLogDbg, "Unknown flash type and extension not found, use default command.\r\n");
    } else if (info.hasPlaceholderId()) {
      // Returns 87 and leaves *table untouched.
      return ERROR_INVALID_PARAMETER;
    } else {
      // Slot 1 (READ) keeps 0x03; the file's PP32 becomes the attribute byte.
      std::lock_guard<std::mutex> lock(g_defaultTableMutex);
      // Copies slots 2 to 12 (indices 1 to 11); for example, a file whose commands[5] is 0x20 sets
      // the SECTOR_ERASE entry, table index 5, to 0x20.
      for (size_t slot = 2; slot <= flash_tables::kCommandSlots; ++slot) {
        g_defaultTable[slot - 1] = info.commands[slot - 1];
      }
      g_defaultTable[flash_tables::kAttributeIndex] = info.pp32;
    }
  }
  *table = DefaultFlashCommandTable();
  return S_OK;
}

int SetImageFlashType(uint8_t* image, size_t imageSize, uint8_t chipCode, uint8_t flashTypeCode) {
  struct Values {
    uint8_t a, b, c;
  };
  // By command table number 0 to 6; code 83 has a set of its own.
  constexpr Values kByTable[7] = {{0, 4, 1},  {1, 1, 2}, {4, 2, 5}, {5, 9, 6},
                                  {6, 10, 7}, {3, 8, 4}, {7, 5, 8}};
  constexpr Values kExtension{0, 0x46, 1};
  if (!image) {
    LIB_LOG(kLogErr, "Parameter is NULL\r\n");
    return 1;
  }
  // Any code other than 83 selects a row by its table number 0 to 6, so code 72 (table 1) gives
  // {1, 1, 2}.
  Values v = flashTypeCode == flash_tables::kExtensionFlashCode
                 ? kExtension
                 : kByTable[flash_tables::commandTableNumber(flashTypeCode)];
  size_t offset;
  uint8_t value;
  // The chip code selects both the offset and which of the three values is written. For example,
  // chip 105 with code 76 (table 5, row {3, 8, 4}) writes 4 at 0x6010.
  switch (chipCode) {
    case 102:
    case 103: offset = 0xC006, value = v.a; break;
    case 104: offset = 0x501F, value = v.a; break;
    case 105: offset = 0x6010, value = v.c; break;
    case 106:
    case 107:
    case 109: offset = 2, value = v.b; break;
    default: return 1;
  }
  // A write past the image end is skipped with a warning. The function returns 1 on every path,
  // including an unknown chip, which writes nothing.
  if (offset < imageSize) {
    image[offset] = value;
  } else {
    LIB_LOG(kLogWrn, "Image too short for the flash type byte at 0x%zX\r\n", offset);
  }
  return 1;
}

}  // namespace camlib
