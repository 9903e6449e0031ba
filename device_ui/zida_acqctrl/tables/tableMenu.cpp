// The grid tables' menu, commands and keys, and the default rows of the
// table kinds.
#include "tables/tableMenu.h"

#include <functional>
#include <optional>
#include <vector>

#include "executor.h"
#include "methodAccess/inputValidation.h"
#include "prompt.h"
#include "shell/UserControl1.h"
#include "shell/UserControl1Procedure.h"
#include "tables/tableText.h"
#include "trace.h"
#include "tuneErrors.h"
#include "uiServices.h"
#include "vbcompat.h"

namespace {

constexpr TableKindInfo kTableKinds[] = {
    {TableKind_StaticExclusion, grid::InExMassList, "StaticExclusionMassList"},
    {TableKind_TargetCE, grid::TargetCE2, "CollisionEnergyTable"},
    {TableKind_AutoCE, grid::CE2, "CollisionEnergyTable"},
    {TableKind_ReferenceMass, grid::ReferenceMass, "ReferenceMassTable"},
    {TableKind_AutoPreferred, grid::AutoMSMS, "AutoPreferredExcludeMSMSTable"},
    {TableKind_Targeted, grid::TargetMSMS, "TargetedMSMSTable"},
    {TableKind_AutoFixedCE, grid::AutoFixedCEs, kFixedCEsTableTitle},
    {TableKind_TargetFixedCE, grid::TargetFixedCEs, kFixedCEsTableTitle},
    {TableKind_AutoSlopeOffset, grid::AutoSlopeOffsets, "CESlopeOffsetTable"},
    {TableKind_TargetSlopeOffset, grid::TargetSlopeOffsets, "CESlopeOffsetTable"},
};

// A default by field position: a value, nothing (the field stays without a
// value), or a conversion of a box's text that may fail.
using Default = std::function<std::optional<Variant>()>;

Default value(Variant v) {
    return [v] { return std::optional<Variant>(v); };
}
Default none() {
    return [] { return std::optional<Variant>(); };
}
Default text(const std::string& t) {
    return value(Variant(t.c_str()));
}
Default on() {
    return value(Variant::fromBool(true));
}
Default number(double v) {
    return value(Variant(v));
}
template <class Conversion>
Default converted(const std::string& t, Conversion conversion) {
    return [t, conversion]() -> std::optional<Variant> {
        const auto result = conversion(t);
        if (!result)
            throw result.error();
        return Variant(result.value());
    };
}

std::vector<Default> defaultsOfKind(int32_t kind, const DefaultRowTexts& texts) {
    switch (kind) {
    case TableKind_StaticExclusion:
        return {number(100), number(200)};
    case TableKind_TargetCE:
    case TableKind_AutoCE:
        return {number(100), number(0), number(0), number(0), number(0)};
    case TableKind_ReferenceMass:
        return {on(), number(100)};
    case TableKind_AutoPreferred:
        return {on(),
                number(200),
                converted(texts.autoDeltaMass, [](const std::string& t) { return CDbl(t); }),
                value(Variant(int32_t{1})),
                text("Preferred"),
                number(0),
                text(texts.autoDeltaRT),
                text("Medium (~4 m/z)"),
                none()};
    case TableKind_Targeted:
        return {on(),
                number(200),
                converted(texts.targetCharge, [](const std::string& t) { return CInt(t); }),
                number(0),
                text(texts.targetDeltaRT),
                text(texts.targetIsoWidth),
                none(),
                none()};
    case TableKind_AutoFixedCE:
    case TableKind_TargetFixedCE:
        return {number(30)};
    case TableKind_AutoSlopeOffset:
    case TableKind_TargetSlopeOffset:
        return {text("All"), number(0), number(30)};
    default:
        return {};
    }
}

} // namespace

const TableKindInfo* tableKindInfo(int32_t kind) {
    for (const TableKindInfo& info : kTableKinds)
        if (info.kind == kind)
            return &info;
    return nullptr;
}

int32_t tableKindOfGrid(const std::string& gridName) {
    for (const TableKindInfo& info : kTableKinds)
        if (gridName == info.grid)
            return info.kind;
    return kNoTableKind;
}

bool addDefaultRowOfKind(Recordset& recordset, int32_t kind, const DefaultRowTexts& texts) {
    if (FAILED(recordset.addNew()))
        return false;
    const std::vector<Default> defaults = defaultsOfKind(kind, texts);
    try {
        for (size_t field = 0; field < defaults.size(); ++field) {
            const std::optional<Variant> v = defaults[field]();
            if (v)
                vbCheck(recordset.setValue(static_cast<int>(field), *v));
        }
    } catch (const VbError&) {
        return false; // the later fields stay unset and the record pending
    }
    return SUCCEEDED(recordset.update());
}

