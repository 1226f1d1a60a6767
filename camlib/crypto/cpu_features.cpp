#include "camlib/crypto/cpu_features.h"

#include <atomic>

namespace crypto {

namespace {

std::atomic<bool> g_portableOnly{false};

bool cpuHasAes() {
#if defined(__x86_64__) || defined(__i386__)
  static const bool has = __builtin_cpu_supports("aes") && __builtin_cpu_supports("sse2");
  return has;
#else
  return false;
#endif
}

bool cpuHasSha() {
#if defined(__x86_64__) || defined(__i386__)
  static const bool has = __builtin_cpu_supports("sha") && __builtin_cpu_supports("sse4.1") &&
                          __builtin_cpu_supports("ssse3");
  return has;
#else
  return false;
#endif
}

}  // namespace

bool useAesInstructions() {
  return !g_portableOnly.load(std::memory_order_relaxed) && cpuHasAes();
}

bool useShaInstructions() {
  return !g_portableOnly.load(std::memory_order_relaxed) && cpuHasSha();
}

void setPortableOnly(bool portableOnly) {
  g_portableOnly.store(portableOnly);
}

}  // namespace crypto
