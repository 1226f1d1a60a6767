// One instance of every chip core, created with the device context and destroyed with it; and
// the selection of the core that serves the opened camera.
#pragma once

#include <memory>

#include "camlib/core_selection.h"
#include "camlib/cores/core_032.h"
#include "camlib/cores/core_033.h"
#include "camlib/cores/core_039.h"
#include "camlib/cores/core_056.h"
#include "camlib/cores/core_057.h"
#include "camlib/cores/core_058.h"
#include "camlib/cores/core_061.h"
#include "camlib/cores/core_062.h"
#include "camlib/cores/core_063.h"
#include "camlib/cores/core_065.h"

class CoreInterface : public MyCoreExtBaseCustom {
 public:
  CoreInterface();
  ~CoreInterface() override;

  // The core for a chip identity (null when the context has no ExtContext).
  MyCoreExtBaseCustom* SelectCore(const ExtContext* ext);
  MyCoreExtBaseCustom* Core(CoreId id);
  // Copies this context's device record into every core.
  void CopyRecordToCores();

  std::unique_ptr<Core_058_Custom> core058;
  std::unique_ptr<Core_056_Custom> core056;
  std::unique_ptr<Core_057_Custom> core057;
  std::unique_ptr<Core_061_Custom> core061;
  std::unique_ptr<Core_033_Custom> core033;
  std::unique_ptr<Core_039_Custom> core039;
  std::unique_ptr<Core_032_Custom> core032;
  std::unique_ptr<Core_032F_Custom> core032F;
  std::unique_ptr<Core_062_Custom> core062;
  std::unique_ptr<Core_062C_Custom> core062C;
  std::unique_ptr<Core_063_Custom> core063;
  std::unique_ptr<Core_065_Custom> core065;

 private:
  template <typename F>
  void forEachCore(F f);
};
