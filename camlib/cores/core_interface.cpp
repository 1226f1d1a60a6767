#include "camlib/cores/core_interface.h"

#include <span>

#include "camlib/cores/core_register_ops.h"
#include "camlib/cores/spi_command_port.h"
#include "camlib/debug_message.h"
#include "camlib/flash/zcore.h"

CoreInterface::CoreInterface()
    : core058(std::make_unique<Core_058_Custom>()),
      core056(std::make_unique<Core_056_Custom>()),
      core057(std::make_unique<Core_057_Custom>()),
      core061(std::make_unique<Core_061_Custom>()),
      core033(std::make_unique<Core_033_Custom>()),
      core039(std::make_unique<Core_039_Custom>()),
      core032(std::make_unique<Core_032_Custom>()),
      core032F(std::make_unique<Core_032F_Custom>()),
      core062(std::make_unique<Core_062_Custom>()),
      core062C(std::make_unique<Core_062C_Custom>()),
      core063(std::make_unique<Core_063_Custom>()),
      core065(std::make_unique<Core_065_Custom>()) {
  forEachCore([this](MyCoreExtBase& c) { c.record = this; });
  core065->cores = this;
}

CoreInterface::~CoreInterface() {
  // The cores only borrow the record; they must free none of it.
  forEachCore([](MyCoreExtBase& c) { c.ClearBorrowed(); });
  core065->cores = nullptr;
}

template <typename F>
void CoreInterface::forEachCore(F f) {
  f(*core058);
  f(*core056);
  f(*core057);
  f(*core061);
  f(*core033);
  f(*core039);
  f(*core032);
  f(*core032F);
  f(*core062);
  f(*core062C);
  f(*core063);
  f(*core065);
}

MyCoreExtBaseCustom* CoreInterface::Core(CoreId id) {
  switch (id) {
    case CoreId::Core_058: return core058.get();
    case CoreId::Core_056: return core056.get();
    case CoreId::Core_057: return core057.get();
    case CoreId::Core_061: return core061.get();
    case CoreId::Core_033: return core033.get();
    case CoreId::Core_039: return core039.get();
    case CoreId::Core_032: return core032.get();
    case CoreId::Core_032F: return core032F.get();
    case CoreId::Core_062: return core062.get();
    case CoreId::Core_062C: return core062C.get();
    case CoreId::Core_063: return core063.get();
    case CoreId::Core_065: return core065.get();
  }
  return nullptr;
}

MyCoreExtBaseCustom* CoreInterface::SelectCore(const ExtContext* e) {
  if (!e) return nullptr;
  return Core(::SelectCore(e->chipCode, e->chipVariant));
}

void CoreInterface::CopyRecordToCores() {
  forEachCore([this](MyCoreExtBase& c) { c.CopyRecordFrom(*this); });
}

LibStatus CoreInterface::SoftReset() {
  return VisitSelectedCore([this](auto& c) -> LibStatus {
    if constexpr (requires { c.SoftReset(); })
      return c.SoftReset();
    else
      return zcore::ResetChip(ext);
  });
}

LibStatus CoreInterface::SpiPortPageProgram(uint32_t address, const uint8_t* data,
                                            uint32_t length) {
  if (!core_ops::HasContext(ext)) return E_POINTER;
  if (!data && length) {
    LIB_LOG(kLogErr, "Parameter is NULL\r\n");
    return E_INVALIDARG;
  }
  spi_port::PageProgram(ext, address, std::span<const uint8_t>(data, length));
  return S_OK;
}
