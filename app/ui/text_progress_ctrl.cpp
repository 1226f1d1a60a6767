/*
 * Paints a progress bar itself. Most setters store a value, return the previous one and schedule a
 * repaint; SetPos paints at once. paintEvent splits the inner rectangle into the bar and up to two
 * background parts along the horizontal or vertical axis. It draws the text once per part, clipped
 * to that part and in that part's colour, so a glyph crossing the bar's edge changes colour there.
 * A marquee mode moves the position back and forth from a Qt timer, and lets it run past the
 * maximum by the marquee size, so the block can slide off the end.
 */
#include "app/ui/text_progress_ctrl.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QTimerEvent>
#include <algorithm>

namespace ui {

namespace {

// The marquee's direction, shared by all controls.
int marqueeDirection = 1;

QColor toQColor(ColorRef c) {
  // Reads the 0x00BBGGRR layout: red from the low byte, blue from the third. The top byte is
  // ignored, so kDefaultColour must be resolved before it comes here.
  return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF),
                static_cast<int>((c >> 16) & 0xFF));
}

ColorRef fromQColor(const QColor& c) {
  return rgbRef(static_cast<uint8_t>(c.red()), static_cast<uint8_t>(c.green()),
                static_cast<uint8_t>(c.blue()));
}

uint32_t packRange(int low, int high) {
  // Each bound is cut to 16 bits: packRange(0, 70000) gives 4464 (70000 − 65536) in the high word.
  return (static_cast<uint32_t>(low) & 0xFFFF) | ((static_cast<uint32_t>(high) & 0xFFFF) << 16);
}

// The parts of the inner rectangle: the bar and up to two background parts.
struct Parts {
  QRect bar;
  QRect before;
  QRect after;
};

}  // namespace

