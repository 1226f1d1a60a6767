// A real X server for the window tests: an Xvfb of our own (the display it picks), the real
// tarnwick started on it with a simulation bench, screenshots of the screen, and clicks and keys
// through xdotool. Every wait is bounded.
#pragma once

#include <QImage>
#include <QProcess>
#include <QRect>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace x11test {

// The X server of the test program; nothing when Xvfb cannot be started (why in *reason).
class XServer {
 public:
  static XServer* start(std::string* reason);
  ~XServer();
  const std::string& display() const { return display_; }

 private:
  int pid_ = -1;
  std::string display_;
};

// Tools found in PATH ("" when missing).
std::string findTool(const std::string& name);

// The screen as it is now (the application must be connected to the test's display).
QImage screenshot();

// The bar of that colour: the bounding box of the rows' runs of exactly that colour that are at
// least minRun pixels long (text, whose smoothing may hit the colour here and there, makes no
// such runs); nothing when no row has one.
std::optional<QRect> barOf(const QImage& image, QRgb colour, int minRun = 100);
// How many pixels of the area have exactly that colour; and the colours of the area.
int countOf(const QImage& image, const QRect& area, QRgb colour);
std::vector<QRgb> coloursIn(const QImage& image, const QRect& area);

// Polls until the condition holds or the time is up (real time; the tool runs on the real
// clock). True when it held.
bool waitFor(const std::function<bool()>& condition, int timeoutMs, int pollMs = 100);

// xdotool with the arguments; true on exit status 0.
bool xdotool(const QStringList& arguments);

}  // namespace x11test
