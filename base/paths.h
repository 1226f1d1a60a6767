// Where things are: the executable's folder, the temporary folder, fresh GUID names, and files
// created safely (exclusive, owner-only, never through a planted symbolic link).
#pragma once

#include <string>

namespace base {

// Folder of the running executable, without a trailing "/". Tests may override it.
std::string moduleDirectory();
void setModuleDirectory(const std::string& dir);  // empty restores the real one

// The temporary folder with a trailing "/": $TMPDIR when set, else "/tmp/".
std::string tempDirectory();

// A new random GUID in text form without braces, upper case ("8C1AE37E-58C1-...").
std::string newGuidString();

// Creates a new file that did not exist (O_EXCL, mode 0600, links not followed) and returns
// its descriptor, or -1 with errno set.
int createExclusiveFile(const std::string& path);

bool fileExists(const std::string& path);
// Size of a regular file, or -1 when it does not exist.
long long fileSize(const std::string& path);

}  // namespace base
