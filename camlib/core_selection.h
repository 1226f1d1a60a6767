// Which chip core serves a camera, from the chip code and chip variant found by identification.
#pragma once

#include <cstdint>

class ExtContext;

enum class CoreId {
  Core_058, Core_056, Core_057, Core_061, Core_033, Core_039,
  Core_032, Core_032F, Core_062, Core_062C, Core_063, Core_065,
};

// The selection rules, tried in order; the first that holds selects the core.
struct CoreSelectionRule {
  // test chooses which identification byte is compared with value: the chip code or the chip
  // variant character.
  enum class Test { ChipCode, ChipVariant } test;
  uint8_t value;
  CoreId core;
};

// Order matters: chip codes 107, 110, 111, 112 and 114 are tested before the variant letters, so
// chip code 110 with variant 'v' selects Core_056, while an unlisted code such as 113 with variant
// 't' selects Core_062.
inline constexpr CoreSelectionRule kCoreSelection[] = {
    {CoreSelectionRule::Test::ChipCode, 107, CoreId::Core_058},
    {CoreSelectionRule::Test::ChipCode, 110, CoreId::Core_056},
    {CoreSelectionRule::Test::ChipCode, 111, CoreId::Core_057},
    {CoreSelectionRule::Test::ChipCode, 112, CoreId::Core_061},
    {CoreSelectionRule::Test::ChipCode, 114, CoreId::Core_063},
    {CoreSelectionRule::Test::ChipVariant, 't', CoreId::Core_062},
    {CoreSelectionRule::Test::ChipVariant, 'u', CoreId::Core_062},
    {CoreSelectionRule::Test::ChipVariant, 'v', CoreId::Core_062C},
    {CoreSelectionRule::Test::ChipCode, 105, CoreId::Core_032},
    {CoreSelectionRule::Test::ChipCode, 106, CoreId::Core_039},
    {CoreSelectionRule::Test::ChipCode, 108, CoreId::Core_032F},
    {CoreSelectionRule::Test::ChipCode, 109, CoreId::Core_033},
    {CoreSelectionRule::Test::ChipCode, 115, CoreId::Core_065},
};
// Chosen when no rule matches, for example chip code 113 with a variant other than 't', 'u' or
// 'v'.
inline constexpr CoreId kDefaultCore = CoreId::Core_058;

// Each rule compares one byte, and the first rule whose byte matches decides.
constexpr CoreId SelectCore(uint8_t chipCode, uint8_t chipVariant) {
  for (const auto& r : kCoreSelection) {
    uint8_t v = r.test == CoreSelectionRule::Test::ChipCode ? chipCode : chipVariant;
    if (v == r.value) return r.core;
  }
  return kDefaultCore;
}

const char* CoreName(CoreId id);
