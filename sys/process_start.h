// Starting a program detached from this process (it keeps running after we exit). Tests replace
// the starter to observe what would be started.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace sys {

using ProcessStarter = std::function<bool(const std::vector<std::string>& argv)>;

// Starts argv[0] (searched in PATH) with the arguments, in a new session, with no signal blocked,
// without waiting. The child inherits the descriptors that are not close-on-exec (a script can be
// handed over as /dev/fd/N). Returns false when it could not be started.
bool startDetachedProcess(const std::vector<std::string>& argv);

// Replaces the starter (tests); an empty function restores the real one.
void setProcessStarter(ProcessStarter starter);

}  // namespace sys
