// The operator window on an update run: the run fixture's bench, package and deterministic loop,
// with CTarnwickDlg as the run's view. Message boxes are recorded as "caption: text" and the
// process start of the editor restart is recorded instead of made.
#pragma once

#include <QImage>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <set>

#include "app/ui/tarnwick_dlg.h"
#include "app/ui/text_progress_ctrl.h"
#include "app/window_title.h"
#include "sys/process_start.h"
#include "tests/run/run_fixture.h"
#include "tests/run/worn_flash.h"

namespace testutil {

class WindowFixture : public RunFixture {
 public:
  explicit WindowFixture(devsim::FlashFactory flashFactory = devsim::makeFlashSide)
      : RunFixture(std::move(flashFactory)) {
    sys::setProcessStarter([this](const std::vector<std::string>& argv) {
      started_.push_back(argv);
      return true;
    });
  }
  ~WindowFixture() override {
    run_.reset();
    window_.reset();
    sys::setProcessStarter({});
  }

  // Makes the window and its run, and initialises the run (the window's initialisation).
  void startWindow(app::RunOptions options = {}) {
    package_ = std::make_unique<app::FirmwarePackage>(exe_, [](std::string_view) {});
    ui::WindowHooks hooks;
    hooks.messageBox = [this](const std::string& text, const std::string& caption,
                              app::MessageIcon) { boxes_.push_back(caption + ": " + text); };
    hooks.endProcess = [this](int32_t code) { windowEnded_ = code; };
    hooks.executablePath = exe_;
    hooks.refreshKeys = refreshKeys_;
    window_ = std::make_unique<ui::CTarnwickDlg>(options, app::windowTitle(exe_), hooks);
    run_ = std::make_unique<app::UpdateRun>(options, *package_, *window_, loop_, hooks_);
    window_->attachRun(run_.get());
    run_->initialise();
    window_->flushWorkerCalls();
  }

  // Runs the loop, then lets the window take what the worker handed over.
  std::optional<int> runWindowFor(int64_t ms) {
    std::optional<int> code = runFor(ms);
    window_->flushWorkerCalls();
    return code;
  }

  void click(int id) {
    QTest::mouseClick(window_->control(id), Qt::LeftButton);
    window_->flushWorkerCalls();
  }
  // A key pressed while the window has the focus.
  void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* target = window_->focusWidget() != nullptr ? window_->focusWidget() : window_.get();
    QTest::keyClick(target, k, modifiers);
  }
  void type(const char* digits) {
    for (const char* d = digits; *d != '\0'; ++d) key(static_cast<Qt::Key>(Qt::Key_0 + (*d - '0')));
  }

  // A clicked download whose attempt failed with a retry pending: the run is active (idle 0)
  // while no worker runs.
  void startActiveRun() {
    writeSettings("FailRetry=1\nRetryTimes=5\n");
    startWindow();
    click(ui::control::kUpdate);
    loop_.joinWorker();
    window_->flushWorkerCalls();
    ASSERT_FALSE(run_->idle());
  }

  std::string windowPane() const { return window_->logPane().toPlainText().toStdString(); }
  ui::CTextProgressCtrl& progress() const { return window_->progress(); }
  bool enabled(int id) const { return window_->control(id)->isEnabled(); }
  bool hidden(int id) const { return window_->control(id)->isHidden(); }

  // The colours painted inside the progress bar's frame.
  std::set<QRgb> barColours() const {
    ui::CTextProgressCtrl& bar = progress();
    QImage image(bar.size(), QImage::Format_RGB32);
    bar.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    std::set<QRgb> out;
    const QRect inner = image.rect().adjusted(2, 2, -3, -3);
    for (int y = inner.top(); y <= inner.bottom(); ++y) {
      for (int x = inner.left(); x <= inner.right(); ++x)
        out.insert(image.pixel(x, y) | 0xFF000000);
    }
    return out;
  }

  static QRgb qrgb(app::Rgb c) { return qRgb(c.r, c.g, c.b); }

 protected:
  std::unique_ptr<ui::CTarnwickDlg> window_;
  std::vector<std::string> boxes_;
  std::vector<std::vector<std::string>> started_;
  std::optional<int32_t> windowEnded_;
  std::function<void()> refreshKeys_;
};

}  // namespace testutil
