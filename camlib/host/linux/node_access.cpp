/*
 * Produces the access advice for a video node: a udev rule line for a camera's vendor and product
 * IDs, and the group to join, found from the node's owner through getgrgid_r.
 */
#include "camlib/host/linux/node_access.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "base/strings.h"

namespace camlib {

namespace host {

std::string localUdevRule(uint16_t vid, uint16_t pid) {
  // %04x writes each ID as four lower-case hex digits.
  return base::format(
      "SUBSYSTEM==\"video4linux\", ATTRS{idVendor}==\"%04x\", ATTRS{idProduct}==\"%04x\", "
      "MODE=\"0660\", GROUP=\"%s\", TAG+=\"uaccess\"",
      vid, pid, kVideoGroup);
}

std::string nodeAccessGroup(const std::string& node) {
  struct stat st {};
  // Root's group, or a node that cannot be stat'ed, falls back to kVideoGroup, as does a group
  // lacking read or write.
  if (::stat(node.c_str(), &st) != 0 || st.st_gid == 0) return kVideoGroup;
  if ((st.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP)) return kVideoGroup;
  long size = ::sysconf(_SC_GETGR_R_SIZE_MAX);
  // sysconf can answer -1 when there is no fixed limit; a 16384-byte buffer is used then.
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  group entry{};
  group* found = nullptr;
  // A failed lookup, a missing entry or an empty name also falls back to kVideoGroup.
  if (::getgrgid_r(st.st_gid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
      found->gr_name == nullptr || *found->gr_name == '\0') {
    return kVideoGroup;
  }
  return found->gr_name;
}

}  // namespace host

}  // namespace camlib
