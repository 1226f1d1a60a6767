// Firmware images for tests, from the image builder (tools/imagegen).
#pragma once

#include <cstdint>
#include <vector>

#include "tools/imagegen/image_builder.h"

namespace testutil {

// The image a request builds; a request the builder refuses is a test failure (and no image).
std::vector<uint8_t> builtImage(const imagegen::ImageRequest& request);

}  // namespace testutil
