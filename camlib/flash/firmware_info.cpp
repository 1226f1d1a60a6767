#include "camlib/flash/firmware_info.h"

#include <optional>
#include <utility>

#include "base/strings.h"
#include "camlib/common/debug_message.h"
#include "camlib/common/lib_guard.h"
#include "camlib/crypto/firmware_envelope.h"
#include "camlib/flash/image_layout.h"

namespace camlib {

using namespace image_layout;

namespace {

// Where the identity lies in an image: VID, PID and bcdDevice (LE16 each) and the sub-version
// (BE16), which some formats lack.
struct IdentityPlaces {
  int64_t vid = -1;
  int64_t pid = -1;
  int64_t bcd = -1;
  std::optional<int64_t> sub;
};

IdentityPlaces descriptorAt(int64_t d, std::optional<int64_t> sub = std::nullopt) {
  return {d + 8, d + 10, d + 12, sub};
}

// The identity in a custom sector A (descriptor at A + 0x80).
IdentityPlaces customSectorPlaces(uint32_t a, int64_t sub) {
  return {a | 0x88, a | 0x8A, a | 0x8C, sub};
}

// The identity of the descriptor table entry T (descriptor at T + 2).
IdentityPlaces tableEntry(int64_t t, std::optional<int64_t> sub) {
  return {t + 0x0A, t + 0x0C, t + 0x0E, sub};
}

// The device descriptor pattern in [from, to): the first match, or, when firstMatch is false,
// the second match when there is one.
std::optional<int64_t> findDescriptor(const ImageBytes& img, int64_t from, int64_t to,
                                      bool firstMatch) {
  std::optional<int64_t> first;
  for (int64_t i = NextDeviceDescriptor(img, from, to); i < to;
       i = NextDeviceDescriptor(img, i + 1, to)) {
    if (firstMatch || first) return i;
    first = i;
  }
  return first;
}

// Images of the 102 generation: the string block marked "Z<" at 0xFF00, else the first real
// descriptor below 0x10000 (placeholders skipped; when all are placeholders, the last one).
std::optional<IdentityPlaces> places102(const ImageBytes& img) {
  if (img.matches(0xFF00, "Z<")) return IdentityPlaces{0xFFCA, 0xFFCC, 0xFFD4, std::nullopt};
  std::optional<int64_t> last;
  for (int64_t i = NextDeviceDescriptor(img, 0, 0x10000); i < 0x10000;
       i = NextDeviceDescriptor(img, i + 1, 0x10000)) {
    if (!IsPlaceholderDescriptorAt(img, i)) return descriptorAt(i);
    last = i;
  }
  if (last) return descriptorAt(*last);
  return std::nullopt;
}

// 103 and 112: a second descriptor copy 0x14 bytes further on replaces the first when it has
// the same head, VID and PID and a higher bcdDevice.
IdentityPlaces places103(const ImageBytes& img, int64_t h) {
  int64_t t = img.be16(h + kDescriptorTableEntry);
  bool sameHead = img.be32(t) == img.be32(t + 0x14);
  if (sameHead && img.le16(t + 0x1E) == img.le16(t + 0x0A) &&
      img.le16(t + 0x20) == img.le16(t + 0x0C) && img.le16(t + 0x22) > img.le16(t + 0x0E)) {
    return {t + 0x1E, t + 0x20, t + 0x22, h - 2};
  }
  return tableEntry(t, h - 2);
}

uint8_t flagByte(const ImageBytes& img, int64_t off) {
  uint8_t f = img.u8(off);
  return f > 1 ? 0 : f;
}

std::optional<IdentityPlaces> places107(const ImageBytes& img) {
  uint32_t a = 0;
  if (GetFWCustomSector(img, &a) == S_OK && findDescriptor(img, a, int64_t{a} + 0x300, true)) {
    return customSectorPlaces(a, a | 0x92);
  }
  uint32_t c = 0;
  (void)GetFWCodeOffset(img, &c);  // an offset that cannot be read stays 0
  uint8_t f = flagByte(img, int64_t{c} + 0xFA);
  uint8_t type = 0;
  (void)GetFWType(img, &type, 107);  // an unknown type stays 0: the descriptor search decides
  if (type == 'V') return IdentityPlaces{0x7028, 0x702A, 0x702C, c | 0x2092};
  std::optional<int64_t> d = findDescriptor(img, 0, img.length(), f != 0);
  std::optional<int64_t> sub;
  if (type != 'T') sub = c | 0x2092;
  if (!d) return IdentityPlaces{-1, -1, -1, sub};
  return descriptorAt(*d, sub);
}

// 113, 115 and 116 (with boot header): the custom sector's descriptor, else a search of the
// first 64 KB. Images of the type without an identity give nullopt.
std::optional<IdentityPlaces> placesBootHeader(const ImageBytes& img, uint8_t chip) {
  uint8_t type = 0;
  (void)GetFWType(img, &type, chip);  // an unknown type stays 0: the descriptor search decides
  if ((chip == 113 && type == 2) || (chip != 113 && type == 3)) return std::nullopt;
  uint32_t c = 0;
  if (chip != 113) (void)GetFWCodeOffset(img, &c);  // an offset that cannot be read stays 0
  uint32_t a = 0;
  bool hasSector = GetFWCustomSector(img, &a) == S_OK && a != 0;
  if (hasSector && IsDeviceDescriptorAt(img, int64_t{a} + 0x80)) {
    return customSectorPlaces(a, chip == 113 ? (a | 0x92) : (c | 0x92));
  }
  uint8_t f = flagByte(img, chip == 113 ? 0xFA : int64_t{c} + 0xFA);
  std::optional<int64_t> sub;
  if (a != 0) {
    sub = a | 0x92;
  } else if (chip != 113) {
    sub = c | 0x92;
  }
  std::optional<int64_t> d = findDescriptor(img, 0, 0x10000, f != 0);
  if (!d) return IdentityPlaces{-1, -1, -1, sub};
  return descriptorAt(*d, sub);
}

std::optional<IdentityPlaces> places106(const ImageBytes& img, int64_t h) {
  for (int64_t i = 0x1000; i <= 0x4FFF; ++i) {
    if (img.matches(i, {0x12, 0x01, 0x00, 0x03, 0xEF, 0x02, 0x01, 0x09})) return descriptorAt(i);
  }
  return tableEntry(img.be16(h + kDescriptorTableEntry105), h - 4);
}

std::string statusText(LibStatus hr) {
  auto code = static_cast<uint32_t>(hr);
  if (code > 0x80040200u && code <= 0x8004FFFFu) {
    return base::format("IDispatch error #%d", static_cast<int>(code - 0x80040200u));
  }
  return base::format("Unknown error 0x%0X", code);
}

struct StringQuery {
  const char* name;
  uint32_t kind;
};
constexpr StringQuery kManufacturer{"camera::GetFWManufacturerString", 1};
constexpr StringQuery kProduct{"camera::GetFWProductString", 2};
constexpr StringQuery kSerial{"camera::GetFWSerialNumberString", 3};

// The image as the parse reads it: a plain image where it lies (a large image is not copied),
// any other as its working image.
class ParsedImage {
 public:
  [[nodiscard]] LibStatus load(const uint8_t* image, uint32_t length) {
    if (TakePlainImage(image, length)) {
      plain_.emplace(image, length, length);
      return S_OK;
    }
    return working_.load(image, length);
  }
  ImageBytes bytes() const { return plain_ ? *plain_ : working_.bytes(); }

