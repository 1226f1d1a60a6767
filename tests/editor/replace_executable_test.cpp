#include "editor/replace_executable.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "sys/process_start.h"
#include "tests/support/temp_dir.h"

namespace {

using testutil::bytesOf;
using testutil::readFile;
using testutil::writeFile;

class ReplaceExecutableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    copy_.executablePath = dir_.file("it's the tool");  // a quote in the name
    copy_.copyPath = dir_.file("edited copy.tmp");
    copy_.scriptPath = dir_.file("swap.sh");
    writeFile(copy_.executablePath, bytesOf("old executable"));
    ::chmod(copy_.executablePath.c_str(), 0750);
    writeFile(copy_.copyPath, bytesOf("edited executable"));
  }
  void TearDown() override { sys::setProcessStarter({}); }

  // Runs the script the way the started shell would, without the pause.
  int runScript() {
    const std::string script = editor::ComposeReplacementScript(copy_, 0750, 0);
    writeFile(copy_.scriptPath, bytesOf(script));
    return std::system(("/bin/sh '" + copy_.scriptPath + "' >/dev/null 2>&1").c_str());
  }

  testutil::TempDir dir_;
  editor::EditorCopy copy_;
};

TEST_F(ReplaceExecutableTest, ScriptSwapsTheCopyInAndCleansUp) {
  ASSERT_EQ(runScript(), 0);
  EXPECT_EQ(readFile(copy_.executablePath), bytesOf("edited executable"));
  struct stat st {};
  ASSERT_EQ(::stat(copy_.executablePath.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  EXPECT_FALSE(std::filesystem::exists(copy_.copyPath));
  EXPECT_FALSE(std::filesystem::exists(copy_.scriptPath));
  EXPECT_FALSE(std::filesystem::exists(copy_.executablePath + ".new"));
}

TEST_F(ReplaceExecutableTest, FailedSwapKeepsTheExecutable) {
  std::filesystem::remove(copy_.copyPath);  // the copy went missing
  runScript();
  EXPECT_EQ(readFile(copy_.executablePath), bytesOf("old executable"));
  EXPECT_FALSE(std::filesystem::exists(copy_.executablePath + ".new"));
  EXPECT_FALSE(std::filesystem::exists(copy_.scriptPath));
}

TEST_F(ReplaceExecutableTest, ScriptNeverDeletesTheExecutableAndWaits) {
  const std::string script = editor::ComposeReplacementScript(copy_, 0755);
  EXPECT_NE(script.find("sleep 2\n"), std::string::npos);
  const std::string quotedExe = "'" + dir_.path() + "/it'\\''s the tool'";
  EXPECT_NE(script.find("mv -f -- '" + dir_.path() + "/it'\\''s the tool.new' " + quotedExe),
            std::string::npos);
  EXPECT_EQ(script.find("rm -f -- " + quotedExe + "\n"), std::string::npos);
}

TEST_F(ReplaceExecutableTest, StartWritesTheScriptAndStartsItWithTheShell) {
  std::vector<std::string> started;
  sys::setProcessStarter([&](const std::vector<std::string>& argv) {
    started = argv;
    return true;
  });
  ASSERT_TRUE(editor::StartReplacement(copy_));
  EXPECT_EQ(started, (std::vector<std::string>{"/bin/sh", copy_.scriptPath}));
  struct stat st {};
  ASSERT_EQ(::stat(copy_.scriptPath.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(readFile(copy_.scriptPath), bytesOf(editor::ComposeReplacementScript(copy_, 0750)));

  // A script path that already exists is not reused (it may be planted); a start that fails
  // leaves no script behind and reports failure.
  EXPECT_FALSE(editor::StartReplacement(copy_));
  std::filesystem::remove(copy_.scriptPath);
  sys::setProcessStarter([](const std::vector<std::string>&) { return false; });
  EXPECT_FALSE(editor::ReplaceExecutable(copy_));
  EXPECT_FALSE(std::filesystem::exists(copy_.scriptPath));
  EXPECT_EQ(readFile(copy_.executablePath), bytesOf("old executable"));
}

TEST_F(ReplaceExecutableTest, ReplaceExecutableEndsTheProcessWith88) {
  EXPECT_EXIT(
      {
        sys::setProcessStarter([](const std::vector<std::string>&) { return true; });
        editor::ReplaceExecutable(copy_);
      },
      ::testing::ExitedWithCode(88), "");
}

TEST(EditorCopyTest, CopyIsExactAndOwnerOnly) {
  testutil::TempDir dir;
  const std::string exe = dir.file("tool");
  writeFile(exe, bytesOf("program bytes"));
  editor::EditorCopy copy;
  ASSERT_TRUE(editor::MakeEditorCopy(exe, copy));
  EXPECT_EQ(readFile(copy.copyPath), bytesOf("program bytes"));
  struct stat st {};
  ASSERT_EQ(::stat(copy.copyPath.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(copy.scriptPath.substr(0, copy.scriptPath.size() - 3),
            copy.copyPath.substr(0, copy.copyPath.size() - 4));
  std::filesystem::remove(copy.copyPath);
  EXPECT_FALSE(editor::MakeEditorCopy(dir.file("missing"), copy));
}

}  // namespace
