/*
 * Starts a private Xvfb and reports its display, then supports screen checks on it: a screenshot
 * of the primary screen, a search for long runs of one colour, pixel counts and colour sets over
 * an area, a bounded polling wait and xdotool calls. XServer::start must succeed before anything
 * touches the display, and the destructor terminates and reaps the server. Every colour comparison
 * forces the alpha byte to 0xFF on both sides, so only RGB matters.
 */
#include "x11_rig.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <cstdlib>
#include <set>
#include <sstream>

namespace x11test {

// The first executable hit in PATH order wins; with PATH unset only /usr/bin and then /bin are
// tried.
std::string findTool(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    const std::string candidate = dir + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

// reason must be non-null, since every failure path writes it.
XServer* XServer::start(std::string* reason) {
  const std::string xvfb = findTool("Xvfb");
  if (xvfb.empty()) {
    *reason = "Xvfb is not installed";
    return nullptr;
  }
  // O_CLOEXEC keeps both pipe ends out of the exec'd child; the dup2 below makes fd 3 the only
  // inherited copy.
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    *reason = "no pipe";
    return nullptr;
  }
  const pid_t pid = ::fork();
  // With -displayfd 3, Xvfb chooses a free display number itself; 127 is the exit status when
  // execl fails.
  if (pid == 0) {
    ::dup2(fds[1], 3);  // not close-on-exec
    ::execl(xvfb.c_str(), "Xvfb", "-displayfd", "3", "-screen", "0", "800x600x24", "-nolisten",
            "tcp", "-noreset", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  // The write end was closed in the parent just above, so the read loop gets EOF if the child
  // exits or exec fails instead of blocking forever.
  std::string number;
  char c;
  // Xvfb writes the display number and a line feed once it accepts clients.
  while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  ::close(fds[0]);
  // A failed fork, or EOF before any digit, means no server; a child that did start is killed and
  // reaped so no zombie remains.
  if (pid < 0 || number.empty()) {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
    *reason = "Xvfb did not start";
    return nullptr;
  }
  auto* server = new XServer();
  server->pid_ = pid;
  // Xvfb writing "99\n" gives ":99".
  server->display_ = ":" + number;
  return server;
}

XServer::~XServer() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

// Window 0 is the root window. RGB32 gives the 4-byte pixels that barOf reads straight from scan
// lines.
QImage screenshot() {
  return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(
      QImage::Format_RGB32);
}

// x runs one past the width, so a run touching the right edge is closed by that virtual mismatch.
// With minRun 100, a match from x=10 to x=209 is 200 pixels and adds QRect(10, y, 200, 1) to the
// box; shorter runs are dropped.
std::optional<QRect> barOf(const QImage& image, QRgb colour, int minRun) {
  colour |= 0xFF000000;
  std::optional<QRect> box;
  for (int y = 0; y < image.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    int runStart = -1;
    for (int x = 0; x <= image.width(); ++x) {
      const bool match = x < image.width() && (line[x] | 0xFF000000) == colour;
      if (match && runStart < 0) runStart = x;
      if (!match && runStart >= 0) {
        if (x - runStart >= minRun) {
          const QRect run(runStart, y, x - runStart, 1);
          box = box ? (*box | run) : run;
        }
        runStart = -1;
      }
    }
  }
  return box;
}

// QRect bottom() and right() are inclusive, so a 10x5 area checks 50 pixels.
int countOf(const QImage& image, const QRect& area, QRgb colour) {
  int n = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      if ((image.pixel(x, y) | 0xFF000000) == (colour | 0xFF000000)) ++n;
    }
  }
  return n;
}

// The set removes duplicates and sorts, so the vector is ascending and has no repeats.
std::vector<QRgb> coloursIn(const QImage& image, const QRect& area) {
  std::set<QRgb> set;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) set.insert(image.pixel(x, y) | 0xFF000000);
  }
  return {set.begin(), set.end()};
}

// The condition is tested before the deadline after every sleep, so it runs at least once even
// with timeout 0, and a change during the last sleep still counts. The calling thread blocks and
// no Qt events are processed.
bool waitFor(const std::function<bool()>& condition, int timeoutMs, int pollMs) {
  QElapsedTimer timer;
  timer.start();
  for (;;) {
    if (condition()) return true;
    if (timer.elapsed() > timeoutMs) return false;
    QThread::msleep(static_cast<unsigned long>(pollMs));
  }
}

// QProcess::execute blocks until the tool exits; a missing xdotool gives an empty program name
// that cannot start, so the result is false.
bool xdotool(const QStringList& arguments) {
  return QProcess::execute(QString::fromStdString(findTool("xdotool")), arguments) == 0;
}

}  // namespace x11test
