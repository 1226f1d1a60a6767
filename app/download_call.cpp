#include "app/download_call.h"

#include <atomic>

namespace app {

namespace {

// The library reports progress through a plain function: it reaches the sink of the one
// download that runs (there is one worker at a time) through this pointer.
std::atomic<const ProgressSink*> gProgress{nullptr};

void forwardProgress(int position) {
  if (const ProgressSink* sink = gProgress.load()) (*sink)(position);
}

}  // namespace

DownloadOptions makeDownloadOptions() {
  return DownloadOptions::Empty();
}

LibStatus callDownload(camera& cam, const uint8_t* image, uint32_t length, uint8_t flashType,
                       int32_t eraseSize, const ProgressSink& progress, DownloadOptions& options) {
  gProgress.store(&progress);
  const LibStatus answer = cam.Download_FW(image, length, flashType, 0, 0, nullptr, nullptr, 0,
                                           eraseSize, &forwardProgress, &options);
  gProgress.store(nullptr);
  return answer;
}

LibStatus callReset(camera& cam) {
  return cam.Reset();
}

}  // namespace app
