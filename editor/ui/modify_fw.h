// `CModifyFW`, the firmware entry dialog: shows the selected entry of the copy's package and
// replaces it with a chosen firmware file.
#pragma once

#include <QString>
#include <string>

#include "editor/ui/template_dialog.h"

namespace editor::ui {

class EditorHost;

class CModifyFW : public TemplateDialog {
 public:
  // exeFolder: where the file dialog starts.
  CModifyFW(EditorHost& host, std::string copyPath, QString exeFolder, QWidget* parent = nullptr);

 private:
  void fillEntries();
  void showInformation();
  void selectFile();
  void save();
  unsigned selectedEntry() const;

  EditorHost& host_;
  std::string copyPath_;
  QString exeFolder_;
  // The chosen firmware file; the writer reads it again when it stores the entry.
  bool pending_ = false;
  std::string pendingPath_;
  std::string pendingName_;
};

}  // namespace editor::ui
