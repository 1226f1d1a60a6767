// Chip core Core_057: the chip generation's own steps over the common core base.
#pragma once

#include "camlib/cores/core_base.h"

class Core_057 : public MyCoreExtBaseCustom {};
class Core_057_Custom : public Core_057 {};
