/*
 * Lays out the operator window at fixed dialog-unit positions and forwards its buttons, close
 * requests and device events to the attached UpdateRun, which is null until attachRun. Every
 * RunView call wraps its work in a closure for handoff_, so widget changes happen on the window's
 * thread in the order they were made. messageBox drains those closures first, then blocks in the
 * hook. An application-wide event filter sees each key press before the focused control: Enter,
 * Return and Escape close the window, and digits feed keyCode_, which can restart the executable
 * in editor mode.
 */
#include "app/ui/tarnwick_dlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>

#include "app/run_log_sites.h"
#include "app/ui/app_icon.h"
#include "app/ui/dialog_units.h"
#include "app/ui/text_progress_ctrl.h"
#include "app/update_run.h"
#include "sys/process_start.h"

namespace ui {

namespace {

// The client size of the window's template, in dialog units: the controls with the left
// margin (7) on the right and at the bottom too.
constexpr int kTemplateWidth = 312;
// Worked check: the clear button's right edge (296 + 9 = 305) plus the 7-unit margin gives 312,
// and the bottom row (112 + 19 = 131) plus 7 gives 138.
constexpr int kTemplateHeight = 138;

// ColorRef keeps red in the low byte, so Rgb{255, 0, 0} becomes 0x000000FF.
ColorRef toColorRef(app::Rgb c) {
  return rgbRef(c.r, c.g, c.b);
}

QString fromUtf8(std::string_view text) {
  // The explicit length means the view need not be null-terminated.
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The pane shows lines; the run's texts end their lines with "\r\n".
QString paneText(std::string_view text) {
  QString s = fromUtf8(text);
  // Only carriage returns are dropped: "a\r\nb\r\n" becomes "a\nb\n", which the pane shows as two
  // lines.
  s.remove(QLatin1Char('\r'));
  return s;
}

void defaultMessageBox(QWidget* parent, const std::string& text, const std::string& caption,
                       app::MessageIcon icon) {
  // Any icon other than warning or error, kNone included, shows no icon.
  QMessageBox::Icon qtIcon = QMessageBox::NoIcon;
  if (icon == app::MessageIcon::kWarning) qtIcon = QMessageBox::Warning;
  if (icon == app::MessageIcon::kError) qtIcon = QMessageBox::Critical;
  const QString title =
      caption.empty() ? QApplication::applicationName() : QString::fromStdString(caption);
  QMessageBox box(qtIcon, title, QString::fromStdString(text), QMessageBox::Ok, parent);
  box.exec();
}

QPushButton* makeButton(QWidget* parent, const char* text) {
  auto* button = new QPushButton(QString::fromLatin1(text), parent);
  // Enter keeps its window meaning rather than clicking the focused button.
  button->setAutoDefault(false);
  return button;
}

}  // namespace

CTarnwickDlg::CTarnwickDlg(const app::RunOptions& options, const std::string& title,
                           WindowHooks hooks, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      hooks_(std::move(hooks)),
      handoff_(*this) {
  // Without a supplied hook, a modal QMessageBox parented to this window is used, so messageBox
  // always has a target.
  if (!hooks_.messageBox) {
    hooks_.messageBox = [this](const std::string& text, const std::string& caption,
                               app::MessageIcon icon) {
      defaultMessageBox(this, text, caption, icon);
    };
  }
  layOut(options, title);
  setAcceptDrops(true);
  // Every key-down is looked at before the control that has the focus handles it.
  qApp->installEventFilter(this);
}

CTarnwickDlg::~CTarnwickDlg() {
  // Undoes the application-wide filter installed in the constructor, so no key events reach a
  // destroyed window.
  qApp->removeEventFilter(this);
}

void CTarnwickDlg::layOut(const app::RunOptions& options, const std::string& title) {
  const QFont font = dialogFont();
  setFont(font);
  const DialogUnits units(font);
  // The fixed size and every place() call below convert dialog units through the same font's
  // metrics.
  setFixedSize(units.x(kTemplateWidth), units.y(kTemplateHeight));
  setWindowIcon(applicationIcon());
  setWindowTitle(QString::fromStdString(title));

  logPane_ = new QPlainTextEdit(this);
  logPane_->setReadOnly(true);
  logPane_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // The arguments to place are x, y, width and height in dialog units.
  units.place(*logPane_, 7, 8, 289, 103);

  clearLog_ = makeButton(this, "x");
  units.place(*clearLog_, 296, 7, 9, 14);
  // This clears only what is shown; the run is not told.
  connect(clearLog_, &QPushButton::clicked, this, [this] { logPane_->clear(); });

  progress_ = new CTextProgressCtrl(this);
  units.place(*progress_, 7, 112, 218, 19);

  update_ = makeButton(this, "Update");
  units.place(*update_, 246, 112, 50, 19);
  connect(update_, &QPushButton::clicked, this, [this] {
    // The keyboard state is refreshed before the run sees the click.
    if (hooks_.refreshKeys) hooks_.refreshKeys();
    if (run_) run_->onUpdateClicked();
  });

  check_ = makeButton(this, "...");
  units.place(*check_, 229, 112, 15, 19);
  check_->hide();
  check_->setEnabled(false);
  connect(check_, &QPushButton::clicked, this, [this] {
    if (run_) run_->onCheckClicked();
  });

  changeBin_ = makeButton(this, "Change Bin");
  units.place(*changeBin_, 139, 119, 50, 12);
  // When options.shiftAtStart is zero, the button is both hidden and disabled.
  changeBin_->setVisible(options.shiftAtStart != 0);
  changeBin_->setEnabled(options.shiftAtStart != 0);
  connect(changeBin_, &QPushButton::clicked, this,
          [this] { messageBox("May I help you?", "", app::MessageIcon::kNone); });

  title_ = new QLineEdit(QString::fromStdString(title), this);
  units.place(*title_, 7, 118, 126, 13);
  title_->hide();
  title_->setEnabled(false);

  static_ = new QLabel(this);
  units.place(*static_, 7, 123, 159, 8);
  static_->hide();

  // Creation order is the tab order of the template: the pane first.
  logPane_->setFocus();
}

QWidget* CTarnwickDlg::control(int id) const {
  switch (id) {
    case control::kLogPane: return logPane_;
    case control::kClearLog: return clearLog_;
    case control::kProgress: return progress_;
    case control::kUpdate: return update_;
    case control::kCheck: return check_;
    case control::kChangeBin: return changeBin_;
    case control::kTitle: return title_;
    case control::kStatic: return static_;
    default: return nullptr;
  }
}

bool CTarnwickDlg::idle() const {
  // With no run attached, the window counts as idle, so closing and the editor code work before
  // attachRun.
  return run_ == nullptr || run_->idle();
}

void CTarnwickDlg::deviceArrived() {
  // Device events are dropped while no run is attached.
  if (run_) run_->onDeviceArrival();
}

void CTarnwickDlg::deviceRemoved() {
  if (run_) run_->onDeviceRemoval();
}

// --- RunView: every call reaches the widgets on the window's thread, in order ---

void CTarnwickDlg::appendLogText(std::string_view text) {
  // The text is converted on the caller's thread and captured by value, so the caller's view need
  // not outlive the handoff.
  handoff_.run([this, t = paneText(text)] {
    QScrollBar* bar = logPane_->verticalScrollBar();
    // Moving to the end first makes the insert append, wherever the user has clicked or selected.
    // The scroll bar is then pushed to its maximum to keep the newest text in view.
    logPane_->moveCursor(QTextCursor::End);
    logPane_->insertPlainText(t);
    bar->setValue(bar->maximum());
  });
}

void CTarnwickDlg::setProgressPosition(int position) {
  handoff_.run([this, position] { progress_->SetPos(position); });
}

void CTarnwickDlg::setProgressText(std::string_view text) {
  handoff_.run([this, t = fromUtf8(text)] { progress_->SetWindowText(t); });
}

void CTarnwickDlg::setPercentDisplay(bool on) {
  handoff_.run([this, on] { progress_->SetShowPercent(on); });
}

void CTarnwickDlg::setBarColour(app::Rgb colour) {
  handoff_.run([this, colour] { progress_->SetBarColor(toColorRef(colour)); });
}

void CTarnwickDlg::setBackgroundColour(app::Rgb colour) {
  handoff_.run([this, colour] { progress_->SetBkColor(toColorRef(colour)); });
}

void CTarnwickDlg::setTextColourOverBackground(app::Rgb colour) {
  handoff_.run([this, colour] { progress_->SetTextColor(toColorRef(colour)); });
}

void CTarnwickDlg::setTextColourOverBar(app::Rgb colour) {
  handoff_.run([this, colour] { progress_->SetTextBkColor(toColorRef(colour)); });
}

void CTarnwickDlg::repaint() {
  // update() only schedules a repaint of the window; it does not paint at once.
  handoff_.run([this] { update(); });
}

void CTarnwickDlg::enableUpdateButton(bool enabled) {
  handoff_.run([this, enabled] { update_->setEnabled(enabled); });
}

void CTarnwickDlg::enableCloseCommand(bool enabled) {
  // The window manager's close button stays; a close request during a run is refused anyway.
  handoff_.run([this, enabled] { closeEnabled_ = enabled; });
}

void CTarnwickDlg::messageBox(std::string_view text, std::string_view caption,
                              app::MessageIcon icon) {
  // The box blocks, so anything queued before this call is run first and is on screen while the
  // box is open.
  handoff_.drain();
  hooks_.messageBox(std::string(text), std::string(caption), icon);
}

// --- Window events ---

void CTarnwickDlg::closeEvent(QCloseEvent* event) {
  // With no run, a close is always accepted; otherwise the run decides, and ignoring the event
  // leaves the window open.
  if (run_ == nullptr || run_->onCloseRequest()) {
    event->accept();
  } else {
    event->ignore();
  }
}

void CTarnwickDlg::dragEnterEvent(QDragEnterEvent* event) {
  // Only drags that carry URLs are accepted, so only those reach dropEvent.
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void CTarnwickDlg::dropEvent(QDropEvent* event) {
  // Nothing dropped is used.
  event->acceptProposedAction();
  messageBox("?", "", app::MessageIcon::kNone);
}

bool CTarnwickDlg::eventFilter(QObject* watched, QEvent* event) {
  // Every other event type passes through untouched.
  if (event->type() != QEvent::KeyPress) return false;
  // Only the first delivery of a key: to the control with the focus, or to the window itself.
  QWidget* first = focusWidget() != nullptr ? focusWidget() : this;
  // The filter sees a key press at each object it is delivered to, including parents when it
  // propagates. Matching the focus widget (or the window when nothing has focus) handles each
  // press exactly once.
  if (watched != first) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  // Returning true consumes the key, and the control never receives it.
  return keyDown(key->key());
}

bool CTarnwickDlg::keyDown(int key) {
  if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
    // These keys reset any partly typed editor code.
    keyCode_.clear();
    if (!idle()) {
      // While a run is busy, the key is consumed and only warns; the window stays open.
      messageBox("Download progress is running.", "Warning", app::MessageIcon::kWarning);
      return true;
    }
    // Their window meaning: close.
    close();
    return true;
  }
  std::optional<uint8_t> digit;
  // Non-digit keys pass an empty optional, so every key press reaches keyCode_.press.
  if (key >= Qt::Key_0 && key <= Qt::Key_9) digit = EditorKeyCode::codeDigit(key - Qt::Key_0);
  // Editor mode needs both a completed code and an idle run; otherwise the key still goes to the
  // control.
  if (keyCode_.press(digit) && idle()) {
    enterEditorMode();
    return true;
  }
  return false;
}

void CTarnwickDlg::enterEditorMode() {
  messageBox("Enable Editor mode.", "", app::MessageIcon::kNone);
  keyCode_.clear();
  // The new process is started with kEditorSwitch before the event loop is told to exit. If
  // endProcess is given, it then ends this process with code 0.
  sys::startDetachedProcess({hooks_.executablePath, kEditorSwitch});
  QCoreApplication::exit(0);
  if (hooks_.endProcess) hooks_.endProcess(0);
}

}  // namespace ui
