// GUIDs as the library compares them: the Windows memory layout (the first three fields least
// significant byte first), which is also the byte order of a GUID inside a USB descriptor.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace camlib {

namespace host {

struct Guid {
  uint32_t data1 = 0;
  uint16_t data2 = 0;
  uint16_t data3 = 0;
  std::array<uint8_t, 8> data4{};

  friend bool operator==(const Guid&, const Guid&) = default;

  // From 16 bytes in descriptor (memory) order; nullopt when fewer than 16 bytes are given.
  static std::optional<Guid> fromBytes(std::span<const uint8_t> bytes);
  // From the text form "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx", with or without braces.
  static std::optional<Guid> parse(std::string_view text);
  std::array<uint8_t, 16> bytes() const;
  // Lower-case text form without braces.
  std::string toString() const;
};

// Compile-time GUID from its fields.
constexpr Guid makeGuid(uint32_t d1, uint16_t d2, uint16_t d3, std::array<uint8_t, 8> d4) {
  return Guid{d1, d2, d3, d4};
}

// Topology node types of a video capture filter.
inline constexpr Guid kNodeTypeDevSpecific =
    makeGuid(0x941C7AC0, 0xC559, 0x11D0, {0x8A, 0x2B, 0x00, 0xA0, 0xC9, 0x25, 0x5A, 0xC1});
inline constexpr Guid kNodeTypeVideoCameraTerminal =
    makeGuid(0xDFF229E1, 0xF70F, 0x11D0, {0xB9, 0x17, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96});
inline constexpr Guid kNodeTypeVideoProcessing =
    makeGuid(0xDFF229E5, 0xF70F, 0x11D0, {0xB9, 0x17, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96});
inline constexpr Guid kNodeTypeVideoSelector =
    makeGuid(0xDFF229E4, 0xF70F, 0x11D0, {0xB9, 0x17, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96});
inline constexpr Guid kNodeTypeVideoInputTerminal =
    makeGuid(0xDFF229E2, 0xF70F, 0x11D0, {0xB9, 0x17, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96});
inline constexpr Guid kNodeTypeVideoOutputTerminal =
    makeGuid(0xDFF229E3, 0xF70F, 0x11D0, {0xB9, 0x17, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96});

// Device interface classes that appear in synthesized device paths.
inline constexpr Guid kCaptureInterfaceClass =
    makeGuid(0x65E8773D, 0x8F56, 0x11D0, {0xA3, 0xB9, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96});
inline constexpr Guid kUsbHubInterfaceClass =
    makeGuid(0xF18A0E88, 0xC30C, 0x11D0, {0x88, 0x15, 0x00, 0xA0, 0xC9, 0x06, 0xBE, 0xD8});

// Device setup classes searched for a camera's USB facts.
inline constexpr Guid kImagingDeviceClass =
    makeGuid(0x6BDD1FC6, 0x810F, 0x11D0, {0xBE, 0xC7, 0x08, 0x00, 0x2B, 0xE2, 0x09, 0x2F});
inline constexpr Guid kCameraDeviceClass =
    makeGuid(0xCA3E7AB9, 0xB4C3, 0x4AE6, {0x82, 0x51, 0x57, 0x9E, 0xF9, 0x33, 0x89, 0x0F});

}  // namespace host

// The Windows name of the type, as the library's interfaces use it.
using GUID = host::Guid;

}  // namespace camlib
