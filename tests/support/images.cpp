/*
 * Builds a firmware image and turns a builder refusal into a non-fatal test failure naming the
 * chip, form and reason, still returning the result's image field.
 */
#include "tests/support/images.h"

#include <gtest/gtest.h>

namespace testutil {

std::vector<uint8_t> builtImage(const imagegen::ImageRequest& request) {
  imagegen::BuildResult built = imagegen::buildImage(request);
  EXPECT_TRUE(built.ok()) << "chip " << request.chipCode << " form '" << request.form
                          << "': " << built.error;
  return built.image;
}

}  // namespace testutil
