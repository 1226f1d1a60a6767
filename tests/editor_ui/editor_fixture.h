// The editor dialogs on Qt's offscreen platform: a packaged executable in a temporary folder,
// working copies made in that folder too, and a host that records message boxes, answers the
// file dialog and lets a test drive each modal dialog while it is shown.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/strings.h"
#include "editor/ui/editor_host.h"
#include "editor/ui/modify_exe.h"
#include "package/package.h"
#include "package/package_writer.h"
#include "tests/support/images.h"
#include "tests/support/temp_dir.h"

namespace editor_ui_test {

using editor::ui::TemplateDialog;
namespace idc = editor::ui::idc;

class ScriptedHost : public editor::ui::EditorHost {
 public:
  using Script = std::function<void(TemplateDialog&)>;

  void message(QWidget*, const QString& text) override { messages.push_back(text.toStdString()); }
  QString chooseFirmwareFile(QWidget*, const QString& startFolder) override {
    startFolders.push_back(startFolder.toStdString());
    if (files.empty()) return {};
    QString f = QString::fromStdString(files.front());
    files.pop_front();
    return f;
  }
  // Shows the dialog, runs the next script on it, and closes it.
  int runModal(QDialog& dialog) override {
    dialog.show();
    if (!scripts.empty()) {
      Script s = std::move(scripts.front());
      scripts.pop_front();
      s(dynamic_cast<TemplateDialog&>(dialog));
    }
    const int result = dialog.result();
    dialog.close();
    return result;
  }
  Qt::KeyboardModifiers keyboardModifiers() const override { return modifiers; }

  std::vector<std::string> messages;
  std::deque<std::string> files;
  std::vector<std::string> startFolders;
  std::deque<Script> scripts;
  Qt::KeyboardModifiers modifiers = Qt::NoModifier;
};

inline void click(TemplateDialog& d, int id) {
  QPushButton* b = d.button(id);
  ASSERT_NE(b, nullptr) << id;
  QTest::mouseClick(b, Qt::LeftButton);
}

inline std::vector<std::string> items(const QListWidget* list) {
  std::vector<std::string> out;
  for (int i = 0; i < list->count(); ++i) out.push_back(list->item(i)->text().toStdString());
  return out;
}

struct ToolRun {
  int status = -1;
  std::string out;
};

// tarnwick-pack with arguments (paths are quoted by the caller).
inline ToolRun packTool(const std::string& args) {
  ToolRun r;
  const std::string tool = std::string(TARNWICK_BUILD_DIR) + "/tools/tarnwick-pack";
  FILE* p = ::popen((tool + " " + args + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int st = ::pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

inline std::string shellQuoted(const std::string& path) {
  return "'" + path + "'";
}

inline std::vector<uint8_t> image(int chip, uint16_t vid, uint16_t pid, uint16_t bcd,
                                  uint32_t seed) {
  imagegen::ImageRequest req;
  req.chipCode = chip;
  req.vid = vid;
  req.pid = pid;
  req.bcdDevice = bcd;
  req.seed = seed;
  return testutil::builtImage(req);
}

// An executable (a copy of /bin/true, so that it really runs) carrying a package with one entry
// (VID 2E7B, PID 0C42), a target list, a title and settings; the editor's copies go to the
// test's folder.
class EditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    oldTmp_ = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    ::setenv("TMPDIR", dir_.path().c_str(), 1);
    exe_ = dir_.file("tool/tarnwick");
    std::filesystem::create_directories(dir_.file("tool"));
    std::filesystem::copy_file("/bin/true", exe_);
    firmware_ = image(112, 0x2E7B, 0x0C42, 0x0101, 1);
    testutil::writeFile(dir_.file("tool/first_fw.bin"), firmware_);
    editor::PackageWriter w(exe_, [](std::string_view) {});
    ASSERT_TRUE(w.StoreEntry(0, dir_.file("tool/first_fw.bin"), "first_fw").ok);
    const editor::TargetIdentity targets[] = {{0x1234, 0xABCD}};
    ASSERT_TRUE(w.StoreTargetDeviceList(targets));
    ASSERT_TRUE(w.StoreTitle(u"Camera Updater", sys::kLanguageNeutral));
    ASSERT_TRUE(w.StoreEmbeddedSettings("[SETTING]\r\nRetryTimes=3\r\n"));
    original_ = testutil::readFile(exe_);
  }
  void TearDown() override {
    if (oldTmp_.empty())
      ::unsetenv("TMPDIR");
    else
      ::setenv("TMPDIR", oldTmp_.c_str(), 1);
  }

  editor::ui::MenuSetup setup() {
    editor::ui::MenuSetup s;
    s.executablePath = exe_;
    s.replace = [this](const editor::EditorCopy& c) {
      replaced_.push_back(c);
      return false;
    };
    s.endProcess = [this](int32_t code) { ended_.push_back(code); };
    return s;
  }
  // The menu, unlocked and initialised.
  std::unique_ptr<editor::ui::CModifyExe> openMenu() {
    auto menu = std::make_unique<editor::ui::CModifyExe>(host_, setup());
    menu->unlocked = 1;
    EXPECT_TRUE(menu->initialise());
    menu->show();
    return menu;
  }
  // Opens one dialog from the menu by its button and drives it with the script.
  void inDialog(editor::ui::CModifyExe& menu, int button, ScriptedHost::Script script) {
    host_.scripts.push_back(std::move(script));
    click(menu, button);
    EXPECT_TRUE(host_.scripts.empty()) << "the dialog did not open";
  }
  std::string writeBin(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = dir_.file(name);
    testutil::writeFile(path, bytes);
    return path;
  }
  app::FirmwarePackage readPackage(const std::string& path) {
    app::FirmwarePackage p(path, [](std::string_view) {});
    p.EnumeratePackage();
    return p;
  }
  std::vector<std::string> takeMessages() {
    auto m = std::move(host_.messages);
    host_.messages.clear();
    return m;
  }

  testutil::TempDir dir_;
  base::VirtualClock clock_;
  base::ScopedClock scopedClock_{clock_};
  ScriptedHost host_;
  std::string oldTmp_;
  std::string exe_;
  std::vector<uint8_t> firmware_;
  std::vector<uint8_t> original_;
  std::vector<editor::EditorCopy> replaced_;
  std::vector<int32_t> ended_;
};

}  // namespace editor_ui_test
