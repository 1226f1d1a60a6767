// A platform that answers from a trace, in order: each scan, open and extension-unit request
// must be the one recorded at that point, and gets the recorded answer (facts, bytes, status).
// A request that differs, or one after the end of the trace, is a divergence: the handler gets
// a message naming the event (its line in the file), what was recorded and what was asked.
// The default handler prints it and ends the process with kReplayDivergedExit. Durations of the
// recorded requests pass on the process clock (a virtual clock moves on at once).
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "camlib/host/backend.h"
#include "camlib/host/trace/trace_file.h"

namespace camlib {

namespace host {

// The exit status of a program whose replay diverged from its trace.
inline constexpr int kReplayDivergedExit = 86;

class ReplayBackend final : public Backend {
 public:
  using DivergenceHandler = std::function<void(const std::string& message)>;

  // nullptr with the reason in *error when the file is not a trace.
  static std::unique_ptr<ReplayBackend> open(const std::string& path, std::string* error);
  ReplayBackend(std::string path, std::vector<TraceLine> lines);

  // Replaces the default handler (tests). After a divergence every request fails with
  // kStatusDeviceGone.
  void onDivergence(DivergenceHandler handler) { handler_ = std::move(handler); }

  [[nodiscard]] LibStatus usbDevices(std::vector<UsbDeviceFacts>& out) override;
  [[nodiscard]] LibStatus videoNodes(std::vector<VideoNodeFacts>& out) override;
  [[nodiscard]] LibStatus openXu(const VideoNodeFacts& node,
                                 std::unique_ptr<XuChannel>& out) override;
  OsVersion osVersion() override { return os_; }
  KeyState keyState() override { return keys_; }

  // The header of the trace.
  const nlohmann::json& header() const { return lines_.front().event; }
  // Events not consumed yet (plug events, which are notes, not answers, excluded).
  size_t remaining() const;
  bool diverged() const;

  // Used by the channels.
  LibStatus answerRequest(int channel, uint8_t unitId, uint8_t selector, XuQuery q,
                          std::span<uint8_t> data, uint16_t* length);

 private:
  // The next event that answers something (plug events skipped); nullptr at the end.
  const TraceLine* next();
  void diverge(const TraceLine* at, const std::string& recorded, const std::string& asked);

  std::string path_;
  std::vector<TraceLine> lines_;
  size_t pos_ = 1;
  mutable std::mutex mutex_;
  DivergenceHandler handler_;
  bool diverged_ = false;
  OsVersion os_;
  KeyState keys_;
  std::vector<UsbDeviceFacts> lastUsb_;
  std::vector<VideoNodeFacts> lastNodes_;
  int lastChannel_ = 0;
  int lastUnit_ = -1;
};

// What a recorded event asked for, in words ("SET_CUR unit 4 selector 2 bytes 1001 on channel 1").
std::string describeEvent(const nlohmann::json& event);

}  // namespace host

}  // namespace camlib
