/*
 * Makes the serving core on first request and makes it again whenever chip identification selects
 * another table row.
 */
#include "camlib/cores/core_interface.h"

namespace camlib {

MyCoreExtBase* CoreInterface::SelectedCore() {
  if (!ext) return nullptr;
  const CoreEntry& entry = SelectCore(ext->chipCode, ext->chipVariant);
  if (&entry != entry_ || !core_) {
    core_ = entry.make(*this, entry.name);
    entry_ = &entry;
  }
  return core_.get();
}

}  // namespace camlib
