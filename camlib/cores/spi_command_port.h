// The register-level SPI command port of chip codes 110, 113 and 115: bytes are queued into a
// data register, a control register starts the transfer, and the port can poll the flash status
// by itself after the transfer.
#pragma once

#include <cstdint>
#include <span>

#include "camlib/chips/registers.h"
#include "camlib/common/ext_context.h"
#include "camlib/common/lib_status.h"

namespace camlib {

namespace spi_port {

inline constexpr uint8_t kControlClear = 0x10;  // empties the queue before a transfer
inline constexpr uint8_t kControlStart = 0x01;
inline constexpr uint8_t kControlBusy = 0x80;

inline constexpr uint8_t kOpWriteStatus = 0x01;
inline constexpr uint8_t kOpPageProgram = 0x02;
inline constexpr uint8_t kOpReadStatus = 0x05;
inline constexpr uint8_t kOpWriteEnable = 0x06;

// The busy wait: 50 ms first, then one read of the control register per millisecond. It gives up
// after kBusyWaitPolls reads that found the port busy plus one last read (about 3 s of polling),
// with "SpiBusyWait timeout\r\n" and E_UNEXPECTED.
inline constexpr uint32_t kBusyWaitFirstSleepMs = 50;
inline constexpr uint32_t kBusyWaitPollSleepMs = 1;
inline constexpr int kBusyWaitPolls = 3000;
inline constexpr uint32_t kPageProgramSleepMs = 100;

LibStatus BusyWait(ExtContext* ext);
// A command without answer (opcode only), then the busy wait.
LibStatus Command(ExtContext* ext, uint8_t opcode);
// Sends the opcode and receives three bytes. 1 when they are all 0x00 or all 0xFF, else 0; a
// failed register access is the result.
LibStatus ReadId(ExtContext* ext, uint8_t opcode, uint8_t out[3]);
// Write status register (opcode 0x01 and the bytes), the port polling the status until the write
// is done, then the busy wait.
LibStatus WriteStatus(ExtContext* ext, std::span<const uint8_t> status);
// Write enable, then a page program of the data at the 24-bit address with the port polling the
// status; 100 ms after each of the two. Register statuses are not examined.
void PageProgram(ExtContext* ext, uint32_t address, std::span<const uint8_t> data);

}  // namespace spi_port

}  // namespace camlib
