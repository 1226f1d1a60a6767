/*
 * Lists the video4linux class folder and keeps entries named "video" plus digits whose `device`
 * link resolves. It groups them by the resolved parent folder and keeps one per parent: the lowest
 * `index`, with ties going to the lowest node number. The survivors are sorted by node number and
 * described. Each gets its path under `devRoot`, the USB device and interface when the parent is a
 * USB interface folder, and a name. The name comes from the node's own attribute, else from the
 * USB device's product string, else the node is marked not found.
 */
#include "camlib/host/linux/sysfs_video.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <map>
#include <optional>

#include "base/strings.h"
#include "camlib/host/linux/sysfs_attribute.h"
#include "camlib/host/linux/sysfs_usb.h"

namespace camlib {

namespace host {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kNodePrefix = "video";

// "video12" gives 12. "video", "video1a" and names without the prefix give nullopt.
std::optional<unsigned> nodeNumber(std::string_view name) {
  if (!base::startsWith(name, kNodePrefix)) return std::nullopt;
  std::string_view digits = name.substr(kNodePrefix.size());
  unsigned v = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) {
    return std::nullopt;
  }
  return v;
}

struct Candidate {
  unsigned number = 0;
  std::string name;  // "video0"
  fs::path parent;   // where the `device` link leads
  uint32_t index = 0;
};

// The USB device and interface number when `iface` is a USB interface folder
// ("…/1-2/1-2:1.0", with bInterfaceNumber).
bool usbInterface(const fs::path& iface, VideoNodeFacts& node) {
  std::string ifName = iface.filename().string();
  std::string devName = iface.parent_path().filename().string();
  size_t colon = ifName.find(':');
  // The interface folder must be named after its device folder plus a colon, as "1-2:1.0" under
  // "1-2"; anything else is not treated as USB.
  if (colon == std::string::npos || ifName.substr(0, colon) != devName) return false;
  if (!parseUsbDeviceName(devName)) return false;
  // bInterfaceNumber is written in hex, so "0a" is interface 10.
  auto number = readHexAttribute((iface / "bInterfaceNumber").string(), 255);
  if (!number) return false;
  node.usbPath = devName;
  node.interfaceNumber = static_cast<uint8_t>(*number);
  return true;
}

VideoNodeFacts describe(const Candidate& c, const std::string& classDir,
                        const std::string& devRoot) {
  VideoNodeFacts node;
  node.nodePath = devRoot + "/" + c.name;
  bool onUsb = usbInterface(c.parent, node);
  // The product file sits in the USB device folder above the interface. It is used only when the
  // parent really was a USB interface.
  if (auto name = readAttribute(classDir + "/" + c.name + "/name"); name && !name->empty()) {
    node.name = *name;
  } else if (auto product = readAttribute((c.parent.parent_path() / "product").string());
             onUsb && product && !product->empty()) {
    node.name = *product;
  } else {
    // Leaves `name` empty and reports the lookup as not found.
    node.nameStatus = kStatusNotFound;
  }
  return node;
}

}  // namespace

std::vector<VideoNodeFacts> scanVideoNodes(const std::string& sysfsRoot,
                                           const std::string& devRoot) {
  std::string classDir = sysfsRoot + "/class/video4linux";
  std::vector<Candidate> candidates;
  std::error_code ec;
  for (fs::directory_iterator it(classDir, ec), end; !ec && it != end; it.increment(ec)) {
    Candidate c;
    c.name = it->path().filename().string();
    auto number = nodeNumber(c.name);
    if (!number) continue;
    c.number = *number;
    std::error_code linkEc;
    // canonical follows the link to the real parent folder, so nodes reached through different
    // link paths group together. A broken or missing link drops the node.
    c.parent = fs::canonical(it->path() / "device", linkEc);
    if (linkEc) continue;
    // A missing index, or one above 0xFFFF, counts as 0, which makes that node a capture
    // candidate.
    c.index = readDecimalAttribute((it->path() / "index").string(), 0xFFFF).value_or(0);
    candidates.push_back(std::move(c));
  }
  // The capture node of each parent: lowest index, then lowest number.
  std::map<fs::path, const Candidate*> capture;
  for (const auto& c : candidates) {
    // Pointers into `candidates` stay valid because that vector is not changed after the loop
    // above. For example, video0 with index 1 and video1 with index 0 on one parent keep video1.
    // If both had index 0, video0 would be kept.
    auto [slot, inserted] = capture.emplace(c.parent, &c);
    const Candidate* best = slot->second;
    if (!inserted &&
        (c.index < best->index || (c.index == best->index && c.number < best->number))) {
      slot->second = &c;
    }
  }
  std::vector<const Candidate*> chosen;
  for (const auto& [parent, c] : capture) chosen.push_back(c);
  // The map is ordered by parent path, so the chosen nodes are re-sorted by number: video2 before
  // video10.
  std::sort(chosen.begin(), chosen.end(),
            [](const Candidate* a, const Candidate* b) { return a->number < b->number; });
  std::vector<VideoNodeFacts> out;
  for (const auto* c : chosen) out.push_back(describe(*c, classDir, devRoot));
  return out;
}

std::string videoNodeSysfsDir(const std::string& sysfsRoot, const std::string& nodePath) {
  // Only the last component of `nodePath` is used, so "/dev/video0" maps to
  // "<sysfsRoot>/class/video4linux/video0".
  return sysfsRoot + "/class/video4linux/" + fs::path(nodePath).filename().string();
}

}  // namespace host

}  // namespace camlib
