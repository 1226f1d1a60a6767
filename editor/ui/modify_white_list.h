// `CModifyWhiteList`, the target list dialog: the identities the package may also update, shown
// together with the identities of the package's own entries, which are never stored in the list.
#pragma once

#include <map>
#include <string>

#include "package/package_writer.h"
#include "editor/ui/template_dialog.h"

namespace editor::ui {

class EditorHost;

class CModifyWhiteList : public TemplateDialog {
 public:
  CModifyWhiteList(EditorHost& host, std::string copyPath, QWidget* parent = nullptr);

 private:
  void reload();
  bool present(const QString& text) const;
  void addUnlessPresent(const QString& text);
  void add();
  void remove();
  void save();

  EditorHost& host_;
  std::string copyPath_;
  std::map<unsigned, TargetIdentity> entryIdentities_;  // by entry index
};

}  // namespace editor::ui
