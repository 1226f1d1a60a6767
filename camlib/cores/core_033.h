// Chip core Core_033: the chip generation's own steps over the common core base.
#pragma once

#include "camlib/cores/core_base.h"

class Core_033 : public MyCoreExtBaseCustom {};
class Core_033_Custom : public Core_033 {};
