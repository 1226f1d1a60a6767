// What gives a user access to a camera's video node on Linux: membership of the group that owns
// the node, or a udev rule for the camera's VID/PID. tarnwick and tarnwick-probe advise the same.
#pragma once

#include <cstdint>
#include <string>

namespace camlib {

namespace host {

// The group the packaged udev rule gives the nodes, and the one distributions give them.
inline constexpr char kVideoGroup[] = "video";
// Where a local udev rule for a camera the packaged rule does not cover goes: a file name of its
// own, since a file in /etc/udev/rules.d with the packaged rule's name (70-tarnwick.rules)
// replaces that rule altogether, and a number below systemd's 73-seat-late, which applies
// "uaccess".
inline constexpr char kLocalRulePath[] = "/etc/udev/rules.d/71-tarnwick-local.rules";

// The rule line that gives the seat's user and the video group access to the camera's nodes:
// SUBSYSTEM=="video4linux", ATTRS{idVendor}=="1bcf", ATTRS{idProduct}=="2c99", MODE="0660",
// GROUP="video", TAG+="uaccess"
std::string localUdevRule(uint16_t vid, uint16_t pid);

// The name of the group that owns `node`, when joining it gives access: the node's group when it
// lets its group read and write and is not root's; else kVideoGroup (a node of root's group, or
// one that cannot be looked at, gets access through the rule, which makes it the video group's).
std::string nodeAccessGroup(const std::string& node);

}  // namespace host

}  // namespace camlib
