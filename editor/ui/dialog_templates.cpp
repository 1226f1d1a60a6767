/*
 * Lays out the editor's five dialogs as constant tables of controls, with each position and size
 * given in dialog units as x, y, width and height. Each DialogTemplate at the end pairs a table
 * with its caption, font point size and overall size. The dialog classes find their controls by
 * the ids listed here. Within each table no two addressed controls share an id, but the same
 * number names different buttons in different tables.
 */
#include "editor/ui/dialog_templates.h"

namespace editor::ui {
namespace {

using K = ControlKind;

// The four update buttons are 76 wide and start 83 apart (7, 90, 173, 256). Save and Cancel reuse
// the last two columns, and the etched line runs from 7 to 332, the right edge of the fourth
// button.
constexpr ControlTemplate kMenu[] = {
    {idc::kUpdateFw, K::kButton, "Update FW", 7, 7, 76, 35},
    {idc::kUpdateDeviceList, K::kButton, "Update Device List", 90, 7, 76, 35},
    {idc::kUpdateTitle, K::kButton, "Update Title", 173, 7, 76, 35},
    {idc::kUpdateSetting, K::kButton, "Update Setting", 256, 7, 76, 35},
    {kNoId, K::kEtchedLine, "", 7, 50, 325, 1},
    {idc::kMenuSave, K::kButton, "Save", 173, 58, 76, 35},
    {idc::kCancel, K::kButton, "Cancel", 256, 58, 76, 35},
};

constexpr ControlTemplate kFirmware[] = {
    {kNoId, K::kLabel, "Current FW info", 7, 7, 120, 8},
    {idc::kInfoPane, K::kReadOnlyPane, "", 7, 18, 295, 86},
    {idc::kEntryList, K::kListBox, "", 7, 18, 295, 86, /*hidden=*/true},
    {idc::kSelectFwFile, K::kButton, "Select FW File", 7, 111, 70, 16},
    {idc::kFwSave, K::kButton, "Save", 155, 111, 70, 16},
    {idc::kCancel, K::kButton, "Cancel / Close", 232, 111, 70, 16},
};

constexpr ControlTemplate kTargetList[] = {
    {idc::kIdentityList, K::kListBox, "", 7, 7, 90, 140},
    {kNoId, K::kLabel, "Format: VIDPID (without space and 0x)\n\tEX : 2E7B0B12", 105, 7, 150, 20},
    {idc::kIdentityEdit, K::kEdit, "", 105, 31, 80, 14},
    {idc::kAdd, K::kButton, "Add", 105, 51, 60, 16},
    {idc::kDelete, K::kButton, "Delete", 171, 51, 60, 16},
    {idc::kListSave, K::kButton, "Save", 105, 111, 60, 16},
    {idc::kCancel, K::kButton, "Cancel / Close", 171, 111, 60, 16},
    {kNoId, K::kLabel, "* Only target devices in the list can be access.", 7, 153, 250, 8},
};

constexpr ControlTemplate kTitle[] = {
    {kNoId, K::kLabel, "Current Title : ", 7, 9, 55, 8},
    {idc::kCurrentTitle, K::kLabel, "xTitlex", 65, 9, 180, 8},
    {kNoId, K::kLabel, "New Title : ", 7, 27, 55, 8},
    {idc::kTitleEdit, K::kEdit, "", 65, 25, 180, 14},
    {idc::kTitleSave, K::kButton, "Save", 118, 47, 60, 16},
    {idc::kCancel, K::kButton, "Cancel / Close", 185, 47, 60, 16},
};

constexpr ControlTemplate kSettings[] = {
    {idc::kSettingsEdit, K::kMultiLineEdit, "", 7, 7, 250, 160},
    {idc::kSettingsSave, K::kButton, "Save", 130, 173, 60, 16},
    {idc::kCancel, K::kButton, "Cancel / Close", 197, 173, 60, 16},
};

}  // namespace

// The width of 339 leaves a 7-unit margin to the right of the menu's widest row, which ends at
// 332.
const DialogTemplate kMenuTemplate{167, "Editor Mode", 12, 339, 100, kMenu};
const DialogTemplate kFirmwareTemplate{161, "Update FW", 10, 309, 134, kFirmware};
const DialogTemplate kTargetListTemplate{163, "Update VID/PID list", 10, 262, 168, kTargetList};
const DialogTemplate kTitleTemplate{165, "Update Title", 10, 252, 70, kTitle};
const DialogTemplate kSettingsTemplate{170, "Update Setting", 10, 264, 196, kSettings};

}  // namespace editor::ui
