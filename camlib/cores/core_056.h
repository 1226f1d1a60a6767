// Chip core Core_056 (chip code 110): flash access through the SPI command port, write-protect
// pin bit 3, boot-ROM entry through the firmware's command registers, a reset chosen by the chip
// id register.
#pragma once

#include "camlib/cores/spi_port_core.h"

class Core_056 : public SpiPortCore {
 public:
  using SpiPortCore::SpiPortCore;

  LibStatus Download_FW(const DownloadRequest& request) override;
  LibStatus CheckWriteProtected() override;
  LibStatus ResetToROMBeforeDL() override;
  LibStatus SoftReset() override;
};
