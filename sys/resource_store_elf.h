// Where the ELF content of an executable file ends: past its headers, program segments,
// sections and section header table. Bytes after that point are not part of the program.
#pragma once

#include <cstdint>
#include <optional>

namespace sys {

// The end of the ELF content of an open file, or nullopt when the file is not ELF (or its
// headers are inconsistent with its size).
std::optional<uint64_t> elfContentEnd(int fd, uint64_t fileSize);

}  // namespace sys
