/*
 * Tests how NotificationPlugin loads a shared library, finds its export, calls it and lets it go
 * again. TestHandle opens the test plug-in a second time to reach its recorder functions
 * PluginLastValue and PluginCalls. These show what a call through the plug-in object passed in.
 * residentNow asks the loader whether the library is still mapped, without loading it itself. The
 * unload test therefore depends on no TestHandle being alive at that moment.
 */
#include "sys/plugin.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "tests/support/temp_dir.h"

namespace sys {
namespace {

// The test's own handle on the plug-in keeps it (and its recorded calls) loaded while the
// plug-in object loads and unloads it.
class TestHandle {
 public:
  // A failed dlopen leaves handle_ null, which loaded() reports. RTLD_LOCAL keeps the plug-in's
  // symbols out of the global lookup.
  TestHandle() : handle_(::dlopen(TARNWICK_TEST_PLUGIN, RTLD_NOW | RTLD_LOCAL)) {}
  ~TestHandle() {
    if (handle_) ::dlclose(handle_);
  }
  template <typename F>
  F function(const char* name) const {
    void* symbol = ::dlsym(handle_, name);
    F f = nullptr;
    // Copying the bytes turns the void* into a function pointer without casting between object and
    // function pointers. A missing symbol gives nullptr.
    std::memcpy(&f, &symbol, sizeof f);
    return f;
  }
  bool loaded() const { return handle_ != nullptr; }

 private:
  void* handle_;
};

bool residentNow() {
  // With RTLD_NOLOAD a handle comes back only when the library is already loaded. That handle
  // still counts as a reference, so it is closed at once.
  void* h = ::dlopen(TARNWICK_TEST_PLUGIN, RTLD_NOW | RTLD_NOLOAD);
  if (h) ::dlclose(h);
  return h != nullptr;
}

TEST(NotificationPlugin, FoundByNameAndCalledWithTheValue) {
  TestHandle test;
  ASSERT_TRUE(test.loaded());
  auto lastValue = test.function<int32_t (*)()>("PluginLastValue");
  auto calls = test.function<int (*)()>("PluginCalls");
  ASSERT_TRUE(lastValue && calls);

  auto plugin = NotificationPlugin::load();  // "PluginAudio.so" through the library search
  ASSERT_TRUE(plugin.has_value());
  ASSERT_TRUE(plugin->hasNotify());
  EXPECT_TRUE(plugin->notify(10));
  EXPECT_EQ(lastValue(), 10);
  EXPECT_EQ(calls(), 1);
}

TEST(NotificationPlugin, UnloadedWhenDone) {
  // Needs every earlier handle on the plug-in, such as the previous test's TestHandle, to be
  // closed already.
  ASSERT_FALSE(residentNow());
  {
    auto plugin = NotificationPlugin::load(TARNWICK_TEST_PLUGIN);
    ASSERT_TRUE(plugin.has_value());
    // Leaving this scope destroys both the moved-from and the moved-to object. After that the
    // library must no longer be resident.
    auto moved = std::move(*plugin);
    EXPECT_TRUE(residentNow());
  }
  EXPECT_FALSE(residentNow());
}

TEST(NotificationPlugin, AbsentOrUnusableLibrariesAreSilentlySkipped) {
  testutil::TempDir dir;
  std::string notALibrary = dir.file("PluginAudio.so");
  std::ofstream(notALibrary) << "not a shared object";
  // An absent name, a file that is not a shared object, and a directory all give no plug-in.
  for (const std::string& name : {std::string("PluginAudioMissing.so"), notALibrary, dir.path()}) {
    EXPECT_FALSE(NotificationPlugin::load(name).has_value()) << name;
  }

  // A library without the export loads, and the call is skipped.
  auto withoutExport = NotificationPlugin::load("libm.so.6");
  ASSERT_TRUE(withoutExport.has_value());
  EXPECT_FALSE(withoutExport->hasNotify());
  EXPECT_FALSE(withoutExport->notify(10));
}

}  // namespace
}  // namespace sys
