#include "app/ui/qt_event_loop.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <climits>

#include "base/clock.h"

namespace ui {

namespace {
// While the worker runs under a virtual clock, the loop looks this often (real milliseconds)
// for timers that the worker's waits have brought due.
constexpr int kWorkerPollMs = 1;

bool isVirtual(base::Clock& clock) {
  return dynamic_cast<base::VirtualClock*>(&clock) != nullptr;
}
}  // namespace

QtEventLoop::QtEventLoop() {
  timer_.setSingleShot(true);
  timer_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&timer_, &QTimer::timeout, &context_, [this] { onTimeout(); });
}

QtEventLoop::~QtEventLoop() {
  joinWorker();
}

void QtEventLoop::wake() {
  if (QThread::currentThread() == context_.thread()) {
    reschedule();
    return;
  }
  if (wakePosted_.exchange(true)) return;
  QMetaObject::invokeMethod(
      &context_,
      [this] {
        wakePosted_ = false;
        reschedule();
      },
      Qt::QueuedConnection);
}

void QtEventLoop::reschedule() {
  if (auto code = quitCode()) {
    timer_.stop();
    if (running_) QCoreApplication::exit(*code);
    return;
  }
  const std::optional<Due> next = earliest();
  if (!next) {
    timer_.stop();
    return;
  }
  base::Clock& clock = base::clock();
  int ms = 0;
  const int64_t waitUs = next->dueUs - clock.nowUs();
  if (!isVirtual(clock)) {
    if (waitUs > 0) ms = static_cast<int>(std::min<int64_t>((waitUs + 999) / 1000, INT_MAX));
  } else if (waitUs > 0 && workerRunning()) {
    // Under a virtual clock the loop takes the next timer at once, unless the worker runs: then
    // only its waits move the clock, and the loop looks again shortly for timers come due.
    ms = kWorkerPollMs;
  }
  timer_.start(ms);
}

void QtEventLoop::onTimeout() {
  base::Clock& clock = base::clock();
  if (isVirtual(clock) && !workerRunning()) {
    const std::optional<Due> next = earliest();
    if (next && next->dueUs > clock.nowUs()) clock.passUs(next->dueUs - clock.nowUs());
  }
  const int64_t now = clock.nowUs();
  // Every timer that has come due fires once, earliest first.
  for (;;) {
    const std::optional<Due> next = earliest();
    if (!next || next->dueUs > now || quitCode()) break;
    fire(next->id, clock.nowUs());
  }
  reschedule();
}

int QtEventLoop::run() {
  if (auto code = quitCode()) return *code;
  running_ = true;
  reschedule();
  const int code = QCoreApplication::exec();
  running_ = false;
  return quitCode().value_or(code);
}

}  // namespace ui
