// The method editor's table text as a user brings it into a grid table,
// through the editor control's own handlers (the control made once, with
// the page set that does nothing, no driver bound): text pasted with Ctrl+V
// from the clipboard, or imported from a text file through the table menu,
// into a table of the kind byte 0 picks; then the text's fields typed into
// the table's cells one after another (the cell editor's text stored by the
// grid's action 44). Every value the table holds afterwards has its
// field's type (or none), and the rows added are those the editor says it
// added.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "clipboard.h"
#include "executor.h"
#include "fileDialog.h"
#include "harness/scratchFolder.h"
#include "prompt.h"
#include "shell/UserControl1.h"
#include "uiServices.h"

namespace {

void check(bool holds) {
    if (!holds)
        __builtin_trap();
}

constexpr int32_t kKinds[] = {TableKind_StaticExclusion, TableKind_TargetCE,
                              TableKind_AutoCE,          TableKind_ReferenceMass,
                              TableKind_AutoPreferred,   TableKind_Targeted,
                              TableKind_AutoFixedCE,     TableKind_TargetFixedCE,
                              TableKind_AutoSlopeOffset, TableKind_TargetSlopeOffset};

struct Editor {
    Editor() { control = makeComObject<UserControl1>(); }
    std::shared_ptr<QueueExecutor> executor = std::make_shared<QueueExecutor>();
    ExecutorBinding binding{executor};
    ScopedScriptedPrompt prompts; // every message box answers its default button
    MemoryClipboard clipboard;
    ClipboardOverride clipboardOverride{clipboard};
    ScriptedFileDialog dialog;
    FileDialogOverride dialogOverride{dialog};
    ComPtr<UserControl1> control;
};

// The number the editor's message names: "N line(s) added to the table.".
int reportedLines(const ScriptedPrompt& prompts) {
    const std::vector<std::string> texts = prompts.texts();
    return texts.empty() ? -1 : std::atoi(texts.back().c_str());
}

void checkTypes(const Recordset& recordset) {
    for (int row = 0; row < recordset.recordCount(); ++row)
        for (int field = 0; field < recordset.fieldCount(); ++field) {
            const Variant& value = recordset.valueAt(row, field);
            if (value.vt() == VT_NULL || value.vt() == VT_EMPTY)
                continue;
            Variant converted;
            check(SUCCEEDED(recordset.coerce(field, value, converted)) &&
                  converted.vt() == value.vt());
        }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    static Editor editor;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const TableKindInfo* info = tableKindInfo(kKinds[(data[0] & 0x7F) % std::size(kKinds)]);
    UserControl1& control = *editor.control;
    GridModel& grid = control.form.get<GridModel>(info->grid);
    grid.setDataSource(control.GetRecordSet(info->kind));
    editor.prompts.clear();

    if (data[0] & 0x80) {
        // Imported from a text file through the table menu.
        const std::string file = scratch::folder() + "/table.csv";
        scratch::writeFile(file, text);
        control.PopupTableMenu(info->kind);
        editor.dialog.choose(file);
        control.mnuTableImport_Click();
    } else {
        editor.clipboard.setText(text);
        int key = kKeyV;
        control.keydown_UltraGridTable(key, kKeyCtrlBit, grid, info->title);
    }
    const Recordset& recordset = *grid.dataSource();
    check(reportedLines(editor.prompts) == recordset.recordCount());
    checkTypes(recordset);

    // The text's fields typed into the cells, row by row.
    if (recordset.recordCount() == 0 || grid.columnCount() == 0)
        return 0;
    size_t begin = 0;
    for (int typed = 0; typed < 32 && begin <= text.size(); ++typed) {
        size_t end = text.find_first_of("\t,\r\n", begin);
        if (end == std::string::npos)
            end = text.size();
        const int row = typed / grid.columnCount() % recordset.recordCount();
        const int column = typed % grid.columnCount();
        if (grid.activateCell(row, column) && grid.beginEdit()) {
            grid.setEditText(text.substr(begin, end - begin));
            grid.performAction(kGridActionExitEditMode);
        }
        begin = end + 1;
    }
    checkTypes(recordset);
    return 0;
}
