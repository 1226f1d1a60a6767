// Which processor instructions the cipher and the digest may use. The choice is made at run
// time from the processor's feature flags; tests can force the portable code.
#pragma once

namespace camlib {

namespace crypto {

// True when the AES instructions (AES-NI) are present and not disabled.
bool useAesInstructions();
// True when the wide AES instructions (VAES on 256-bit registers, AVX2) may be used beside
// AES-NI: the processor has them, the system saves the 256-bit registers, and neither the
// portable code nor the narrow AES instructions are forced.
bool useWideAesInstructions();
// True when the SHA-256 instructions (SHA-NI) are present and not disabled.
bool useShaInstructions();

// Forces the portable code for every later call (true) or returns to the automatic choice.
void setPortableOnly(bool portableOnly);

// Keeps the AES instructions to 128-bit registers (true), so that tests reach that path on
// processors with the wide instructions, or returns to the automatic choice.
void setNarrowAesOnly(bool narrowOnly);

// Forces the portable code while the object lives.
class ScopedPortableCrypto {
 public:
  ScopedPortableCrypto() { setPortableOnly(true); }
  ~ScopedPortableCrypto() { setPortableOnly(false); }
  ScopedPortableCrypto(const ScopedPortableCrypto&) = delete;
  ScopedPortableCrypto& operator=(const ScopedPortableCrypto&) = delete;
};

}  // namespace crypto

}  // namespace camlib
