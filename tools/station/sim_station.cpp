/*
 * Lays out a simulated station in a folder. Two synthetic images are built with the same chip and
 * USB ids but different bcd values and seeds. The built tool is copied, the newer image is packed
 * into it as entry 0, and the older image becomes each camera's flash file. bench.ini then gets
 * one section per camera and setting.ini holds the given settings.
 */
#include "tools/station/sim_station.h"

#include <filesystem>
#include <fstream>

#include "base/strings.h"
#include "package/package_writer.h"
#include "tools/imagegen/image_builder.h"

namespace station {

namespace {

bool writeBytes(const std::string& path, const void* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  // The stream state turns false when the open or any write fails.
  return static_cast<bool>(out);
}

bool writeText(const std::string& path, const std::string& text) {
  return writeBytes(path, text.data(), text.size());
}

}  // namespace

std::vector<SimCamera> simCamerasOnHubs(int count) {
  std::vector<SimCamera> cameras;
  for (int i = 0; i < count; ++i)
    cameras.push_back({base::format("1-%d", i / 4 + 1), i % 4 + 1, ""});
  return cameras;
}

bool makeSimStation(const std::string& dir, const std::string& builtTool,
                    const SimStationSpec& spec, std::string* error) {
  auto image = [&](uint16_t bcd) {
    imagegen::ImageRequest request;
    request.chipCode = spec.chipCode;
    request.vid = spec.vid;
    request.pid = spec.pid;
    request.bcdDevice = bcd;
    request.size = spec.imageSize;
    // The seed follows the bcd, so the two images differ in content, while the same bcd always
    // yields the same image.
    request.seed = bcd;
    return imagegen::buildImage(request);
  };
  const imagegen::BuildResult fresh = image(spec.newBcd);
  const imagegen::BuildResult old = image(spec.oldBcd);
  if (!fresh.ok() || !old.ok()) {
    *error = fresh.ok() ? old.error : fresh.error;
    return false;
  }
  const std::string tool = dir + "/tarnwick";
  const std::string firmware = dir + "/firmware.bin";
  std::error_code ec;
  std::filesystem::copy_file(builtTool, tool, std::filesystem::copy_options::overwrite_existing,
                             ec);
  if (ec || !writeBytes(firmware, fresh.image.data(), fresh.image.size())) {
    *error = "cannot copy " + builtTool + " or write the firmware into " + dir;
    return false;
  }
  editor::PackageWriter writer(tool, [](std::string_view) {});
  const editor::StoreOutcome stored = writer.StoreEntry(0, firmware, "station");
  if (!stored.ok) {
    *error = "cannot pack the firmware: " + stored.failMessage;
    return false;
  }
  std::string bench;
  for (size_t i = 0; i < spec.cameras.size(); ++i) {
    const SimCamera& c = spec.cameras[i];
    // File names count from 1: the first camera's flash file is cam1.bin.
    const std::string flash = base::format("cam%zu.bin", i + 1);
    if (!writeBytes(dir + "/" + flash, old.image.data(), old.image.size())) {
      *error = "cannot write " + flash;
      return false;
    }
    // Each camera gets its own [camera.N] section, with its extra keys appended verbatim followed
    // by a newline.
    bench += base::format(
        "[camera.%zu]\nchip = %d\nflash = %d\nflash_file = %s\nhub = %s\nport = %d\n"
        "reenum_ms = %d\n%s\n",
        i + 1, spec.chipCode, spec.flashType, flash.c_str(), c.hub.c_str(), c.port, spec.reenumMs,
        c.extra.c_str());
  }
  if (!writeText(dir + "/bench.ini", bench) ||
      !writeText(dir + "/setting.ini", "[SETTING]\r\n" + spec.settings)) {
    *error = "cannot write the bench or the settings into " + dir;
    return false;
  }
  return true;
}

}  // namespace station
