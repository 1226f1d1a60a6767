// The application icon: a camera module with a download arrow, drawn at the usual icon sizes.
#pragma once

#include <QIcon>

namespace ui {

QIcon applicationIcon();

}  // namespace ui
