/*
 * Queues calls from other threads under a mutex and posts one queued drain to the owner's thread
 * per batch. Calls made on the owner thread drain that queue first, then run directly.
 */
#include "app/ui/thread_handoff.h"

#include <QThread>

namespace ui {

void ThreadHandoff::run(std::function<void()> call) {
  if (QThread::currentThread() == owner_.thread()) {
    drain();
    call();
    return;
  }
  bool first = false;
  {
    std::lock_guard lock(mutex_);
    first = pending_.empty();
    pending_.push_back(std::move(call));
  }
  // Only the call that found the queue empty posts a drain; later calls join the batch that drain
  // will swap out.
  if (first)
    QMetaObject::invokeMethod(
        &owner_, [this] { drain(); }, Qt::QueuedConnection);
}

void ThreadHandoff::drain() {
  std::vector<std::function<void()>> calls;
  {
    std::lock_guard lock(mutex_);
    calls.swap(pending_);
  }
  for (auto& call : calls) call();
}

}  // namespace ui
