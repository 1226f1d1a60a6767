// Chip cores Core_062C (chip code 113, variant "v") and Core_065 (chip code 115): the twins of
// Core_062 on the SPI command port, identical to each other. They have no flash download and
// cannot be sent into the boot ROM by the host; unlike Core_062 they act on every chip they
// serve (no bypass). One class serves both; the core table gives each its own name, which is the
// name of its frame lines.
#pragma once

#include "camlib/cores/spi_port_core.h"

class Core_062C : public SpiPortCore {
 public:
  using SpiPortCore::SpiPortCore;

  // "Error: No implement" four times, E_NOTIMPL: nothing is written.
  LibStatus Download_FW(const DownloadRequest& request) override;
  // E_NOTIMPL without a frame line.
  LibStatus ResetToROMBeforeDL() override;
};

using Core_065 = Core_062C;
