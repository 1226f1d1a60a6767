/*
 * Parses an 18-byte device descriptor and the configuration block that follows it. It walks each
 * descriptor by its own length byte, collecting interface numbers and, for each VideoControl
 * interface, its terminals and units. parseDescriptors runs parseDeviceDescriptor on the first 18
 * bytes and parseConfiguration on the rest. Inside a VideoControl interface, the configuration
 * walk hands class-specific descriptors to parseVcEntity, which checks their length against a
 * per-subtype minimum. Every read goes through base::ByteView, and lengths are checked before its
 * optional results are dereferenced.
 */
#include "camlib/host/usb_descriptors.h"

#include <algorithm>

#include "base/bytes.h"
#include "base/strings.h"

namespace camlib {

namespace host {
namespace {

constexpr uint8_t kTypeDevice = 1;
constexpr uint8_t kTypeConfiguration = 2;
constexpr uint8_t kTypeInterface = 4;
constexpr uint8_t kTypeClassInterface = 0x24;
constexpr uint8_t kClassVideo = 0x0E;
constexpr uint8_t kSubClassVideoControl = 1;

// Class-specific VideoControl descriptor subtypes and the least length each must have to hold
// the fields read from it.
struct VcSubtype {
  uint8_t subtype;
  VideoControlEntity::Kind kind;
  uint8_t minLength;
};
// Subtypes missing from this table are accepted without a length check and then dropped by
// parseConfiguration; the ExtensionUnit minimum of 22 reaches byte 21, the pin count, which is
// read before anything that depends on it.
constexpr VcSubtype kVcSubtypes[] = {
    {2, VideoControlEntity::Kind::InputTerminal, 8},
    {3, VideoControlEntity::Kind::OutputTerminal, 9},
    {4, VideoControlEntity::Kind::SelectorUnit, 5},
    {5, VideoControlEntity::Kind::ProcessingUnit, 8},
    {6, VideoControlEntity::Kind::ExtensionUnit, 22},
    {7, VideoControlEntity::Kind::EncodingUnit, 6},
};

// Device descriptor field offsets.
enum DeviceOffset : size_t {
  kDevLength = 0, kDevType = 1, kDevBcdUsb = 2, kDevClass = 4, kDevSubClass = 5,
  kDevProtocol = 6, kDevMaxPacket0 = 7, kDevVid = 8, kDevPid = 10, kDevBcdDevice = 12,
  kDevManufacturer = 14, kDevProduct = 15, kDevSerial = 16, kDevNumConfigs = 17,
};

std::optional<VideoControlEntity> parseVcEntity(base::ByteView d, std::string& error) {
  // Byte 2 exists because parseConfiguration calls this only when len >= 3; bytes from 3 on are
  // read only after the minLength check, and every listed minimum is at least 5.
  uint8_t subtype = *d.u8(2);
  for (const auto& s : kVcSubtypes) {
    if (s.subtype != subtype) continue;
    if (d.size() < s.minLength) {
      error = base::format("VideoControl descriptor of subtype %u is %zu bytes long, less than %u",
                           subtype, d.size(), s.minLength);
      return std::nullopt;
    }
    VideoControlEntity e;
    e.kind = s.kind;
    e.id = *d.u8(3);
    if (s.kind == VideoControlEntity::Kind::InputTerminal ||
        s.kind == VideoControlEntity::Kind::OutputTerminal) {
      e.terminalType = *d.le16(4);
    }
    if (s.kind == VideoControlEntity::Kind::ExtensionUnit) {
      // Bytes 4 to 19 hold the GUID and byte 20 the control count, all inside the 22-byte minimum.
      e.extensionCode = *Guid::fromBytes(*d.slice(4, 16));
      e.numControls = *d.u8(20);
      // bNrInPins source IDs, then bControlSize and bmControls.
      const size_t pins = *d.u8(21);
      // The size byte and the bitmap follow the pin IDs, so where they sit depends on byte 21:
      // with 2 pins the size is at byte 24, and a size of 3 takes bytes 25 to 27. A read past the
      // end yields nothing and leaves controlBits empty.
      if (const std::optional<uint8_t> size = d.u8(22 + pins)) {
        if (const auto bits = d.slice(23 + pins, *size))
          e.controlBits.assign(bits->begin(), bits->end());
      }
    }
    return e;
  }
  return VideoControlEntity{};  // header and other subtypes: kind unused, id 0
}

}  // namespace

bool controlDeclared(std::span<const uint8_t> controlBits, uint8_t selector) {
  if (selector == 0) return false;
  // Selector k maps to bit k - 1: selector 10 is byte 1, bit 1. Selector 0 names no control, and a
  // selector beyond the bitmap counts as undeclared.
  const size_t bit = selector - 1u;
  return bit / 8 < controlBits.size() && (controlBits[bit / 8] >> (bit % 8) & 1) != 0;
}

Parsed<DeviceDescriptor> parseDeviceDescriptor(std::span<const uint8_t> bytes) {
  base::ByteView v(bytes);
  // Bytes after the first 18 are ignored here.
  if (v.size() < 18) {
    return {std::nullopt, base::format("device descriptor needs 18 bytes, %zu given", v.size())};
  }
  if (*v.u8(kDevLength) != 18 || *v.u8(kDevType) != kTypeDevice) {
    return {std::nullopt, base::format("not a device descriptor (length %u, type %u)",
                                       *v.u8(kDevLength), *v.u8(kDevType))};
  }
  DeviceDescriptor d;
  d.bcdUsb = *v.le16(kDevBcdUsb);
  d.deviceClass = *v.u8(kDevClass);
  d.deviceSubClass = *v.u8(kDevSubClass);
  d.deviceProtocol = *v.u8(kDevProtocol);
  d.maxPacketSize0 = *v.u8(kDevMaxPacket0);
  d.vid = *v.le16(kDevVid);
  d.pid = *v.le16(kDevPid);
  d.bcdDevice = *v.le16(kDevBcdDevice);
  d.manufacturerIndex = *v.u8(kDevManufacturer);
  d.productIndex = *v.u8(kDevProduct);
  d.serialIndex = *v.u8(kDevSerial);
  d.numConfigurations = *v.u8(kDevNumConfigs);
  std::copy_n(bytes.begin(), 18, d.raw.begin());
  return {d, {}};
}

Parsed<Configuration> parseConfiguration(std::span<const uint8_t> bytes) {
  base::ByteView all(bytes);
  if (all.size() < 9) {
    return {std::nullopt, base::format("configuration needs 9 bytes, %zu given", all.size())};
  }
  // bLength may exceed 9; the walk below starts at offset 0 and steps over this header by its own
  // length without treating it as an entity.
  if (*all.u8(0) < 9 || *all.u8(1) != kTypeConfiguration) {
    return {std::nullopt, base::format("not a configuration descriptor (length %u, type %u)",
                                       *all.u8(0), *all.u8(1))};
  }
  Configuration c;
  c.totalLength = *all.le16(2);
  c.configurationValue = *all.u8(5);
  // wTotalLength must cover at least the header and must not exceed the bytes given; anything
  // after it is cut off below.
  if (c.totalLength < *all.u8(0)) {
    return {std::nullopt, base::format("wTotalLength %u is shorter than the header", c.totalLength)};
  }
  if (c.totalLength > all.size()) {
    return {std::nullopt, base::format("configuration truncated: wTotalLength %u, %zu bytes present",
                                       c.totalLength, all.size())};
  }
  base::ByteView cfg(bytes.first(c.totalLength));

  // Class-specific descriptors belong to the last interface descriptor seen, so this is set or
  // cleared at every interface descriptor and carried across the rest.
  bool inVideoControl = false;
  size_t off = 0;
  while (off < cfg.size()) {
    // A lone final byte cannot hold both a length and a type.
    if (!cfg.contains(off, 2)) {
      return {std::nullopt, base::format("stray byte at offset %zu", off)};
    }
    uint8_t len = *cfg.u8(off);
    uint8_t type = *cfg.u8(off + 1);
    // A length of 0 would never advance off, and 1 cannot hold the type byte, so both are rejected
    // and the loop always moves forward.
    if (len < 2) {
      return {std::nullopt, base::format("descriptor of length %u at offset %zu", len, off)};
    }
    auto slice = cfg.slice(off, len);
    if (!slice) {
      return {std::nullopt, base::format("descriptor at offset %zu (length %u) runs past the end",
                                         off, len)};
    }
    base::ByteView d(*slice);
    if (type == kTypeInterface) {
      if (len < 9) {
        return {std::nullopt, base::format("interface descriptor of length %u at offset %zu",
                                           len, off)};
      }
      uint8_t number = *d.u8(2);
      uint8_t alternate = *d.u8(3);
      // Alternate settings repeat an interface number, so each number is recorded only once.
      if (std::find(c.interfaceNumbers.begin(), c.interfaceNumbers.end(), number) ==
          c.interfaceNumbers.end()) {
        c.interfaceNumbers.push_back(number);
      }
      // Only alternate setting 0 with class video and subclass VideoControl opens an entity list;
      // any other interface descriptor, including a later alternate of the same interface, closes
      // it.
      inVideoControl = alternate == 0 && *d.u8(5) == kClassVideo &&
                       *d.u8(6) == kSubClassVideoControl;
      if (inVideoControl) c.videoControls.push_back({number, {}});
    } else if (type == kTypeClassInterface && inVideoControl && len >= 3) {
      std::string error;
      auto entity = parseVcEntity(d, error);
      if (!entity) return {std::nullopt, base::format("at offset %zu: %s", off, error.c_str())};
      // parseVcEntity returns an empty entity for unlisted subtypes, so only subtypes 2 to 7 are
      // kept; back() exists because inVideoControl is set only right after a push.
      if (*d.u8(2) >= 2 && *d.u8(2) <= 7) c.videoControls.back().entities.push_back(*entity);
    }
    off += len;
  }
  return {c, {}};
}

Parsed<ParsedDescriptors> parseDescriptors(std::span<const uint8_t> bytes) {
  auto device = parseDeviceDescriptor(bytes);
  if (!device) return {std::nullopt, device.error};
  // subspan(18) is in range because the device parse has already required 18 bytes.
  auto config = parseConfiguration(bytes.subspan(18));
  if (!config) return {std::nullopt, config.error};
  return {ParsedDescriptors{*device.value, *config.value}, {}};
}

}  // namespace host

}  // namespace camlib
