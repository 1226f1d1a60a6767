// One QApplication on the offscreen platform for the whole test program.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <memory>

namespace {

// Sets the offscreen platform before building the single QApplication, which lives from the first
// test to the last.
class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    app_ = std::make_unique<QApplication>(argc_, argv_);
  }
  void TearDown() override { app_.reset(); }

 private:
  // argc and argv are members because QApplication keeps references to them for its whole
  // lifetime.
  int argc_ = 1;
  char name_[16] = "test_editor_ui";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};

// Registered during static initialisation; gtest takes ownership of the environment.
[[maybe_unused]] ::testing::Environment* const kQt =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace
