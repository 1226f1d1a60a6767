// CTextProgressCtrl: a progress bar that draws itself: a flat sunken frame, the bar, and a text
// centred (or aligned) on it, drawn in one colour over the bar and in another over the
// background. The window uses it as the download progress (the percentage) and as the result
// display (a result name on a coloured bar).
//
// The methods are the control's messages, with their answers: the old values where a message
// answers one, positions clamped to the range, STEPIT wrapping from one end of the range to the
// other. Colours are COLORREF values (0x00BBGGRR); kDefaultColour stands for the desktop colour
// of the role (highlight for the bar, button face for the background, window text over the
// background, window colour over the bar), and the queries answer the resolved colour.
#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>

namespace ui {

using ColorRef = uint32_t;
inline constexpr ColorRef kDefaultColour = 0xFF000000u;
constexpr ColorRef rgbRef(uint8_t r, uint8_t g, uint8_t b) {
  return ColorRef{r} | (ColorRef{g} << 8) | (ColorRef{b} << 16);
}

struct ProgressRange {
  int low = 0;
  int high = 0;
};

class CTextProgressCtrl : public QWidget {
 public:
  // Text alignment (left or bottom, centred, right or top).
  static constexpr int kAlignLeft = 0;
  static constexpr int kAlignCentre = 1;
  static constexpr int kAlignRight = 2;
  // The marquee's timer.
  static constexpr int kMarqueeTimer = 1;

  explicit CTextProgressCtrl(QWidget* parent = nullptr);

  // PBM_SETRANGE: 16-bit minimum and maximum (the low and high words of the argument);
  // PBM_SETRANGE32. Both answer the old range: old minimum in the low word, old maximum in the high
  // word.
  uint32_t SetRange(uint32_t lowAndHigh);
  uint32_t SetRange32(int minimum, int maximum);
  // PBM_GETRANGE: the minimum when wantLow, else the maximum; fills *range when given.
  int GetRange(bool wantLow, ProgressRange* range = nullptr) const;
  int SetPos(int position);  // answers the old position
  int DeltaPos(int delta);   // answers the old position
  int SetStep(int step);     // answers the old step
  int StepIt();              // answers the old position
  int GetPos() const { return position_; }
  ColorRef SetBarColor(ColorRef colour);  // PBM_SETBARCOLOR: answers the old value
  ColorRef SetBkColor(ColorRef colour);   // PBM_SETBKCOLOR: answers the old value
  // PBM_SETMARQUEE: on starts the marquee timer with the period, off stops it; both switch the
  // percentage display off.
  void SetMarquee(bool on, int periodMs);

  ColorRef GetBarColor() const;              // WM_USER+100
  ColorRef GetBkColor() const;               // WM_USER+101
  ColorRef SetTextColor(ColorRef colour);    // WM_USER+102: text over the background
  ColorRef GetTextColor() const;             // WM_USER+103
  ColorRef SetTextBkColor(ColorRef colour);  // WM_USER+104: text over the bar
  ColorRef GetTextBkColor() const;           // WM_USER+105
  bool SetShowPercent(bool show);            // WM_USER+106: answers the old value
  int SetTextAlign(int align);               // WM_USER+107: answers the old value
  void SetMarqueeSize(int percent);          // WM_USER+108

  // The window text and the vertical style (PBS_VERTICAL).
  void SetWindowText(const QString& text);
  QString windowText() const { return text_; }
  void setVerticalStyle(bool vertical);
  bool marquee() const { return marquee_; }
  bool showPercent() const { return showPercent_; }
  int textAlign() const { return align_; }

  // The text the control shows: the window text, followed by "%d%%" when the percentage is on.
  QString displayText() const;
  // The fraction of the range covered by the position.
  double fraction() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void timerEvent(QTimerEvent* event) override;

 private:
  ColorRef resolve(ColorRef colour, int role) const;
  int marqueeLimit() const;
  void redraw();

  int minimum_ = 0;
  int maximum_ = 100;
  int position_ = 0;
  int step_ = 10;
  ColorRef bar_ = kDefaultColour;
  ColorRef background_ = kDefaultColour;
  ColorRef textOverBackground_ = kDefaultColour;
  ColorRef textOverBar_ = kDefaultColour;
  bool showPercent_ = true;
  int align_ = kAlignCentre;
  int marqueeSize_ = 20;
  bool marquee_ = false;
  bool vertical_ = false;
  int marqueeTimerId_ = 0;
  QString text_;
};

}  // namespace ui
