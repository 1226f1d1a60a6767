/*
 * Decides at run time whether the AES and SHA-256 code may use processor instructions, by
 * combining CPUID feature bits with two process-wide override flags. Each hardware probe runs
 * once, on its first call, and keeps its answer in a function-local static. The flags are read on
 * every call, so setPortableOnly and setNarrowAesOnly affect every later choice. Wide AES is
 * allowed only when narrow AES is, so forcing the portable code also turns off the wide path. On
 * builds for other processors every probe answers false.
 */
#include "camlib/crypto/cpu_features.h"

#include <atomic>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace camlib {

namespace crypto {

namespace {

// Both start false, so the automatic choice holds until a setter is called.
std::atomic<bool> g_portableOnly{false};
std::atomic<bool> g_narrowAesOnly{false};

#if defined(__x86_64__) || defined(__i386__)
// Feature bits straight from CPUID (both GCC and clang understand this, unlike some of the
// feature names of __builtin_cpu_supports).
struct CpuidBits {
  unsigned ecx1 = 0, edx1 = 0, ebx7 = 0, ecx7 = 0;
};

CpuidBits readCpuid() {
  CpuidBits bits;
  unsigned a, b, c, d;
  // A leaf the processor does not report leaves its words at zero, so every feature test on it
  // reads as absent.
  if (__get_cpuid(1, &a, &b, &c, &d)) {
    bits.ecx1 = c;
    bits.edx1 = d;
  }
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d)) {
    bits.ebx7 = b;
    bits.ecx7 = c;
  }
  return bits;
}
#endif

bool cpuHasAes() {
#if defined(__x86_64__) || defined(__i386__)
  static const bool has = [] {
    CpuidBits bits = readCpuid();
    return (bits.ecx1 & (1u << 25)) != 0 && (bits.edx1 & (1u << 26)) != 0;  // AES-NI, SSE2
  }();
  return has;
#else
  return false;
#endif
}

bool cpuHasWideAes() {
#if defined(__x86_64__) || defined(__i386__)
  static const bool has = [] {
    CpuidBits bits = readCpuid();
    const bool cpu = (bits.ecx7 & (1u << 9)) != 0 &&   // VAES
                     (bits.ebx7 & (1u << 5)) != 0 &&   // AVX2
                     (bits.ecx1 & (1u << 28)) != 0 &&  // AVX
                     (bits.ecx1 & (1u << 27)) != 0;    // OSXSAVE
    if (!cpu) return false;
    // The system must save the SSE and AVX register state (XCR0 bits 1 and 2).
    unsigned lo = 0, hi = 0;
    // XGETBV is reached only after OSXSAVE was seen set, because the instruction needs it. The
    // test lo & 6 checks XCR0 bits 1 and 2 together.
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return (lo & 6u) == 6u;
  }();
  return has;
#else
  return false;
#endif
}

bool cpuHasSha() {
#if defined(__x86_64__) || defined(__i386__)
  static const bool has = [] {
    CpuidBits bits = readCpuid();
    return (bits.ebx7 & (1u << 29)) != 0 &&  // SHA
           (bits.ecx1 & (1u << 19)) != 0 &&  // SSE4.1
           (bits.ecx1 & (1u << 9)) != 0;     // SSSE3
  }();
  return has;
#else
  return false;
#endif
}

}  // namespace

bool useAesInstructions() {
  return !g_portableOnly.load(std::memory_order_relaxed) && cpuHasAes();
}

bool useWideAesInstructions() {
  return useAesInstructions() && !g_narrowAesOnly.load(std::memory_order_relaxed) &&
         cpuHasWideAes();
}

bool useShaInstructions() {
  return !g_portableOnly.load(std::memory_order_relaxed) && cpuHasSha();
}

void setPortableOnly(bool portableOnly) {
  g_portableOnly.store(portableOnly);
}

void setNarrowAesOnly(bool narrowOnly) {
  g_narrowAesOnly.store(narrowOnly);
}

}  // namespace crypto

}  // namespace camlib
