// One instance of every chip core, created with the device context and destroyed with it; and
// the selection of the core that serves the opened camera.
#pragma once

#include <memory>
#include <utility>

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

  // Calls f with the concrete core object of `id` (its own operations hide the base's) and
  // returns what f returns.
  template <typename F>
  decltype(auto) VisitCore(CoreId id, F&& f);
  // As VisitCore for the core that serves the opened camera; `missing` when there is no
  // extension-unit context.
  template <typename F>
  LibStatus VisitSelectedCore(F&& f, LibStatus missing = E_POINTER);

  // The selected core's soft reset: its own where it has one, else the chip reset sequence.
  LibStatus SoftReset();
  // Page program at a 24-bit flash address through the SPI command port of
  // chip codes 110, 113 and 115. Register statuses are not examined; E_POINTER without a context.
  LibStatus SpiPortPageProgram(uint32_t address, const uint8_t* data, uint32_t length);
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

template <typename F>
decltype(auto) CoreInterface::VisitCore(CoreId id, F&& f) {
  switch (id) {
    case CoreId::Core_056: return f(*core056);
    case CoreId::Core_057: return f(*core057);
    case CoreId::Core_061: return f(*core061);
    case CoreId::Core_033: return f(*core033);
    case CoreId::Core_039: return f(*core039);
    case CoreId::Core_032: return f(*core032);
    case CoreId::Core_032F: return f(*core032F);
    case CoreId::Core_062: return f(*core062);
    case CoreId::Core_062C: return f(*core062C);
    case CoreId::Core_063: return f(*core063);
    case CoreId::Core_065: return f(*core065);
    case CoreId::Core_058: break;
  }
  return f(*core058);
}

template <typename F>
LibStatus CoreInterface::VisitSelectedCore(F&& f, LibStatus missing) {
  if (!ext) return missing;
  return VisitCore(::SelectCore(ext->chipCode, ext->chipVariant), std::forward<F>(f));
}
