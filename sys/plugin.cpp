/*
 * Wraps a library opened with dlopen. load resolves every symbol up front, and the constructor
 * looks up the notification export once. The destructor and move assignment close the handle. A
 * move leaves the source with neither a handle nor a function, so only one object ever closes a
 * given handle.
 */
#include "sys/plugin.h"

#include <dlfcn.h>

#include <cstring>
#include <utility>

namespace sys {

NotificationPlugin::NotificationPlugin(void* handle) : handle_(handle) {
  void* symbol = ::dlsym(handle_, std::string(kNotificationExport).c_str());
  // memcpy turns the object pointer that dlsym returns into a function pointer without a direct
  // cast between the two kinds.
  if (symbol) std::memcpy(&notify_, &symbol, sizeof notify_);
}

std::optional<NotificationPlugin> NotificationPlugin::load(const std::string& name) {
  // Every symbol resolved now: a library with missing dependencies counts as absent instead of
  // failing at the call.
  void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return std::nullopt;
  return NotificationPlugin(handle);
}

NotificationPlugin::~NotificationPlugin() {
  if (handle_) ::dlclose(handle_);
}

NotificationPlugin::NotificationPlugin(NotificationPlugin&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      notify_(std::exchange(other.notify_, nullptr)) {}

NotificationPlugin& NotificationPlugin::operator=(NotificationPlugin&& other) noexcept {
  if (this != &other) {
    if (handle_) ::dlclose(handle_);
    handle_ = std::exchange(other.handle_, nullptr);
    notify_ = std::exchange(other.notify_, nullptr);
  }
  return *this;
}

bool NotificationPlugin::notify(int32_t value) const {
  if (!notify_) return false;
  notify_(value);
  return true;
}

}  // namespace sys
