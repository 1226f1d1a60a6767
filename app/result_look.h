// How the progress bar shows a result: its colours by result code, and the neutral look of a
// bar that shows no result.
#pragma once

#include <optional>

#include "app/result.h"
#include "app/run_view.h"

namespace app {

struct ResultLook {
  Rgb bar;
  Rgb textOverBackground;
  std::optional<Rgb> textOverBar;  // unchanged when absent
  std::optional<Rgb> background;   // unchanged when absent
};

// The look of a result code.
ResultLook resultLookOf(UpdateResult code);

// Switches the percentage display off and applies the look of the code; callers then set the
// bar's text to ResultName(code).
void ApplyResultLook(RunView& view, UpdateResult code);

// The look of a bar that shows nothing: percentage off, black text, grey bar on light grey.
void ApplyNeutralLook(RunView& view);

}  // namespace app
