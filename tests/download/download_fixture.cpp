#include "tests/download/download_fixture.h"

namespace dltest {

std::vector<std::string>& logLines() {
  static std::vector<std::string> lines;
  return lines;
}

void collectLine(const char* line) {
  logLines().emplace_back(line);
}

std::vector<int>& callbackValues() {
  static std::vector<int> values;
  return values;
}

void recordProgress(int value) {
  callbackValues().push_back(value);
}

void DownloadTest::SetUp() {
  ASSERT_FALSE(moduleDir_.path().empty());
  base::setModuleDirectory(moduleDir_.path());
  camera::SetLogCallback(collectLine);
  camera::SetLogLevel(0x7F);
  logLines().clear();
  callbackValues().clear();
}

void DownloadTest::TearDown() {
  camera::SetLogLevel(8);
  base::setModuleDirectory("");
}

int DownloadTest::addCamera(devsim::CameraConfig config) {
  std::string error;
  int index = rig.addCamera(config, &error);
  EXPECT_GE(index, 0) << error;
  return index;
}

int DownloadTest::addCamera(int chipCode, char variant, std::vector<uint8_t> flash, int flashType) {
  devsim::CameraConfig c;
  c.chipCode = chipCode;
  c.variant = variant;
  c.flash.flashType = flashType;
  c.flash.initialContent = std::move(flash);
  return addCamera(c);
}

LibStatus DownloadTest::open(int index) {
  auto facts = rig.facts(index);
  if (!facts) return ERROR_NO_MORE_DEVICES;
  return cam.VeltrixCam_Init_ID(facts->vid, facts->pid);
}

std::vector<uint8_t> DownloadTest::buildImage(int chipCode, const std::string& form, uint32_t size,
                                              uint16_t pid, uint32_t seed) {
  imagegen::ImageRequest r;
  r.chipCode = chipCode;
  r.form = form;
  r.pid = pid;
  r.seed = seed;
  if (size) r.size = size;
  auto built = imagegen::buildImage(r);
  EXPECT_TRUE(built.ok()) << built.error;
  return built.image;
}

std::vector<uint8_t> DownloadTest::flash(int index, size_t length) {
  auto content = rig.bench().camera(index).controller().flash().contents();
  length = std::min(length, content.size());
  return std::vector<uint8_t>(content.begin(), content.begin() + static_cast<long>(length));
}

std::vector<devsim::RegisterAccess> DownloadTest::registerWrites(int index) {
  std::vector<devsim::RegisterAccess> out;
  for (const auto& a : rig.bench().camera(index).registerAccesses()) {
    if (a.write) out.push_back(a);
  }
  return out;
}

void DownloadTest::writeSettings(const std::string& text) {
  std::ofstream(moduleDir_.file("setting.ini")) << text;
}

int DownloadTest::count(const std::string& text) const {
  return static_cast<int>(std::count(logLines().begin(), logLines().end(), text));
}

std::string DownloadTest::errorLines() {
  std::string out;
  for (const auto& l : logLines()) {
    if (l.rfind("[ERR]", 0) == 0) out += l;
  }
  return out;
}

int DownloadTest::find(const std::string& text, int from) const {
  const auto& lines = logLines();
  for (size_t i = static_cast<size_t>(from); i < lines.size(); ++i) {
    if (lines[i] == text) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace dltest
