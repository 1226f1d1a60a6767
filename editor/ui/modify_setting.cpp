/*
 * Edits the settings text kept as a data resource in the copy's package. The constructor loads the
 * resource into the multi-line editor. save checks the editor's text size and then stores the text
 * back through the package writer.
 */
#include "editor/ui/modify_setting.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <algorithm>

#include "package/package.h"
#include "package/package_writer.h"
#include "editor/ui/editor_host.h"

namespace editor::ui {

CModifySetting::CModifySetting(EditorHost& host, std::string copyPath, QWidget* parent)
    : TemplateDialog(kSettingsTemplate, parent), host_(host), copyPath_(std::move(copyPath)) {
  setSwallowEnterAndEsc(true);
  connect(button(idc::kSettingsSave), &QPushButton::clicked, this, [this] { save(); });
  connect(button(idc::kCancel), &QPushButton::clicked, this, [this] { reject(); });

  app::FirmwarePackage package(copyPath_);
  package.EnumeratePackage();
  app::PackageBuffer text;
  // When the resource cannot be loaded, the editor opens empty.
  if (package.LoadPackageResource(kTypeRcdata, kSettingsId, true, text)) {
    // The stored text ends at its first zero byte (the cipher pads it with zeros).
    const auto end = std::find(text.bytes.begin(), text.bytes.begin() + text.size, 0);
    const QString shown = QString::fromUtf8(reinterpret_cast<const char*>(text.bytes.data()),
                                            static_cast<qsizetype>(end - text.bytes.begin()));
    textEdit(idc::kSettingsEdit)->setPlainText(QString(shown).replace("\r\n", "\n"));
  }
}

void CModifySetting::save() {
  // The text comes back with LF line breaks, since the constructor turned each CR LF into LF.
  const QString text = textEdit(idc::kSettingsEdit)->toPlainText();
  if (text.isEmpty()) {
    host_.message(this, QStringLiteral("nothing to save"));
    return;
  }
  const QByteArray bytes = text.toUtf8();
  // The limit counts UTF-8 bytes, not characters: 2049 two-byte characters make 4098 bytes and are
  // refused.
  if (static_cast<size_t>(bytes.size()) > kMaxSettingsBytes) {
    // Never store a text cut short.
    host_.message(this, QStringLiteral("Update setting fail\nThe text has %1 bytes; at most %2 "
                                       "are stored.")
                            .arg(bytes.size())
                            .arg(kMaxSettingsBytes));
    return;
  }
  PackageWriter writer(copyPath_);
  const bool ok = writer.StoreEmbeddedSettings(
      std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
  host_.message(this,
                ok ? QStringLiteral("Update setting ok") : QStringLiteral("Update setting fail"));
}

}  // namespace editor::ui
