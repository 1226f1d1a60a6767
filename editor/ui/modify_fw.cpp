/*
 * Shows and replaces one entry of the firmware package in the working copy. The hidden list holds
 * the entries, and its current row picks the entry that the read-only pane describes. For that
 * reason fillEntries must run before showInformation, and both run again after each save so the
 * pane matches what was stored. selectFile only checks and remembers a chosen .bin file; save
 * passes that file's path and base name to the package writer.
 */
#include "editor/ui/modify_fw.h"

#include <QFileInfo>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <cstdio>
#include <fstream>

#include "package/package.h"
#include "package/package_writer.h"
#include "editor/ui/editor_host.h"

namespace editor::ui {
namespace {

// A text of the package code (lines end in CR LF) as the pane shows it.
QString paneText(const std::string& text) {
  return QString::fromUtf8(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

}  // namespace

CModifyFW::CModifyFW(EditorHost& host, std::string copyPath, QString exeFolder, QWidget* parent)
    : TemplateDialog(kFirmwareTemplate, parent),
      host_(host),
      copyPath_(std::move(copyPath)),
      exeFolder_(std::move(exeFolder)) {
  connect(button(idc::kSelectFwFile), &QPushButton::clicked, this, [this] { selectFile(); });
  connect(button(idc::kFwSave), &QPushButton::clicked, this, [this] { save(); });
  connect(button(idc::kCancel), &QPushButton::clicked, this, [this] { reject(); });
  fillEntries();
  showInformation();
}

void CModifyFW::fillEntries() {
  app::FirmwarePackage package(copyPath_);
  const int count = package.EnumeratePackage();
  QListWidget* list = listBox(idc::kEntryList);
  const int selected = list->currentRow();
  list->clear();
  for (int k = 0; k < count; ++k) {
    list->addItem(QStringLiteral("%1 : %2").arg(k).arg(
        QString::fromUtf8(package.entryName(static_cast<unsigned>(k)))));
  }
  // Keeps the earlier row when it still exists: row 2 of 3 entries stays 2, while row 5, or −1 on
  // the first fill, falls back to 0.
  if (count > 0) list->setCurrentRow(selected > 0 && selected < count ? selected : 0);
}

unsigned CModifyFW::selectedEntry() const {
  // A package without entries gets its first one.
  const int row = listBox(idc::kEntryList)->currentRow();
  return row > 0 ? static_cast<unsigned>(row) : 0;
}

void CModifyFW::showInformation() {
  app::FirmwarePackage package(copyPath_);
  package.EnumeratePackage();
  const Qt::KeyboardModifiers mods = host_.keyboardModifiers();
  // The last argument to DescribePackageEntry is true only while Shift and Ctrl are both held as
  // the pane is filled.
  const bool dump = (mods & Qt::ShiftModifier) && (mods & Qt::ControlModifier);
  textEdit(idc::kInfoPane)
      ->setPlainText(paneText(app::DescribePackageEntry(package, selectedEntry(), dump)));
}

void CModifyFW::selectFile() {
  const QString path = host_.chooseFirmwareFile(this, exeFolder_);
  // A cancelled choice keeps any earlier pending file.
  if (path.isEmpty()) return;
  // A refused choice leaves nothing to save, rather than the earlier file under the new name.
  pending_ = false;
  const QFileInfo info(path);
  pendingName_ = info.completeBaseName().toStdString();
  const QString extension = info.suffix().isEmpty() ? QString() : "." + info.suffix().toLower();
  // The lower-cased suffix must begin with .bin and the name must be non-empty. "fw.v2.BIN" gives
  // the name "fw.v2" and passes, while ".bin" alone has no name and is refused.
  if (!extension.startsWith(QStringLiteral(".bin")) || pendingName_.empty()) {
    host_.message(this, QStringLiteral("Please load .bin file"));
    return;
  }
  const std::string file = path.toStdString();
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    // A file that cannot be opened is reported only on standard output, and nothing stays pending.
    std::printf("Cannot open : \r\n  %s\r\n", file.c_str());
    std::fflush(stdout);
    return;
  }
  if (in.peek() == std::char_traits<char>::eof()) {
    host_.message(this, QStringLiteral("The firmware file is empty."));
    return;
  }
  pendingPath_ = file;
  pending_ = true;
}

void CModifyFW::save() {
  if (!pending_) {
    host_.message(this, QStringLiteral("Please load FW."));
    return;
  }
  PackageWriter writer(copyPath_);
  const StoreOutcome outcome = writer.StoreEntry(selectedEntry(), pendingPath_, pendingName_);
  if (!outcome.ok && !outcome.failMessage.empty())
    host_.message(this, QString::fromStdString(outcome.failMessage));
  host_.message(this,
                outcome.ok ? QStringLiteral("Update FW OK.") : QStringLiteral("Update FW fail !"));
  // pending_ stays set, so pressing Save again stores the same file into whichever entry is then
  // selected.
  fillEntries();
  showInformation();
}

}  // namespace editor::ui
