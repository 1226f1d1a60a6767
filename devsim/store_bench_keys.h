// The bench file keys of chip code 110's extended mode and chip code 114's firmware stores (the
// rest of the bench file is devsim/bench_file.cpp).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "devsim/camera.h"

namespace devsim {

// Applies one key (lower case) to the camera. nullopt: not one of these keys; otherwise an empty
// string on success or why the value is refused. Relative files are taken from baseDirectory.
std::optional<std::string> applyStoreKey(CameraConfig& config, const std::string& key,
                                         const std::string& value,
                                         const std::string& baseDirectory);

}  // namespace devsim
