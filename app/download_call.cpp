#include "app/download_call.h"

#include "camlib/download/download_fw_lent.h"
#include "sys/instance_lock_close.h"

namespace app {

namespace {

// The library's user-pointer form of the progress callback: `user` is the sink of the download
// that reports, so that every download reaches its own.
void forwardProgress(void* user, int position) {
  (*static_cast<ProgressSink*>(user))(position);
}

}  // namespace

DownloadOptions makeDownloadOptions() {
  return DownloadOptions::Empty();
}

LibStatus callDownload(camera& cam, std::span<uint8_t> work, uint32_t length, uint8_t flashType,
                       int32_t eraseSize, ProgressSink progress, DownloadOptions& options) {
  // A close request (SIGTERM, a hang-up) that the run cannot take now never ends the process in
  // the middle of this write.
  const sys::FlashWriteScope writing;
  return DownloadFwInBuffer(cam, work, length, flashType, 0, 0, nullptr, nullptr, 0, eraseSize,
                            progress ? &forwardProgress : nullptr, &progress, &options);
}

LibStatus callReset(camera& cam) {
  return cam.Reset();
}

}  // namespace app
