// Backups spoilt on purpose for the restore refusals: the good sidecar and bytes, changed by a
// case and written over the backup's two files.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace testutil {

using Spoil = std::function<void(nlohmann::json& sidecar, std::vector<uint8_t>& bytes)>;

// Writes the backup "<stem>.bin" and its "<stem>.json" as good ones spoilt by spoil.
inline void writeSpoiltBackup(const std::string& bin, const nlohmann::json& good,
                              const std::vector<uint8_t>& goodBytes, const Spoil& spoil) {
  nlohmann::json sidecar = good;
  std::vector<uint8_t> bytes = goodBytes;
  spoil(sidecar, bytes);
  writeFile(bin.substr(0, bin.size() - 4) + ".json", bytesOf(sidecar.dump()));
  writeFile(bin, bytes);
}

}  // namespace testutil
