/*
 * Checks a text progress control through its message-style setters, which answer the previous
 * value, and by rendering it into images whose pixels are compared. The fixture gives each test a
 * fresh 200×24 control. draw fills the image magenta first so any pixel the control leaves undrawn
 * shows, and coloursIn collects the opaque colours of an area. qrgb turns the control's ColorRef
 * into Qt's QRgb for those comparisons.
 */
#include "app/ui/text_progress_ctrl.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPalette>
#include <set>

namespace ui {
namespace {

constexpr ColorRef kRed = rgbRef(255, 0, 0);
constexpr ColorRef kWhite = rgbRef(255, 255, 255);
constexpr ColorRef kBlack = rgbRef(0, 0, 0);
constexpr ColorRef kLightGrey = rgbRef(210, 210, 210);
const QRgb kMagenta = qRgb(255, 0, 255);

// ColorRef keeps red in bits 0-7, green in 8-15 and blue in 16-23; for example rgbRef(1, 2, 3) is
// 0x030201.
QRgb qrgb(ColorRef c) {
  return qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

// The control drawn into an image that starts magenta, so that what it leaves undrawn shows.
QImage draw(CTextProgressCtrl& ctrl) {
  QImage image(ctrl.size(), QImage::Format_RGB32);
  image.fill(kMagenta);
  ctrl.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  return image;
}

std::set<QRgb> coloursIn(const QImage& image, const QRect& area) {
  std::set<QRgb> out;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    // Alpha is forced to 0xFF so pixels compare equal to qRgb values whatever alpha the image
    // holds.
    for (int x = area.left(); x <= area.right(); ++x) out.insert(image.pixel(x, y) | 0xFF000000);
  }
  return out;
}

class TextProgressCtrlTest : public ::testing::Test {
 protected:
  TextProgressCtrlTest() { ctrl_.resize(200, 24); }
  CTextProgressCtrl ctrl_;
};

TEST_F(TextProgressCtrlTest, MessagesAnswerTheirOldValues) {
  // The packed value holds the low bound in the low word and the high bound in the high word:
  // 0x00640000 is 0 and 100.
  EXPECT_EQ(ctrl_.SetRange(0x00C80005u), 0x00640000u);  // old 0..100; now 5..200
  // SetRange32 answers the previous range packed the same way.
  EXPECT_EQ(ctrl_.SetRange32(-10, 70000), 0x00C80005u);
  ProgressRange range;
  // GetRange(true) returns the low bound, GetRange(false) the high bound, and it fills range when
  // given one.
  EXPECT_EQ(ctrl_.GetRange(true, &range), -10);
  EXPECT_EQ(ctrl_.GetRange(false), 70000);
  EXPECT_EQ(range.low, -10);
  EXPECT_EQ(range.high, 70000);
  // Each word of the answer holds the low 16 bits of a bound.
  EXPECT_EQ(ctrl_.SetRange32(0, 100), (0xFFF6u) | (0x1170u << 16));

  // The default step is 10.
  EXPECT_EQ(ctrl_.SetStep(25), 10);
  EXPECT_EQ(ctrl_.SetStep(10), 25);
  // Until set: percent shown, text centred and every colour kDefaultColour.
  EXPECT_EQ(ctrl_.SetShowPercent(false), true);
  EXPECT_EQ(ctrl_.SetTextAlign(CTextProgressCtrl::kAlignRight), CTextProgressCtrl::kAlignCentre);
  EXPECT_EQ(ctrl_.SetBarColor(kRed), kDefaultColour);
  EXPECT_EQ(ctrl_.SetBarColor(kWhite), kRed);
  EXPECT_EQ(ctrl_.SetBkColor(kLightGrey), kDefaultColour);
  EXPECT_EQ(ctrl_.SetTextColor(kWhite), kDefaultColour);
  EXPECT_EQ(ctrl_.SetTextBkColor(kBlack), kDefaultColour);
  EXPECT_EQ(ctrl_.GetBarColor(), kWhite);
  EXPECT_EQ(ctrl_.GetBkColor(), kLightGrey);
  EXPECT_EQ(ctrl_.GetTextColor(), kWhite);
  EXPECT_EQ(ctrl_.GetTextBkColor(), kBlack);
}

TEST_F(TextProgressCtrlTest, DefaultColoursComeFromThePalette) {
  // While a colour is kDefaultColour its getter answers from the palette: Highlight for the bar,
  // Button for the background, WindowText for the text and Base for the text over the bar.
  QPalette palette = ctrl_.palette();
  palette.setColor(QPalette::Highlight, QColor(1, 2, 3));
  palette.setColor(QPalette::Button, QColor(4, 5, 6));
  palette.setColor(QPalette::WindowText, QColor(7, 8, 9));
  palette.setColor(QPalette::Base, QColor(10, 11, 12));
  ctrl_.setPalette(palette);
  EXPECT_EQ(ctrl_.GetBarColor(), rgbRef(1, 2, 3));
  EXPECT_EQ(ctrl_.GetBkColor(), rgbRef(4, 5, 6));
  EXPECT_EQ(ctrl_.GetTextColor(), rgbRef(7, 8, 9));
  EXPECT_EQ(ctrl_.GetTextBkColor(), rgbRef(10, 11, 12));
}

TEST_F(TextProgressCtrlTest, PositionsStayInTheRangeAndStepItWraps) {
  struct Case {
    const char* what;
    int start;
    int step;
    bool stepIt;  // else SetPos(step)
    int expected;
  };
  // In the default range 0..100 SetPos clamps, while StepIt wraps by the range width: 95 + 10 =
  // 105 gives 5, and 5 - 10 = -5 gives 95; both calls answer the old position.
  const Case cases[] = {
      {"above the maximum", 0, 150, false, 100},
      {"below the minimum", 50, -5, false, 0},
      {"inside", 0, 37, false, 37},
      {"step to the end", 90, 10, true, 100},
      {"step past the end wraps to the start", 95, 10, true, 5},
      {"step back past the start wraps to the end", 5, -10, true, 95},
  };
  for (const Case& c : cases) {
    ctrl_.SetPos(c.start);
    if (c.stepIt) {
      ctrl_.SetStep(c.step);
      EXPECT_EQ(ctrl_.StepIt(), c.start) << c.what;
    } else {
      EXPECT_EQ(ctrl_.SetPos(c.step), c.start) << c.what;
    }
    EXPECT_EQ(ctrl_.GetPos(), c.expected) << c.what;
  }
  ctrl_.SetPos(60);
  // DeltaPos adds to the position, answers the old one and clamps: 60 + 70 = 130 gives 100.
  EXPECT_EQ(ctrl_.DeltaPos(70), 60);
  EXPECT_EQ(ctrl_.GetPos(), 100);
}

TEST_F(TextProgressCtrlTest, MarqueeRunsItsTimerAndReachesPastTheMaximum) {
  ctrl_.SetMarqueeSize(20);
  ctrl_.SetMarquee(true, 30);
  // Turning the marquee on turns the percentage off.
  EXPECT_TRUE(ctrl_.marquee());
  EXPECT_FALSE(ctrl_.showPercent());
  ctrl_.SetPos(150);
  EXPECT_EQ(ctrl_.GetPos(), 120);  // (20 + 100) * 100 / 100
  ctrl_.SetMarquee(false, 0);
  EXPECT_FALSE(ctrl_.marquee());
  // With the marquee off the clamp is the plain maximum again.
  ctrl_.SetPos(150);
  EXPECT_EQ(ctrl_.GetPos(), 100);
}

TEST_F(TextProgressCtrlTest, PercentageFollowsTheWindowText) {
  // With no window text the display is the percentage alone; window text goes in front of it.
  ctrl_.SetPos(37);
  EXPECT_EQ(ctrl_.displayText(), "37%");
  ctrl_.SetWindowText("Writing ");
  EXPECT_EQ(ctrl_.displayText(), "Writing 37%");
  ctrl_.SetShowPercent(false);
  EXPECT_EQ(ctrl_.displayText(), "Writing ");
}

TEST_F(TextProgressCtrlTest, TextTakesTheColourOfThePartItCrosses) {
  ctrl_.SetShowPercent(false);
  ctrl_.SetWindowText("No need to update");
  ctrl_.SetBarColor(kRed);
  ctrl_.SetBkColor(kLightGrey);
  ctrl_.SetTextBkColor(kWhite);
  ctrl_.SetTextColor(kBlack);
  ctrl_.SetPos(50);
  const QImage image = draw(ctrl_);
  // Inside the frame: the bar's half holds only red and white, the rest only light grey and
  // black; the centred text crosses both, so every one of the four colours shows.
  const QRect inner = QRect(QPoint(0, 0), ctrl_.size()).adjusted(2, 2, -3, -3);
  // The inner width is 200 - 5 = 195, so split = 2 + 196 / 2 = 100: columns 2..99 belong to the
  // bar at 50%, columns 100..196 to the rest.
  const int split = inner.left() + (inner.width() + 1) / 2;
  const std::set<QRgb> bar =
      coloursIn(image, QRect(QPoint(inner.left(), inner.top()), QPoint(split - 1, inner.bottom())));
  const std::set<QRgb> rest =
      coloursIn(image, QRect(QPoint(split, inner.top()), inner.bottomRight()));
  EXPECT_EQ(bar, (std::set<QRgb>{qrgb(kRed), qrgb(kWhite)}));
  EXPECT_EQ(rest, (std::set<QRgb>{qrgb(kLightGrey), qrgb(kBlack)}));
}

TEST_F(TextProgressCtrlTest, VerticalBarGrowsFromTheBottom) {
  ctrl_.resize(24, 200);
  ctrl_.setVerticalStyle(true);
  ctrl_.SetShowPercent(false);
  ctrl_.SetBarColor(kRed);
  ctrl_.SetBkColor(kLightGrey);
  ctrl_.SetPos(25);
  const QImage image = draw(ctrl_);
  // At 25% of a 200-pixel-high control the bar fills from the bottom, so y 190 lies inside it and
  // y 10 above it.
  EXPECT_EQ(image.pixel(12, 190) | 0xFF000000, qrgb(kRed));
  EXPECT_EQ(image.pixel(12, 10) | 0xFF000000, qrgb(kLightGrey));
}

TEST_F(TextProgressCtrlTest, AnEmptyRangeDrawsNothing) {
  ctrl_.SetRange32(0, 0);
  ctrl_.SetWindowText("x");
  const QImage image = draw(ctrl_);
  // With the range 0..0 the control paints no pixel at all, not even its frame, so only magenta
  // remains.
  EXPECT_EQ(coloursIn(image, image.rect()), std::set<QRgb>{kMagenta | 0xFF000000});
}

}  // namespace
}  // namespace ui