// ---- the control's members

namespace {

constexpr const char* kTableFieldDelimiter = kTableTextTab;

std::string titleOfGrid(const std::string& name) {
    if (const TableKindInfo* info = tableKindInfo(tableKindOfGrid(name)))
        return info->title;
    if (name == grid::TimeSegments)
        return kTimesegmentTableTitle;
    if (name == grid::ScanSegments)
        return kScansegmentTableTitle;
    if (name == grid::Chroms)
        return kChromatogramTableTitle;
    if (name == grid::DEParams)
        return kDevExtraParamsTableTitle;
    return {};
}

// Runs a routine that handles its own errors: traced, shown to nobody.
template <class Body>
void tracedRoutine(const char* name, Body body) {
    TraceObj trace;
    trace.TR_ENTRY(kEditorTraceLevel, name);
    try {
        body(trace);
    } catch (const VbError& error) {
        trace.TR_PRINT(errorInText(name, error));
    }
}

// The active table's grid and title, when the active kind names one.
struct ActiveTable {
    GridModel* grid = nullptr;
    std::string title;
};
std::optional<ActiveTable> activeTable(UserControl1& control) {
    ActiveTable active;
    if (!control.getActiveTableAndTitle(active.grid, active.title))
        return std::nullopt;
    return active;
}

std::string textOf(const Form& form, const char* name) {
    if (const TextBox* box = form.findAs<TextBox>(name))
        return box->text();
    if (const ComboBox* combo = form.findAs<ComboBox>(name))
        return combo->text();
    return {};
}

} // namespace

void UserControl1::buildTables() {
    Menu& menu = mnuTableGeneral;
    menu.add(tableMenu::add, "&Add").Click.connect([this] { mnuTableAdd_Click(); });
    menu.add(tableMenu::del, "&Delete").Click.connect([this] { mnuTableDel_Click(); });
    menu.add(tableMenu::clear, "C&lear").Click.connect([this] { mnuTableClear_Click(); });
    menu.addSeparator();
    menu.add(tableMenu::copy, "&Copy").Click.connect([this] { mnuTableCopy_Click(); });
    menu.add(tableMenu::paste, "&Paste").Click.connect([this] { mnuTablePaste_Click(); });
    menu.addSeparator();
    menu.add(tableMenu::import, "&Import...").Click.connect([this] { mnuTableImport_Click(); });
    menu.add(tableMenu::exportItem, "&Export...").Click.connect([this] { mnuTableExport_Click(); });

    for (const char* name : grid::kRedrawOrder) {
        GridModel* table = form.findAs<GridModel>(name);
        if (!table)
            continue;
        const std::string title = titleOfGrid(name);
        table->KeyDown.connect([this, table, title](KeyEventArgs& args) {
            keydown_UltraGridTable(args.keyCode, args.shift, *table, title);
        });
        table->KeyPress.connect(
            [this, title](int16_t& key) { keyPress_UltraGridTable(key, title); });
        const int32_t kind = tableKindOfGrid(name);
        if (kind != kNoTableKind) {
            table->MouseDown.connect([this, kind](const MouseEventArgs& args) {
                if (args.button == kRightButton)
                    PopupTableMenu(kind);
            });
        }
    }
}

DefaultRowTexts UserControl1::defaultRowTexts() const {
    return {textOf(form, ctl::txtAutoDefDeltaMass), textOf(form, ctl::txtAutoDefDeltaRT),
            textOf(form, ctl::txtTargetDefZ), textOf(form, ctl::txtTargetedDefDeltaRT),
            textOf(form, ctl::comboTargetDefIsoWidth)};
}

void UserControl1::markMethodChanged() {
    state_->g_bApplyDirty = true;
    state_->g_bSaveDirty = true;
}

bool UserControl1::getActiveTableAndTitle(GridModel*& table, std::string& title) {
    bool found = false;
    tracedRoutine("getActiveTableAndTitle", [&](const TraceObj&) {
        const TableKindInfo* info = tableKindInfo(m_ActiveTableType);
        GridModel* grid = info ? form.findAs<GridModel>(info->grid) : nullptr;
        if (!grid)
            return;
        table = grid;
        title = info->title;
        found = true;
    });
    return found;
}

