/*
 * Builds a Windows-style power status from the power-supply class folder. Each supply's folder is
 * read in sorted order. Line supplies set the AC status from "online", and present batteries
 * outside a device's scope give capacity, status and time estimates. These per-battery facts are
 * combined into an average percent, a flag bit set and summed times. systemPowerStatus returns the
 * test override instead when one is set, guarded by the mutex that setPowerStatusOverride also
 * takes.
 */
#include "sys/power_status.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include "base/strings.h"

namespace sys {

namespace {

namespace fs = std::filesystem;

std::mutex g_mutex;
std::optional<PowerStatus> g_override;

std::optional<std::string> readAttribute(const fs::path& dir, const char* name) {
  std::ifstream in(dir / name);
  if (!in) return std::nullopt;
  std::string line;
  std::getline(in, line);
  // Only the first line counts, with surrounding white space trimmed. An empty file gives an empty
  // string, not nullopt.
  return std::string(base::trim(line));
}

std::optional<int64_t> readNumber(const fs::path& dir, const char* name) {
  auto text = readAttribute(dir, name);
  if (!text || text->empty()) return std::nullopt;
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (ec != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return value;
}

bool isLineSupply(std::string_view type) {
  return type == "Mains" || type == "Wireless" || base::startsWith(type, "USB");
}

struct Battery {
  std::optional<int64_t> capacity;
  std::string status;
  std::optional<int64_t> secondsLeft;  // while discharging
  std::optional<int64_t> secondsFull;  // while discharging
};

// Seconds that an amount lasts at a rate (µWh at µW, or µAh at µA).
std::optional<int64_t> lasting(std::optional<int64_t> amount, std::optional<int64_t> rate) {
  if (!amount || !rate || *amount < 0 || *rate == 0) return std::nullopt;
  // Example: 40,000,000 µWh at -20,000,000 µW gives 40,000,000 × 3600 / 20,000,000 = 7200 seconds.
  int64_t r = *rate < 0 ? -*rate : *rate;  // some drivers report discharge as negative
  // An amount whose product with 3600 would overflow int64 counts as unknown.
  if (*amount > INT64_MAX / 3600) return std::nullopt;
  return *amount * 3600 / r;
}

Battery readBattery(const fs::path& dir) {
  Battery b;
  auto capacity = readNumber(dir, "capacity");
  // A capacity outside 0 to 100 is treated as unreported.
  if (capacity && *capacity >= 0 && *capacity <= 100) b.capacity = capacity;
  b.status = readAttribute(dir, "status").value_or("");
  // Times are estimated only while discharging; any other status leaves both unknown.
  if (b.status != "Discharging") return b;
  auto power = readNumber(dir, "power_now");
  auto current = readNumber(dir, "current_now");
  // The driver's own estimate wins. Otherwise the code tries energy over power, then charge over
  // current, each pair in matching units.
  if (auto t = readNumber(dir, "time_to_empty_now"); t && *t >= 0) b.secondsLeft = t;
  if (!b.secondsLeft) b.secondsLeft = lasting(readNumber(dir, "energy_now"), power);
  if (!b.secondsLeft) b.secondsLeft = lasting(readNumber(dir, "charge_now"), current);
  b.secondsFull = lasting(readNumber(dir, "energy_full"), power);
  if (!b.secondsFull) b.secondsFull = lasting(readNumber(dir, "charge_full"), current);
  return b;
}

// A sum of per-battery times, unknown when any battery's is.
int32_t totalSeconds(const std::vector<Battery>& batteries,
                     std::optional<int64_t> Battery::*field) {
  int64_t total = 0;
  for (const auto& b : batteries) {
    if (!(b.*field)) return kLifeTimeUnknown;
    total += *(b.*field);
    // Clamps at INT32_MAX instead of overflowing the 32-bit field. Batteries with 3600 and 1800
    // seconds sum to 5400, and one unknown battery makes the whole total -1.
    if (total > INT32_MAX) return INT32_MAX;
  }
  return static_cast<int32_t>(total);
}

uint8_t batteryFlag(const std::vector<Battery>& batteries, uint8_t percent) {
  bool statusKnown = false;
  bool charging = false;
  for (const auto& b : batteries) {
    if (b.status == "Charging") charging = true;
    if (b.status == "Charging" || b.status == "Discharging" || b.status == "Full" ||
        b.status == "Not charging")
      statusKnown = true;
  }
  // The flag is unknown only when neither a percent nor a recognised status is known. Otherwise it
  // can be 0, as for 50 % while discharging.
  if (percent == kPercentUnknown && !statusKnown) return kBatteryFlagUnknown;
  uint8_t flag = 0;
  if (percent != kPercentUnknown) {
    if (percent > 66) flag |= kBatteryHigh;
    if (percent < 33) flag |= kBatteryLow;
    if (percent < 5) flag |= kBatteryCritical;
  }
  if (charging) flag |= kBatteryCharging;
  return flag;
}

}  // namespace

PowerStatus readPowerStatus(const std::string& root) {
  PowerStatus out;
  std::error_code ec;
  std::vector<fs::path> supplies;
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    supplies.push_back(it->path());
  }
  if (ec) return out;  // the system says nothing
  std::sort(supplies.begin(), supplies.end());

  bool sawLine = false;
  bool lineOnline = false;
  std::vector<Battery> batteries;
  for (const auto& dir : supplies) {
    // Device-scoped supplies, such as a peripheral's battery, are skipped before their type is
    // even looked at.
    if (readAttribute(dir, "scope").value_or("") == "Device") continue;
    std::string type = readAttribute(dir, "type").value_or("");
    if (isLineSupply(type)) {
      // A line supply without a readable "online" value does not count as seen, so the AC status
      // can stay unknown.
      if (auto online = readNumber(dir, "online")) {
        sawLine = true;
        if (*online > 0) lineOnline = true;
      }
    } else if (type == "Battery") {
      // A battery without a "present" attribute is assumed to be present.
      if (readNumber(dir, "present").value_or(1) == 0) continue;
      batteries.push_back(readBattery(dir));
    }
  }

  if (sawLine) out.acLineStatus = lineOnline ? kAcOnline : kAcOffline;
  if (batteries.empty()) {
    out.batteryFlag = kNoSystemBattery;
    return out;
  }
  int64_t sum = 0;
  int known = 0;
  for (const auto& b : batteries) {
    if (b.capacity) {
      sum += *b.capacity;
      ++known;
    }
  }
  // This is the integer average of the known capacities: 80 and 55 give 67. Batteries without a
  // capacity are left out.
  if (known > 0) out.batteryLifePercent = static_cast<uint8_t>(sum / known);
  out.batteryFlag = batteryFlag(batteries, out.batteryLifePercent);
  // Times are filled in unless the line is known to be online, so they are also computed when the
  // AC status is unknown.
  if (out.acLineStatus != kAcOnline) {
    out.batteryLifeTime = totalSeconds(batteries, &Battery::secondsLeft);
    out.batteryFullLifeTime = totalSeconds(batteries, &Battery::secondsFull);
  }
  return out;
}

PowerStatus systemPowerStatus() {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_override) return *g_override;
  }
  return readPowerStatus(std::string(kPowerSupplyRoot));
}

void setPowerStatusOverride(std::optional<PowerStatus> status) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_override = status;
}

}  // namespace sys
