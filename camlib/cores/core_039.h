// Chip core Core_039: the chip generation's own steps over the common core base.
#pragma once

#include "camlib/cores/core_base.h"

class Core_039 : public MyCoreExtBaseCustom {};
class Core_039_Custom : public Core_039 {};
