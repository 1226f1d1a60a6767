// The editor's dialog templates: caption, font size, size and controls of each dialog, in dialog
// units. The dialogs are built from these tables (template_dialog.h); their behaviour lives in the
// dialog classes.
#pragma once

#include <span>
#include <string_view>

namespace editor::ui {

enum class ControlKind {
  kButton,
  kLabel,
  kEdit,           // one line
  kMultiLineEdit,  // accepts Return, vertical scroll bar
  kReadOnlyPane,   // multi-line, read-only
  kListBox,
  kEtchedLine,
};

struct ControlTemplate {
  int id;  // kNoId for labels and lines nobody addresses
  ControlKind kind;
  std::string_view text;
  int x, y, cx, cy;
  bool hidden = false;
};

struct DialogTemplate {
  int id;
  std::string_view caption;
  int pointSize;
  int cx, cy;
  std::span<const ControlTemplate> controls;
};

inline constexpr int kNoId = -1;

// Control ids.
namespace idc {
inline constexpr int kUpdateFw = 1025;  // menu; also "Select FW File"
inline constexpr int kSelectFwFile = 1025;
inline constexpr int kUpdateDeviceList = 1028;
inline constexpr int kUpdateTitle = 1030;
inline constexpr int kUpdateSetting = 1036;
inline constexpr int kMenuSave = 1033;
inline constexpr int kCancel = 1027;    // menu "Cancel" and every "Cancel / Close"
inline constexpr int kInfoPane = 1018;  // firmware dialog
inline constexpr int kEntryList = 1031;
inline constexpr int kFwSave = 1033;
inline constexpr int kIdentityList = 1021;  // target list dialog
inline constexpr int kIdentityEdit = 1022;
inline constexpr int kAdd = 1023;
inline constexpr int kDelete = 1024;
inline constexpr int kListSave = 1028;
inline constexpr int kCurrentTitle = 1020;  // title dialog
inline constexpr int kTitleEdit = 1018;
inline constexpr int kTitleSave = 1030;
inline constexpr int kSettingsEdit = 1018;  // settings dialog
inline constexpr int kSettingsSave = 1036;
}  // namespace idc

extern const DialogTemplate kMenuTemplate;        // 167
extern const DialogTemplate kFirmwareTemplate;    // 161
extern const DialogTemplate kTargetListTemplate;  // 163
extern const DialogTemplate kTitleTemplate;       // 165
extern const DialogTemplate kSettingsTemplate;    // 170

}  // namespace editor::ui
