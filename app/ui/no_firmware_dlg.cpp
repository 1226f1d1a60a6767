/*
 * Builds a small window that shows one plain-text message beside a 48-pixel information icon, with
 * a single Close button. runNoFirmwareWindow builds the message from the executable path and
 * blocks in exec until the window is closed. It then returns app::kNoFirmwareExitCode whatever the
 * dialog's result.
 */
#include "app/ui/no_firmware_dlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "app/ui/app_icon.h"
#include "app/unpacked_copy.h"

namespace ui {

NoFirmwareDlg::NoFirmwareDlg(const std::string& message)
    : message_(new QLabel(QString::fromStdString(message))),
      close_(new QPushButton(QStringLiteral("Close"))) {
  setWindowTitle(QStringLiteral("Tarnwick"));
  setWindowIcon(applicationIcon());
  auto* icon = new QLabel;
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(48, 48));
  icon->setAlignment(Qt::AlignTop);
  message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // The message is shown as plain text, so any markup-like characters in it appear literally; it
  // can still be selected with the mouse.
  message_->setTextFormat(Qt::PlainText);
  auto* text = new QHBoxLayout;
  text->addWidget(icon);
  text->addWidget(message_, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(close_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(text);
  layout->addLayout(buttons);
  close_->setDefault(true);
  // Close rejects the dialog, and the result is not used.
  connect(close_, &QPushButton::clicked, this, &QDialog::reject);
}

int runNoFirmwareWindow(const std::string& executablePath) {
  NoFirmwareDlg dialog(app::noFirmwareMessage(executablePath));
  dialog.exec();
  return app::kNoFirmwareExitCode;
}

}  // namespace ui
