// Preparing an image for parsing: decryption and the envelope check, then the padded buffer.
#include "camlib/crypto/firmware_envelope.h"
#include "camlib/flash/firmware_info.h"

namespace camlib {

LibStatus WorkingImage::load(const uint8_t* image, uint32_t length) {
  buffer_.clear();
  start_ = 0;
  length_ = 0;
  LibStatus hr = FWDecryption(image, length, &buffer_);
  if (hr == E_NOTIMPL) {
    length_ = length;
    return S_OK;
  }
  if (hr != S_OK) return hr;
  // An enveloped image starts with its 80-byte header; one too short to hold it is refused.
  if (length < envelope::kHeaderSize) return E_UNEXPECTED;
  start_ = envelope::kHeaderSize;
  length_ = length - static_cast<uint32_t>(envelope::kHeaderSize);
  return S_OK;
}

ImageBytes WorkingImage::bytes() const {
  if (buffer_.size() < start_) return ImageBytes(nullptr, 0, 0);
  return ImageBytes(std::span<const uint8_t>(buffer_).subspan(start_), length_);
}

}  // namespace camlib
