// The optional notification plug-in "PluginAudio.so". When it is installed, the tool loads it by
// name through the normal library search (LD_LIBRARY_PATH, the executable's run path, the system
// library folders), calls its export "FireInTheHoleG" with one 32-bit integer, ignores what the
// call returns, and unloads it again. A missing library, or one that cannot be loaded, is simply
// absent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sys {

inline constexpr std::string_view kNotificationPluginName = "PluginAudio.so";
inline constexpr std::string_view kNotificationExport = "FireInTheHoleG";

// A loaded plug-in library; unloaded when the object goes.
class NotificationPlugin {
 public:
  // Loads the library (a bare name is searched; a path is taken as it is). Nothing when the
  // library is absent or cannot be loaded.
  static std::optional<NotificationPlugin> load(
      const std::string& name = std::string(kNotificationPluginName));

  ~NotificationPlugin();
  NotificationPlugin(NotificationPlugin&& other) noexcept;
  NotificationPlugin& operator=(NotificationPlugin&& other) noexcept;
  NotificationPlugin(const NotificationPlugin&) = delete;
  NotificationPlugin& operator=(const NotificationPlugin&) = delete;

  // Whether the library has the export.
  bool hasNotify() const { return notify_ != nullptr; }
  // Calls the export with the value; false when the library does not have it.
  bool notify(int32_t value) const;

 private:
  using NotifyFunction = void (*)(int32_t);
  explicit NotificationPlugin(void* handle);

  void* handle_ = nullptr;
  NotifyFunction notify_ = nullptr;
};

}  // namespace sys
