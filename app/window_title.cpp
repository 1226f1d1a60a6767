/*
 * Reads the window title from a string block in the executable's resources, falling back to the
 * default title when that string is missing, undecodable or empty.
 */
#include "app/window_title.h"

#include "package/package_writer.h"
#include "sys/resource_store.h"
#include "sys/resource_store_strings.h"

namespace app {

std::string packageTitle(const std::string& executablePath) {
  const auto store = sys::ResourceStore::open(executablePath);
  const sys::Resource* r =
      store.find(editor::kTypeString, sys::stringBlockId(editor::kTitleStringId));
  if (!r) return {};
  const auto block = sys::decodeStringBlock(r->data);
  // The block is found by the title's id, and its index within the decoded block picks the UTF-16
  // entry.
  return block ? sys::utf16ToUtf8((*block)[sys::stringIndexInBlock(editor::kTitleStringId)])
               : std::string();
}

std::string windowTitle(const std::string& executablePath) {
  std::string title = packageTitle(executablePath);
  return title.empty() ? std::string(kDefaultWindowTitle) : title;
}

}  // namespace app
