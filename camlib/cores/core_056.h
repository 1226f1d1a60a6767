// Chip core Core_056: the chip generation's own steps over the common core base.
#pragma once

#include "camlib/cores/core_base.h"

class Core_056 : public MyCoreExtBaseCustom {};
class Core_056_Custom : public Core_056 {};
