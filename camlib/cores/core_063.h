// Chip core Core_063: the chip generation's own steps over the common core base.
#pragma once

#include "camlib/cores/core_base.h"

class Core_063 : public MyCoreExtBaseCustom {};
class Core_063_Custom : public Core_063 {};
