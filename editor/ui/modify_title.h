// `CModifyTitle`: shows the copy's window title (string 134) and stores a new one.
#pragma once

#include <string>

#include "editor/ui/template_dialog.h"

namespace editor::ui {

class EditorHost;

// String 134 of the file's string table ("" when it has none).
std::u16string readTitle(const std::string& path);

class CModifyTitle : public TemplateDialog {
 public:
  CModifyTitle(EditorHost& host, std::string copyPath, QWidget* parent = nullptr);

 private:
  void save();

  EditorHost& host_;
  std::string copyPath_;
};

}  // namespace editor::ui
