// What the editor dialogs need from the desktop: message boxes, the open-file dialog, running a
// dialog modally and the keyboard's modifier state. The desktop host uses Qt's own; tests put in
// a host that records the messages and drives the dialogs.
#pragma once

#include <QString>
#include <Qt>

class QDialog;
class QWidget;

namespace editor::ui {

class EditorHost {
 public:
  virtual ~EditorHost() = default;
  virtual void message(QWidget* parent, const QString& text) = 0;
  // The chosen firmware file, or an empty text when the choice was cancelled.
  virtual QString chooseFirmwareFile(QWidget* parent, const QString& startFolder) = 0;
  virtual int runModal(QDialog& dialog) = 0;
  virtual Qt::KeyboardModifiers keyboardModifiers() const = 0;
};

class DesktopHost : public EditorHost {
 public:
  void message(QWidget* parent, const QString& text) override;
  QString chooseFirmwareFile(QWidget* parent, const QString& startFolder) override;
  int runModal(QDialog& dialog) override;
  Qt::KeyboardModifiers keyboardModifiers() const override;
};

}  // namespace editor::ui
