// Chip core Core_061: the chip generation's own steps over the common core base.
#pragma once

#include "camlib/cores/core_base.h"

class Core_061 : public MyCoreExtBaseCustom {};
class Core_061_Custom : public Core_061 {};
