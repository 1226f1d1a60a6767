// The backup of a camera's store before the station updates it: tarnwick-flash's "backup" verb
// (the program beside tarnwick-station) for the camera's position, with its output kept in the
// camera's run folder ("backup.txt"). The station waits for it before it starts the update.
#pragma once

#include <optional>
#include <string>

#include "app/station_child.h"

namespace station {

// The backup's path; nullopt with *error (the reader's last line) when none was taken.
std::optional<std::string> backUpCamera(const app::CameraPosition& position,
                                        const std::string& backupDir, const std::string& runDir,
                                        std::string* error);

}  // namespace station
