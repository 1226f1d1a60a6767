// A umockdev testbed that shows the cameras of a simulation bench to unmodified programs as the
// Linux kernel shows real ones: sysfs records of the USB tree (root hubs, hubs, each camera with
// its attributes and raw `descriptors`, its interfaces, its video4linux capture and metadata
// nodes with `index`, `name`, `dev` and a `device` link), a /dev node per video node, and
// uevents for every arrival and removal. UVCIOC_CTRL_QUERY on a camera's capture node is
// answered the way the UVC driver answers it, with the bench camera behind it.
//
// Use:
//   int main(int argc, char** argv) { umock::runUnderPreload(argc, argv); ... }
//   devsim::Bench bench;  ... add cameras ...
//   umock::CameraTestbed testbed(bench);
//   umock::ProgramResult r = testbed.run({"/path/to/tarnwick", "-silent"}, workDir);
//
// The bench runs on the real clock in this process; the testbed follows it (plug, unplug,
// re-enumeration) from a thread of its own every few milliseconds.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/umockdev/harness/program_run.h"

namespace devsim {
class Bench;
}

namespace umock {

// A camera that is not on the bench, described by a real descriptor capture.
struct ForeignCamera {
  std::string busPath;  // "1-1"; its hubs are made when missing
  std::vector<uint8_t> descriptors;
  std::string manufacturer;
  std::string product;
  std::string serial;
};

struct TestbedOptions {
  // Each camera's metadata node gets the lower node number of its two (video0 the metadata node,
  // video1 the capture node), as when a lower number came free between the driver's
  // registration of the capture node and of the metadata node. The `index` attributes stay as
  // the driver gives them (0 the capture node, 1 the metadata node).
  bool metadataNodeFirst = false;
};

class CameraTestbed {
 public:
  explicit CameraTestbed(devsim::Bench& bench, TestbedOptions options = {});
  ~CameraTestbed();
  CameraTestbed(const CameraTestbed&) = delete;
  CameraTestbed& operator=(const CameraTestbed&) = delete;

  // Brings the testbed in line with the bench now. The testbed's own thread does this every
  // few milliseconds; a test calls it after changing the bench to be sure it has happened.
  void sync();

  // Adds a camera that is not on the bench. It answers no extension-unit request of its own:
  // the driver part refuses units it does not have (ENOENT), and the camera stalls the rest.
  void addForeignCamera(const ForeignCamera& camera);

  // Makes the capture node of bench camera `cameraIndex` refuse to be opened by programs run
  // as an ordinary user (EACCES), now and after every re-enumeration; false gives access back.
  void denyNodeAccess(int cameraIndex, bool deny = true);

  // Runs a program on the testbed, without TARNWICK_SIM, and waits for its end.
  ProgramResult run(const std::vector<std::string>& argv, const ProgramOptions& options = {});

  // The uevents sent so far, as "add /devices/…/video4linux/video0".
  std::vector<std::string> uevents() const;
  // UVCIOC_CTRL_QUERY calls answered on the nodes of a bus path, and how many of them got each
  // errno (0 for success).
  std::map<int, int> answeredErrnos(const std::string& busPath) const;
  // The testbed's root folder (its sys/ and dev/ folders).
  std::string rootDir() const;
  // The /dev node of the camera's capture node ("/dev/video0"), or "" while it is off the bus.
  std::string captureNode(int cameraIndex) const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace umock
