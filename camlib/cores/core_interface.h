// The device context's side of the core family: the opened device's record and the one core that
// serves it. The core is made from its row of the core table when it is first asked for, and made
// again when chip identification has since chosen another; it reads this record by reference.
#pragma once

#include <memory>

#include "camlib/cores/core_base.h"
#include "camlib/cores/core_table.h"

namespace camlib {

class CoreInterface : public DeviceRecord {
 public:
  CoreInterface() = default;
  CoreInterface(const CoreInterface&) = delete;
  CoreInterface& operator=(const CoreInterface&) = delete;
  virtual ~CoreInterface() = default;

  // The core for the chip code and chip variant of the ExtContext; null without one.
  MyCoreExtBase* SelectedCore();

 private:
  const CoreEntry* entry_ = nullptr;
  std::unique_ptr<MyCoreExtBase> core_;
};

}  // namespace camlib
