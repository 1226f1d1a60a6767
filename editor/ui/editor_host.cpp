/*
 * Implements the desktop host by passing each request straight to Qt. It shows an information box
 * captioned with the application name, opens Qt's non-native open-file dialog filtered to .bin
 * files, runs a blocking exec, and queries the modifier keys live.
 */
#include "editor/ui/editor_host.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>

namespace editor::ui {

void DesktopHost::message(QWidget* parent, const QString& text) {
  QMessageBox::information(parent, QApplication::applicationName(), text);
}

QString DesktopHost::chooseFirmwareFile(QWidget* parent, const QString& startFolder) {
  // Qt's own file dialog: the same on every desktop, and usable without a platform theme.
  return QFileDialog::getOpenFileName(parent, QStringLiteral("Select FW File"), startFolder,
                                      QStringLiteral("BIN Files (*.bin)"), nullptr,
                                      QFileDialog::DontUseNativeDialog);
}

int DesktopHost::runModal(QDialog& dialog) {
  return dialog.exec();
}

// Asks the platform for the keys held now, rather than the state recorded with the last event.
Qt::KeyboardModifiers DesktopHost::keyboardModifiers() const {
  return QGuiApplication::queryKeyboardModifiers();
}

}  // namespace editor::ui
