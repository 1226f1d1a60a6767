// CBC over whole blocks with the processor's AES instructions. Only call these when
// crypto::useAesInstructions() is true. roundKeys is the expanded AES-192 key (13 round keys
// of 16 bytes, round 0 first). in and out may be the same buffer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace camlib {

namespace crypto::detail {

void aes192EncryptCbcNi(const uint8_t* roundKeys, const uint8_t* in, size_t blocks, uint8_t* out);
void aes192DecryptCbcNi(const uint8_t* roundKeys, const uint8_t* in, size_t blocks, uint8_t* out);

}  // namespace crypto::detail

}  // namespace camlib
