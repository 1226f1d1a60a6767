// The encryption envelope around a firmware image: an 80-byte header with the mark "encrypt",
// the start of the protected region and its SHA-256, then the image, all encrypted with the
// system's cipher and key.
#pragma once

#include <span>

#include "tools/imagegen/image_builder.h"

namespace imagegen {

inline constexpr size_t kEnvelopeHeaderSize = 80;

// The enveloped, encrypted form of `image`. The plaintext is padded with 0xFF (erased flash) to
// whole cipher blocks, and the digest covers that padding, so the host finds the image followed
// by at most 15 bytes of 0xFF after it drops the header.
BuildResult wrapInEnvelope(std::span<const uint8_t> image);

}  // namespace imagegen
