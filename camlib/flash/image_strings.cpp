// The USB strings of a firmware image: the string index of a kind and the string text.
#include <cstring>
#include <string>

#include "camlib/common/debug_message.h"
#include "camlib/flash/image_layout.h"

namespace camlib {

using namespace image_layout;

namespace {

// Cap on the characters GetStringFromBin returns; the NUL is not counted, so the text holds at
// most 32 characters.
constexpr size_t kMaxStringChars = 32;

// Both public functions refuse any other kind, with different statuses: E_UNEXPECTED for the index
// and E_NOINTERFACE for the text.
bool validKind(uint32_t kind) {
  return kind >= 1 && kind <= 3;
}

// The string table entry of a kind inside a custom sector (0x42, 0x48, 0x4E).
int64_t customStringEntry(uint32_t kind) {
  // Entries are 6 bytes apart: kind 2 gives 0x48 and kind 3 gives 0x4E. Callers OR this with the
  // custom sector address, which acts as an addition only when that address has none of these low
  // bits set.
  return 0x42 + 6 * static_cast<int64_t>(kind - 1);
}

// The string sits at position, and its text is length - 2 bytes starting at position + 2.
struct StringPlace {
  int64_t position;  // F: the text starts at F + 2
  uint8_t length;    // L: L - 2 bytes of UTF-16 text
};

// One code point in standard UTF-8 form: 1 byte below 0x80, 2 below 0x800, 3 below 0x10000, else
// 4. For example, 0xE9 gives C3 A9.
void appendUtf8(std::string* out, uint32_t cp) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | cp >> 6));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | cp >> 12));
    out->push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | cp >> 18));
    out->push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// The UTF-16LE text of `bytes` bytes at `from`, up to the first zero character, as UTF-8 of at
// most maxChars characters and maxBytes bytes (a character that does not fit whole is dropped).
std::string readUtf16Text(const ImageBytes& img, int64_t from, size_t bytes, size_t maxChars,
                          size_t maxBytes) {
  std::string out;
  size_t chars = 0;
  // Each step takes one 16-bit unit, or two for a surrogate pair. A trailing odd byte is ignored
  // because i + 2 must stay within bytes.
  for (size_t i = 0; i + 2 <= bytes && chars < maxChars; i += 2) {
    uint32_t cp = img.le16(from + static_cast<int64_t>(i));
    if (cp == 0) break;
    // A high surrogate followed by a low one is combined: D83D DE00 gives 0x10000 + (0x3D << 10) +
    // 0x200 = 0x1F600. A high surrogate with no room after it, a high surrogate with a bad
    // partner, or a lone low surrogate becomes U+FFFD.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 4 <= bytes) {
      uint32_t low = img.le16(from + static_cast<int64_t>(i) + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      } else {
        cp = 0xFFFD;
      }
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    // The character is encoded apart so that the byte limit is checked before appending. A
    // character that would pass maxBytes ends the text whole rather than being split.
    std::string one;
    appendUtf8(&one, cp);
    if (out.size() + one.size() > maxBytes) break;
    out += one;
    ++chars;
  }
  return out;
}

}  // namespace

LibStatus GetStringIndexFromBin(const ImageBytes& img, uint32_t kind, uint8_t* index) {
  LIB_LOG_IN("MyCoreExtBase::GetStringIndexFromBin");
  if (!img.view().data() || !index) {
    LIB_LOG(kLogErr, "Parameter is NULL\r\n");
    return E_INVALIDARG;
  }
  if (!validKind(kind)) return E_UNEXPECTED;
  *index = 0;
  // H is the big-endian word at offset 4. Table generations read T from H + 0x16 (H + 0x1A on 105)
  // and take the index at T + 15 + kind.
  const int64_t h = img.be16(kHeaderPointer);
  LibStatus hr = S_OK;
  switch (GetImageChipCode(img)) {
    case 100: *index = img.u8(0xB70F + kind); break;
    case 101: *index = img.u8(0x678F + kind); break;
    case 102: *index = static_cast<uint8_t>(kind); break;
    case 103:
    case 104:
    case 108:
    case 110:
    case 111: *index = img.u8(img.be16(h + kDescriptorTableEntry) + 15 + kind); break;
    case 105: *index = img.u8(img.be16(h + kDescriptorTableEntry105) + 15 + kind); break;
    case 107:
    case 113:
    case 115: {
      uint32_t a = 0;
      hr = GetFWCustomSector(img, &a);
      if (hr < 0) return hr;
      *index = img.u8((141 + kind) | a);
      break;
    }
    case kImageChipUnrecognised: return E_UNEXPECTED;
    // Other codes keep *index at 0 and answer kLibYes instead of S_OK.
    default: hr = kLibYes; break;
  }
  LIB_LOG_OUT("MyCoreExtBase::GetStringIndexFromBin");
  return hr;
}

