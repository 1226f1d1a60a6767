// The run's calls into the library's download: one download attempt with the tool's fixed
// arguments, and the camera reset after a good one.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "camlib/camera.h"

namespace app {

// The options record handed to every download: the mark "1AY&S", the entry count 32 (little
// endian, at offset 5) and 32 empty entries of 12 bytes, so that no option is present.
inline constexpr size_t kDownloadOptionsSize = 393;
inline constexpr size_t kDownloadOptionsCountOffset = 5;
inline constexpr uint32_t kDownloadOptionsEntries = 32;
using DownloadOptionsRecord = std::array<uint8_t, kDownloadOptionsSize>;
DownloadOptionsRecord makeDownloadOptions();

// Receives the download's progress, a position from 0 to 100, on the worker thread.
using ProgressSink = std::function<void(int position)>;

// Whether the library's download is part of the build (until it is, every attempt fails).
bool libraryDownloadBuilt();

// camera::Download_FW with the image, its length, the flash type, the erase size, the progress
// and the options record; everything else zero or absent.
LibStatus callDownload(camera& cam, const uint8_t* image, uint32_t length, uint8_t flashType,
                       int32_t eraseSize, const ProgressSink& progress,
                       DownloadOptionsRecord& options);

// camera::Reset.
LibStatus callReset(camera& cam);

}  // namespace app
