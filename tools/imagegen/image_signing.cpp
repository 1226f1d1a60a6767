/*
 * Places and signs chip code 113 code. codeStart113 and the two predicates decide by form name.
 * signCode113 writes the length field before hashing, so the signed span includes that field.
 * acceptEntry113 hashes the code into the first boot entry using that same length field, so it
 * needs the length written first.
 */
#include "tools/imagegen/image_signing.h"

#include <span>

#include "base/bytes.h"
#include "devsim/firmware_layout.h"
#include "devsim/secure_signature.h"
#include "tools/imagegen/image_writer.h"

namespace imagegen::detail {

namespace K = devsim::layout::code;

std::optional<size_t> codeStart113(std::string_view form) {
  if (form == "boot") return K::kTypeThreeCode;
  if (form == "ext") return std::nullopt;
  return 0;
}

bool alwaysSigned113(std::string_view form) {
  return form == "secure" || form == "boot";
}

bool hasBootHeader113(std::string_view form) {
  return form == "boot" || form == "ext";
}

void signCode113(std::vector<uint8_t>& image, size_t codeStart, size_t codeEnd,
                 std::string_view key) {
  // Needs codeEnd to be at least the signature size past codeStart. For example, codeStart 0 and
  // codeEnd 0x10000 give a length of 0xFFE0, and the signature fills the last 32 bytes.
  const size_t length = codeEnd - codeStart - K::kSignatureBytes;
  ImageWriter w(image);
  w.be32(codeStart + K::kCodeLength, static_cast<uint32_t>(length));
  const auto code = std::span<const uint8_t>(image).subspan(codeStart, length);
  const devsim::Digest signature = devsim::codeSignature(key, devsim::sha256(code));
  w.bytes(codeStart + length, signature);
}

void acceptEntry113(std::vector<uint8_t>& image) {
  namespace B = devsim::layout::boot;
  ImageWriter w(image);
  const uint32_t length =
      base::ByteView(image).be32(K::kTypeThreeCode + K::kCodeLength).value_or(0);
  const auto code = std::span<const uint8_t>(image).subspan(K::kTypeThreeCode, length);
  w.bytes(B::kEntries + B::kEntryHash, devsim::sha256(code));
}

}  // namespace imagegen::detail
