/*
 * Edits the list of target identities, each a VID and a PID written as eight hex digits. reload
 * merges two sources into the list box, the identities stored in the package and those found in
 * its firmware entries, and remembers the entries' identities. add checks a typed identity, and
 * present keeps repeats out of the list. save stores every listed identity except those of the
 * package's own entries, then reloads, which keeps the items already shown.
 */
#include "editor/ui/modify_white_list.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <algorithm>
#include <vector>

#include "package/package.h"
#include "package/package_image.h"
#include "editor/ui/editor_host.h"
#include "editor/ui/parse_hex16.h"

namespace editor::ui {
namespace {

QString identityText(uint16_t vid, uint16_t pid) {
  // Pads each half to four digits and capitalises: VID 0x2E7B and PID 0xB12 give "2E7B0B12".
  return QStringLiteral("%1%2")
      .arg(vid, 4, 16, QLatin1Char('0'))
      .arg(pid, 4, 16, QLatin1Char('0'))
      .toUpper();
}

uint32_t hex(const QString& text) {
  // Callers treat a result above 0xFFFF as a half that is not a valid four-digit field.
  return ParseHex16(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                        static_cast<size_t>(text.size())));
}

}  // namespace

CModifyWhiteList::CModifyWhiteList(EditorHost& host, std::string copyPath, QWidget* parent)
    : TemplateDialog(kTargetListTemplate, parent), host_(host), copyPath_(std::move(copyPath)) {
  connect(button(idc::kAdd), &QPushButton::clicked, this, [this] { add(); });
  connect(button(idc::kDelete), &QPushButton::clicked, this, [this] { remove(); });
  connect(button(idc::kListSave), &QPushButton::clicked, this, [this] { save(); });
  connect(button(idc::kCancel), &QPushButton::clicked, this, [this] { reject(); });
  reload();
}

// Items already listed stay; the stored identities and those of the entries are added.
void CModifyWhiteList::reload() {
  app::FirmwarePackage package(copyPath_);
  const int entries = package.EnumeratePackage();
  package.LoadTargetDeviceList();
  const std::vector<uint16_t>& words = package.targetWords();
  // The stored words come in VID, PID pairs; an odd last word is skipped.
  for (size_t i = 0; i + 1 < words.size(); i += 2)
    addUnlessPresent(identityText(words[i], words[i + 1]));

  // Every entry of the package, so that none of their identities is stored in the list.
  entryIdentities_.clear();
  for (int k = 0; k < entries; ++k) {
    app::PackageBuffer bin;
    const auto id = static_cast<uint16_t>(kEntryIdBase + k);
    // Entries are the resources kEntryIdBase + k. An entry that fails to load, has at most one
    // byte or has no identity is left out of entryIdentities_.
    if (!package.LoadPackageResource(kTypeBin, id, true, bin) || bin.size <= 1) continue;
    const auto identity =
        app::packageImageIdentity(std::span<const uint8_t>(bin.bytes.data(), bin.size));
    if (!identity) continue;
    entryIdentities_[static_cast<unsigned>(k)] = {identity->vid, identity->pid};
    addUnlessPresent(identityText(identity->vid, identity->pid));
  }
}

// An item naming the same identity: the same text in either letter case, or the same digits
// written with blanks for zeros ("  7B0B12" and "007B0B12").
bool CModifyWhiteList::present(const QString& text) const {
  const QListWidget* list = listBox(idc::kIdentityList);
  const uint32_t vid = hex(text.left(4));
  const uint32_t pid = hex(text.right(4));
  for (int i = 0; i < list->count(); ++i) {
    const QString item = list->item(i)->text();
    // An item that only begins with the text also counts, so "2E7B" finds "2E7B0B12".
    if (item.startsWith(text, Qt::CaseInsensitive)) return true;
    // The numeric match runs only for two eight-character texts whose halves both parse.
    if (text.size() == 8 && item.size() == 8 && vid <= 0xFFFF && pid <= 0xFFFF &&
        hex(item.left(4)) == vid && hex(item.right(4)) == pid)
      return true;
  }
  return false;
}

void CModifyWhiteList::addUnlessPresent(const QString& text) {
  if (!present(text)) listBox(idc::kIdentityList)->addItem(text);
}

void CModifyWhiteList::add() {
  const QString text = lineEdit(idc::kIdentityEdit)->text();
  // The checks run in the order length, VID, PID, and only the first failure is reported.
  if (text.size() != 8) {
    host_.message(this, QStringLiteral("Invalid format, VIDPID must 8 characters"));
    return;
  }
  if (hex(text.left(4)) > 0xFFFF) {
    host_.message(this, QStringLiteral("Invalid VID"));
    return;
  }
  if (hex(text.right(4)) > 0xFFFF) {
    host_.message(this, QStringLiteral("Invalid PID"));
    return;
  }
  addUnlessPresent(text);
}

void CModifyWhiteList::remove() {
  QListWidget* list = listBox(idc::kIdentityList);
  const QList<QListWidgetItem*> selected = list->selectedItems();
  // Only the first selected item is taken out; delete frees the item that takeItem released.
  if (!selected.isEmpty()) delete list->takeItem(list->row(selected.front()));
}

void CModifyWhiteList::save() {
  const QListWidget* list = listBox(idc::kIdentityList);
  std::vector<TargetIdentity> targets;
  for (int i = 0; i < list->count(); ++i) {
    const QString text = list->item(i)->text();
    // The mask keeps the low 16 bits of each parsed half.
    const TargetIdentity t{static_cast<uint16_t>(hex(text.left(4)) & 0xFFFF),
                           static_cast<uint16_t>(hex(text.right(4)) & 0xFFFF)};
    // With an entry whose identity is 2E7B0B12, that item stays shown but is left out of targets.
    const bool ownEntry = std::any_of(entryIdentities_.begin(), entryIdentities_.end(),
                                      [&](const auto& e) { return e.second == t; });
    if (!ownEntry) targets.push_back(t);
  }
  // The limit applies to the count left after entry identities are dropped.
  if (targets.size() > kMaxTargetIdentities) {
    // The operator window reads at most this many; storing a cut list would lose the rest.
    host_.message(this, QStringLiteral("Update white list fail\nThe list holds at most %1 "
                                       "identities; %2 are listed.")
                            .arg(kMaxTargetIdentities)
                            .arg(targets.size()));
    return;
  }
  PackageWriter writer(copyPath_);
  host_.message(this, writer.StoreTargetDeviceList(targets)
                          ? QStringLiteral("Update white list ok")
                          : QStringLiteral("Update white list fail"));
  // The reload runs whether or not the store succeeded, and it only adds items missing from the
  // list.
  reload();
}

}  // namespace editor::ui
