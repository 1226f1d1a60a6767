// The camera tarnwick-flash works on: found by its position or as the only camera, opened
// through the library with only that camera visible, and what the library tells about it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/sim_mode.h"
#include "app/station_child.h"
#include "camlib/camera.h"
#include "camlib/stores/firmware_store.h"
#include "tools/flash/flash_options.h"
#include "tools/flash/flash_progress.h"

namespace flash_tool {

struct CameraFacts {
  app::CameraPosition position;
  std::string busPath;
  uint16_t vid = 0, pid = 0, bcd = 0, sub = 0;
  std::string serial;
  std::string product;
  uint8_t chipCode = 0;
  char chipVariant = 0;
  uint8_t flashType = 0;
  std::string flashPart;
  uint32_t flashSize = 0;
  bool bootRom = false;

  std::string identity() const;  // "1BCF:2C99"
  std::string chip() const;      // "112s"
};

class FlashCamera {
 public:
  // Finds and opens the camera; nullptr with *error and *status (an exit status) when it cannot.
  static std::unique_ptr<FlashCamera> open(const Options& options, std::string* error, int* status);
  ~FlashCamera();

  camlib::camera& cam() { return *cam_; }
  const CameraFacts& facts() const { return facts_; }
  // "" on real cameras, "sim:<bench file>" in simulation mode (as in the history).
  const std::string& platform() const { return platform_; }

  // The camera's stores, the one holding its firmware first (empty when none can be read).
  const std::vector<camlib::stores::Store>& stores() const { return stores_; }
  // The store of that name, or the firmware's for ""; nullopt with *why when there is none.
  std::optional<camlib::stores::Store> store(const std::string& name, std::string* why) const;
  // Whether the firmware's store can be read here; *why says why not.
  bool storeReadable(std::string* why) const { return store("", why).has_value(); }
  // Reads the whole store (of that name, or the firmware's); false with *error.
  bool readStore(std::vector<uint8_t>& out, Progress& progress, std::string* error,
                 const std::string& name = "");
  // Opens the camera again at its position after it restarted (a write ends with a reset); the
  // facts are read anew. False when it does not come back.
  bool reopen(std::string* error);

 private:
  FlashCamera() = default;
  bool openAt(std::string* error);

  std::unique_ptr<app::Platform> platform_object_;
  std::string platform_;
  std::unique_ptr<app::PositionFilterBackend> filter_;
  std::unique_ptr<camlib::host::ScopedBackend> scoped_;
  std::unique_ptr<camlib::camera> cam_;
  CameraFacts facts_;
  std::vector<camlib::stores::Store> stores_;
  std::string noStores_;  // why stores_ is empty
};

// The cameras the platform shows (capture devices on USB), by position, narrowed by VID/PID.
std::vector<CameraFacts> listCameras(std::optional<uint16_t> vid, std::optional<uint16_t> pid);

}  // namespace flash_tool
