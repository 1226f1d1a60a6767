// The window of a tarnwick copy that carries no firmware (app/unpacked_copy.h): it says so and how
// to get a copy that does, and looks for no camera. Closing it ends the run.
#pragma once

#include <QDialog>
#include <string>

class QLabel;
class QPushButton;

namespace ui {

class NoFirmwareDlg : public QDialog {
 public:
  explicit NoFirmwareDlg(const std::string& message);

  QLabel* messageLabel() const { return message_; }
  QPushButton* closeButton() const { return close_; }

 private:
  QLabel* message_;
  QPushButton* close_;
};

// Shows the window (titled "Tarnwick") until it is closed; answers the run's exit code
// (app::kNoFirmwareExitCode).
int runNoFirmwareWindow(const std::string& executablePath);

}  // namespace ui
