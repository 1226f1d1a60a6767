// The keyboard state of the desktop for the run and the camera library: a backend that forwards
// everything to the platform's backend and answers the Shift and Ctrl state from the window
// system. The state is read on the GUI thread (refresh) and kept, so that the worker and the
// library read the state of the moment the operator acted.
#pragma once

#include <atomic>
#include <functional>

#include "camlib/host/backend.h"

namespace ui {
using namespace ::camlib;

class DesktopKeys final : public host::Backend {
 public:
  using Query = std::function<host::KeyState()>;

  // Installs itself as the process backend over the current one (restored when it goes). The
  // query reads the desktop (default: Qt's modifier query; needs the GUI application).
  explicit DesktopKeys(Query query = {});
  ~DesktopKeys() override;
  DesktopKeys(const DesktopKeys&) = delete;
  DesktopKeys& operator=(const DesktopKeys&) = delete;

  // Reads the desktop's state now (GUI thread) and keeps it.
  host::KeyState refresh();

  LibStatus usbDevices(std::vector<host::UsbDeviceFacts>& out) override {
    return inner_.usbDevices(out);
  }
  LibStatus videoNodes(std::vector<host::VideoNodeFacts>& out) override {
    return inner_.videoNodes(out);
  }
  LibStatus openXu(const host::VideoNodeFacts& node,
                   std::unique_ptr<host::XuChannel>& out) override {
    return inner_.openXu(node, out);
  }
  host::OsVersion osVersion() override { return inner_.osVersion(); }
  host::KeyState keyState() override { return {shift_.load(), ctrl_.load()}; }

 private:
  host::Backend& inner_;
  Query query_;
  std::atomic<bool> shift_{false};
  std::atomic<bool> ctrl_{false};
};

}  // namespace ui
