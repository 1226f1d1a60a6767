// What the station shows while it runs: on a terminal one live line per camera (redrawn in
// place), otherwise plain lines as things happen (a log line, every quarter of the progress,
// the verdict), so that a log file of the station reads well.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace station {

struct CameraLine {
  std::string position;
  int progress = 0;
  std::string text;  // the last log line, or the verdict when done
  bool done = false;
};

class ProgressDisplay {
 public:
  ProgressDisplay(std::FILE* out, bool live) : out_(out), live_(live) {}
  void show(const std::vector<CameraLine>& lines);

 private:
  struct Shown {
    int quarter = -1;
    std::string text;
    bool done = false;
  };
  void showLive(const std::vector<CameraLine>& lines);
  void showPlain(const std::vector<CameraLine>& lines);

  std::FILE* out_;
  bool live_;
  size_t drawn_ = 0;
  std::map<std::string, Shown> shown_;
};

}  // namespace station
