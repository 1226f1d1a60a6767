// Reading a whole regular file of bounded size (backups, sidecars, image files).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace history {

inline constexpr size_t kMaxFileBytes = 64u << 20;  // above the largest flash part

// False with *error for a missing file, a file that is not regular or is larger than limit.
bool readWholeFile(const std::string& path, std::vector<uint8_t>* out, std::string* error,
                   size_t limit = kMaxFileBytes);

}  // namespace history
