// Chip cores Core_062 Core_062C: the chip generation's own steps over the common core base.
#pragma once

#include "camlib/cores/core_base.h"

class Core_062 : public MyCoreExtBaseCustom {};
class Core_062_Custom : public Core_062 {};
class Core_062C : public MyCoreExtBaseCustom {};
class Core_062C_Custom : public Core_062C {};
