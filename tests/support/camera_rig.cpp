/*
 * Joins a simulated system with one library camera object, so tests can add simulated cameras and
 * open them by their USB identity. addCamera fills in the default flash part and reports a refused
 * configuration as a non-fatal test failure. open records the index as current before
 * initialising, and reopen and addAndOpen build on open. The inspection helpers read the bench's
 * flash content and register log directly.
 */
#include "tests/support/camera_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

namespace testutil {

using namespace ::camlib;

CameraRig::CameraRig(devsim::FlashFactory flashFactory) : sim_(std::move(flashFactory)) {}

int CameraRig::addCamera(devsim::CameraConfig config) {
  // A configuration that names neither a flash type nor a custom JEDEC identity gets the default
  // part; with a custom identity, type 0 is kept.
  if (config.flash.flashType == 0 && !config.flash.customJedecId)
    config.flash.flashType = kDefaultFlashType;
  std::string error;
  const int added = sim_.addCamera(config, &error);
  EXPECT_GE(added, 0) << "chip " << config.chipCode << ": " << error;
  return added;
}

int CameraRig::addCamera(int chipCode, std::vector<uint8_t> flash, char variant, int flashType) {
  devsim::CameraConfig config;
  config.chipCode = chipCode;
  config.variant = variant;
  config.flash.flashType = flashType;
  config.flash.initialContent = std::move(flash);
  return addCamera(config);
}

LibStatus CameraRig::open(int cameraIndex) {
  auto present = facts(cameraIndex);
  if (!present) return ERROR_NO_MORE_DEVICES;
  // The index becomes current even when initialisation then fails, so reopen() retries the same
  // camera.
  index = cameraIndex;
  return cam.VeltrixCam_Init_ID(present->vid, present->pid);
}

bool CameraRig::addAndOpen(devsim::CameraConfig config) {
  const int added = addCamera(std::move(config));
  if (added < 0) return false;
  index = added;
  return reopen();
}

bool CameraRig::addAndOpen(int chipCode, std::vector<uint8_t> flash, char variant) {
  devsim::CameraConfig config;
  config.chipCode = chipCode;
  config.variant = variant;
  config.flash.initialContent = std::move(flash);
  return addAndOpen(config);
}

bool CameraRig::reopen() {
  if (!facts(index)) {
    ADD_FAILURE() << "camera " << index << " not on the bus";
    return false;
  }
  const LibStatus status = open(index);
  EXPECT_EQ(status, S_OK) << "opening camera " << index;
  return status == S_OK;
}

std::vector<uint8_t> CameraRig::flashHead(int cameraIndex, size_t length) {
  auto content = bench().camera(cameraIndex).controller().flash().contents();
  // Clamped, so asking for 4096 bytes of a 1024-byte flash returns 1024 bytes.
  length = std::min(length, content.size());
  return std::vector<uint8_t>(content.begin(), content.begin() + static_cast<long>(length));
}

std::vector<devsim::RegisterAccess> CameraRig::registerWrites(int cameraIndex) {
  std::vector<devsim::RegisterAccess> out;
  for (const auto& access : bench().camera(cameraIndex).registerAccesses()) {
    if (access.write) out.push_back(access);
  }
  return out;
}

}  // namespace testutil