void UserControl1::addTableDefaultRow(Recordset& recordset, int32_t kind) {
    tracedRoutine("addDefaultRow", [&](const TraceObj& trace) {
        trace.TR_PRINT("m_ActiveTableType = " + std::to_string(kind));
        if (recordset.fieldCount() > 0)
            trace.TR_PRINT("dbTable(0) Name = " + recordset.field(0).name);
        ::addDefaultRowOfKind(recordset, kind, defaultRowTexts());
    });
}

void UserControl1::addDefaultRow(Recordset& recordset) {
    addTableDefaultRow(recordset, m_ActiveTableType);
}

void UserControl1::afterEditCheck(int32_t kind) {
    tracedRoutine("postEditAction", [&](const TraceObj&) {
        switch (kind) {
        case TableKind_StaticExclusion:
            pages_->ValidateStaticExclusionList();
            break;
        case TableKind_TargetCE:
            pages_->ValidateCEZTable(false);
            break;
        case TableKind_AutoCE:
            pages_->ValidateCEZTable(true);
            break;
        case TableKind_ReferenceMass:
            pages_->ValidateReferenceMassTable();
            break;
        case TableKind_AutoPreferred:
            pages_->ValidatePreferredList();
            break;
        case TableKind_Targeted:
            pages_->ValidateTargetedList();
            break;
        case TableKind_AutoFixedCE:
            pages_->ValidateFixedCEs(true);
            break;
        case TableKind_TargetFixedCE:
            pages_->ValidateFixedCEs(false);
            break;
        case TableKind_AutoSlopeOffset:
            pages_->ValidateCESlopeOffsets(true);
            break;
        case TableKind_TargetSlopeOffset:
            pages_->ValidateCESlopeOffsets(false);
            break;
        default:
            break;
        }
    });
}

void UserControl1::postEditAction() {
    afterEditCheck(m_ActiveTableType);
}

void UserControl1::PopupTableMenu(int32_t kind) {
    TraceObj trace;
    trace.TR_ENTRY(kEditorTraceLevel, "PopupTableMenu");
    m_ActiveTableType = kind;
    const std::optional<ActiveTable> active = activeTable(*this);
    if (!active)
        return;
    const GridModel* table = active->grid;
    const bool hasRows = table->rowCount() > 0;
    const bool hasSelection = !table->selectedRows().empty();
    mnuTableGeneral.find(tableMenu::clear)->setEnabled(hasRows);
    mnuTableGeneral.find(tableMenu::del)->setEnabled(hasSelection);
    mnuTableGeneral.find(tableMenu::copy)->setEnabled(hasSelection);
    mnuTableGeneral.find(tableMenu::paste)->setEnabled(clipboardHasText());
    mnuTableGeneral.find(tableMenu::exportItem)->setEnabled(hasRows);
    mnuTableGeneral.popup();
}

void UserControl1::mnuTableAdd_Click() {
    const std::optional<ActiveTable> active = activeTable(*this);
    if (!active || !active->grid->dataSource())
        return;
    Recordset& recordset = *active->grid->dataSource();
    if (active->title == kFixedCEsTableTitle && recordset.recordCount() > kMaxFixedCEsBeforeAdd) {
        showPrompt("Cannot add CE because it is not allowed to have more than 10 fixed CEs.", "",
                   PromptButtons::Ok);
        return;
    }
    addDefaultRow(recordset);
    if (recordset.addingNew())
        recordset.cancelUpdate(); // a default that failed: the row is not added
    markMethodChanged();
    postEditAction();
}

void UserControl1::deleteTableRows(int32_t kind) {
    const TableKindInfo* info = tableKindInfo(kind);
    GridModel* table = info ? form.findAs<GridModel>(info->grid) : nullptr;
    if (!table)
        return;
    table->deleteSelectedRows();
    markMethodChanged();
    afterEditCheck(kind);
}

void UserControl1::mnuTableDel_Click() {
    deleteTableRows(m_ActiveTableType);
}

void UserControl1::mnuTableClear_Click() {
    const std::optional<ActiveTable> active = activeTable(*this);
    if (!active)
        return;
    GridModel* table = active->grid;
    const PromptAnswer answer =
        showPrompt(table->caption() + " will be cleared, do you want to continue?", "Clear Table",
                   PromptButtons::YesNo, PromptIcon::Question);
    if (answer != PromptAnswer::Yes)
        return;
    table->setDataSource(GetRecordSet(m_ActiveTableType));
    markMethodChanged();
    postEditAction();
}

