/*
 * Collects the USB vendor and product pairs a package is meant for, then matches them against the
 * cameras the host shows. packageTargets reads each entry's image identity first and then the
 * package's target word list, keeping each pair once in the order it was first seen. findCameras
 * pairs every video node with the USB device at the same bus path and keeps those whose pair is
 * among the targets, one per hub path and port.
 */
#include "tools/station/camera_finder.h"

#include <algorithm>
#include <map>

#include "package/package.h"
#include "package/package_image.h"
#include "camlib/host/windows_facts.h"

using namespace camlib;

namespace station {

std::vector<UsbId> packageTargets(const std::string& toolPath, std::string* error) {
  app::FirmwarePackage package(toolPath, [](std::string_view) {});
  const int entries = package.EnumeratePackage();
  std::vector<UsbId> ids;
  auto add = [&](UsbId id) {
    // A linear search keeps the list in first-seen order and free of duplicates.
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  };
  for (int k = 0; k < entries; ++k) {
    app::RunFirmware fw;
    // An entry that cannot be loaded is skipped; it does not make the call fail.
    if (!package.LoadPackageEntry(static_cast<unsigned>(k), fw).ok) continue;
    const auto id =
        app::packageImageIdentity(std::span<const uint8_t>(fw.buffer.data(), fw.buffer.size()));
    // A pair whose vid and pid are both 0 is taken as no identity and is not added.
    if (id && (id->vid != 0 || id->pid != 0)) add({id->vid, id->pid});
  }
  package.LoadTargetDeviceList();
  const std::vector<uint16_t>& words = package.targetWords();
  // The words are read as vid, pid pairs; with five words, pairs 0-1 and 2-3 are read and word 4
  // is ignored.
  for (size_t j = 0; j + 1 < words.size(); j += 2) add({words[j], words[j + 1]});
  // The error is set only when nothing was found, and it carries the package's own status message
  // when its status is not kOk.
  if (ids.empty()) {
    *error = package.status() != sys::StoreStatus::kOk
                 ? toolPath + ": " + package.statusMessage()
                 : toolPath + ": the package names no camera (no entry identity, no target list)";
  }
  return ids;
}

std::vector<FoundCamera> findCameras(host::Backend& backend, const std::vector<UsbId>& targets) {
  std::vector<host::UsbDeviceFacts> devices;
  std::vector<host::VideoNodeFacts> nodes;
  // A failure of either host query gives an empty list, the same as finding no camera.
  if (backend.usbDevices(devices) != S_OK || backend.videoNodes(nodes) != S_OK) return {};
  std::map<app::CameraPosition, FoundCamera> found;
  for (const host::VideoNodeFacts& node : nodes) {
    for (const host::UsbDeviceFacts& d : devices) {
      // Hubs and devices on port 0 have no hub port to stand for, so they are skipped.
      if (d.busPath != node.usbPath || d.isHub || d.port == 0) continue;
      const host::UsbIdentity usb = host::usbIdentity(d);
      const UsbId id{usb.vid, usb.pid};
      if (std::find(targets.begin(), targets.end(), id) == targets.end()) continue;
      app::CameraPosition position{d.parentPath, d.port};
      // emplace keeps the first match at a position; a later device at the same position is
      // dropped.
      found.emplace(position, FoundCamera{position, id, d.busPath});
    }
  }
  std::vector<FoundCamera> out;
  // The map yields the cameras sorted by CameraPosition, which gives the position order the header
  // promises.
  for (auto& [position, camera] : found) out.push_back(std::move(camera));
  return out;
}

}  // namespace station
