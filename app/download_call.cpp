#include "app/download_call.h"

#include <cstring>


namespace app {

DownloadOptionsRecord makeDownloadOptions() {
  DownloadOptionsRecord record{};
  std::memcpy(record.data(), "1AY&S", 5);
  const uint32_t n = kDownloadOptionsEntries;
  for (size_t i = 0; i < 4; ++i)
    record[kDownloadOptionsCountOffset + i] = static_cast<uint8_t>(n >> (8 * i));
  return record;
}

// The library's download and reset operations are not part of the build yet: until they are,
// every attempt answers "not implemented", which the run reports as a failed download.
bool libraryDownloadBuilt() {
  return false;
}

LibStatus callDownload(camera&, const uint8_t*, uint32_t, uint8_t, int32_t, const ProgressSink&,
                       DownloadOptionsRecord&) {
  return E_NOTIMPL;
}

LibStatus callReset(camera&) {
  return E_NOTIMPL;
}

}  // namespace app
