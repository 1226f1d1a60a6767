/*
 * Chooses the process backend: an installed one first, else the platform default, else a built-in
 * null backend with no devices. Both pointers are atomic, so each backend() call reads a whole
 * stored pointer; the backends they point to are not owned here.
 */
#include "camlib/host/backend.h"

#include <atomic>

namespace camlib {

namespace host {
namespace {
NullBackend g_nullBackend;
std::atomic<Backend*> g_installed{nullptr};
std::atomic<Backend*> g_default{nullptr};
}  // namespace

LibStatus NullBackend::usbDevices(std::vector<UsbDeviceFacts>& out) {
  out.clear();
  return S_OK;
}

LibStatus NullBackend::videoNodes(std::vector<VideoNodeFacts>& out) {
  out.clear();
  return S_OK;
}

// With nothing attached, every node answers as gone and out is left empty.
LibStatus NullBackend::openXu(const VideoNodeFacts&, std::unique_ptr<XuChannel>& out) {
  out.reset();
  return kStatusDeviceGone;
}

Backend& backend() {
  if (Backend* b = g_installed.load()) return *b;
  if (Backend* b = g_default.load()) return *b;
  return g_nullBackend;
}

void setBackend(Backend* b) { g_installed.store(b); }
void setDefaultBackend(Backend* b) { g_default.store(b); }

}  // namespace host

}  // namespace camlib
