// The facade's firmware image queries: the patch dispatch in front of the image parser.
#include <initializer_list>

#include "camlib/camera.h"
#include "camlib/patch_table.h"

namespace {

template <typename T>
intptr_t arg(T* p) {
  return reinterpret_cast<intptr_t>(p);
}

LibStatus consultPatch(const char* name, std::initializer_list<intptr_t> args) {
  LibStatus r =
      GetPatchTable().Dispatch(name, std::span<const intptr_t>(args.begin(), args.size()));
  LIB_LOG(kLogTrace, "[PATCH] run %s (0x%X)\r\n", name, static_cast<unsigned>(r));
  return r;
}

}  // namespace

LibStatus camera::Get_information_BIN(FirmwareInfo* info, const uint8_t* image, uint32_t length) {
  LibStatus r = consultPatch("camera::Get_information_BIN", {arg(info), arg(image), length});
  if (r != kNoPatch) return r;
  return GetInformationBin(info, image, length);
}

LibStatus camera::GetFWManufacturerString(const uint8_t* image, uint32_t length, char* text,
                                          size_t textSize) {
  LibStatus r = consultPatch("camera::GetFWManufacturerString",
                             {arg(image), length, arg(text), static_cast<intptr_t>(textSize)});
  if (r != kNoPatch) return r;
  return ::GetFWManufacturerString(image, length, text, textSize);
}

LibStatus camera::GetFWProductString(const uint8_t* image, uint32_t length, char* text,
                                     size_t textSize) {
  LibStatus r = consultPatch("camera::GetFWProductString",
                             {arg(image), length, arg(text), static_cast<intptr_t>(textSize)});
  if (r != kNoPatch) return r;
  return ::GetFWProductString(image, length, text, textSize);
}

LibStatus camera::GetFWSerialNumberString(const uint8_t* image, uint32_t length, char* text,
                                          size_t textSize) {
  LibStatus r = consultPatch("camera::GetFWSerialNumberString",
                             {arg(image), length, arg(text), static_cast<intptr_t>(textSize)});
  if (r != kNoPatch) return r;
  return ::GetFWSerialNumberString(image, length, text, textSize);
}
