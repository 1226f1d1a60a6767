// CTarnwickDlg: the operator window. A fixed-size window with the log pane, the text progress
// bar that doubles as the result display, and "Update"; a few hidden controls; the keyboard code
// that reopens the tool in editor mode. It shows an UpdateRun (it is the run's RunView) and hands
// the operator's actions and the window's events to it; the run's logic stays in the run.
#pragma once

#include <QWidget>
#include <functional>
#include <string>

#include "app/run_options.h"
#include "app/run_view.h"
#include "app/ui/editor_key_code.h"
#include "app/ui/thread_handoff.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace app {
class UpdateRun;
}

namespace ui {

class CTextProgressCtrl;

// Control ids of the window's template.
namespace control {
inline constexpr int kLogPane = 1018;
inline constexpr int kClearLog = 1019;
inline constexpr int kProgress = 1012;
inline constexpr int kUpdate = 1013;
inline constexpr int kCheck = 1016;
inline constexpr int kChangeBin = 1015;
inline constexpr int kTitle = 1017;
inline constexpr int kStatic = 1014;
}  // namespace control

inline constexpr char kEditorSwitch[] = "/didudovwindow";

struct WindowHooks {
  // Shows a message box and returns when it is dismissed (default: a modal QMessageBox). An
  // empty caption is the application's default caption.
  std::function<void(const std::string& text, const std::string& caption, app::MessageIcon icon)>
      messageBox;
  // Ends the process with the code (the editor restart).
  std::function<void(int32_t)> endProcess;
  // The executable started again for the editor.
  std::string executablePath;
  // Reads the desktop's keyboard state before "Update" acts on it.
  std::function<void()> refreshKeys;
};

class CTarnwickDlg final : public QWidget, public app::RunView {
 public:
  CTarnwickDlg(const app::RunOptions& options, const std::string& title, WindowHooks hooks,
               QWidget* parent = nullptr);
  ~CTarnwickDlg() override;

  // The run the window shows and hands its events to; set before the run's initialisation.
  void attachRun(app::UpdateRun* run) { run_ = run; }

  // The window's controls, by their template id (nullptr for an unknown id).
  QWidget* control(int id) const;
  CTextProgressCtrl& progress() const { return *progress_; }
  QPlainTextEdit& logPane() const { return *logPane_; }
  bool closeCommandEnabled() const { return closeEnabled_; }
  uint32_t editorCodeRegister() const { return keyCode_.value(); }
  // Runs the calls the worker has handed over (they also run by themselves on the GUI loop).
  void flushWorkerCalls() { handoff_.drain(); }

  // A video device arrived or left.
  void deviceArrived();
  void deviceRemoved();

  // RunView.
  void appendLogText(std::string_view text) override;
  void setProgressPosition(int position) override;
  void setProgressText(std::string_view text) override;
  void setPercentDisplay(bool on) override;
  void setBarColour(app::Rgb colour) override;
  void setBackgroundColour(app::Rgb colour) override;
  void setTextColourOverBackground(app::Rgb colour) override;
  void setTextColourOverBar(app::Rgb colour) override;
  void repaint() override;
  void enableUpdateButton(bool enabled) override;
  void enableCloseCommand(bool enabled) override;
  void messageBox(std::string_view text, std::string_view caption, app::MessageIcon icon) override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void layOut(const app::RunOptions& options, const std::string& title);
  bool idle() const;
  // A key-down before any control handles it; true when it is consumed.
  bool keyDown(int key);
  void enterEditorMode();

  WindowHooks hooks_;
  app::UpdateRun* run_ = nullptr;
  ThreadHandoff handoff_;
  EditorKeyCode keyCode_;
  bool closeEnabled_ = true;

  QPlainTextEdit* logPane_ = nullptr;
  QPushButton* clearLog_ = nullptr;
  CTextProgressCtrl* progress_ = nullptr;
  QPushButton* update_ = nullptr;
  QPushButton* check_ = nullptr;
  QPushButton* changeBin_ = nullptr;
  QLineEdit* title_ = nullptr;
  QLabel* static_ = nullptr;
};

}  // namespace ui
