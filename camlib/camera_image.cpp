// The facade's firmware image queries: the patch dispatch in front of the image parser.
#include <initializer_list>

#include "camlib/camera.h"
#include "camlib/patch_table.h"

namespace camlib {

// Each image query first offers its arguments to the patch table under the method's own name. Any
// answer other than kNoPatch is returned unchanged, so an installed patch replaces the built-in
// parser entirely. Only kNoPatch falls through to the namespace-level parser.
LibStatus camera::Get_information_BIN(FirmwareInfo* info, const uint8_t* image, uint32_t length) {
  LibStatus r =
      ConsultPatch("camera::Get_information_BIN", {PatchArg(info), PatchArg(image), length});
  if (r != kNoPatch) return r;
  return GetInformationBin(info, image, length);
}

LibStatus camera::GetFWManufacturerString(const uint8_t* image, uint32_t length, char* text,
                                          size_t textSize) {
  LibStatus r =
      ConsultPatch("camera::GetFWManufacturerString",
                   {PatchArg(image), length, PatchArg(text), static_cast<intptr_t>(textSize)});
  if (r != kNoPatch) return r;
  // The qualified name calls the free function of the same name; an unqualified call would pick
  // this member and recurse.
  return ::camlib::GetFWManufacturerString(image, length, text, textSize);
}

LibStatus camera::GetFWProductString(const uint8_t* image, uint32_t length, char* text,
                                     size_t textSize) {
  // textSize is cast to intptr_t so it fits the patch argument list beside the pointer and length
  // arguments.
  LibStatus r = ConsultPatch("camera::GetFWProductString", {PatchArg(image), length, PatchArg(text),
                                                            static_cast<intptr_t>(textSize)});
  if (r != kNoPatch) return r;
  return ::camlib::GetFWProductString(image, length, text, textSize);
}

LibStatus camera::GetFWSerialNumberString(const uint8_t* image, uint32_t length, char* text,
                                          size_t textSize) {
  LibStatus r =
      ConsultPatch("camera::GetFWSerialNumberString",
                   {PatchArg(image), length, PatchArg(text), static_cast<intptr_t>(textSize)});
  if (r != kNoPatch) return r;
  return ::camlib::GetFWSerialNumberString(image, length, text, textSize);
}

}  // namespace camlib