CTextProgressCtrl::CTextProgressCtrl(QWidget* parent) : QWidget(parent) {
  // Every pixel is painted here: nothing to erase first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

uint32_t CTextProgressCtrl::SetRange(uint32_t lowAndHigh) {
  // Both words are unsigned 0..65535, so a negative minimum can only come through SetRange32.
  return SetRange32(static_cast<int>(lowAndHigh & 0xFFFF), static_cast<int>(lowAndHigh >> 16));
}

uint32_t CTextProgressCtrl::SetRange32(int minimum, int maximum) {
  const uint32_t old = packRange(minimum_, maximum_);
  minimum_ = minimum;
  maximum_ = maximum;
  redraw();
  return old;
}

int CTextProgressCtrl::GetRange(bool wantLow, ProgressRange* range) const {
  if (range) *range = ProgressRange{minimum_, maximum_};
  return wantLow ? minimum_ : maximum_;
}

int CTextProgressCtrl::marqueeLimit() const {
  // Rounds to nearest. With marqueeSize_ 20 and maximum_ 100, the limit is 120 × 100 / 100 = 120.
  // At 120 the block's start reaches the end of the bar.
  return static_cast<int>((marqueeSize_ + 100) * static_cast<double>(maximum_) / 100 + 0.5);
}

int CTextProgressCtrl::SetPos(int position) {
  const int old = position_;
  position = std::max(position, minimum_);
  // The lower clamp runs first, so the upper bound wins if minimum exceeds it. In a 0..100 range
  // SetPos(150) stores 100, or 120 under a 20% marquee.
  position = std::min(position, marquee_ ? marqueeLimit() : maximum_);
  position_ = position;
  // Shown at once: the worker's progress reaches the screen while the download runs.
  repaint();
  return old;
}

int CTextProgressCtrl::DeltaPos(int delta) {
  return SetPos(position_ + delta);
}

int CTextProgressCtrl::SetStep(int step) {
  const int old = step_;
  step_ = step;
  return old;
}

int CTextProgressCtrl::StepIt() {
  const int old = position_;
  int next = position_ + step_;
  const int span = maximum_ - minimum_;
  if (span > 0) {
    // Wraps by the span. In 0..100 with step 30, 90 → 120 → 120 % 100 = 20. With step −30, 10 →
    // −20; C++ remainder keeps the sign, −20 % 100 = −20, and −20 + 100 gives 80.
    if (next > maximum_) next = (next - minimum_) % span + minimum_;
    if (next < minimum_) next = (next - minimum_) % span + maximum_;
  }
  // With an empty or reversed range there is no wrap, and SetPos does the clamping.
  SetPos(next);
  return old;
}

ColorRef CTextProgressCtrl::SetBarColor(ColorRef colour) {
  const ColorRef old = bar_;
  bar_ = colour;
  redraw();
  return old;
}

ColorRef CTextProgressCtrl::SetBkColor(ColorRef colour) {
  const ColorRef old = background_;
  background_ = colour;
  redraw();
  return old;
}

void CTextProgressCtrl::SetMarquee(bool on, int periodMs) {
  // Any running timer is killed first, so switching on twice leaves only one timer.
  if (marqueeTimerId_ != 0) killTimer(marqueeTimerId_);
  // A zero or negative period becomes 1 ms.
  marqueeTimerId_ = on ? startTimer(std::max(periodMs, 1)) : 0;
  marquee_ = on;
  showPercent_ = false;
  redraw();
}

ColorRef CTextProgressCtrl::resolve(ColorRef colour, int role) const {
  // An explicit colour is returned unchanged. kDefaultColour has its top byte set, so no rgbRef
  // value can equal it.
  if (colour != kDefaultColour) return colour;
  return fromQColor(palette().color(QPalette::Active, static_cast<QPalette::ColorRole>(role)));
}

ColorRef CTextProgressCtrl::GetBarColor() const {
  return resolve(bar_, QPalette::Highlight);
}
ColorRef CTextProgressCtrl::GetBkColor() const {
  return resolve(background_, QPalette::Button);
}
ColorRef CTextProgressCtrl::GetTextColor() const {
  return resolve(textOverBackground_, QPalette::WindowText);
}
ColorRef CTextProgressCtrl::GetTextBkColor() const {
  return resolve(textOverBar_, QPalette::Base);
}

ColorRef CTextProgressCtrl::SetTextColor(ColorRef colour) {
  const ColorRef old = textOverBackground_;
  textOverBackground_ = colour;
  redraw();
  return old;
}

ColorRef CTextProgressCtrl::SetTextBkColor(ColorRef colour) {
  const ColorRef old = textOverBar_;
  textOverBar_ = colour;
  redraw();
  return old;
}

bool CTextProgressCtrl::SetShowPercent(bool show) {
  const bool old = showPercent_;
  showPercent_ = show;
  redraw();
  return old;
}

int CTextProgressCtrl::SetTextAlign(int align) {
  const int old = align_;
  align_ = align;
  redraw();
  return old;
}

void CTextProgressCtrl::SetMarqueeSize(int percent) {
  marqueeSize_ = percent;
  redraw();
}

void CTextProgressCtrl::SetWindowText(const QString& text) {
  text_ = text;
  redraw();
}

void CTextProgressCtrl::setVerticalStyle(bool vertical) {
  vertical_ = vertical;
  redraw();
}

void CTextProgressCtrl::redraw() {
  update();
}

double CTextProgressCtrl::fraction() const {
  // An empty range yields 0 rather than dividing by zero.
  if (maximum_ == minimum_) return 0;
  return static_cast<double>(position_ - minimum_) / (maximum_ - minimum_);
}

QString CTextProgressCtrl::displayText() const {
  if (!showPercent_) return text_;
  // Rounds to the nearest percent, with no space before it: position 47 in 0..200 gives 0.235 ×
  // 100 + 0.5, which shows as 24%.
  return text_ + QString::asprintf("%d%%", static_cast<int>(fraction() * 100 + 0.5));
}

void CTextProgressCtrl::timerEvent(QTimerEvent* event) {
  // Any timer other than the marquee's is left to QWidget.
  if (event->timerId() != marqueeTimerId_ || marqueeTimerId_ == 0) {
    QWidget::timerEvent(event);
    return;
  }
  const int position = GetPos();
  // The direction is checked before each step, so the position bounces between minimum_ and
  // marqueeLimit() one unit per tick.
  if (position >= marqueeLimit()) marqueeDirection = -1;
  if (position <= minimum_) marqueeDirection = 1;
  SetPos(position + marqueeDirection);
}

void CTextProgressCtrl::paintEvent(QPaintEvent*) {
  // Nothing is painted for an empty or reversed range.
  if (minimum_ >= maximum_) return;
  QPainter painter(this);
  const QPalette& pal = palette();
  QRect inner = rect();
  painter.fillRect(inner, pal.color(QPalette::Button));

  // The flat sunken edge: a shadow line outside, a face line inside, and the rectangle within.
  painter.setPen(pal.color(QPalette::Dark));
  painter.drawRect(inner.adjusted(0, 0, -1, -1));
  painter.setPen(pal.color(QPalette::Button));
  painter.drawRect(inner.adjusted(1, 1, -2, -2));
  // The two frame lines take 2 pixels on each side.
  inner.adjust(2, 2, -2, -2);
  if (inner.isEmpty()) return;

  const double f = fraction();
  const int length = vertical_ ? inner.height() : inner.width();
  // The bar (or the marquee block) as [from, to) along the bar's axis, from its start.
  int to = static_cast<int>(f * length);
  // With length 200, marqueeSize_ 20 and position 60 in 0..100: to = 120 and from = 120 − 40 = 80,
  // so the block covers [80, 120). Without the marquee, the bar starts at 0.
  int from = marquee_ ? to - static_cast<int>(marqueeSize_ / 100.0 * length) : 0;
  // Clamping keeps all three parts inside the inner rectangle when a marquee position takes to
  // past the length. Their widths still add up to length.
  from = std::clamp(from, 0, length);
  to = std::clamp(to, 0, length);

  Parts parts;
  if (!vertical_) {
    parts.before = QRect(inner.left(), inner.top(), from, inner.height());
    parts.bar = QRect(inner.left() + from, inner.top(), to - from, inner.height());
    parts.after = QRect(inner.left() + to, inner.top(), length - to, inner.height());
  } else {
    // The bar grows from the bottom.
    const int bottom = inner.top() + inner.height();
    parts.before = QRect(inner.left(), bottom - from, inner.width(), from);
    // Offsets are measured up from the bottom: the bar's top is bottom − to, and its height is to
    // − from.
    parts.bar = QRect(inner.left(), bottom - to, inner.width(), to - from);
    parts.after = QRect(inner.left(), inner.top(), inner.width(), length - to);
  }
  const QColor background = toQColor(GetBkColor());
  painter.fillRect(parts.before, background);
  painter.fillRect(parts.after, background);
  painter.fillRect(parts.bar, toQColor(GetBarColor()));

  const QString text = displayText();
  if (text.isEmpty()) return;
  QFont metricsFont = font();
  // Measured with the same non-smoothed font the text is drawn in, so the width used for placement
  // matches what is drawn.
  metricsFont.setStyleStrategy(QFont::NoAntialias);
  const QFontMetrics metrics(metricsFont);
  const int textWidth = metrics.horizontalAdvance(text);
  const int right = inner.left() + inner.width();
  const int bottom = inner.top() + inner.height();
  QPoint origin;
  if (!vertical_) {
    // Centred unless aligned; left alignment leaves 2 pixels of margin, right alignment 3.
    int x = inner.left() + (inner.width() - textWidth) / 2;
    if (align_ == kAlignLeft) x = inner.left() + 2;
    if (align_ == kAlignRight) x = right - textWidth - 3;
    origin = QPoint(x, inner.top() + (inner.height() - metrics.height()) / 2 + metrics.ascent());
  } else {
    // Vertical text runs upward from its origin, so centring puts the start half the text width
    // below the middle. Left alignment starts near the bottom, and right alignment ends near the
    // top.
    int y = inner.top() + (inner.height() + textWidth) / 2;
    if (align_ == kAlignLeft) y = bottom - 3;
    if (align_ == kAlignRight) y = inner.top() + textWidth + 2;
    origin = QPoint(inner.left() + (inner.width() - metrics.height()) / 2 + metrics.ascent(), y);
  }

  // Plain (not smoothed) glyphs, so that each text pixel has exactly one of the two colours.
  QFont textFont = font();
  textFont.setStyleStrategy(QFont::NoAntialias);
  painter.setFont(textFont);
  const auto drawClipped = [&](const QRect& clip, const QColor& colour) {
    if (clip.isEmpty()) return;
    painter.save();
    painter.setClipRect(clip);
    painter.setPen(colour);
    // Translating and then rotating makes drawText(0, 0) start at the baseline origin in both
    // orientations.
    painter.translate(origin);
    if (vertical_) painter.rotate(-90);
    painter.drawText(0, 0, text);
    painter.restore();
  };
  const QColor overBackground = toQColor(GetTextColor());
  drawClipped(parts.before, overBackground);
  drawClipped(parts.after, overBackground);
  // Text over the bar uses the text-over-bar colour; text over the background parts uses the
  // other.
  drawClipped(parts.bar, toQColor(GetTextBkColor()));
}

}  // namespace ui
