// The run's calls into the library's download: one download attempt with the tool's fixed
// arguments, and the camera reset after a good one.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "camlib/camera.h"
#include "camlib/cores/download_options.h"

namespace app {
using namespace ::camlib;

// The options record handed to every download, made fresh for each attempt: the mark, the
// entry count 32 and 32 empty entries, so that no option is present.
DownloadOptions makeDownloadOptions();

// Receives the download's progress, a position from 0 to 100, on the worker thread.
using ProgressSink = std::function<void(int position)>;

// camera::Download_FW with the image, its length, the flash type, the erase size, the progress
// (each call reports to its own sink, through the user-pointer form) and the options record; the
// reserved arguments, the stage and percent outputs and the reset-after flag zero or absent.
// `work` (the run's firmware buffer: the image, then 0xFF) is lent to the download as its
// working buffer, so that the image is held once; the run loads its entry afresh for every
// attempt.
[[nodiscard]] LibStatus callDownload(camera& cam, std::span<uint8_t> work, uint32_t length,
                                     uint8_t flashType, int32_t eraseSize, ProgressSink progress,
                                     DownloadOptions& options);

// camera::Reset.
[[nodiscard]] LibStatus callReset(camera& cam);

}  // namespace app
