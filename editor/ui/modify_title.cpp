/*
 * Reads and stores the window title kept in the copy's string table. readTitle finds the string
 * block that holds kTitleStringId and copies out that string, which the dialog shows as the
 * current title. save stores the typed text through the package writer and tries once more after a
 * pause if the first attempt fails.
 */
#include "editor/ui/modify_title.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "base/clock.h"
#include "base/debug_output.h"
#include "package/package_writer.h"
#include "editor/ui/editor_host.h"
#include "sys/resource_store.h"
#include "sys/resource_store_strings.h"

namespace editor::ui {
namespace {

constexpr uint32_t kRetryWaitMs = 300;

QString qstring(std::u16string_view s) {
  // Copies the UTF-16 code units as they are, with no conversion.
  return QString(reinterpret_cast<const QChar*>(s.data()), static_cast<qsizetype>(s.size()));
}

}  // namespace

std::u16string readTitle(const std::string& path) {
  const sys::ResourceStore store = sys::ResourceStore::open(path);
  const sys::Resource* block = store.find(kTypeString, sys::stringBlockId(kTitleStringId));
  if (!block) return {};
  const std::span<const uint8_t> bytes(block->data);
  const auto at = sys::locateString(bytes, sys::stringIndexInBlock(kTitleStringId));
  if (!at) return {};
  std::u16string title;
  // Skips the first two bytes of the located range and joins each following byte pair low byte
  // first, so 0x41 0x00 gives u'A'; an odd last byte is dropped.
  for (size_t i = at->begin + 2; i + 1 < at->end; i += 2)
    title += static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
  return title;
}

CModifyTitle::CModifyTitle(EditorHost& host, std::string copyPath, QWidget* parent)
    : TemplateDialog(kTitleTemplate, parent), host_(host), copyPath_(std::move(copyPath)) {
  connect(button(idc::kTitleSave), &QPushButton::clicked, this, [this] { save(); });
  connect(button(idc::kCancel), &QPushButton::clicked, this, [this] { reject(); });
  label(idc::kCurrentTitle)->setText(qstring(readTitle(copyPath_)));
}

void CModifyTitle::save() {
  const QString text = lineEdit(idc::kTitleEdit)->text();
  // An empty title is ignored without a message.
  if (text.isEmpty()) return;
  const std::u16string title(reinterpret_cast<const char16_t*>(text.utf16()),
                             static_cast<size_t>(text.size()));
  PackageWriter writer(copyPath_);
  if (writer.StoreTitle(title, sys::kLanguageNeutral)) {
    label(idc::kCurrentTitle)->setText(text);
    host_.message(this, QStringLiteral("Update title ok"));
    return;
  }
  base::debugOutput("retry.");
  // There is only one retry, after a 300 ms pause; only a second failure is reported.
  base::clock().sleepMs(kRetryWaitMs);
  if (writer.StoreTitle(title, sys::kLanguageNeutral)) {
    // The second attempt says nothing, but the label follows the copy.
    label(idc::kCurrentTitle)->setText(text);
    return;
  }
  host_.message(this, QStringLiteral("Update title fail"));
}

}  // namespace editor::ui
