// The command line of tarnwick-mkimage: flags that take no value leave the next argument to its
// own option, options with values reach the image request, and wrong values are usage errors.
#include "tools/imagegen/mkimage_options.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// An empty error string means the arguments parsed; the tests below rely on that.
struct Parsed {
  imagegen::MkimageOptions options;
  std::string error;
};

Parsed parse(std::vector<std::string> args) {
  // The program name is put in front as argv[0], so cases list only options.
  args.insert(args.begin(), "tarnwick-mkimage");
  std::vector<char*> argv;
  // The pointers point into the strings of the by-value args vector, which lives until the parse
  // returns.
  for (std::string& a : args) argv.push_back(a.data());
  Parsed p;
  p.error = imagegen::parseMkimageArguments(static_cast<int>(argv.size()), argv.data(), p.options);
  return p;
}

TEST(MkimageOptions, FlagsTakeNoValueAndValuesReachTheRequest) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::function<bool(const imagegen::MkimageOptions&)> holds;
  };
  // "--accepted" takes no value: before "--sign" it must not consume that option, and last on the
  // line it must not fail for a missing value.
  const Case cases[] = {
      {"--accepted before another option",
       {"--chip", "113", "--form", "boot", "--accepted", "--sign", "k", "-o", "f.bin"},
       [](const auto& o) {
         return o.request.acceptedEntry && o.request.signKey == "k" && o.output == "f.bin";
       }},
      {"--accepted last", {"--chip", "113", "-o", "f.bin", "--accepted"},
       [](const auto& o) { return o.request.acceptedEntry && o.output == "f.bin"; }},
      {"--accepted beside the other flags",
       {"--encrypt", "--accepted", "--otp-burnt", "--chip", "113", "-o", "f"},
       [](const auto& o) { return o.encrypt && o.otpBurnt && o.request.acceptedEntry; }},
      {"113 code version, update enable, privacy table",
       {"--chip", "113", "--code-version", "3", "--update-enable", "0", "--privacy", "0x8000",
        "--privacy-version", "9", "-o", "f"},
       [](const auto& o) {
         // Values reach the request as numbers; "0x8000" is read as hex.
         return o.request.codeVersion == 3u && o.request.updateEnable == 0u &&
                o.request.privacyTable == 0x8000u && o.request.privacyVersion == 9u;
       }},
      {"110 protected version", {"--chip", "110", "--protected-version", "0x12", "-o", "f"},
       [](const auto& o) { return o.request.protectedVersion == 0x12; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Parsed p = parse(c.args);
    ASSERT_EQ(p.error, "");
    EXPECT_TRUE(c.holds(p.options));
  }
}

TEST(MkimageOptions, WrongValuesAreUsageErrors) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
  };
  // The errors are: an option with a value at the end of the line, a non-numeric address, 256
  // outside 0..255, and a missing output file.
  const Case cases[] = {
      {{"--chip", "113", "-o", "f", "--code-version"}, "option --code-version needs a value"},
      {{"--chip", "113", "-o", "f", "--privacy", "x"}, "\"x\" is not an address"},
      {{"--chip", "110", "-o", "f", "--protected-version", "256"}, "a version from 0 to 255"},
      {{"--chip", "113", "--accepted"}, "-o FILE is required"},
  };
  for (const Case& c : cases) {
    Parsed p = parse(c.args);
    // Only a substring of the error is required.
    EXPECT_NE(p.error.find(c.error), std::string::npos) << p.error;
  }
}

}  // namespace
