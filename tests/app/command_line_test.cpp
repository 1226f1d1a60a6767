/*
 * Parses argument lists with CCommandLineInfoEx and checks the raw option map it builds, the
 * RunOptions switches that applyCommandLine derives from that map, and the editor-mode test that
 * isEditorMode makes on it. The expectations fix the parsing rules. An argument starting with "-"
 * or "/" names an option by whatever follows that one character. A plain argument after an option
 * becomes its value, and a repeat of an option replaces the earlier entry. Switch names match
 * case-sensitively against a fixed set of spellings.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include "app/command_line_options.h"

namespace app {
namespace {

// Runs the same two steps the program takes: parse, then applyCommandLine into a default
// RunOptions. Each case therefore sees only the switches its own arguments set.
RunOptions optionsFrom(const std::vector<std::string>& args) {
  CCommandLineInfoEx cmd;
  cmd.parse(args);
  RunOptions options;
  applyCommandLine(cmd, options);
  return options;
}

TEST(CommandLine, OptionMapFollowsTheArgumentRules) {
  CCommandLineInfoEx cmd;
  // Traced: "stray" comes before any option and is dropped. In "-x first second -x", x first takes
  // "first", "second" is ignored, and the bare repeat resets x to "TRUE". The lone "/" still reads
  // "TRUE" even though "orphan" follows it.
  cmd.parse({"stray", "/retry", "1", "-check", "-x", "first", "second", "-x", "-y", "value", "-y",
             "again", "/", "orphan", "--long", "-Silent", "later"});
  EXPECT_FALSE(cmd.has("stray"));
  EXPECT_EQ(cmd.value("retry"), "1");
  EXPECT_EQ(cmd.value("check"), "TRUE");
  EXPECT_EQ(cmd.value("x"), "TRUE") << "given again without a value";
  EXPECT_FALSE(cmd.has("second"));
  EXPECT_EQ(cmd.value("y"), "again") << "the last occurrence wins";
  EXPECT_EQ(cmd.value(""), "TRUE") << "a lone slash is an option with an empty name";
  EXPECT_FALSE(cmd.has("orphan"));
  EXPECT_EQ(cmd.value("-long"), "TRUE") << "only one leading character is removed";
  EXPECT_EQ(cmd.value("Silent"), "later");
  EXPECT_FALSE(cmd.has("retry1"));
}

TEST(CommandLine, ArgvSkipsTheProgramName) {
  const char* argv[] = {"-run", "/check", nullptr};
  CCommandLineInfoEx cmd;
  // The count 2 covers argv[0] and argv[1]. argv[0] is taken as the program name, so "-run" is
  // never parsed.
  cmd.parse(2, argv);
  EXPECT_FALSE(cmd.has("run"));
  EXPECT_TRUE(cmd.has("check"));
}

TEST(CommandLine, SwitchesFromOptions) {
  struct Expect {
    int32_t silent, autoExecute, autoClose, retry, check, getver, getfilever;
  };
  // Each row gives the arguments and the expected 0 or 1 for each of the seven switches.
  // "-run-close" alone sets both autoExecute and autoClose, whether or not "-run" comes before or
  // after it.
  const struct {
    std::vector<std::string> args;
    Expect e;
  } cases[] = {
      {{}, {0, 0, 0, 0, 0, 0, 0}},
      {{"-S"}, {1, 0, 0, 0, 0, 0, 0}},
      {{"/s", "TRUE"}, {1, 0, 0, 0, 0, 0, 0}},
      {{"-silent", "no"}, {1, 0, 0, 0, 0, 0, 0}},  // any value still means present
      {{"-Silent"}, {1, 0, 0, 0, 0, 0, 0}},
      {{"-SILENT"}, {0, 0, 0, 0, 0, 0, 0}},  // names are case-sensitive
      {{"value", "-run"}, {0, 1, 0, 0, 0, 0, 0}},
      {{"-run"}, {0, 1, 0, 0, 0, 0, 0}},
      {{"-run-close"}, {0, 1, 1, 0, 0, 0, 0}},
      {{"-run", "-run-close"}, {0, 1, 1, 0, 0, 0, 0}},
      {{"-run-close", "-run"}, {0, 1, 1, 0, 0, 0, 0}},
      {{"-Run"}, {0, 0, 0, 0, 0, 0, 0}},
      {{"/retry", "0"}, {0, 0, 0, 1, 0, 0, 0}},
      {{"/Retry"}, {0, 0, 0, 1, 0, 0, 0}},
      {{"-Check"}, {0, 0, 0, 0, 1, 0, 0}},
      {{"-getver"}, {0, 0, 0, 0, 0, 1, 0}},
      {{"-GetVer"}, {0, 0, 0, 0, 0, 1, 0}},
      {{"-getfilever"}, {0, 0, 0, 0, 0, 0, 1}},
      {{"-GetFileVer", "-check", "-s", "-run-close"}, {1, 1, 1, 0, 1, 0, 1}},
      {{"-unknown", "-didudovwindow"}, {0, 0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    RunOptions o = optionsFrom(c.args);
    std::string label = ::testing::PrintToString(c.args);
    EXPECT_EQ(o.silent, c.e.silent) << label;
    EXPECT_EQ(o.autoExecute, c.e.autoExecute) << label;
    EXPECT_EQ(o.autoClose, c.e.autoClose) << label;
    EXPECT_EQ(o.retryOnFailure, c.e.retry) << label;
    EXPECT_EQ(o.checkOnly, c.e.check) << label;
    EXPECT_EQ(o.reportDeviceVersion, c.e.getver) << label;
    EXPECT_EQ(o.reportFileVersion, c.e.getfilever) << label;
  }
}

TEST(CommandLine, EditorSwitch) {
  CCommandLineInfoEx cmd;
  cmd.parse({"-didudovwindow"});
  EXPECT_TRUE(isEditorMode(cmd));
  CCommandLineInfoEx other;
  // Neither a wrong-case option name nor a bare word without a leading "-" or "/" turns editor
  // mode on.
  other.parse({"-Didudovwindow", "didudovwindow"});
  EXPECT_FALSE(isEditorMode(other));
}

}  // namespace
}  // namespace app
