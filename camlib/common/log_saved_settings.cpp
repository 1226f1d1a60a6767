// The callback and level the host set, kept apart from the logger so that they survive its
// re-creation.
#include <mutex>

#include "camlib/common/debug_message.h"

namespace camlib {

namespace {

constexpr int32_t kInitialSavedLevel = kLogErr;

std::mutex g_savedMutex;
LogCallback g_savedCallback = nullptr;
int32_t g_savedLevel = kInitialSavedLevel;

}  // namespace

void SetSavedLogCallback(LogCallback callback) {
  std::lock_guard<std::mutex> lock(g_savedMutex);
  g_savedCallback = callback;
}

LogCallback SavedLogCallback() {
  std::lock_guard<std::mutex> lock(g_savedMutex);
  return g_savedCallback;
}

void SetSavedLogLevel(int32_t level) {
  std::lock_guard<std::mutex> lock(g_savedMutex);
  g_savedLevel = level;
}

int32_t SavedLogLevel() {
  std::lock_guard<std::mutex> lock(g_savedMutex);
  return g_savedLevel;
}

}  // namespace camlib
