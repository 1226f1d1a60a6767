// Chip core Core_058: the chip generation's own steps over the common core base.
#pragma once

#include "camlib/cores/core_base.h"

class Core_058 : public MyCoreExtBaseCustom {};
class Core_058_Custom : public Core_058 {};
