// The command line of tarnwick-mkimage: its options parsed into an image request and the
// choices of the output (envelope, OTP cells, file).
#pragma once

#include <string>

#include "tools/imagegen/image_builder.h"

namespace imagegen {

struct MkimageOptions {
  ImageRequest request;
  std::string output;
  bool encrypt = false;
  bool otpBurnt = false;
  bool help = false;
};

// Parses argv[1..argc) into `out`; on a usage error returns the message (empty otherwise).
std::string parseMkimageArguments(int argc, char** argv, MkimageOptions& out);

}  // namespace imagegen
