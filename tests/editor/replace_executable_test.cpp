#include "editor/replace_executable.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <thread>

#include "sys/process_start.h"
#include "tests/support/temp_dir.h"

namespace {

using testutil::bytesOf;
using testutil::readFile;
using testutil::writeFile;

namespace fs = std::filesystem;

// Names and contents of every file below a folder (links as "-> target").
std::map<std::string, std::string> snapshot(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string rel = fs::relative(e.path(), dir).string();
    if (e.is_symlink()) {
      files[rel] = "-> " + fs::read_symlink(e.path()).string();
    } else if (e.is_regular_file()) {
      const auto bytes = readFile(e.path().string());
      files[rel] = std::string(bytes.begin(), bytes.end());
    }
  }
  return files;
}

// The tool in its folder ("it's the tool": a quote in the name), the editor's temporary folder
// world-writable as a shared $TMPDIR may be, and a victim file of someone else's.
class ReplaceExecutableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_.file("bin"));
    fs::create_directories(dir_.file("shared-tmp"));
    ::chmod(dir_.file("shared-tmp").c_str(), 0777);
    exe_ = dir_.file("bin/it's the tool");
    writeFile(exe_, bytesOf("old executable"));
    ::chmod(exe_.c_str(), 0750);
    writeFile(dir_.file("victim"), bytesOf("someone else's file"));
    const char* tmp = std::getenv("TMPDIR");
    oldTmp_ = tmp ? tmp : "";
    ::setenv("TMPDIR", dir_.file("shared-tmp").c_str(), 1);
    ASSERT_TRUE(editor::MakeEditorCopy(exe_, copy_));
    writeFile(copy_.copyPath, bytesOf("edited executable"));  // as the editor's writes leave it
  }
  void TearDown() override {
    sys::setProcessStarter({});
    if (oldTmp_.empty())
      ::unsetenv("TMPDIR");
    else
      ::setenv("TMPDIR", oldTmp_.c_str(), 1);
  }
  // Starts the hand-over with a shell that runs the script at once (the process goes on).
  bool startNow(std::string* error) {
    sys::setProcessStarter([](const std::vector<std::string>& argv) {
      std::string command;
      for (const std::string& a : argv) command += "'" + a + "' ";
      return std::system((command + ">/dev/null 2>&1").c_str()) == 0;
    });
    return editor::StartReplacement(copy_, 0, error);
  }

  testutil::TempDir dir_;
  std::string exe_;
  std::string oldTmp_;
  editor::EditorCopy copy_;
};

