// The boot code of each controller generation: it looks for the marks of its own firmware in the
// flash and, when they are all there, runs that firmware, which enumerates with the device
// descriptor and strings stored in it. Every read is bounds-checked; a flash of any content (or
// length) gives either an identity or nullopt.
#include "devsim/firmware_identity.h"

#include <algorithm>

#include "base/bytes.h"
#include "devsim/firmware_layout.h"

namespace devsim {
namespace {

namespace L = layout;
using base::ByteView;

// True only when all N bytes exist at `offset` and equal `want`, so a flash that ends early never
// matches.
template <size_t N>
bool has(const ByteView& f, size_t offset, const std::array<uint8_t, N>& want) {
  auto s = f.slice(offset, N);
  return s && std::equal(s->begin(), s->end(), want.begin());
}

// A byte beyond the flash never matches any value.
bool isOneOf(std::optional<uint8_t> v, std::initializer_list<uint8_t> values) {
  return v && std::find(values.begin(), values.end(), *v) != values.end();
}

// The first two bytes hold a header word: not erased, not zeroed by a header invalidation.
bool headerWordPresent(const ByteView& f) {
  auto w = f.be16(L::kHeaderWord);
  return w && *w != 0x0000 && *w != 0xFFFF;
}

bool isDescriptor(const ByteView& f, size_t offset) {
  auto s = f.slice(offset, L::kDescriptorPattern.size());
  if (!s) return false;
  // Every byte must equal the pattern except the USB minor-version byte, which may be 0 or 1.
  for (size_t i = 0; i < s->size(); ++i) {
    uint8_t b = (*s)[i];
    if (i == L::kDescriptorUsbMinorByte ? b > 1 : b != L::kDescriptorPattern[i]) return false;
  }
  return true;
}

bool isPlaceholder(const ByteView& f, size_t offset) {
  // A VID or PID that cannot be read compares unequal, and a bcdDevice that cannot be read counts
  // as 0 and so fails the minimum.
  return f.le16(offset + L::kDescVid) == L::kPlaceholderVid &&
         f.le16(offset + L::kDescPid) == L::kPlaceholderPid &&
         f.le16(offset + L::kDescBcd).value_or(0) >= L::kPlaceholderMinBcd;
}

std::optional<size_t> firstDescriptor(const ByteView& f, size_t from, size_t to,
                                      bool usb3 = false) {
  // Clamping `to` keeps the scan inside the flash; a start at or past the end finds nothing.
  to = std::min(to, f.size());
  for (size_t i = from; i < to; ++i) {
    if (usb3 ? has(f, i, L::kUsb3Pattern) : isDescriptor(f, i)) return i;
  }
  return std::nullopt;
}

std::optional<FirmwareIdentity> usbIdentityAt(const ByteView& f, size_t vid, size_t pid,
                                              size_t bcd) {
  auto v = f.le16(vid), p = f.le16(pid), b = f.le16(bcd);
  if (!v || !p || !b) return std::nullopt;
  FirmwareIdentity id;
  id.vid = *v;
  id.pid = *p;
  id.bcdDevice = *b;
  return id;
}

// VID, PID and bcdDevice of the descriptor at `offset` (whatever its pattern).
std::optional<FirmwareIdentity> usbIdentity(const ByteView& f, size_t offset) {
  return usbIdentityAt(f, offset + L::kDescVid, offset + L::kDescPid, offset + L::kDescBcd);
}

// UTF-16LE text of `length` - 2 bytes at `text`, up to the first zero character, as narrow text
// (characters outside ASCII become '?').
std::string textAt(const ByteView& f, size_t text, size_t length) {
  std::string out;
  if (length < 2) return out;
  // `length` counts the two-byte record header, so a length of 10 reads at most 4 characters (i =
  // 0, 2, 4, 6); the loop also stops at kMaxStringChars or at the first unreadable character.
  for (size_t i = 0; i + 1 < length - 1 && out.size() < L::kMaxStringChars; i += 2) {
    auto c = f.le16(text + i);
    if (!c || *c == 0) break;
    out.push_back(*c < 0x80 ? static_cast<char>(*c) : '?');
  }
  return out;
}

// A string record: its own length byte, then the text.
std::string recordAt(const ByteView& f, size_t record) {
  auto len = f.u8(record + L::kStringLengthByte);
  return len ? textAt(f, record + L::kStringText, *len) : std::string();
}

bool validIndex(std::optional<uint8_t> index) {
  // Index 0 means that the descriptor names no string, and 0xFF is an erased byte.
  return index && *index != 0 && *index != 0xFF;
}

void setString(FirmwareIdentity& id, int kind, std::string text) {
  (kind == 1 ? id.manufacturer : kind == 2 ? id.product : id.serial) = std::move(text);
}

// ---- Classic header generations ---------------------------------------------------------------

struct ClassicRules {
  size_t descriptorEntry = L::classic::kDescriptorEntry;
  int stringBase = L::classic::kStringBase;
  bool configSelectsCopy = false;  // 108, 110, 111
  bool newerSecondCopy = false;    // 103, 112
};

// Reads a classic firmware whose image starts at flash offset `base`.
std::optional<FirmwareIdentity> classicIdentity(const ByteView& f, size_t base,
                                                const ClassicRules& rules) {
  namespace C = L::classic;
  // The table pointer, and every pointer read from the table, is relative to `base`.
  auto h = f.be16(base + C::kTablePointer);
  if (!h) return std::nullopt;
  size_t table = base + *h;
  auto t = f.be16(table + rules.descriptorEntry);
  if (!t) return std::nullopt;
  size_t record = base + *t;
  size_t desc = record + C::kRecordDescriptor;
  size_t second = record + C::kRecordSecondCopy + C::kRecordDescriptor;
  if (rules.configSelectsCopy) {
    auto config = f.be16(table + C::kConfigEntry);
    auto flag = config ? f.u8(base + *config + C::kConfigFlagByte) : std::nullopt;
    if (!flag) return std::nullopt;
    // Bit 0 of the config flag clear selects the second copy, and a config that cannot be read
    // gives no identity at all.
    if ((*flag & 1) == 0) desc = second;
  } else if (rules.newerSecondCopy) {
    auto a = f.slice(record, 4), b = f.slice(record + C::kRecordSecondCopy, 4);
    // The second copy wins only with the same first four record bytes, the same VID and PID, and a
    // strictly larger bcdDevice; an unreadable first bcdDevice counts as 0xFFFF, so then the first
    // copy always stays.
    if (a && b && std::equal(a->begin(), a->end(), b->begin()) &&
        f.le16(desc + L::kDescVid) == f.le16(second + L::kDescVid) &&
        f.le16(desc + L::kDescPid) == f.le16(second + L::kDescPid) &&
        f.le16(second + L::kDescBcd).value_or(0) > f.le16(desc + L::kDescBcd).value_or(0xFFFF)) {
      desc = second;
    }
  }
  if (!isDescriptor(f, desc)) return std::nullopt;
  auto id = usbIdentity(f, desc);
  if (!id) return std::nullopt;
  for (int kind = 1; kind <= 3; ++kind) {
    auto index = f.u8(desc + L::kDescStringIndex + kind - 1);
    if (!validIndex(index)) continue;
    // Entries are 16-bit words numbered from 1: for instance, with index 1 and a stringBase of 3,
    // the pointer is the word at table + 6.
    auto pointer = f.be16(table + 2 * (*index + rules.stringBase) - 2);
    // An unreadable pointer leaves that string empty while the identity is still returned.
    if (pointer) setString(*id, kind, recordAt(f, base + *pointer));
  }
  return id;
}

bool classicLead(const ByteView& f, std::initializer_list<uint8_t> families) {
  return f.u8(0) == L::classic::kMark && isOneOf(f.u8(1), families);
}

bool hasItMark(const ByteView& f) {
  return has(f, L::g109::kItMark, L::g109::kIt);
}

std::optional<FirmwareIdentity> boot101(const ByteView& f) {
  namespace G = L::g101;
  // Chip code 104 shares this family lead; the marker byte 0x12 at kMarker tells 101 apart, and
  // 104 requires its absence.
  if (!classicLead(f, {L::classic::kFamily101}) || f.u8(G::kMarker) != 0x12 ||
      !isDescriptor(f, G::kDescriptor)) {
    return std::nullopt;
  }
  auto id = usbIdentity(f, G::kDescriptor);
  for (int kind = 1; id && kind <= 3; ++kind) {
    if (validIndex(f.u8(G::kDescriptor + L::kDescStringIndex + kind - 1))) {
      // The strings sit at a fixed stride, one record per kind, instead of being reached through a
      // table.
      setString(*id, kind, recordAt(f, G::kStringsBase + G::kStringsStride * kind));
    }
  }
  return id;
}

std::optional<FirmwareIdentity> boot109(const ByteView& f) {
  namespace G = L::g109;
  // These leads are shared with 108, 110 and 111; the It mark selects 109, and the others refuse a
  // flash carrying it.
  if (!classicLead(f, {L::classic::kFamily108, L::classic::kFamily111, L::classic::kFamily110}) ||
      !hasItMark(f)) {
    return std::nullopt;
  }
  return usbIdentityAt(f, G::kVid, G::kPid, G::kBcd);
}

// Chip code 110: with a device prefix the code lives at the selected slot's offset, the prefix
// carries the descriptor, and the code header "DZ" at code offset + 0x100 is the last thing a
// download writes. Without one the plain firmware starts at 0 and the word at 0x100 must not be
// blank (the header invalidation zeroes it; the download writes it with the first block, last).
std::optional<FirmwareIdentity> boot110(const ByteView& f) {
  namespace P = L::prefix;
  ClassicRules rules;
  rules.configSelectsCopy = true;
  size_t code = 0;
  bool extended = has(f, P::kSector, P::kCy);
  if (extended) {
    uint8_t slot = f.u8(P::kSector + P::kSelectedSlot).value_or(1);
    // Slot 0 or 0xFF is taken as slot 1; any slot above 2 uses the fixed kOtherSlotOffset.
    if (slot == 0 || slot == 0xFF) slot = 1;
    std::optional<uint32_t> offset = slot == 1   ? f.be32(P::kSector + P::kSlot1Offset)
                                     : slot == 2 ? f.be32(P::kSector + P::kSlot2Offset)
                                                 : P::kOtherSlotOffset;
    if (!offset) return std::nullopt;
    code = *offset;
  }
  // The code must carry the classic lead of 110 and must not carry the It mark, which belongs to
  // 109.
  if (f.u8(code) != L::classic::kMark || f.u8(code + 1) != L::classic::kFamily110 ||
      has(f, code + L::g109::kItMark, L::g109::kIt)) {
    return std::nullopt;
  }
  auto codeHeader = f.be16(code + L::kCodeHeader);
  if (extended ? !has(f, code + L::kCodeHeader, P::kDz)
               : (!codeHeader || *codeHeader == 0x0000 || *codeHeader == 0xFFFF)) {
    return std::nullopt;
  }
  auto id = classicIdentity(f, code, rules);
  // Without a prefix the classic identity stands; with one, VID, PID and bcdDevice come from the
  // prefix descriptor, while the strings stay those of the code.
  if (!id || !extended) return id;
  size_t desc = P::kSector + P::kDescriptor;
  if (!isDescriptor(f, desc)) return std::nullopt;
  auto usb = usbIdentity(f, desc);
  if (!usb) return std::nullopt;
  id->vid = usb->vid;
  id->pid = usb->pid;
  id->bcdDevice = usb->bcdDevice;
  return id;
}

std::optional<FirmwareIdentity> bootClassic(int chipCode, const ByteView& f) {
  namespace C = L::classic;
  ClassicRules rules;
  switch (chipCode) {
    case 103:
      if (!classicLead(f, {C::kFamily103, C::kFamily103b})) return std::nullopt;
      rules.newerSecondCopy = true;
      break;
    case 104:
      if (!classicLead(f, {C::kFamily101}) || f.u8(L::g101::kMarker) == 0x12) return std::nullopt;
      rules.stringBase = C::kStringBase104;
      break;
    case 105:
      if (!classicLead(f, {C::kFamily105})) return std::nullopt;
      rules.descriptorEntry = C::kDescriptorEntry105;
      rules.stringBase = C::kStringBase105;
      break;
    case 108:
    case 111:
      // With the It mark, the flash is left to boot109.
      if (!classicLead(f, {chipCode == 108 ? C::kFamily108 : C::kFamily111}) || hasItMark(f)) {
        return std::nullopt;
      }
      rules.configSelectsCopy = true;
      break;
    case 112:
      if (!classicLead(f, {C::kFamily112})) return std::nullopt;
      rules.newerSecondCopy = true;
      break;
    default: return std::nullopt;
  }
  return classicIdentity(f, 0, rules);
}

// ---- Descriptor-only and custom-sector generations --------------------------------------------

bool foreignClassicLead(const ByteView& f) {
  // A first byte from a classic or a 114 firmware means the flash belongs to another generation.
  return f.u8(0) == L::classic::kMark || f.u8(0) == L::g114::kMark;
}

std::optional<FirmwareIdentity> boot102(const ByteView& f) {
  namespace G = L::g102;
  if (f.u8(0) != G::kResetJump || !headerWordPresent(f)) return std::nullopt;
  bool placeholder = false;
  // A placeholder descriptor is looked for before kRealWindowBegin and a real one inside the
  // window; both need USB minor byte 0, and either one lets the flash boot.
  for (size_t i = 0; i < G::kRealWindowBegin && !placeholder; ++i) {
    placeholder =
        isDescriptor(f, i) && f.u8(i + L::kDescriptorUsbMinorByte) == 0 && isPlaceholder(f, i);
  }
  bool real = false;
  for (size_t i = G::kRealWindowBegin; i < G::kRealWindowEnd && !real; ++i) {
    real = isDescriptor(f, i) && f.u8(i + L::kDescriptorUsbMinorByte) == 0;
  }
  if (!placeholder && !real) return std::nullopt;

  // With the string table mark, the identity and the three strings come from fixed positions.
  if (has(f, G::kStringTable, G::kStringTableMark)) {
    auto id = usbIdentityAt(f, G::kVid, G::kPid, G::kBcd);
    for (int kind = 1; id && kind <= 3; ++kind) {
      setString(*id, kind, recordAt(f, G::kStrings[kind - 1]));
    }
    return id;
  }
  std::optional<size_t> chosen;
  // Otherwise the first descriptor that is not a placeholder wins; if every descriptor found is a
  // placeholder, the last one found is used.
  for (size_t i = 0; i < L::kDescriptorSearchLimit; ++i) {
    if (!isDescriptor(f, i)) continue;
    chosen = i;
    if (!isPlaceholder(f, i)) break;
  }
  return chosen ? usbIdentity(f, *chosen) : std::nullopt;
}

std::optional<FirmwareIdentity> boot106(const ByteView& f) {
  namespace G = L::g106;
  if (!headerWordPresent(f) || !has(f, G::kModelMark, G::kModel)) return std::nullopt;
  auto desc = firstDescriptor(f, G::kSearchBegin, G::kSearchEnd, true);
  return desc ? usbIdentity(f, *desc) : std::nullopt;
}

std::optional<FirmwareIdentity> boot114(const ByteView& f) {
  namespace G = L::g114;
  auto second = f.u8(1);
  // Only the bits of kSecondMask in the second byte are compared.
  if (f.u8(0) != G::kMark || !second || (*second & G::kSecondMask) != G::kSecondValue) {
    return std::nullopt;
  }
  auto desc = firstDescriptor(f, 0, L::kDescriptorSearchLimit);
  return desc ? usbIdentity(f, *desc) : std::nullopt;
}

// The custom sector at `sector`: its descriptor and its string table. Chip code 115 keeps string
// addresses as 12-bit offsets in the sector; the others as 20-bit flash addresses.
std::optional<FirmwareIdentity> customIdentity(const ByteView& f, size_t sector, bool offsets12) {
  namespace K = L::custom;
  if (!has(f, sector, K::kMark) || !isDescriptor(f, sector + K::kDescriptor)) return std::nullopt;
  auto id = usbIdentity(f, sector + K::kDescriptor);
  for (int kind = 1; id && kind <= 3; ++kind) {
    if (!validIndex(f.u8(sector + K::kDescriptor + L::kDescStringIndex + kind - 1))) continue;
    size_t g = sector + K::kStringEntries[kind - 1];
    auto len = f.u8(g - K::kEntryLength);
    auto hi = f.u8(g + K::kEntryAddress), mid = f.u8(g + K::kEntryAddress + 1),
         lo = f.u8(g + K::kEntryAddress + 2);
    if (!len || !hi || !mid || !lo) continue;
    // For example, with hi 0x1A, mid 0x23 and lo 0x45 the 20-bit address is 0xA2345, while the
    // 12-bit form ORs 0x345 into `sector`.
    size_t address = offsets12 ? (sector | (*mid & 0x0Fu) << 8 | *lo)
                               : ((*hi << 16 | *mid << 8 | *lo) & 0xFFFFFu);
    setString(*id, kind, textAt(f, address + L::kStringText, *len));
  }
  return id;
}

// The firmware's identity from its custom sector, or else from the first descriptor of its code.
std::optional<FirmwareIdentity> codeIdentity(const ByteView& f, std::optional<size_t> customSector,
                                             size_t code, bool offsets12) {
  // A custom sector that is missing or invalid falls back to the first descriptor within
  // kDescriptorSearchLimit of the code.
  if (customSector) {
    if (auto id = customIdentity(f, *customSector, offsets12)) return id;
  }
  auto desc = firstDescriptor(f, code, code + L::kDescriptorSearchLimit);
  return desc ? usbIdentity(f, *desc) : std::nullopt;
}

std::optional<FirmwareIdentity> boot107(const ByteView& f) {
  namespace P = L::prefix;
  if (!headerWordPresent(f) || foreignClassicLead(f) ||
      !(has(f, L::kCodeHeader, P::kCy) || has(f, L::kCodeHeader, P::kDz))) {
    return std::nullopt;
  }
  size_t code = 0;
  auto slot = f.u8(P::kSector + P::kSelectedSlot);
  // Slot 0 keeps the code at 0; 0xFF is taken as slot 1, and any slot above 2 uses
  // kOtherSlotOffset.
  if (has(f, P::kSector, P::kCy) && slot && *slot != 0) {
    std::optional<uint32_t> offset = *slot == 1 || *slot == 0xFF
                                         ? f.be32(P::kSector + P::kSlot1Offset)
                                     : *slot == 2 ? f.be32(P::kSector + P::kSlot2Offset)
                                                  : P::kOtherSlotOffset;
    if (!offset) return std::nullopt;
    code = *offset;
  }
  // The custom sector is expected at the code offset ORed with kAfterCode.
  return codeIdentity(f, code | L::custom::kAfterCode, code, false);
}

// The flag of a 113/115 code area: 1 marks a chip code 115 code.
uint16_t codeFlag(const ByteView& f, size_t code) {
  auto complement = f.be16(code + L::code::kFlagComplement);
  auto flag = f.be16(code + L::code::kFlag);
  // The flag counts only when the following word is its exact bit complement; otherwise 0 is
  // returned, which is never 115's flag.
  return complement && flag && *flag == static_cast<uint16_t>(~*complement) ? *flag : 0;
}

std::optional<size_t> pointer20(const ByteView& f, size_t at) {
  auto b1 = f.u8(at + 1), b2 = f.u8(at + 2), b3 = f.u8(at + 3);
  if (!b1 || !b2 || !b3) return std::nullopt;
  size_t a = static_cast<size_t>(*b1 & 0x0F) << 16 | static_cast<size_t>(*b2) << 8 | *b3;
  return a == 0 ? std::nullopt : std::optional<size_t>(a);
}

// The code offset of the selected entry of the boot header at `header`.
std::optional<size_t> selectedCode(const ByteView& f, size_t header, uint8_t maxEntries) {
  namespace B = L::boot;
  auto count = f.u8(header + B::kEntryCount);
  auto selected = f.u8(header + B::kSelected);
  // The count must be between 1 and maxEntries, and a selected byte of 0xFF means entry 0.
  if (!count || !selected || *count == 0 || *count > maxEntries) return std::nullopt;
  uint8_t entry = *selected == 0xFF ? 0 : *selected;
  if (entry >= *count) return std::nullopt;
  auto offset = f.be32(header + B::kEntries + B::kEntrySize * entry + B::kEntryCodeOffset);
  if (!offset) return std::nullopt;
  return *offset;
}

// A chip code 113 code area at `code`: its pre-signature, a code flag that is not 115's, and the
// identity from its custom sector (absolute with a current-format boot header, else relative).
std::optional<FirmwareIdentity> code113(const ByteView& f, size_t code) {
  namespace K = L::code;
  if (!has(f, code + K::kPreSignatureAt, K::kPreSignature) || codeFlag(f, code) == 1) {
    return std::nullopt;
  }
  std::optional<size_t> custom = pointer20(f, code | K::kCustomPointer113);
  // The pointer is relative to the code unless the boot format byte is 1 or 0xFE.
  if (custom && !isOneOf(f.u8(L::boot::kFormatCurrent), {1, 0xFE})) *custom += code;
  return codeIdentity(f, custom, code, false);
}

std::optional<FirmwareIdentity> boot113(const ByteView& f) {
  namespace K = L::code;
  // The pre-signature at 0x100 is what a header invalidation zeroes.
  if (!has(f, K::kPreSignatureAt, K::kPreSignature)) return std::nullopt;
  size_t code = 0;
  // With a boot header the selected entry gives the code; without one, the plain firmware at 0
  // needs a header word and a lead that belongs to no other generation.
  if (has(f, 0, L::boot::kMark)) {
    auto selected = selectedCode(f, 0, 0xFF);
    if (!selected) return std::nullopt;
    code = *selected;
  } else if (!headerWordPresent(f) || foreignClassicLead(f)) {
    return std::nullopt;
  }
  return code113(f, code);
}

bool checksumMark(const ByteView& f) {
  namespace B = L::boot;
  auto bytes = f.slice(0, B::kChecksumEnd + 1);
  auto sum = f.u8(B::kChecksumByte);
  if (!bytes || !sum) return false;
  uint8_t x = B::kChecksumSeed;
  // Every byte from 0 to kChecksumEnd is XORed into the seed, and the result must equal the stored
  // checksum byte.
  for (uint8_t b : *bytes) x ^= b;
  return x == *sum;
}

std::optional<FirmwareIdentity> boot115(const ByteView& f) {
  namespace B = L::boot;
  namespace K = L::code;
  size_t header;
  // There are two header forms: a boot header at 0 whose bytes 0x100 and 0x101 are blank and whose
  // first entry has kind 115, or one at kChecksumHeader announced by kind 115 and 0xFF in bytes 2
  // and 3 and confirmed by the checksum.
  if (has(f, 0, B::kMark) && isOneOf(f.u8(0x100), {0x00, 0xFF}) &&
      isOneOf(f.u8(0x101), {0x00, 0xFF}) && f.u8(B::kEntries + B::kEntryKind) == B::kKind115) {
    header = 0;
  } else if (f.u8(2) == B::kKind115 && f.u8(3) == 0xFF && has(f, B::kChecksumHeader, B::kMark) &&
             checksumMark(f)) {
    header = B::kChecksumHeader;
  } else {
    return std::nullopt;
  }
  auto selected = selectedCode(f, header, 2);
  if (!selected) return std::nullopt;
  // The selected offset is relative to the header, so the checksum form shifts the code by
  // kChecksumHeader.
  size_t code = *selected + header;
  if (!has(f, code + K::kPreSignatureAt, K::kPreSignature) || codeFlag(f, code) != 1) {
    return std::nullopt;
  }
  // Chip code 115 keeps string addresses as 12-bit offsets inside its custom sector.
  return codeIdentity(f, pointer20(f, code | K::kCustomPointerAbs), code, true);
}

}  // namespace

std::optional<FirmwareIdentity> codeIdentity113(std::span<const uint8_t> flash, size_t code) {
  // Reads a 113 code area at a given offset directly, without looking for a boot header first.
  return code113(ByteView(flash), code);
}

std::optional<FirmwareIdentity> bootableFirmware(int chipCode, std::span<const uint8_t> flash) {
  ByteView f(flash);
  switch (chipCode) {
    case 101: return boot101(f);
    case 102: return boot102(f);
    case 106: return boot106(f);
    case 107: return boot107(f);
    case 109: return boot109(f);
    case 110: return boot110(f);
    case 113: return boot113(f);
    case 114: return boot114(f);
    case 115: return boot115(f);
    // bootClassic handles 103, 104, 105, 108, 111 and 112 and returns nullopt for any other chip
    // code.
    default: return bootClassic(chipCode, f);
  }
}

}  // namespace devsim
