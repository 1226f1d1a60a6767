// The generations with phases of their own, one per file (generation_1nn.cpp); the table of
// generation_table.cpp names them by chip code.
#pragma once

#include "camlib/generations/generation.h"

namespace camlib {

const Generation& Generation107();  // boot ROM entry and the low-power state
const Generation& Generation108();  // the module bootloader flow
const Generation& Generation109();  // the core's ROM entry; failed downloads repeated
const Generation& Generation110();  // ISP or extended ISP mode, protected-code checks, rescue
const Generation& Generation113();  // boot header and extension-code flow, rescue
const Generation& Generation115();  // a trace line

}  // namespace camlib
