/*
 * Holds the constant generation and identity tables declared in chip_table.h and finds rows in
 * them by linear scan. The spans and pointers it returns point into static arrays, so they stay
 * valid for the whole program. Generations are looked up by code alone. Identities are looked up
 * by code and variant letter, and for a variant of 0 the table order decides which row is
 * returned.
 */
#include "devsim/chip_table.h"

#include "devsim/chip_106.h"
#include "devsim/chip_108.h"
#include "devsim/chip_110.h"
#include "devsim/chip_111.h"
#include "devsim/chip_113.h"
#include "devsim/chip_114.h"

namespace devsim {
namespace {

// Fields an entry leaves out keep the struct defaults: no host-controlled write-protect pin (-1),
// no connection keeping, no extended-ISP command, no write-protect mark and no personality. So
// codes 101 to 105, 107, 109, 112 and 115 have no personality and are served by the common chip
// alone. Several generations share a boot-ROM product ID (0x0B17 for 108, 109 and 111; 0x0B12 for
// 107 and 110), so that ID alone does not identify a generation.
constexpr ChipGeneration kGenerations[] = {
    {.code = 101, .name = "V210", .romPid = 0x0B01},
    {.code = 102, .name = "V220", .romPid = 0x0C42},
    {.code = 103, .name = "V230", .romPid = 0x0B09},
    {.code = 104, .name = "V310", .romPid = 0x0C43},
    {.code = 105, .name = "V320", .romPid = 0x0B10},
    {.code = 106, .name = "V330", .romPid = 0x0B11, .personality = makeChip106},
    {.code = 107,
     .name = "V340",
     .romPid = 0x0B12,
     .wpPinBit = 2,
     .lowPowerState = 0x01,
     .wpMark = 'F'},
    {.code = 108,
     .name = "V350",
     .romPid = 0x0B17,
     .ispOffRestarts = true,
     .personality = makeChip108},
    {.code = 109, .name = "V410", .romPid = 0x0B17},
    {.code = 110,
     .name = "V420",
     .romPid = 0x0B12,
     .wpPinBit = 3,
     .keepsConnectionOnRequest = true,
     .extendedIspOn20DA = true,
     .wpMark = 'F',
     .personality = makeChip110},
    {.code = 111,
     .name = "V430",
     .romPid = 0x0B17,
     .wpPinBit = 2,
     .wpMark = 'F',
     .personality = makeChip111},
    {.code = 112, .name = "V510", .romPid = 0x0B18},
    {.code = 113,
     .name = "V520",
     .romPid = 0x0B19,
     .wpPinBit = 0,
     .keepsConnectionOnIsp = true,
     .extendedIspOn20D8 = true,
     .wpMark = 'D',
     .personality = makeChip113},
    {.code = 114,
     .name = "V610",
     .romPid = 0x0B1A,
     .wpPinBit = 2,
     .wpMark = 'F',
     .personality = makeChip114},
    {.code = 115,
     .name = "V530",
     .romPid = 0x0B1B,
     .wpPinBit = 0,
     .keepsConnectionOnIsp = true,
     .wpMark = 'D'},
};

// The first identity of each code is its default. Chips without control 17 stall its length
// query, so identification falls through to the class byte.
constexpr ChipIdentity kIdentities[] = {
    // The oldest chip has no family-mark register: the stalled read leaves it unidentified.
    {.code = 101, .variant = 0, .classByte = 0x20, .familyMarkReadable = false},
    {.code = 102, .variant = 'f', .classByte = 0x62},
    {.code = 103, .variant = 'g', .classByte = 0x93},
    {.code = 104, .variant = 'h', .classByte = 0x81},
    {.code = 105, .variant = 'i', .classByte = 0xA2, .subClass = 0x00},
    {.code = 106, .variant = 'j', .classByte = 0xB1},
    {.code = 107, .variant = 'k', .classByte = 0xC1, .product = 0x01},
    {.code = 108, .variant = 'l', .classByte = 0xA3, .subClass = 0x10},
    {.code = 109, .variant = 'm', .classByte = 0xD2},
    {.code = 110, .variant = 'n', .classByte = 0x0E},
    {.code = 111, .variant = 'q', .classByte = 0xC4, .product = 0x04},
    {.code = 111, .variant = 'r', .classByte = 0xC5, .product = 0x02},
    {.code = 112, .variant = 's', .classByte = 0x13, .product = 0x05},
    {.code = 113, .variant = 't', .classByte = 0x3E, .familyMark = 0x3E},
    {.code = 113, .variant = 'u', .classByte = 0x3E, .familyMark = 0x3E, .variantBits = 0x80},
    {.code = 113, .variant = 'v', .classByte = 0x3E, .familyMark = 0x3E, .variantSelect = 0x10},
    {.code = 114,
     .variant = 'w',
     .classByte = 0x30,
     .hasChipInfo = true,
     .chipInfo = {0x15, 0x06, 0x20, 0x40}},
    {.code = 115, .variant = 'z', .classByte = 0x41, .familyMark = 0x41},
    {.code = 115, .variant = '{', .classByte = 0x41, .familyMark = 0x41, .variantBits = 0x80},
};

}  // namespace

// Exposes the arrays as read-only spans for callers that walk every row.
std::span<const ChipGeneration> chipGenerations() {
  return kGenerations;
}
std::span<const ChipIdentity> chipIdentities() {
  return kIdentities;
}

// Returns the first row with the code, or nullptr for a code outside the table, such as 100 or
// 116.
const ChipGeneration* findGeneration(int code) {
  for (const auto& g : kGenerations) {
    if (g.code == code) return &g;
  }
  return nullptr;
}

// Scans in table order, so a variant of 0 matches the first row of the code. For example,
// findIdentity(113, 0) gives variant 't', findIdentity(113, 'u') gives 'u', and findIdentity(101,
// 'x') gives nullptr because 101's only row has variant 0. Reordering the rows of one code changes
// its default.
const ChipIdentity* findIdentity(int code, char variant) {
  for (const auto& id : kIdentities) {
    if (id.code == code && (variant == 0 || id.variant == variant)) return &id;
  }
  return nullptr;
}

}  // namespace devsim
