// Chip core Core_062 (chip code 113, variants "t" and "u"): flash access through the SPI command
// port, write-protect pin bit 0 or the host-released pin, firmware commands through register
// 0x20D8 (ISP or extended ISP mode by the firmware type in sector 0), the bypass of chip variant
// "v" and chip code 115.
#pragma once

#include "camlib/cores/spi_port_core.h"

class Core_062 : public SpiPortCore {
 public:
  using SpiPortCore::SpiPortCore;

  LibStatus Download_FW(const DownloadRequest& request) override;
  LibStatus ResetToROMBeforeDL() override;
  LibStatus SoftReset() override;
};
