// The firmware envelope: an image whose plaintext carries the seven characters "encrypt" at an
// offset d below 256, followed by the start S of a digest region and the SHA-256 of the image
// bytes [S, n). Enveloped images travel encrypted or plain.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "camlib/common/lib_status.h"

namespace camlib {

namespace envelope {
inline constexpr char kMark[] = "encrypt";
inline constexpr size_t kMarkSize = 7;
inline constexpr size_t kSearchEnd = 256;                           // d lies in [0, 256)
inline constexpr size_t kSearchBytes = kSearchEnd - 1 + kMarkSize;  // 262 bytes read by the search
inline constexpr size_t kRegionStartOffset = 8;                     // big-endian S, relative to d
inline constexpr size_t kDigestOffset = 16;                         // 32-byte digest, relative to d
inline constexpr size_t kHeaderSize = 80;                           // dropped after a good check
inline constexpr size_t kOutputSlack = 4096;  // output = n + slack, 0xFF filled
}  // namespace envelope

// The first offset d in [0, 256) where "encrypt" begins within the n bytes, or -1.
int FindEncryptMark(const uint8_t* image, size_t n);

// Fills *outPlace (replacing what it held) with the plaintext image followed by 0xFF up to
// n + 4096 bytes. 0: verified envelope; 0x80004001: no envelope (a plain copy);
// 0x8000FFFF: digest mismatch, region start beyond n, or an image shorter than 262 bytes;
// 0x80070057: missing image or output place (output untouched).
[[nodiscard]] LibStatus FWDecryption(const uint8_t* image, uint32_t n,
                                     std::vector<uint8_t>* outPlace);

// True when FWDecryption would answer 0x80004001 (an image long enough, without an envelope,
// plain or encrypted), so that it can be used where it lies instead of as a copy; the log then
// shows FWDecryption's frame as for the copy. False (and nothing logged) otherwise. Reads at
// most the first 272 bytes.
bool TakePlainImage(const uint8_t* image, uint32_t n);

// The same in the caller's buffer, which holds the n image bytes followed by at least
// envelope::kOutputSlack bytes of 0xFF: an encrypted envelope is decrypted there, a plain image
// (envelope or not) stays as it is. The same answers as FWDecryption, whose output the buffer
// then equals; the buffer is unchanged unless the image was encrypted.
[[nodiscard]] LibStatus FWDecryptionInPlace(uint8_t* buffer, uint32_t n);

}  // namespace camlib
