// The per-generation image layouts behind buildImage: each writes the header, tables,
// descriptors and strings of one form into an image that already holds the code fill.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "tools/imagegen/image_writer.h"

namespace imagegen::detail {

struct Identity {
  uint16_t vid = 0;
  uint16_t pid = 0;
  uint16_t bcd = 0;
  uint16_t sub = 0;
  std::array<std::string_view, 3> strings;  // manufacturer, product, serial; empty: none
  uint32_t bootloaderVersion = 0;           // 108 "module": version words, high << 16 | low
  uint16_t bootloaderBcd = 0;
  uint32_t codeVersion = 0;                 // 113: code + 0x130 and the entries' versions
  uint32_t updateEnable = 1;                // 113 boot headers: every entry's update enable
  uint32_t codeEnd = 0;                     // 113 "boot": where code and signature end
  std::optional<uint8_t> protectedVersion;  // 110 "prefix": "PRO" and this version at 0x6000
};

// The forms, with the room each needs. A size limit of 0 means none.
struct FormSpec {
  int chipCode;
  std::string_view name;
  uint32_t minSize;  // end of the form's fixed places
  uint32_t defaultSize;
  uint32_t exactSize;       // the form only exists at this size
  uint32_t maxSize;         // the form only exists up to this size
  bool strings;             // the form keeps USB strings
  bool subVersion;          // the form keeps a sub-version
  bool usbIdentity;         // the form carries a device descriptor
  bool bootloader = false;  // the form carries a module bootloader (version words, bcdDevice)
  uint32_t sizeStep = 0;    // sizes are multiples of this (0: any)
};

const FormSpec* findForm(int chipCode, std::string_view form);
const FormSpec* defaultForm(int chipCode);
std::span<const FormSpec> allForms();

// Writes the form's structures; the image is at least spec.minSize long.
void layOut(ImageWriter& w, const FormSpec& spec, const Identity& id);

}  // namespace imagegen::detail
