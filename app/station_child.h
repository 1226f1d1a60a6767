// The tool as one camera's worker of tarnwick-station. The station starts one tarnwick per
// camera with two environment variables; without them nothing here changes what the tool does.
//
//   TARNWICK_STATION_PORT=HUB:PORT   only the camera on that port of that hub is seen (HUB is the
//                                    hub's bus path: "usb1" for a root hub, "1-3", "2-1.4", ...)
//   TARNWICK_STATION_RUN_DIR=DIR     the run log, "result.txt" and "result.json" go to DIR
//
// Such a run takes an instance lock of its own position (so cameras on other ports update at
// the same time, but never two runs on one camera; in simulation mode the position of that
// bench file), and prints its course on standard output
// as lines "progress N" (0 to 100) and "log TEXT" for the station to show.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/run_view.h"
#include "camlib/host/backend.h"

namespace app {
using namespace ::camlib;

inline constexpr char kStationPortVariable[] = "TARNWICK_STATION_PORT";
inline constexpr char kStationRunDirVariable[] = "TARNWICK_STATION_RUN_DIR";
// The backup the station took of the camera's store before this run (tarnwick-station --backup):
// the history's row of the run names it.
inline constexpr char kStationBackupVariable[] = "TARNWICK_STATION_BACKUP";

// A camera's place: a port of a hub.
struct CameraPosition {
  std::string hub;
  uint8_t port = 0;

  std::string text() const;  // "1-3:2"
  bool operator==(const CameraPosition&) const = default;
  bool operator<(const CameraPosition& o) const {
    return hub != o.hub ? hub < o.hub : port < o.port;
  }
};

// "HUB:PORT" with a hub bus path of digits, "-", "." (or "usbN") and a port 1..255.
std::optional<CameraPosition> parseCameraPosition(std::string_view text);

struct StationChild {
  CameraPosition position;
  std::string runDir;
};

// True when this process is a camera's run of the station (either variable is set).
bool isStationRun();

// The station settings of this process: nullopt when the variables are absent; *error set when
// they are present but unusable.
std::optional<StationChild> stationChildFromEnvironment(std::string* error);

// The instance lock of a station run: the tool's lock name with the position added (and, in
// simulation mode, a key of the bench file's path: "" on the Linux backend).
std::string stationLockPath(const std::string& toolLockPath, const CameraPosition& position,
                            const std::string& benchFile);
// The lock this process takes: the station run's when the variables are usable, else the tool's.
std::string toolInstanceLockPath();

// Shows the platform's devices with one exception: the only video nodes are those of the camera
// on the position's port (whatever it enumerates as, boot ROM included).
class PositionFilterBackend final : public host::Backend {
 public:
  PositionFilterBackend(host::Backend& inner, CameraPosition position)
      : inner_(inner), position_(std::move(position)) {}
  LibStatus usbDevices(std::vector<host::UsbDeviceFacts>& out) override {
    return inner_.usbDevices(out);
  }
  LibStatus videoNodes(std::vector<host::VideoNodeFacts>& out) override;
  LibStatus openXu(const host::VideoNodeFacts& node,
                   std::unique_ptr<host::XuChannel>& out) override {
    return inner_.openXu(node, out);
  }
  host::OsVersion osVersion() override { return inner_.osVersion(); }
  host::KeyState keyState() override { return inner_.keyState(); }

 private:
  host::Backend& inner_;
  CameraPosition position_;
};

// A view that passes everything on and writes the progress position and the log pane's lines
// to a stream, one line each.
class StationProgressView final : public RunView {
 public:
  StationProgressView(RunView& inner, std::FILE* out) : inner_(inner), out_(out) {}

  void appendLogText(std::string_view text) override;
  void setProgressPosition(int position) override;
  void setProgressText(std::string_view text) override { inner_.setProgressText(text); }
  void setPercentDisplay(bool on) override { inner_.setPercentDisplay(on); }
  void setBarColour(Rgb colour) override { inner_.setBarColour(colour); }
  void setBackgroundColour(Rgb colour) override { inner_.setBackgroundColour(colour); }
  void setTextColourOverBackground(Rgb colour) override {
    inner_.setTextColourOverBackground(colour);
  }
  void setTextColourOverBar(Rgb colour) override { inner_.setTextColourOverBar(colour); }
  void repaint() override { inner_.repaint(); }
  void enableUpdateButton(bool enabled) override { inner_.enableUpdateButton(enabled); }
  void enableCloseCommand(bool enabled) override { inner_.enableCloseCommand(enabled); }
  void messageBox(std::string_view text, std::string_view caption, MessageIcon icon) override {
    inner_.messageBox(text, caption, icon);
  }

 private:
  void writeLine(std::string_view kind, std::string_view text);

  RunView& inner_;
  std::FILE* out_;
  std::mutex mutex_;
  std::string pending_;
  int lastPosition_ = -1;
};

}  // namespace app
