// What the library reads out of a firmware image: its USB identity, sub-version and strings.
// These are the workers behind the facade's image queries; the facade adds its patch dispatch
// and device context around them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "camlib/common/lib_status.h"
#include "camlib/flash/image_bytes.h"

namespace camlib {

struct FirmwareInfo {
  uint16_t vid = 0;
  uint16_t pid = 0;
  uint16_t bcd = 0;
  uint16_t sub = 0;  // firmware sub-version; 0 when the image has none
  char manufacturer[64] = {};
  char product[64] = {};
  char serial[64] = {};
};

// An image ready for parsing: the (decrypted) plaintext in a buffer of length + 4096 bytes
// filled with 0xFF beyond the image. An enveloped image is parsed from 80 bytes in.
class WorkingImage {
 public:
  // Copies or decrypts the image. Answers 0, or the envelope check's failing status.
  LibStatus load(const uint8_t* image, uint32_t length);
  ImageBytes bytes() const;

 private:
  std::vector<uint8_t> buffer_;
  size_t start_ = 0;
  uint32_t length_ = 0;
};

// Parses the image into *info: 0 on success (also when the image's format carries no identity;
// *info is then left unchanged), E_NOINTERFACE for an unrecognised image, the envelope status
// for an image that fails its check. String failures are logged and do not fail the parse.
LibStatus GetInformationBin(FirmwareInfo* info, const uint8_t* image, uint32_t length);

// The image's manufacturer, product and serial-number strings (see GetStringFromBin).
LibStatus GetFWManufacturerString(const uint8_t* image, uint32_t length, char* text,
                                  size_t textSize);
LibStatus GetFWProductString(const uint8_t* image, uint32_t length, char* text, size_t textSize);
LibStatus GetFWSerialNumberString(const uint8_t* image, uint32_t length, char* text,
                                  size_t textSize);

// The identity part of the parse on an image that is already in plain form: fills vid, pid,
// bcd and sub. 0, E_NOINTERFACE for an unrecognised image, or kLibYes when the image's format
// carries no identity (info untouched).
LibStatus ParseFirmwareIdentity(const ImageBytes& img, FirmwareInfo* info);

}  // namespace camlib
