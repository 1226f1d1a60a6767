// Chip cores Core_032 Core_032F: the chip generation's own steps over the common core base.
#pragma once

#include "camlib/cores/core_base.h"

class Core_032 : public MyCoreExtBaseCustom {};
class Core_032_Custom : public Core_032 {};
class Core_032F : public MyCoreExtBaseCustom {};
class Core_032F_Custom : public Core_032F {};
