// The video capture nodes of a sysfs tree (/sys/class/video4linux/videoN), each tied to the USB
// device and interface its `device` link points at.
#pragma once

#include <string>
#include <vector>

#include "camlib/host/backend.h"

namespace camlib {

namespace host {

// The capture nodes, ordered by node number (video2 before video10). A driver registers
// several nodes on one interface (the UVC driver a metadata node beside each capture node);
// the node with the lowest `index` of an interface is its capture node, and only that one is
// listed. Nodes whose `device` link is missing or broken are left out. `devRoot` is the
// folder of the device nodes ("/dev").
std::vector<VideoNodeFacts> scanVideoNodes(const std::string& sysfsRoot,
                                           const std::string& devRoot);

// The node's entry under the video4linux class: "<sysfsRoot>/class/video4linux/video0" for
// "/dev/video0".
std::string videoNodeSysfsDir(const std::string& sysfsRoot, const std::string& nodePath);

}  // namespace host

}  // namespace camlib