void UserControl1::mnuTableCopy_Click() {
    if (const std::optional<ActiveTable> active = activeTable(*this))
        copyTableToClipboard(active->grid, true, kTableFieldDelimiter, active->title);
}

void UserControl1::mnuTablePaste_Click() {
    if (const std::optional<ActiveTable> active = activeTable(*this))
        pasteFromClipboard(active->grid, active->title);
}

void UserControl1::mnuTableImport_Click() {
    const std::optional<ActiveTable> active = activeTable(*this);
    if (!active)
        return;
    GridModel* table = active->grid;
    const std::string& title = active->title;
    table->performAction(kGridActionExitEditMode);
    std::string text;
    if (!LoadSaveTextFile(true, text))
        return;
    const int added = pasteFromString(table, text, title);
    showPrompt(std::to_string(added) + " line(s) imported to the table.", "", PromptButtons::Ok);
    markMethodChanged();
    postEditAction();
}

void UserControl1::mnuTableExport_Click() {
    const std::optional<ActiveTable> active = activeTable(*this);
    if (!active)
        return;
    GridModel* table = active->grid;
    const std::string& title = active->title;
    table->performAction(kGridActionExitEditMode);
    std::string text = convertTableToText(table, false, kTableTextComma, title);
    if (!text.empty())
        LoadSaveTextFile(false, text);
}

void UserControl1::keyPress_UltraGridTable(int16_t key, const std::string&) {
    tracedRoutine("keyPress_UltraGridTable", [&](const TraceObj&) {
        int16_t copy = key; // what the host's handlers do to it does not reach the grid
        for (const auto& handler : OnKeyPress)
            handler(copy);
    });
}

void UserControl1::keydown_UltraGridTable(int& keyCode, int shift, GridModel& grid,
                                          const std::string& title) {
    tracedRoutine("keydown_UltraGridTable", [&](const TraceObj& trace) {
        trace.TR_PRINT("KeyCode=" + std::to_string(keyCode));
        if (ProcessPendingEvents) {
            ProcessPendingEvents();
        } else if (auto queue = std::dynamic_pointer_cast<QueueExecutor>(Executor::current())) {
            queue->pump();
        }
        const bool editing = grid.isEditing();
        const bool ctrl = (shift & kKeyCtrlBit) != 0;
        switch (keyCode) {
        case kKeyUp:
        case kKeyDown:
            grid.performAction(kGridActionExitEditMode);
            break;
        case kKeyDelete:
            if (!editing)
                deleteTableRows(tableKindOfGrid(grid.name()));
            break;
        case kKeyC:
            if (!editing && ctrl)
                copyTableToClipboard(&grid, true, kTableFieldDelimiter, title);
            break;
        case kKeyV:
            if (!editing && ctrl)
                pasteFromClipboard(&grid, title);
            break;
        case kKeyX:
            if (!editing && ctrl) {
                copyTableToClipboard(&grid, true, kTableFieldDelimiter, title);
                deleteTableRows(tableKindOfGrid(grid.name()));
            }
            break;
        default:
            break;
        }
    });
}

void UserControl1::copyTableToClipboard(const GridModel* grid, bool selectedRowsOnly,
                                        const std::string& delimiter, const std::string& title) {
    ::copyTableToClipboard(clipboard(), grid, selectedRowsOnly, delimiter, title);
}

bool UserControl1::clipboardHasText() {
    return ::clipboardHasText(clipboard());
}

void UserControl1::pasteFromClipboard(GridModel* grid, const std::string& title) {
    TraceObj trace;
    trace.TR_ENTRY(kEditorTraceLevel, "pasteFromClipboard");
    if (!grid)
        return;
    const int added = pasteFromString(grid, clipboard().text(), title);
    showPrompt(std::to_string(added) + " line(s) added to the table.", "", PromptButtons::Ok);
    markMethodChanged();
    afterEditCheck(tableKindOfGrid(grid->name()));
}

int UserControl1::pasteFromString(GridModel* grid, const std::string& text, const std::string&) {
    if (!grid)
        return 0;
    const int32_t kind = tableKindOfGrid(grid->name());
    return ::pasteFromString(grid, text,
                             [&](Recordset& recordset) { addTableDefaultRow(recordset, kind); });
}

bool UserControl1::LoadSaveTextFile(bool open, std::string& text) {
    // The folder from the system information comes without its trailing "/".
    if (!m_LastTextFileFolder.empty() && !m_LastTextFileFolder.ends_with('/'))
        m_LastTextFileFolder += '/';
    return ::LoadSaveTextFile(fileDialog(), open, text, m_LastTextFileFolder);
}
