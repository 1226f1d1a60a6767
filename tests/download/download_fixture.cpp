/*
 * Points the library's module folder at the test's own temporary folder, collects camera log
 * lines, builds generated images and writes setting.ini there.
 */
#include "tests/download/download_fixture.h"

#include <fstream>

#include "base/paths.h"

namespace dltest {

void DownloadTest::SetUp() {
  ASSERT_FALSE(moduleDir_.path().empty());
  base::setModuleDirectory(moduleDir_.path());
  logLines.listenToCamera();
}

void DownloadTest::TearDown() {
  // Unset so no later test reads this test's folder or settings.
  base::setModuleDirectory("");
}

std::vector<uint8_t> DownloadTest::buildImage(int chipCode, const std::string& form, uint32_t size,
                                              uint16_t pid, uint32_t seed) {
  imagegen::ImageRequest r;
  r.chipCode = chipCode;
  r.form = form;
  r.pid = pid;
  r.seed = seed;
  // A size of 0 keeps the generator's default size.
  if (size) r.size = size;
  return testutil::builtImage(r);
}

void DownloadTest::writeSettings(const std::string& text) {
  std::ofstream(moduleDir_.file("setting.ini")) << text;
}

}  // namespace dltest
