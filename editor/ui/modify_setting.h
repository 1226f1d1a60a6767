// `CModifySetting`: edits the settings text embedded in the copy's package.
#pragma once

#include <cstddef>
#include <string>

#include "editor/ui/template_dialog.h"

namespace editor::ui {

class EditorHost;

// The longest settings text the editor stores, in bytes.
inline constexpr size_t kMaxSettingsBytes = 4096;

class CModifySetting : public TemplateDialog {
 public:
  CModifySetting(EditorHost& host, std::string copyPath, QWidget* parent = nullptr);

 private:
  void save();

  EditorHost& host_;
  std::string copyPath_;
};

}  // namespace editor::ui
