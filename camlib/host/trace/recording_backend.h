// A platform that passes everything to another one and writes what it asked and what it was
// answered into a trace: the scans of USB devices and video nodes (a scan like the one before is
// written as "same"), the nodes that came and went between scans, every node opened and every
// extension-unit request with its bytes, status and duration. The same decorator sits above the
// Linux backend and the simulator, so both record the same way.
#pragma once

#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "camlib/host/backend.h"
#include "camlib/host/trace/trace_file.h"

namespace camlib {

namespace host {

struct TraceHeader {
  std::string program;  // "tarnwick", "tarnwick-probe"
  std::string version;  // the program's version
  std::string backend;  // "linux", "sim", "replay"
  std::string kernel;   // uname's release
  bool keepSerials = false;
};

class RecordingBackend final : public Backend {
 public:
  // Writes the header (with the platform's OS version and key state) at once.
  RecordingBackend(Backend& inner, std::unique_ptr<TraceWriter> writer, TraceHeader header);
  ~RecordingBackend() override;

  [[nodiscard]] LibStatus usbDevices(std::vector<UsbDeviceFacts>& out) override;
  [[nodiscard]] LibStatus videoNodes(std::vector<VideoNodeFacts>& out) override;
  [[nodiscard]] LibStatus openXu(const VideoNodeFacts& node,
                                 std::unique_ptr<XuChannel>& out) override;
  OsVersion osVersion() override { return os_; }
  KeyState keyState() override { return inner_.keyState(); }

  const std::string& path() const { return writer_->path(); }

  // Used by the channels: writes one request.
  void writeRequest(int channel, uint8_t unitId, uint8_t selector, XuQuery q,
                    std::span<const uint8_t> data, uint16_t length, LibStatus status,
                    int64_t durationUs);

 private:
  Backend& inner_;
  std::unique_ptr<TraceWriter> writer_;
  bool keepSerials_;
  OsVersion os_;
  std::mutex mutex_;
  nlohmann::json lastUsb_;
  nlohmann::json lastNodes_;
  bool nodesSeen_ = false;
  int nextChannel_ = 1;
  int lastChannel_ = 0;
  int lastUnit_ = -1;
};

}  // namespace host

}  // namespace camlib
