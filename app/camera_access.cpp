/*
 * Builds the one-line report for a camera whose video node refuses this user, naming the node, the
 * VID:PID in four-digit hex, and the two ways to grant access.
 */
#include "app/camera_access.h"

#include "base/strings.h"
#include "camlib/host/linux/node_access.h"

namespace app {

std::string cameraAccessText(const std::string& node, uint16_t vid, uint16_t pid) {
  // The owning group is looked up once and named twice: as the group to join, and in the usermod
  // command.
  const std::string group = camlib::host::nodeAccessGroup(node);
  return base::format(
      "permission denied on %s, the video node of the camera %04X:%04X: add the user to the "
      "group \"%s\" (sudo usermod -aG %s $USER, then log out and in again), or give access to "
      "this camera with the udev rule %s in %s (then sudo udevadm control --reload && sudo "
      "udevadm trigger)",
      node.c_str(), vid, pid, group.c_str(), group.c_str(),
      camlib::host::localUdevRule(vid, pid).c_str(), camlib::host::kLocalRulePath);
}

}  // namespace app
