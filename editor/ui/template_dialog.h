// A dialog built from a template: fixed size and control positions from the template's dialog
// units, converted with the metrics of the template's font. Controls are found by their ids.
#pragma once

#include <QDialog>
#include <map>

#include "editor/ui/dialog_templates.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace editor::ui {

class TemplateDialog : public QDialog {
 public:
  TemplateDialog(const DialogTemplate& t, QWidget* parent);

  const DialogTemplate& dialogTemplate() const { return template_; }
  QWidget* control(int id) const;
  QPushButton* button(int id) const;
  QLabel* label(int id) const;
  QLineEdit* lineEdit(int id) const;
  QPlainTextEdit* textEdit(int id) const;
  QListWidget* listBox(int id) const;

 protected:
  // Enter and Esc do nothing in the dialog itself (a focused multi-line edit still takes Enter).
  void setSwallowEnterAndEsc(bool on) { swallowEnterAndEsc_ = on; }
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QWidget* makeControl(const ControlTemplate& c);

  const DialogTemplate& template_;
  std::map<int, QWidget*> controls_;
  bool swallowEnterAndEsc_ = false;
};

}  // namespace editor::ui