LibStatus GetStringIndexFromBin(const uint8_t* image, uint32_t length, uint32_t kind,
                                uint8_t* index) {
  // Padded length equals length, so reads past the image see 0xFF.
  return GetStringIndexFromBin(ImageBytes(image, length, length), kind, index);
}

LibStatus GetStringFromBin(const ImageBytes& img, uint32_t kind, char* text, size_t textSize) {
  LIB_LOG_IN("GetStringFromBin");
  if (!img.view().data() || !text) {
    LIB_LOG(kLogErr, "Parameter is NULL\r\n");
    return E_INVALIDARG;
  }
  if (!validKind(kind)) return E_NOINTERFACE;
  // Cleared before any lookup, so each later failure leaves text empty.
  std::memset(text, 0, textSize);
  uint8_t index = 0;
  LibStatus hr = GetStringIndexFromBin(img, kind, &index);
  if (hr < 0) return hr;
  // Index 0 or 0xFF is treated as no string of this kind. A read beyond the image also yields
  // 0xFF.
  if (index == 0 || index == 0xFF) return E_NOTIMPL;

  const int64_t h = img.be16(kHeaderPointer);
  StringPlace place{};
  bool lengthAfterPosition = true;  // L is the byte at F + 1
  uint8_t chip = GetImageChipCode(img);
  switch (chip) {
    // Fixed tables at base + stride * kind. For example, code 100 with kind 2 gives 0xB780 + 192 =
    // 0xB840.
    case 100: place.position = 0xB780 + 96 * static_cast<int64_t>(kind); break;
    case 101: place.position = 0x77E0 + 80 * static_cast<int64_t>(kind); break;
    case 102:
      if (!img.matches(0xFF00, "Z<")) return E_NOTIMPL;
      place.position = 0xFF02 + 0x42 * static_cast<int64_t>(kind - 1);
      break;
    case 103:
    case 104:
    case 105:
    case 108:
    case 110:
    case 111:
    case 112: {
      // The position is word n of the table at H, read from H + 2n - 2. For example, code 103 with
      // index 2 gives n = 19 and reads H + 36.
      int64_t n = index + (chip == 104 ? 16 : chip == 105 ? 21 : 17);
      place.position = img.be16(h + 2 * n - 2);
      break;
    }
    case 107:
    case 113:
    case 115:
    case 116: {
      uint32_t a = 0;
      hr = GetFWCustomSector(img, &a);
      if (hr < 0) return hr;
      int64_t entry = customStringEntry(kind) | a;
      // Here the length byte sits just before the entry, not after the position.
      lengthAfterPosition = false;
      place.length = img.u8(entry - 1);
      if (chip == 107 || chip == 113) {
        // Codes 107 and 113 keep a 20-bit position. Codes 115 and 116 keep 12 bits (the low nibble
        // of entry + 2 above entry + 3), ORed with the sector address.
        place.position = img.be20(entry + 1);
      } else {
        place.position = a | img.u8(entry + 3) | (img.u8(entry + 2) & 0x0F) << 8;
      }
      break;
    }
    case kImageChipUnrecognised: return E_UNEXPECTED;
    default: return E_NOTIMPL;
  }
  if (lengthAfterPosition) place.length = img.u8(place.position + 1);
  // A length below 2 cannot cover the two leading bytes of the string.
  if (place.length < 2) return E_OUTOFMEMORY;

  // One byte is kept for the NUL. With textSize 0, maxBytes is 0, so nothing is copied or
  // terminated.
  size_t maxBytes = textSize > 0 ? textSize - 1 : 0;
  std::string s =
      readUtf16Text(img, place.position + 2, place.length - 2u, kMaxStringChars, maxBytes);
  std::memcpy(text, s.data(), s.size());
  if (textSize > 0) text[s.size()] = '\0';
  LIB_LOG_OUT("GetStringFromBin");
  // hr holds the last non-negative status, from the index lookup or from GetFWCustomSector.
  return hr;
}

LibStatus GetStringFromBin(const uint8_t* image, uint32_t length, uint32_t kind, char* text,
                           size_t textSize) {
  return GetStringFromBin(ImageBytes(image, length, length), kind, text, textSize);
}

}  // namespace camlib
