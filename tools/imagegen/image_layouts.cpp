// The image layouts of each controller generation, written from the layout table that the
// simulated boot code reads too.
#include "tools/imagegen/image_layouts.h"

#include <optional>
#include <algorithm>

#include "devsim/firmware_layout.h"

namespace imagegen::detail {
namespace {

namespace L = devsim::layout;

// Lead word of generations whose first bytes carry no family mark of their own, and the word at
// 0x100 of images that keep no code header there. Neither matches any generation's marks.
constexpr std::array<uint8_t, 2> kLeadWord = {0x5A, 0xA5};
constexpr std::array<uint8_t, 2> kReservedWord = {0x5A, 0x5A};

// Where the custom-sector generations put their code and custom sector.
constexpr uint32_t kCustomAfterCode = L::custom::kAfterCode;
constexpr uint32_t k113TypeThreeCode = L::code::kTypeThreeCode;
constexpr uint32_t k115FirstEntryCode = 0x1000;
constexpr uint32_t k115SecondEntryCode = 0x4000;

constexpr uint32_t kCustomEnd = L::custom::kEnd;

constexpr FormSpec kForms[] = {
    // chip, form, min size, default size, exact, max, strings, sub, usb identity
    {101, "plain", L::g101::kEnd, 0x10000, 0, 0, true, false, true},
    {102, "plain", L::g102::kDescriptor + L::kDescriptorLength, 0x10000, 0, 0, true, false, true},
    {102, "placeholder", L::g102::kDescriptor + L::kDescriptorLength, 0x10000, 0, 0, true, false,
     true},
    {103, "plain", L::kHeaderAreaEnd, 0x10000, 0, 0, true, true, true},
    {104, "plain", L::kHeaderAreaEnd, 0x10000, 0, 0, true, true, true},
    {105, "plain", L::kHeaderAreaEnd, 0x10000, 0, 0, true, true, true},
    {106, "plain", L::g106::kDescriptor + L::kDescriptorLength, 0x10000, 0, 0, false, false, true},
    {107, "cy", kCustomAfterCode + kCustomEnd, 0x10000, 0, 0, true, true, true},
    {107, "dz", kCustomAfterCode + kCustomEnd, 0x10000, 0, 0, true, true, true},
    {107, "prefix", L::prefix::kSlot1Code + kCustomAfterCode + kCustomEnd, 0x10000, 0, 0, true,
     true, true},
    {108, "plain", L::kHeaderAreaEnd, 0x10000, 0, 0, true, true, true},
    {108, "module", L::module::kMainDescriptor + L::kDescriptorLength, 0x10000, 0, 0, false, false,
     true, true},
    {109, "it", L::g109::kImageSize, L::g109::kImageSize, L::g109::kImageSize, 0, false, true,
     true},
    {110, "plain", L::kHeaderAreaEnd, 0x10000, 0, 0, true, true, true},
    {110, "code", L::kHeaderAreaEnd, 0x10000, 0, 0, true, true, true},
    {110, "prefix", L::prefix::kMinCutImage, 0x10000, 0, 0, true, true, true},
    {110, "cy", L::kHeaderAreaEnd, 0x10000, 0, 0, true, true, true},
    {110, "unselected", L::prefix::kMinCutImage, 0x10000, 0, 0, true, true, true},
    {111, "plain", L::kHeaderAreaEnd, 0x10000, 0, 0, true, true, true},
    {112, "plain", L::kHeaderAreaEnd, 0x10000, 0, 0, true, true, true},
    {113, "normal", kCustomAfterCode + kCustomEnd, 0x10000, 0, 0, true, true, true},
    {113, "secure", kCustomAfterCode + kCustomEnd + L::code::kSignatureBytes, 0x10000, 0, 0, true,
     true, true},
    {113, "boot", k113TypeThreeCode + 0x1000 + kCustomEnd + L::code::kSignatureBytes, 0x10000, 0, 0,
     true, true, true},
    {113, "ext", L::kHeaderAreaEnd, L::code::kExtImageMax, 0, L::code::kExtImageMax, false, false,
     false},
    {114, "plain", L::g114::kDescriptor + L::kDescriptorLength, 0x10000, 0, 0, false, true, true},
    {114, "otp", L::g114::kDescriptor + L::kDescriptorLength, 0x1000, 0, L::g114::kOtpImageMax,
     false, true, true},
    {114, "eeprom", L::g114::kDescriptor + L::kDescriptorLength, 0x2000, 0, 0, false, true, true,
     false, L::g114::kEepromPage},
    {115, "boot", k115FirstEntryCode + kCustomAfterCode + kCustomEnd, 0x10000, 0, 0, true, true,
     true},
    {115, "boot2", k115SecondEntryCode + kCustomAfterCode + kCustomEnd, 0x10000, 0, 0, true, true,
     true},
    {115, "checksum", L::boot::kChecksumHeader + k115FirstEntryCode + kCustomAfterCode + kCustomEnd,
     0x10000, 0, 0, true, true, true},
    {115, "checksum2",
     L::boot::kChecksumHeader + k115SecondEntryCode + kCustomAfterCode + kCustomEnd, 0x10000, 0, 0,
     true, true, true},
};

uint8_t stringIndex(const Identity& id, int kind) {
  return id.strings[kind - 1].empty() ? 0 : static_cast<uint8_t>(kind);
}

void writeDescriptor(ImageWriter& w, size_t at, const Identity& id, bool usb3 = false) {
  w.bytes(at, usb3 ? L::kUsb3Pattern : L::kDescriptorPattern);
  w.le16(at + L::kDescVid, id.vid);
  w.le16(at + L::kDescPid, id.pid);
  w.le16(at + L::kDescBcd, id.bcd);
  for (int kind = 1; kind <= 3; ++kind) {
    w.u8(at + L::kDescStringIndex + kind - 1, stringIndex(id, kind));
  }
  w.u8(at + L::kDescNumConfigurations, 1);
}

// A string record: type, length, UTF-16LE text.
void writeRecord(ImageWriter& w, size_t at, std::string_view text) {
  w.u8(at, L::kStringType);
  w.u8(at + L::kStringLengthByte, static_cast<uint8_t>(L::kStringText + 2 * text.size()));
  for (size_t i = 0; i < text.size(); ++i) w.le16(at + L::kStringText + 2 * i, uint8_t(text[i]));
}

// ---- Classic header ---------------------------------------------------------------------------

struct ClassicForm {
  uint8_t family;
  size_t descriptorEntry = L::classic::kDescriptorEntry;
  int stringBase = L::classic::kStringBase;
  size_t subBack = L::classic::kSubVersionBack;
  bool codeHeader = false;  // 110: "DZ" at 0x100
};

ClassicForm classicForm(int chipCode) {
  namespace C = L::classic;
  switch (chipCode) {
    case 101: return {C::kFamily101};
    case 103: return {C::kFamily103};
    case 104: return {C::kFamily101, C::kDescriptorEntry, C::kStringBase104};
    case 105:
      return {C::kFamily105, C::kDescriptorEntry105, C::kStringBase105, C::kSubVersionBack105};
    case 108: return {C::kFamily108};
    case 109: return {C::kFamily110};
    case 110: return {C::kFamily110};
    case 111: return {C::kFamily111};
    default: return {C::kFamily112};
  }
}

// The classic header of a code image that starts at `base`; its pointers are relative to base.
void writeClassicHeader(ImageWriter& w, size_t base, const ClassicForm& form, const Identity& id,
                        bool withTables = true) {
  namespace C = L::classic;
  w.fill(base, L::kHeaderAreaEnd, 0x00);
  w.u8(base, C::kMark);
  w.u8(base + 1, form.family);
  w.be16(base + C::kTablePointer, C::kTable);
  w.bytes(base + L::kCodeHeader, form.codeHeader ? L::prefix::kDz : kReservedWord);
  w.be16(base + C::kTable - form.subBack, id.sub);
  if (!withTables) return;
  w.be16(base + C::kTable + C::kConfigEntry, C::kConfig);
  w.u8(base + C::kConfig + C::kConfigFlagByte, 0x01);  // the first descriptor copy is in use
  w.be16(base + C::kTable + form.descriptorEntry, C::kRecord);
  w.u8(base + C::kRecord + 1, L::kDescriptorLength);
  writeDescriptor(w, base + C::kRecord + C::kRecordDescriptor, id);
  for (int kind = 1; kind <= 3; ++kind) {
    if (id.strings[kind - 1].empty()) continue;
    w.be16(base + C::kTable + 2 * (kind + form.stringBase) - 2, C::kStrings[kind - 1]);
    writeRecord(w, base + C::kStrings[kind - 1], id.strings[kind - 1]);
  }
}

void layOut101(ImageWriter& w, const Identity& id) {
  namespace G = L::g101;
  writeClassicHeader(w, 0, classicForm(101), id);
  w.u8(G::kLead, 0x00);
  w.u8(G::kMarker, 0x12);
  writeDescriptor(w, G::kDescriptor, id);
  for (int kind = 1; kind <= 3; ++kind) {
    if (!id.strings[kind - 1].empty()) {
      writeRecord(w, G::kStringsBase + G::kStringsStride * kind, id.strings[kind - 1]);
    }
  }
}

void layOut109(ImageWriter& w, const Identity& id) {
  namespace G = L::g109;
  writeClassicHeader(w, 0, classicForm(109), id, false);
  w.bytes(G::kItMark, G::kIt);
  w.le16(G::kPid, id.pid);
  w.le16(G::kBcd, id.bcd);
  w.le16(G::kVid, id.vid);
}

// The device prefix in sector 7 naming slot 1 (selected) and slot 2, both writable.
void writePrefix(ImageWriter& w, const Identity& id) {
  namespace P = L::prefix;
  w.fill(P::kSector, P::kSlotFieldsEnd, 0x00);
  w.bytes(P::kSector, P::kCy);
  writeDescriptor(w, P::kSector + P::kDescriptor, id);
  w.u8(P::kSector + P::kSelectedSlot, 1);
  w.be32(P::kSector + P::kSlot1Offset, P::kSlot1Code);
  w.u8(P::kSector + P::kSlot1State, 1);
  w.fill(P::kSector + P::kSlot1State + 1, 32, 0xFF);
  w.be32(P::kSector + P::kSlot2Offset, P::kSlot2Code);
  w.u8(P::kSector + P::kSlot2State, 1);
  w.fill(P::kSector + P::kSlot2State + 1, 32, 0xFF);
}

// ---- Descriptor-only generations --------------------------------------------------------------

void layOut102(ImageWriter& w, const Identity& id, bool placeholder) {
  namespace G = L::g102;
  w.fill(0, L::kHeaderAreaEnd, 0x00);
  w.u8(0, G::kResetJump);
  w.u8(1, 0x01);
  w.bytes(L::kCodeHeader, kReservedWord);
  if (placeholder) {
    Identity ph;
    ph.vid = L::kPlaceholderVid;
    ph.pid = L::kPlaceholderPid;
    ph.bcd = L::kPlaceholderMinBcd;
    writeDescriptor(w, G::kPlaceholder, ph);
  }
  writeDescriptor(w, G::kDescriptor, id);
  bool strings = !id.strings[0].empty() || !id.strings[1].empty() || !id.strings[2].empty();
  if (!strings) {
    w.u8IfInside(G::kStringTable, 0x00);  // no string table
    return;
  }
  w.fill(G::kStringTable, G::kStringTableEnd - G::kStringTable, 0x00);
  w.bytes(G::kStringTable, G::kStringTableMark);
  for (int kind = 1; kind <= 3; ++kind) writeRecord(w, G::kStrings[kind - 1], id.strings[kind - 1]);
  w.le16(G::kVid, id.vid);
  w.le16(G::kPid, id.pid);
  w.le16(G::kBcd, id.bcd);
}

void layOut106(ImageWriter& w, const Identity& id) {
  w.fill(0, L::kHeaderAreaEnd, 0x00);
  w.bytes(0, kLeadWord);
  w.bytes(L::kCodeHeader, kReservedWord);
  w.bytes(L::g106::kModelMark, L::g106::kModel);
  writeDescriptor(w, L::g106::kDescriptor, id, true);
}

// The second chip's whole flash: bootloader (reset jump, placeholder descriptor carrying its
// bcdDevice, version words at its end), the commit mark, the main code's descriptor.
void layOutModule(ImageWriter& w, const Identity& id) {
  namespace M = L::module;
  w.fill(0, L::kHeaderAreaEnd, 0x00);
  w.u8(0, L::g102::kResetJump);
  w.u8(1, 0x01);
  w.bytes(L::kCodeHeader, kReservedWord);
  Identity loader;
  loader.vid = L::kPlaceholderVid;
  loader.pid = L::kPlaceholderPid;
  loader.bcd = id.bootloaderBcd;
  writeDescriptor(w, M::kBootloaderDescriptor, loader);
  w.be16(M::kVersionHigh, static_cast<uint16_t>(id.bootloaderVersion >> 16));
  w.be16(M::kVersionLow, static_cast<uint16_t>(id.bootloaderVersion));
  w.bytes(M::kMark, M::kCommitMark);
  writeDescriptor(w, M::kMainDescriptor, id);
}

void layOut114(ImageWriter& w, const Identity& id) {
  namespace G = L::g114;
  // Small images (an OTP burn can be a few blocks) are header area only.
  w.fill(0, std::min<size_t>(w.size(), L::kHeaderAreaEnd), 0x00);
  w.u8(0, G::kMark);
  w.u8(1, G::kSecondValue);
  w.be16(G::kSubVersion, id.sub);
  writeDescriptor(w, G::kDescriptor, id);
}

// ---- Custom-sector generations ----------------------------------------------------------------

// The custom sector at `at` (sector aligned). String addresses are written as 20-bit flash
// addresses; their low 12 bits are the offset in the sector, which is how 115 reads them.
void writeCustomSector(ImageWriter& w, size_t at, const Identity& id) {
  namespace K = L::custom;
  w.fill(at, K::kEnd, 0xFF);
  w.bytes(at, K::kMark);
  writeDescriptor(w, at + K::kDescriptor, id);
  w.be16(at + K::kSubVersion, id.sub);
  for (int kind = 1; kind <= 3; ++kind) {
    std::string_view text = id.strings[kind - 1];
    if (text.empty()) continue;
    size_t g = at + K::kStringEntries[kind - 1];
    size_t record = at + K::kStrings[kind - 1];
    w.u8(g - K::kEntryLength, static_cast<uint8_t>(L::kStringText + 2 * text.size()));
    w.u8(g, L::kStringType);
    w.u8(g + K::kEntryAddress, static_cast<uint8_t>(record >> 16 & 0x0F));
    w.u8(g + K::kEntryAddress + 1, static_cast<uint8_t>(record >> 8));
    w.u8(g + K::kEntryAddress + 2, static_cast<uint8_t>(record));
    writeRecord(w, record, text);
  }
}

void layOut107(ImageWriter& w, std::string_view form, const Identity& id) {
  namespace P = L::prefix;
  w.fill(0, L::kHeaderAreaEnd, 0x00);
  w.bytes(0, kLeadWord);
  w.bytes(L::kCodeHeader, form == "dz" ? P::kDz : P::kCy);
  uint32_t code = 0;
  if (form == "prefix") {
    writePrefix(w, id);
    code = P::kSlot1Code;
    w.fill(code, L::kHeaderAreaEnd, 0x00);
    w.bytes(code, kLeadWord);
    w.bytes(code + L::kCodeHeader, P::kCy);
  } else {
    w.u8IfInside(P::kSector, 0x00);  // no device prefix
  }
  writeCustomSector(w, code + kCustomAfterCode, id);
}

// Chip code 110: a plain firmware for the plain mode; a slot code ("DZ" code header) that the
// extended download puts at a slot's code offset; or a whole extended flash with the device
// prefix and the slot code at 0x8000. A code long enough keeps a custom sector at code + 0x2000,
// whose sub-version (code + 0x2092) the running firmware reports.
void layOut110(ImageWriter& w, std::string_view form, const Identity& id) {
  namespace P = L::prefix;
  ClassicForm classic = classicForm(110);
  ClassicForm code = classic;
  code.codeHeader = true;
  uint32_t codeOffset = 0;
  if (form == "prefix" || form == "unselected") {
    // The loader area of a whole extended flash keeps the "CY" family's header, so that hosts
    // read the image by its device prefix and slot.
    w.fill(0, L::kHeaderAreaEnd, 0x00);
    w.bytes(0, kLeadWord);
    w.bytes(L::kCodeHeader, P::kCy);
    writePrefix(w, id);
    codeOffset = P::kSlot1Code;
    writeClassicHeader(w, codeOffset, code, id);
    // No slot selected: hosts read the image as type "T" (its code still lies in slot 1).
    if (form == "unselected") w.u8(P::kSector + P::kSelectedSlot, 0);
    if (id.protectedVersion) {
      w.bytes(P::kProtectedMark, P::kPro);
      w.u8(P::kProtectedMark + P::kPro.size(), *id.protectedVersion);
    }
  } else {
    writeClassicHeader(w, 0, form == "code" ? code : classic, id);
    // The "CY" code header without a device prefix: hosts read the image as type "S".
    if (form == "cy") w.bytes(L::kCodeHeader, P::kCy);
    w.u8IfInside(P::kSector, 0x00);  // no device prefix
  }
  if (w.size() >= codeOffset + kCustomAfterCode + kCustomEnd)
    writeCustomSector(w, codeOffset + kCustomAfterCode, id);
}

// A 113/115 code area at `code` with its pre-signature, flag and custom sector pointer.
void writeCodeArea(ImageWriter& w, size_t code, bool is115, uint32_t customPointer115,
                   const Identity& id, std::optional<size_t> customAt = {}) {
  namespace K = L::code;
  w.fill(code + K::kPreSignatureAt, K::kVersion + 4 + 8 - K::kPreSignatureAt, 0x00);
  w.bytes(code + K::kPreSignatureAt, K::kPreSignature);
  uint16_t flag = is115 ? 1 : 0;
  w.be16(code + K::kFlagComplement, static_cast<uint16_t>(~flag));
  w.be16(code + K::kFlag, flag);
  w.be32(code + K::kPrefixAttr, 0xFFFFFFFF);  // no prefix attribute block
  size_t custom = customAt.value_or(code + kCustomAfterCode);
  w.be32(code + K::kCustomPointer113, is115 ? 0 : static_cast<uint32_t>(custom));
  w.be32(code + K::kCodeLength, 0);
  w.be32(code + K::kVersion, id.codeVersion);
  // The firmware reports the sub-version at code | 0x92 (the custom sector keeps a copy).
  w.be16(code + K::kSubVersion115, id.sub);
  if (is115) {
    w.be32(code + K::kCustomPointer115, customPointer115);
    w.be32(code + K::kCustomPointerAbs, static_cast<uint32_t>(custom));
  }
  writeCustomSector(w, custom, id);
}

// Entries record `version` as their code version.
void writeBootHeader(ImageWriter& w, size_t at, uint8_t kind, std::span<const uint32_t> entries,
                     uint8_t selected, uint32_t version = 1, uint32_t enable = 1) {
  namespace B = L::boot;
  w.fill(at, B::kHeaderBytes, 0x00);
  w.bytes(at, B::kMark);
  w.u8(at + B::kEntryCount, static_cast<uint8_t>(entries.size()));
  w.u8(at + B::kSelected, selected);
  w.u8(at + B::kPrevious, 0xFF);
  w.u8(at + B::kFormatCurrent, 1);  // custom sector pointers are absolute
  for (size_t k = 0; k < entries.size(); ++k) {
    size_t e = at + B::kEntries + B::kEntrySize * k;
    if (kind != 0) w.u8(e + B::kEntryKind, kind);
    w.be32(e + B::kEntryVersion, version);
    w.be32(e + B::kEntryCodeOffset, entries[k]);
    w.be32(e + B::kEntryEnable, enable);
    w.fill(e + B::kEntryHash, 32, 0xFF);
  }
  // The hash of the last entry ends inside the header; the hash of an earlier one ran into the
  // next entry's kind byte, which is written again here (113 entries have none).
  for (size_t k = 0; kind != 0 && k < entries.size(); ++k) {
    w.u8(at + B::kEntries + B::kEntrySize * k + B::kEntryKind, kind);
  }
}

void layOut113(ImageWriter& w, std::string_view form, const Identity& id) {
  namespace K = L::code;
  w.fill(0, L::kHeaderAreaEnd, 0x00);
  if (form == "normal" || form == "secure") {
    w.bytes(0, kLeadWord);
    writeCodeArea(w, 0, false, 0, id);
    return;
  }
  // Two entries, so that updates can alternate between them.
  const uint32_t entries[] = {k113TypeThreeCode, K::kSecondEntry113};
  // Extension-only images have no entry selected; full images run entry 0.
  // The entries carry the code's version, which the host's downgrade check compares with the
  // next image's.
  writeBootHeader(w, 0, 0, entries, form == "ext" ? 0xFF : 0, id.codeVersion, id.updateEnable);
  // Custom sector pointers are relative to the entry's code, so that the code runs from either.
  w.u8(L::boot::kFormatCurrent, 0);
  // The extension code's own pre-signature and flag (a chip code 113 one).
  w.bytes(K::kPreSignatureAt, K::kPreSignature);
  w.be16(K::kFlagComplement, 0xFFFF);
  w.be16(K::kFlag, 0x0000);
  if (form != "boot") return;
  // The custom sector is the last whole sector before the signature; its pointer doubles as the
  // extent of the code for hosts that size the erase by it.
  const size_t codeEnd = id.codeEnd ? id.codeEnd : w.size();
  const size_t custom = (codeEnd - K::kSignatureBytes - kCustomEnd) & ~size_t{0xFFF};
  writeCodeArea(w, k113TypeThreeCode, false, 0, id, custom);
  w.be32(k113TypeThreeCode + K::kCustomPointer113,
         static_cast<uint32_t>(custom - k113TypeThreeCode));
  if (id.codeEnd) w.be32(K::kPrivacyLocator, K::kPrivacyFlag | id.codeEnd);  // the privacy table
}

uint8_t checksumOf(const ImageWriter& w) {
  uint8_t x = L::boot::kChecksumSeed;
  for (size_t i = 0; i <= L::boot::kChecksumEnd; ++i) x ^= w.at(i);
  return x;
}

void layOut115(ImageWriter& w, std::string_view form, const Identity& id) {
  namespace B = L::boot;
  bool checksum = form.starts_with("checksum");
  bool two = form.ends_with("2");
  size_t header = checksum ? B::kChecksumHeader : 0;
  w.fill(0, L::kHeaderAreaEnd, 0x00);
  const uint32_t one[] = {k115FirstEntryCode};
  const uint32_t both[] = {k115FirstEntryCode, k115SecondEntryCode};
  std::span<const uint32_t> entries = two ? std::span<const uint32_t>(both) : one;
  writeBootHeader(w, header, B::kKind115, entries, static_cast<uint8_t>(entries.size() - 1));
  w.fill(L::kCodeHeader, 2, 0xFF);
  size_t code = header + entries.back();
  // The parser adds the code offset, and one more sector for the checksum form, to this value.
  uint32_t relative =
      static_cast<uint32_t>(code + kCustomAfterCode - code - (checksum ? 0x1000 : 0));
  writeCodeArea(w, code, true, relative, id);
  if (checksum) {
    w.bytes(0, kLeadWord);
    w.u8(2, B::kKind115);
    w.u8(3, 0xFF);
    w.u8(B::kChecksumByte, checksumOf(w));
  }
}

}  // namespace

std::span<const FormSpec> allForms() {
  return kForms;
}

const FormSpec* findForm(int chipCode, std::string_view form) {
  for (const FormSpec& f : kForms) {
    if (f.chipCode == chipCode && (form.empty() || f.name == form)) return &f;
  }
  return nullptr;
}

const FormSpec* defaultForm(int chipCode) {
  return findForm(chipCode, {});
}

void layOut(ImageWriter& w, const FormSpec& spec, const Identity& id) {
  switch (spec.chipCode) {
    case 101: layOut101(w, id); break;
    case 102: layOut102(w, id, spec.name == "placeholder"); break;
    case 106: layOut106(w, id); break;
    case 108:
      if (spec.bootloader) {
        layOutModule(w, id);
      } else {
        writeClassicHeader(w, 0, classicForm(108), id);
      }
      break;
    case 107: layOut107(w, spec.name, id); break;
    case 109: layOut109(w, id); break;
    case 110: layOut110(w, spec.name, id); break;
    case 113: layOut113(w, spec.name, id); break;
    case 114: layOut114(w, id); break;  // the same layout in every store
    case 115: layOut115(w, spec.name, id); break;
    default: writeClassicHeader(w, 0, classicForm(spec.chipCode), id); break;
  }
  if (spec.chipCode == 104) w.u8IfInside(L::g101::kMarker, 0x00);  // not the 101 marker
}

}  // namespace imagegen::detail
