/*
 * Points the debug output sink at this object for its lifetime and passes an empty sink on
 * destruction.
 */
#include "tests/support/log_capture.h"

#include "base/debug_output.h"

namespace testutil {

LogCapture::LogCapture() {
  base::setDebugOutputSink([this](std::string_view text) { add(text); });
}

LogCapture::~LogCapture() {
  base::setDebugOutputSink({});
}

}  // namespace testutil