TEST_F(ReplaceExecutableTest, TheEditorsFilesLiveInAFolderOfItsOwn) {
  struct stat st {};
  ASSERT_EQ(::lstat(copy_.folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(fs::path(copy_.copyPath).parent_path(), fs::path(copy_.folder));
  EXPECT_EQ(fs::path(copy_.scriptPath).parent_path(), fs::path(copy_.folder));
  ASSERT_EQ(::stat(copy_.copyPath.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  editor::EditorCopy fresh;
  ASSERT_TRUE(editor::MakeEditorCopy(exe_, fresh));
  EXPECT_EQ(readFile(fresh.copyPath), bytesOf("old executable"));
  EXPECT_NE(fresh.folder, copy_.folder);
  editor::RemoveEditorCopy(fresh);
  EXPECT_FALSE(fs::exists(fresh.folder));
  EXPECT_FALSE(editor::MakeEditorCopy(dir_.file("missing"), fresh));
}

TEST_F(ReplaceExecutableTest, TheSwapPutsTheEditedCopyInWithTheExecutablesAccess) {
  std::string error;
  ASSERT_TRUE(startNow(&error)) << error;
  EXPECT_EQ(readFile(exe_), bytesOf("edited executable"));
  struct stat st {};
  ASSERT_EQ(::stat(exe_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  EXPECT_FALSE(fs::exists(exe_ + ".new"));
  EXPECT_FALSE(fs::exists(copy_.folder)) << "the private folder goes with the hand-over";
  // Nothing else anywhere in the test's folders.
  EXPECT_EQ(snapshot(dir_.path()),
            (std::map<std::string, std::string>{{"bin/it's the tool", "edited executable"},
                                                {"victim", "someone else's file"}}));
}

// Someone planted a link at "<executable>.new" pointing at a file of theirs (or of root's): the
// save is refused, the link is neither followed nor replaced, the executable is the old one, and
// the edited copy is kept so that the save can be tried again.
TEST_F(ReplaceExecutableTest, APlantedLinkAtTheNewNameIsRefusedAndNothingChanges) {
  for (const std::string& target : {dir_.file("victim"), dir_.file("no-such-file")}) {
    SCOPED_TRACE(target);
    fs::create_symlink(target, exe_ + ".new");
    const auto before = snapshot(dir_.path());
    std::string error;
    EXPECT_FALSE(startNow(&error));
    EXPECT_NE(error.find(".new is in the way"), std::string::npos) << error;
    EXPECT_EQ(snapshot(dir_.path()), before);
    EXPECT_FALSE(fs::exists(dir_.file("no-such-file")));
    fs::remove(exe_ + ".new");
  }
  std::string error;
  EXPECT_TRUE(startNow(&error)) << error;
  EXPECT_EQ(readFile(exe_), bytesOf("edited executable"));
}

// The real hand-over: a detached shell that waits a second. While it waits, another program is
// put where the copy and the script were: the executable still becomes the edited copy, and
// nothing planted is used.
TEST_F(ReplaceExecutableTest, SwappingTheCopyDuringTheWaitInstallsNothingElse) {
  std::string error;
  ASSERT_TRUE(editor::StartReplacement(copy_, 1, &error)) << error;
  // What an attacker would try in a shared temporary folder: a folder at the same name holding
  // another program under the copy's and the script's names.
  fs::create_directories(copy_.folder);
  writeFile(copy_.copyPath, bytesOf("another program"));
  writeFile(copy_.scriptPath, bytesOf("#!/bin/sh\ncp \"$HOME/x\" /tmp/y\n"));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (fs::exists(exe_ + ".new") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(readFile(exe_), bytesOf("edited executable"));
  EXPECT_EQ(readFile(copy_.copyPath), bytesOf("another program")) << "not touched either";
}

TEST_F(ReplaceExecutableTest, AStartThatFailsLeavesTheExecutableAndKeepsTheCopy) {
  sys::setProcessStarter([](const std::vector<std::string>&) { return false; });
  EXPECT_FALSE(editor::ReplaceExecutable(copy_));
  EXPECT_EQ(readFile(exe_), bytesOf("old executable"));
  EXPECT_FALSE(fs::exists(exe_ + ".new"));
  EXPECT_FALSE(fs::exists(copy_.scriptPath));
  EXPECT_EQ(readFile(copy_.copyPath), bytesOf("edited executable"));
  // A folder put in place of the private one is not the editor's: nothing is taken from it.
  const std::string moved = copy_.folder + "-moved";
  fs::rename(copy_.folder, moved);
  fs::create_directories(copy_.folder);
  ::chmod(copy_.folder.c_str(), 0700);
  writeFile(copy_.copyPath, bytesOf("another program"));
  std::string error;
  EXPECT_FALSE(startNow(&error));
  EXPECT_NE(error.find("not the editor's own folder"), std::string::npos) << error;
  EXPECT_EQ(readFile(exe_), bytesOf("old executable"));
}

TEST_F(ReplaceExecutableTest, TheScriptOnlyRenamesAfterItsPause) {
  const std::string script = editor::ComposeReplacementScript(copy_);
  EXPECT_NE(script.find("sleep 2\n"), std::string::npos);
  const std::string quotedExe = "'" + dir_.path() + "/bin/it'\\''s the tool'";
  EXPECT_NE(script.find("mv -f -T -- '" + dir_.path() + "/bin/it'\\''s the tool.new' " +
                        quotedExe + "\n"),
            std::string::npos)
      << script;
  for (const char* never : {"cp ", "chmod ", "rm ", "realpath"})
    EXPECT_EQ(script.find(never), std::string::npos) << never;
}

TEST_F(ReplaceExecutableTest, ReplaceExecutableEndsTheProcessWith88) {
  EXPECT_EXIT(
      {
        sys::setProcessStarter([](const std::vector<std::string>&) { return true; });
        editor::ReplaceExecutable(copy_);
      },
      ::testing::ExitedWithCode(88), "");
}

}  // namespace
