// The layer shared by the cores of the chips whose flash is reached through the SPI command port
// (chip codes 110, 113 and 115): the flash ID read and type probe through the port, the unlock
// through the port, the port's busy wait, and the write-protect check and soft reset of the
// chip code 113 family (Core_056 states its own). Frame lines carry the core's own name.
#pragma once

#include "camlib/cores/core_base.h"

namespace camlib {

class SpiPortCore : public MyCoreExtBase {
 public:
  using MyCoreExtBase::MyCoreExtBase;

  LibStatus Get_FlashType(uint8_t* flashTypeCode) override;
  // The pin at bit 0, or the host-released pin ("DELL" at 0x0708).
  LibStatus CheckWriteProtected() override;
  // 0x20D8 <- 0xA5.
  LibStatus SoftReset() override;
  // Write enable, then a status write of zeros through the port.
  LibStatus Flash_Unlock(uint8_t flashTypeCode) override;

  // Waits until the SPI command port is idle.
  LibStatus sfSpiBusyWait();
  // The 3-byte flash ID read with an opcode (0x9F, 0x90 or 0xAB) through the port.
  LibStatus ReadSF_Method(uint8_t out[3], uint8_t opcode);
};

}  // namespace camlib
