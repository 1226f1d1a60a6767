// Chip core Core_065: the chip generation's own steps over the common core base. Its custom
// object also knows the set of cores it lives in.
#pragma once

#include "camlib/cores/core_base.h"

class CoreInterface;

class Core_065 : public MyCoreExtBaseCustom {};
class Core_065_Custom : public Core_065 {
 public:
  CoreInterface* cores = nullptr;
};
