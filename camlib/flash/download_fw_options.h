// The options the download itself consults in the record passed to every Download_FW.
#pragma once

#include <cstdint>

struct DownloadOptions;

namespace download_option {
inline constexpr uint32_t kReleaseWriteProtect = 1;  // release the write-protect pin
inline constexpr uint32_t kExtendedIspFirst = 8;      // chip code 110: extended ISP mode first
inline constexpr uint32_t kExtendedState2 = 16;       // chip code 110: extended state counts as 2
}  // namespace download_option

// Whether the record holds option `flag` (a missing record holds none).
bool DownloadOptionPresent(const DownloadOptions* options, uint32_t flag);
// A record without options, as the tool passes it.
const DownloadOptions* EmptyDownloadOptions();
