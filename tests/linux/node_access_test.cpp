// The group tarnwick and tarnwick-probe tell a user to join for a node that refuses them: the
// node's own group when joining it helps, else "video" (with the udev rule that makes it so).
#include "camlib/host/linux/node_access.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "tests/support/temp_dir.h"

namespace {

using camlib::host::nodeAccessGroup;

// A group other than root's to give a node, with its name; gid 0 when there is none.
std::pair<gid_t, std::string> someOtherGroup() {
  for (const char* name : {"plugdev", "video", "users", "nogroup"}) {
    if (const group* g = ::getgrnam(name); g != nullptr && g->gr_gid != 0) {
      return {g->gr_gid, g->gr_name};
    }
  }
  return {0, ""};
}

TEST(NodeAccess, TheNodesGroupWhenJoiningItGivesAccessElseVideo) {
  testutil::TempDir dir;
  const auto [otherGid, otherName] = someOtherGroup();
  struct Case {
    const char* name;
    bool exists;
    gid_t gid;
    mode_t mode;
    std::string expected;
  };
  const Case cases[] = {
      {"node of another group, rw for it", true, otherGid, 0660, otherName},
      {"node of another group, read only for it", true, otherGid, 0640, "video"},
      {"node of root's group", true, 0, 0660, "video"},
      {"no such node", false, 0, 0, "video"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string node = dir.file(std::string("video-") + std::to_string(&c - cases));
    if (c.exists) {
      std::ofstream(node).put('\0');
      ASSERT_EQ(::chmod(node.c_str(), c.mode), 0);
      if (::chown(node.c_str(), static_cast<uid_t>(-1), c.gid) != 0 ||
          (c.gid != 0 && otherGid == 0)) {
        continue;  // this user cannot give the file that group
      }
    }
    EXPECT_EQ(nodeAccessGroup(node), c.expected);
  }
}

}  // namespace
