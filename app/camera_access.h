// What the run says about a camera it found but may not open (its video node refuses this user):
// the node, and what grants access to it, the group that owns it or a udev rule for the camera's
// VID/PID, in the words tarnwick-probe uses.
#pragma once

#include <cstdint>
#include <string>

namespace app {

// One line, without a line end: "permission denied on /dev/video0, the video node of the camera
// 1BCF:2C99: add the user to the group "video" (…), or give access to this camera with the udev
// rule … in /etc/udev/rules.d/71-tarnwick-local.rules (…)".
std::string cameraAccessText(const std::string& node, uint16_t vid, uint16_t pid);

}  // namespace app
