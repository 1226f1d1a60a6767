// Decryption of a serial-flash extension file into a text file that the flash identification
// reads.
#pragma once

#include <string>

namespace camlib {

// Decrypts the whole source file (padded with zeros to whole blocks) into targetPath, writing
// every decrypted byte, padding included. Returns 0 on success, 1 when the source cannot be read
// or the target cannot be written. The target is written to a fresh owner-only file beside it and
// then renamed into place, so a failed run never leaves a half-written target; a target path
// that is a symbolic link is refused, never followed.
int DecryptExtensionFile(const std::string& sourcePath, const std::string& targetPath);

}  // namespace camlib
