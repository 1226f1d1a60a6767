// The bench file: an INI file that describes the cameras of a simulated bench (the product's
// simulation mode reads it). Its format is described in devsim/README.md.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "devsim/bench.h"

namespace devsim {

struct FlipRange {
  uint32_t offset = 0;
  uint32_t length = 0;
  uint32_t seed = 0;
};

struct BenchFileCamera {
  std::string section;  // "camera.1"
  int line = 0;         // line of its section header
  CameraConfig config;
  std::optional<FlipRange> flip;  // applied once when the bench is built
  int flashLine = 0;              // line of the flash key (for flash-side errors)
};

// Parses the text of a bench file; relative flash files are taken from `baseDirectory`. On a
// malformed file returns nullopt and a message naming the line and the key in *error.
std::optional<std::vector<BenchFileCamera>> parseBenchFile(std::string_view text,
                                                           std::string_view fileName,
                                                           const std::string& baseDirectory,
                                                           std::string* error);

// A file bench's cameras keep at least this many of their latest transfers in their logs.
inline constexpr size_t kBenchFileKeptTransfers = 4096;

// Reads a bench file and builds its bench. nullptr with the reason in *error when the file cannot
// be read, is malformed, or describes a bench that cannot be built.
std::unique_ptr<Bench> loadBenchFile(const std::string& path, std::string* error,
                                     FlashFactory flashFactory = makeFlashSide,
                                     BootCheck bootCheck = bootableFirmware);

}  // namespace devsim
