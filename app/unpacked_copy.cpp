/*
 * Decides from the executable's resource store whether this copy is unpacked, and builds the
 * message shown for it.
 */
#include "app/unpacked_copy.h"

#include "sys/resource_store.h"

namespace app {

bool carriesNoFirmware(const std::string& executablePath) {
  const sys::ResourceStore store = sys::ResourceStore::open(executablePath);
  // A store that fails to open gives false, so only a readable store with zero resources counts as
  // carrying no firmware.
  return store.ok() && store.resources().empty();
}

std::string noFirmwareMessage(const std::string& executablePath) {
  return "This copy of tarnwick carries no firmware, so it cannot update a camera and does not\n"
         "look for one. Use a copy of tarnwick that carries your camera's firmware: the packed\n"
         "copy from the camera maker, or one you make with tarnwick-pack from this program and\n"
         "the firmware file:\n"
         "    tarnwick-pack ./tarnwick --from " +
         executablePath +
         " --entry 0=FIRMWARE.bin\n"
         "    ./tarnwick\n"
         "See tarnwick-pack(1) and the operator guide in /usr/share/doc/tarnwick/.\n";
}

}  // namespace app
