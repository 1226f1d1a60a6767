#include "camlib/chips/chip_table.h"

namespace camlib {

namespace chips {
namespace {

// Chip code 110 enumerates in its boot ROM as PID 0x0B12: the download's rescue waits for that
// identity, and the tool's boot-ROM search of a chip code 110 package looks for the same one.
constexpr Chip kChips[] = {
    {100, "not identified", 0x0B09, 0, false, false},
    {101, "no rule matched", 0x0B01, 0, false, false},
    {102, "class 0x6_", 0x0C42, 0, false, false},
    {103, "class 0x9_", 0x0B09, 0, false, false},
    {104, "V310", 0x0C43, 0, false, false},
    {105, "V320", 0x0B10, 0, false, false},
    {106, "V330", 0, 0, false, false},
    {107, "V340", 0x0B12, 0x04, false, false},
    {108, "V350", 0x0B17, 0, false, false},
    {109, "V410", 0x0B17, 0, false, false},
    {110, "V420", 0x0B12, 0x08, true, false},
    {111, "V430", 0x0B17, 0x04, false, false},
    {112, "V510", 0x0B18, 0, false, false},
    {113, "V520", 0x0B19, 0x01, true, true},
    {114, "control 17 chip", 0, 0, false, false},
    {115, "V530", 0, 0x01, false, false},
};

}  // namespace

std::span<const Chip> ChipTable() {
  return kChips;
}

const Chip* FindChip(uint8_t code) {
  for (const Chip& c : kChips)
    if (c.code == code) return &c;
  return nullptr;
}

std::optional<uint16_t> BootRomPid(int chipCode) {
  if (chipCode < 0 || chipCode > 255) return std::nullopt;
  const Chip* c = FindChip(static_cast<uint8_t>(chipCode));
  if (!c || c->bootRomPid == 0) return std::nullopt;
  return c->bootRomPid;
}

}  // namespace chips

}  // namespace camlib
