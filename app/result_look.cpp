/*
 * Chooses the progress bar's colours for a result code and applies them, or paints a neutral grey
 * look. A code is green or red by membership in small fixed lists, blue when it is the user-abort
 * code, and grey on light grey otherwise.
 */
#include "app/result_look.h"

#include <algorithm>
#include <array>

namespace app {

namespace {

constexpr ResultLook kGreenLook{colour::kGreen, colour::kBlack, colour::kBlack, std::nullopt};
constexpr ResultLook kRedLook{colour::kRed, colour::kWhite, colour::kWhite, std::nullopt};
constexpr ResultLook kBlueLook{colour::kBlue, colour::kWhite, colour::kWhite, std::nullopt};
// Green, red and blue set the text colour over the bar and leave the background as it is. The
// fallback does the reverse: it leaves the text over the bar and repaints the background light
// grey.
constexpr ResultLook kOtherLook{colour::kGrey, colour::kBlack, std::nullopt, colour::kLightGrey};

constexpr std::array<UpdateResult, 2> kGreenCodes{result::kSuccess, result::kNoNeedToUpdate};
constexpr std::array<UpdateResult, 13> kRedCodes{
    result::kDownloadFail,        result::kDumpFail,        result::kEraseFail,
    result::kUnknownIc,           result::kUnknownFlash,    result::kFlashUnlockFail,
    result::kBinaryLoadFail,      result::kDeviceProtected, result::kCannotDowngrade,
    result::kDeviceReadyToUpdate, result::kDeviceNotFound,  result::kNoFileInSfIn,
    result::kUnknownError};

template <size_t N>
bool contains(const std::array<UpdateResult, N>& codes, UpdateResult code) {
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

}  // namespace

ResultLook resultLookOf(UpdateResult code) {
  // The green list is checked first, so a code in both lists would be green. For example, 15 (no
  // need to update) is green, 16 (ready to update) is red, and 17 falls to grey.
  if (contains(kGreenCodes, code)) return kGreenLook;
  if (contains(kRedCodes, code)) return kRedLook;
  if (code == result::kUserAbort) return kBlueLook;
  return kOtherLook;
}

void ApplyResultLook(RunView& view, UpdateResult code) {
  // Percentage display is switched off and the bar repainted before the colours change.
  view.setPercentDisplay(false);
  view.repaint();
  const ResultLook look = resultLookOf(code);
  view.setBarColour(look.bar);
  view.setTextColourOverBackground(look.textOverBackground);
  if (look.textOverBar) view.setTextColourOverBar(*look.textOverBar);
  if (look.background) view.setBackgroundColour(*look.background);
}

void ApplyNeutralLook(RunView& view) {
  view.setPercentDisplay(false);
  view.setTextColourOverBackground(colour::kBlack);
  view.setBarColour(colour::kGrey);
  view.setBackgroundColour(colour::kLightGrey);
}

}  // namespace app
