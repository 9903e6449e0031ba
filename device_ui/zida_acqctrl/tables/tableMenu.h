// The editor's grid tables as the table menu and the grids' keys see them:
// the table kinds with their grids and titles, the titles of the grids
// without a kind, the names and captions of the table menu, and the default
// row of each kind. The control's members that use them (the menu, its
// commands, the key handlers, addDefaultRow, postEditAction) are declared in
// UserControl1.h and defined in tableMenu.cpp. User-interface thread only.
#pragma once

#include <cstdint>
#include <string>

#include "recordset.h"

struct TableKindInfo {
    int32_t kind;
    const char* grid;  // the grid control's name
    const char* title; // the first line of the table's text
};
// The kind's grid and title, or null for a kind that names no table.
const TableKindInfo* tableKindInfo(int32_t kind);
// The kind of the table the grid shows, or -1 for a grid without one.
int32_t tableKindOfGrid(const std::string& gridName);

// A kind that names no table.
inline constexpr int32_t kNoTableKind = -1;

// Titles of the grids that are no table kinds (their key handlers pass them).
inline constexpr const char* kTimesegmentTableTitle = "TimesegmentTable";
inline constexpr const char* kScansegmentTableTitle = "ScansegmentTable";
inline constexpr const char* kChromatogramTableTitle = "ChromatogramTable";
inline constexpr const char* kDevExtraParamsTableTitle = "DevExtraParamsTable";
inline constexpr const char* kFixedCEsTableTitle = "FixedCEsTable";
// The Add command's limit for the fixed collision energies.
inline constexpr int kMaxFixedCEsBeforeAdd = 9;

// The table menu, in order.
namespace tableMenu {
inline constexpr const char* name = "mnuTableGeneral";
inline constexpr const char* caption = "GeneralTableMenu";
inline constexpr const char* add = "mnuTableAdd";
inline constexpr const char* del = "mnuTableDel";
inline constexpr const char* clear = "mnuTableClear";
inline constexpr const char* copy = "mnuTableCopy";
inline constexpr const char* paste = "mnuTablePaste";
inline constexpr const char* import = "mnuTableImport";
inline constexpr const char* exportItem = "mnuTableExport";
} // namespace tableMenu

// Key codes and the modifier bit the grids' KeyDown handler acts on.
inline constexpr int kKeyUp = 38;
inline constexpr int kKeyDown = 40;
inline constexpr int kKeyDelete = 46;
inline constexpr int kKeyC = 67;
inline constexpr int kKeyV = 86;
inline constexpr int kKeyX = 88;
inline constexpr int kKeyCtrlBit = 2;

// The texts of the pages' default boxes that new rows of the preferred and
// targeted lists take.
struct DefaultRowTexts {
    std::string autoDeltaMass;  // "Delta m/z:" of the auto page, ppm
    std::string autoDeltaRT;    // "Delta Ret. Time:" of the auto page, min
    std::string targetCharge;   // the targeted page's default charge
    std::string targetDeltaRT;  // the targeted page's default delta retention time, min
    std::string targetIsoWidth; // the targeted page's default isolation width
};

// Starts a new record, fills the kind's defaults by field position and
// stores it; True when stored. A default that cannot be made or stored (a
// default box that is no number, a recordset with fewer fields than the
// kind's layout) leaves the later fields unset and the record pending, not
// stored. A kind that names no table stores a record with no field set.
bool addDefaultRowOfKind(Recordset& recordset, int32_t kind, const DefaultRowTexts& texts);
