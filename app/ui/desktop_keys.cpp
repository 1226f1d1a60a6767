/*
 * Wraps the process backend so that key state comes from the desktop: refresh stores Shift and
 * Ctrl in atomics that keyState reads from any thread.
 */
#include "app/ui/desktop_keys.h"

#include <QGuiApplication>

namespace ui {

namespace {
host::KeyState queryQt() {
  const Qt::KeyboardModifiers mods = QGuiApplication::queryKeyboardModifiers();
  return host::KeyState{mods.testFlag(Qt::ShiftModifier), mods.testFlag(Qt::ControlModifier)};
}
}  // namespace

DesktopKeys::DesktopKeys(Query query)
    : inner_(host::backend()), query_(query ? std::move(query) : Query(queryQt)) {
  host::setBackend(this);
}

DesktopKeys::~DesktopKeys() {
  host::setBackend(&inner_);
}

host::KeyState DesktopKeys::refresh() {
  const host::KeyState keys = query_();
  shift_ = keys.shift;
  ctrl_ = keys.ctrl;
  return keys;
}

}  // namespace ui