 private:
  std::optional<ImageBytes> plain_;
  WorkingImage working_;
};

[[nodiscard]] LibStatus readFirmwareString(const StringQuery& query, const uint8_t* image,
                                           uint32_t length, char* text, size_t textSize) {
  LIB_LOG_IN(query.name);
  LIB_GUARD_PARAM(!image || !text);
  ParsedImage working;
  LibStatus hr = working.load(image, length);
  if (hr == S_OK) hr = GetStringFromBin(working.bytes(), query.kind, text, textSize);
  LIB_LOG_OUT(query.name);
  return hr;
}

}  // namespace

LibStatus ParseFirmwareIdentity(const ImageBytes& img, FirmwareInfo* info) {
  const uint8_t chip = GetImageChipCode(img);
  const int64_t h = img.be16(kHeaderPointer);
  std::optional<IdentityPlaces> places;
  if (chip == 100) {
    places = IdentityPlaces{0xB70A, 0xB70C, 0xB70E, std::nullopt};
  } else if (chip == 108 || chip == 110 || chip == 111) {
    int64_t t = img.be16(h + kDescriptorTableEntry);
    bool firstCopy = (img.u8(int64_t{img.be16(h)} + 1) & 1) != 0;
    places = firstCopy ? tableEntry(t, h - 2) : IdentityPlaces{t + 0x1E, t + 0x20, t + 0x22, h - 2};
  } else if (chip == 109) {
    places = IdentityPlaces{0x4C, 0x40, 0x42, std::nullopt};
  } else if (chip == 103 || chip == 112) {
    places = places103(img, h);
  } else if (chip == 105) {
    places = tableEntry(img.be16(h + kDescriptorTableEntry105), h - 4);
  } else if (chip == 106) {
    places = places106(img, h);
  } else if (img.matches(0, {0x89, 0x16})) {
    places = chip == 101 ? IdentityPlaces{0x678A, 0x678C, 0x678E, std::nullopt}
                         : tableEntry(img.be16(h + kDescriptorTableEntry), h - 2);
  } else if (chip == 102) {
    places = places102(img);
  } else if (chip == 107) {
    places = places107(img);
  } else if (chip == 113 || chip == 115 || chip == 116) {
    places = placesBootHeader(img, chip);
    if (!places) return kStatusAbsent;
  } else if (chip == 114) {
    int64_t end = static_cast<int64_t>(img.length()) - 7;
    std::optional<int64_t> d = findDescriptor(img, 0, end, true);
    places = d ? descriptorAt(*d, 0x50) : IdentityPlaces{-1, -1, -1, 0x50};
  } else if (chip == kImageChipUnrecognised) {
    return E_NOINTERFACE;
  }
  if (!places) places = IdentityPlaces{};
  // An absent place (-1) reads as 0.
  auto le = [&](int64_t off) -> uint16_t { return off < 0 ? 0 : img.le16(off); };
  info->vid = le(places->vid);
  info->pid = le(places->pid);
  info->bcd = le(places->bcd);
  info->sub = places->sub ? img.be16(*places->sub) : 0;
  return S_OK;
}

LibStatus GetInformationBin(FirmwareInfo* info, const uint8_t* image, uint32_t length) {
  LIB_LOG_IN("camera::Get_information_BIN");
  LIB_GUARD_PARAM(!info || !image);
  ParsedImage working;
  LibStatus hr = working.load(image, length);
  if (hr != S_OK) return hr;
  hr = ParseFirmwareIdentity(working.bytes(), info);
  if (hr == E_NOINTERFACE) return hr;
  if (hr == kStatusAbsent) {
    LIB_LOG_OUT("camera::Get_information_BIN");
    return S_OK;
  }
  // Each string is tried only while the previous one was found or simply absent. The strings
  // are read from the image already prepared, under the string queries' own log frames.
  const std::pair<const StringQuery*, char*> strings[] = {
      {&kManufacturer, info->manufacturer}, {&kProduct, info->product}, {&kSerial, info->serial}};
  for (const auto& [query, text] : strings) {
    LIB_LOG_IN(query->name);
    hr = GetStringFromBin(working.bytes(), query->kind, text, sizeof(info->manufacturer));
    LIB_LOG_OUT(query->name);
    if (hr != S_OK) {
      LIB_LOG(kLogWrn, "[0x%X] %s\r\n", static_cast<uint32_t>(hr), statusText(hr).c_str());
    }
    if (hr != S_OK && hr != E_NOTIMPL) break;
  }
  LIB_LOG_OUT("camera::Get_information_BIN");
  return S_OK;
}

LibStatus GetFWManufacturerString(const uint8_t* image, uint32_t length, char* text,
                                  size_t textSize) {
  return readFirmwareString(kManufacturer, image, length, text, textSize);
}

LibStatus GetFWProductString(const uint8_t* image, uint32_t length, char* text, size_t textSize) {
  return readFirmwareString(kProduct, image, length, text, textSize);
}

LibStatus GetFWSerialNumberString(const uint8_t* image, uint32_t length, char* text,
                                  size_t textSize) {
  return readFirmwareString(kSerial, image, length, text, textSize);
}

}  // namespace camlib
