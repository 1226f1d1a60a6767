// What the update run needs of the window that shows it: the progress bar (position, text,
// colours, percentage display), the log pane, the "Update" button, the Close command of the
// window menu and message boxes. The operator window implements it with widgets; the headless
// view (silent mode, no display, tests) keeps the state and logs the texts.
//
// The download worker calls setProgressPosition and appendLogText from its own thread; a view
// hands those to its window thread. Everything else is called on the window thread.
#pragma once

#include <cstdint>
#include <string_view>

#include "app/add_log.h"

namespace app {

struct Rgb {
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
  bool operator==(const Rgb&) const = default;
};

namespace colour {
inline constexpr Rgb kBlack{0, 0, 0};
inline constexpr Rgb kWhite{255, 255, 255};
inline constexpr Rgb kRed{255, 0, 0};
inline constexpr Rgb kGreen{0, 255, 0};
inline constexpr Rgb kBlue{0, 0, 255};
inline constexpr Rgb kDownloadYellow{241, 241, 0};
inline constexpr Rgb kGrey{100, 100, 100};
inline constexpr Rgb kLightGrey{210, 210, 210};
}  // namespace colour

enum class MessageIcon { kNone, kError, kWarning };

class RunView : public LogPane {
 public:
  // Progress bar.
  virtual void setProgressPosition(int position) = 0;
  virtual void setProgressText(std::string_view text) = 0;
  virtual void setPercentDisplay(bool on) = 0;
  virtual void setBarColour(Rgb colour) = 0;
  virtual void setBackgroundColour(Rgb colour) = 0;
  virtual void setTextColourOverBackground(Rgb colour) = 0;
  virtual void setTextColourOverBar(Rgb colour) = 0;
  virtual void repaint() = 0;

  // Controls.
  virtual void enableUpdateButton(bool enabled) = 0;
  virtual void enableCloseCommand(bool enabled) = 0;

  // A modal message box; returns when the user has dismissed it. An empty caption means the
  // application's default caption.
  virtual void messageBox(std::string_view text, std::string_view caption, MessageIcon icon) = 0;
};

}  // namespace app
