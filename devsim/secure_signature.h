// The signature rule of the simulated secure chips (chip code 113). A secure chip accepts a new
// code entry only when the 32-byte signature the host sends for it (control 31) is the
// HMAC-SHA-256 of the code's SHA-256 digest under the chip's signing key. The key is a bench
// setting (`sign_key`), so benches and image builders agree on it without any vendor key.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace devsim {

using Digest = std::array<uint8_t, 32>;

// The key a chip and the image builder use when none is given.
inline constexpr std::string_view kDefaultSignKey = "tarnwick-bench-key";

Digest sha256(std::span<const uint8_t> bytes);
// The signature of a code whose SHA-256 digest is `codeDigest`, under `key`.
Digest codeSignature(std::string_view key, const Digest& codeDigest);

}  // namespace devsim
