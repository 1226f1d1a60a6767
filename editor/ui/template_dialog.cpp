/*
 * Builds a fixed-size QDialog from a DialogTemplate. The template's point size is set on the
 * dialog font, and the font's metrics turn the template's dialog units into pixels for the dialog
 * and for each control. Each control becomes a Qt widget parented to the dialog, and those with an
 * id go into a map. The typed getters look up that map and return null for an unknown id or for a
 * widget of another kind.
 */
#include "editor/ui/template_dialog.h"

#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

#include "app/ui/dialog_units.h"

namespace editor::ui {
namespace {

QString qtext(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

}  // namespace

TemplateDialog::TemplateDialog(const DialogTemplate& t, QWidget* parent)
    : QDialog(parent), template_(t) {
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setWindowTitle(qtext(t.caption));
  QFont font = ::ui::dialogFont();
  font.setPointSize(t.pointSize);
  setFont(font);
  // The point size must already be set on the font here, because the units follow the metrics of
  // the font they are built from.
  const ::ui::DialogUnits units(font);
  setFixedSize(units.x(t.cx), units.y(t.cy));
  for (const ControlTemplate& c : t.controls) {
    QWidget* w = makeControl(c);
    units.place(*w, c.x, c.y, c.cx, c.cy);
    w->setVisible(!c.hidden);
    // A control with kNoId is placed but cannot be looked up. With a repeated id, the last widget
    // wins.
    if (c.id != kNoId) controls_[c.id] = w;
  }
}

QWidget* TemplateDialog::makeControl(const ControlTemplate& c) {
  switch (c.kind) {
    case ControlKind::kButton: {
      auto* b = new QPushButton(qtext(c.text), this);
      // Without autoDefault, a focused button does not become the default button that Enter would
      // press.
      b->setAutoDefault(false);
      return b;
    }
    case ControlKind::kLabel: {
      auto* l = new QLabel(qtext(c.text), this);
      l->setWordWrap(true);
      l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      return l;
    }
    case ControlKind::kEdit: return new QLineEdit(qtext(c.text), this);
    case ControlKind::kMultiLineEdit:
    case ControlKind::kReadOnlyPane: {
      auto* e = new QPlainTextEdit(qtext(c.text), this);
      e->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
      // Both kinds share one widget type; only the read-only pane refuses edits.
      e->setReadOnly(c.kind == ControlKind::kReadOnlyPane);
      return e;
    }
    case ControlKind::kListBox: {
      auto* l = new QListWidget(this);
      l->setSelectionMode(QAbstractItemView::SingleSelection);
      return l;
    }
    case ControlKind::kEtchedLine: {
      auto* f = new QFrame(this);
      f->setFrameShape(QFrame::HLine);
      f->setFrameShadow(QFrame::Sunken);
      return f;
    }
  }
  // A kind outside the switch still gets a plain widget, so the caller's placement never receives
  // null.
  return new QWidget(this);
}

QWidget* TemplateDialog::control(int id) const {
  const auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : it->second;
}
QPushButton* TemplateDialog::button(int id) const {
  return qobject_cast<QPushButton*>(control(id));
}
QLabel* TemplateDialog::label(int id) const {
  return qobject_cast<QLabel*>(control(id));
}
QLineEdit* TemplateDialog::lineEdit(int id) const {
  return qobject_cast<QLineEdit*>(control(id));
}
QPlainTextEdit* TemplateDialog::textEdit(int id) const {
  return qobject_cast<QPlainTextEdit*>(control(id));
}
QListWidget* TemplateDialog::listBox(int id) const {
  return qobject_cast<QListWidget*>(control(id));
}

void TemplateDialog::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  if (swallowEnterAndEsc_ &&
      (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape)) {
    event->accept();
    return;
  }
  // Other keys, and Enter or Esc when not swallowed, get QDialog's own handling, in which Esc
  // rejects the dialog.
  QDialog::keyPressEvent(event);
}

}  // namespace editor::ui
