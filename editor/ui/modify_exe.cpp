/*
 * Runs the editor menu. initialise checks the unlock flag, makes the working copy, probes the
 * copy's firmware package and enables the buttons to match. Each update button builds a fresh
 * editing dialog on the copy's path, runs it modally through the host and destroys it when it
 * closes, so each dialog reads the copy as the previous one left it. Save checks for blockers and
 * then hands the copy to the replacement. Cancel only rejects, and the destructor deletes the copy
 * unless the hand-over took it.
 */
#include "editor/ui/modify_exe.h"

#include <unistd.h>

#include <QPushButton>
#include <cerrno>
#include <cstring>

#include "package/package.h"
#include "app/process_exit.h"
#include "base/paths.h"
#include "editor/ui/editor_host.h"
#include "editor/ui/modify_fw.h"
#include "editor/ui/modify_setting.h"
#include "editor/ui/modify_title.h"
#include "editor/ui/modify_white_list.h"
#include "sys/exe_path.h"

namespace editor::ui {
namespace {

// These buttons need a readable package in the copy; Update Setting and Save need only the copy.
constexpr int kPackageButtons[] = {idc::kUpdateFw, idc::kUpdateDeviceList, idc::kUpdateTitle};
constexpr int kCopyButtons[] = {idc::kUpdateFw, idc::kUpdateDeviceList, idc::kUpdateTitle,
                                idc::kUpdateSetting, idc::kMenuSave};

}  // namespace

CModifyExe::CModifyExe(EditorHost& host, MenuSetup setup, QWidget* parent)
    : TemplateDialog(kMenuTemplate, parent), host_(host), setup_(std::move(setup)) {
  setSwallowEnterAndEsc(true);
  // Until initialise succeeds in making the copy, Cancel is the only button that can be pressed.
  for (int id : kCopyButtons) button(id)->setEnabled(false);
  // The dialog lives only for this call: the unique_ptr deletes it once the modal run returns,
  // even though it is parented to the menu.
  auto runDialog = [this](auto makeDialog) {
    auto dialog = makeDialog();
    host_.runModal(*dialog);
  };
  connect(button(idc::kUpdateFw), &QPushButton::clicked, this, [this, runDialog] {
    runDialog([this] {
      return std::make_unique<CModifyFW>(host_, copy_.copyPath, QString::fromStdString(folder_),
                                         this);
    });
  });
  connect(button(idc::kUpdateDeviceList), &QPushButton::clicked, this, [this, runDialog] {
    runDialog([this] { return std::make_unique<CModifyWhiteList>(host_, copy_.copyPath, this); });
  });
  connect(button(idc::kUpdateTitle), &QPushButton::clicked, this, [this, runDialog] {
    runDialog([this] { return std::make_unique<CModifyTitle>(host_, copy_.copyPath, this); });
  });
  connect(button(idc::kUpdateSetting), &QPushButton::clicked, this, [this, runDialog] {
    runDialog([this] { return std::make_unique<CModifySetting>(host_, copy_.copyPath, this); });
  });
  connect(button(idc::kMenuSave), &QPushButton::clicked, this, [this] { saveAndReplace(); });
  connect(button(idc::kCancel), &QPushButton::clicked, this, [this] { cancel(); });
}

CModifyExe::~CModifyExe() {
  // After a successful hand-over copyMade_ is false, so a copy that now belongs to the replacement
  // is not deleted here.
  if (copyMade_) RemoveEditorCopy(copy_);
}

bool CModifyExe::initialise() {
  if (unlocked != 1) {
    host_.message(this, QStringLiteral("You cannot pass."));
    if (setup_.endProcess)
      setup_.endProcess(kLockedExitCode);
    else
      app::endProcess(kLockedExitCode);
    return false;
  }
  const std::string exe =
      setup_.executablePath.empty() ? sys::executablePath() : setup_.executablePath;
  const size_t slash = exe.rfind('/');
  // CModifyFW's file dialog starts in this folder: "/opt/tool/run" gives "/opt/tool", and a bare
  // name gives ".".
  folder_ = slash == std::string::npos ? std::string(".") : exe.substr(0, slash);

  copyMade_ = MakeEditorCopy(exe, copy_);
  if (!copyMade_) {
    // Without a copy there is nothing to edit or save; only "Cancel" stays.
    host_.message(
        this, QStringLiteral("Cannot make the working copy of %1 in %2: %3")
                  .arg(QString::fromStdString(exe), QString::fromStdString(base::tempDirectory()),
                       QString::fromLocal8Bit(std::strerror(errno))));
    return true;
  }
  app::FirmwarePackage package(copy_.copyPath);
  package.EnumeratePackage();
  // The copy stays editable when this probe fails; only the three package buttons stay disabled.
  packagePresent_ = package.status() == sys::StoreStatus::kOk;
  for (int id : kCopyButtons) button(id)->setEnabled(true);
  for (int id : kPackageButtons) button(id)->setEnabled(packagePresent_);
  return true;
}

int CModifyExe::run() {
  // If a supplied endProcess returns after a refusal, run answers 0 without showing the menu.
  if (!initialise()) return 0;
  return host_.runModal(*this);
}

void CModifyExe::saveAndReplace() {
  const std::string blocker = replacementBlocker(copy_, setup_.freeSpace);
  if (!blocker.empty()) {
    host_.message(this, QStringLiteral("Cannot save; the executable is unchanged.\n") +
                            QString::fromStdString(blocker));
    return;
  }
  host_.message(this, QStringLiteral("Saved, bye."));
  // When replace fails, the copy and the menu stay as they were, so the user can save again or
  // cancel.
  if (setup_.replace(copy_)) {
    // Only a replacement that returns (tests) comes here; the real one has ended the process.
    // The copy went with the hand-over.
    copyMade_ = false;
    done(kReplaceExitCode);
    return;
  }
  host_.message(this, QStringLiteral("Cannot save; the executable is unchanged.\nThe "
                                     "replacement script could not be started in %1.")
                          .arg(QString::fromStdString(base::tempDirectory())));
}

void CModifyExe::cancel() {
  host_.message(this, QStringLiteral("Nothing change, bye."));
  reject();
}

}  // namespace editor::ui
