// The chromatogram page's table: its fields and value lists (the setpoints
// and actuals the driver offers as traces), the greying of the cells a
// row's type does not use, the columns shown, the "&Add" and "&Delete"
// commands (Delete removes the row's signal from the method at once) and
// the grid's events, with the resets a type choice makes.
#include <algorithm>
#include <string_view>

#include "chromatogram/chromatogramPage.h"
#include "methodAccess/capabilities.h"
#include "methodAccess/inputValidation.h"
#include "methodAccess/pageAccess.h"
#include "prompt.h"
#include "shell/UserControl1.h"
#include "shell/editorErrors.h"
#include "trace.h"

namespace {

// A new row: "TIC", MS spectra, both polarities, offset and y range.
constexpr int16_t kNewRowExptType = 1;
constexpr int16_t kNewRowPolarity = 2;
constexpr double kNewRowOffset = 15.0;
constexpr double kNewRowYRange = 10000000.0;
constexpr const char* kNewEicRange = "1000-1500";
// The columns a row's type decides on, and the type that uses each.
constexpr std::pair<const char*, const char*> kTypeColumns[] = {
    {chromCol::Extracted, "EIC"},
    {chromCol::SetpointType, "Setpoint"},
    {chromCol::ActualType, "Actual"},
};
constexpr const char* kListColumns[] = {chromCol::Type, chromCol::SetpointType,
                                        chromCol::ActualType, chromCol::ExptType,
                                        chromCol::PolarityType};

bool isChromType(const std::string& text) {
    return std::any_of(std::begin(kChromTypes), std::end(kChromTypes),
                       [&](const char* type) { return text == type; });
}

// A table routine: its error is traced as "UI Error - in <name> - Error = "
// with the number and description, and raised again.
template <class Body>
void tableRoutine(EditorThreadState& state, const char* name, Body body) {
    TraceObj trace;
    trace.TR_ENTRY(pages::kPageTraceLevel, name);
    try {
        body(trace);
    } catch (const VbError& error) {
        trace.TR_PRINT(InstrumentTypeString(state) + "UI Error - in " + name + " - Error = " +
                       std::to_string(error.number()) + " Desc = " + error.description());
        throw;
    }
}

// A grid event: its error is traced as a routine's and shown as "UI Error - "
// and the description; nothing goes further.
template <class Body>
void tableEvent(EditorThreadState& state, const char* name, Body body) {
    try {
        tableRoutine(state, name, body);
    } catch (const VbError& error) {
        showPrompt("UI Error - " + error.description(), "", PromptButtons::Ok);
    }
}

ValueList setpointList(IQvlMSSetpoints& setpoints) {
    ValueList list;
    int32_t count = 0;
    vbCheck(setpoints.NumberOfSetpoints(&count));
    for (int32_t i = 0; i < count; ++i) {
        VARIANT_BOOL available = VARIANT_FALSE, excluded = VARIANT_FALSE;
        vbCheck(setpoints.SetpointIsInstrumentCurve(i, &available));
        vbCheck(setpoints.SetpointIsExcluded(i, &excluded));
        if (available == VARIANT_FALSE || excluded != VARIANT_FALSE)
            continue;
        Bstr label;
        vbCheck(setpoints.SetpointLabel(i, &label));
        list.add(Variant(static_cast<int16_t>(i)), label.str());
    }
    return list;
}

ValueList actualList(IQvlMSActuals& actuals) {
    ValueList list;
    int32_t count = 0;
    vbCheck(actuals.NumberOfActuals(&count));
    for (int32_t i = 0; i < count; ++i) {
        VARIANT_BOOL available = VARIANT_FALSE;
        vbCheck(actuals.ActualIsInstrumentCurve(i, &available));
        if (available == VARIANT_FALSE)
            continue;
        Bstr label;
        vbCheck(actuals.ActualLabel(i, &label));
        list.add(Variant(static_cast<int16_t>(i)), label.str());
    }
    return list;
}

// The lower and upper limit of a setpoint or an actual, by its driver index.
std::pair<double, double> traceLimits(EditorThreadState& state, bool setpoint, int32_t index) {
    double min = 0, max = 0;
    if (setpoint) {
        vbCheck(required(state.g_QvlMSSetpoints).SetpointMax(index, &max));
        vbCheck(required(state.g_QvlMSSetpoints).SetpointMin(index, &min));
    } else {
        vbCheck(required(state.g_QvlMSActuals).ActualMax(index, &max));
        vbCheck(required(state.g_QvlMSActuals).ActualMin(index, &min));
    }
    return {min, max};
}

ValueList codeList(std::initializer_list<const char*> texts) {
    ValueList list;
    int16_t code = 0;
    for (const char* text : texts)
        list.add(Variant(code++), text);
    return list;
}

} // namespace

ChromatogramPage::ChromatogramPage(UserControl1& control) : control_(control) {
    mnuChromTable.add("mnuAddChrom", "&Add").Click.connect([this] { mnuAddChrom_Click(); });
    mnuChromTable.add("mnuDeleteChrom", "&Delete").Click.connect([this] {
        mnuDeleteChrom_Click();
    });
}

EditorThreadState& ChromatogramPage::state() {
    return control_.shared();
}
GridModel& ChromatogramPage::grid() {
    return control_.form.get<GridModel>(grid::Chroms);
}
int ChromatogramPage::column(const char* name) {
    return grid().columnIndex(name);
}
std::string ChromatogramPage::text(int row, const char* name) {
    return grid().cellText(row, column(name));
}
void ChromatogramPage::setCell(int row, const char* name, const Variant& value) {
    vbCheck(grid().setCellValue(row, column(name), value));
}
void ChromatogramPage::markDirty() {
    pages::markChanged(state());
}
bool ChromatogramPage::isListColumn(int index) {
    return std::any_of(std::begin(kListColumns), std::end(kListColumns),
                       [&](const char* name) { return column(name) == index; });
}

void ChromatogramPage::connectEvents() {
    if (!connections_.empty())
        return;
    GridModel& g = grid();
    auto& c = connections_;
    c.emplace_back(g.MouseDown.connect(
        [this](const MouseEventArgs& args) { SSUltraGridChroms_MouseDown(args); }));
    c.emplace_back(
        g.DataError.connect([this](DataErrorArgs& args) { SSUltraGridChroms_Error(args); }));
    c.emplace_back(g.BeforeCellActivate.connect(
        [this](CellActivateArgs& args) { SSUltraGridChroms_BeforeCellActivate(args); }));
    c.emplace_back(g.BeforeCellUpdate.connect(
        [this](CellUpdateArgs& args) { SSUltraGridChroms_BeforeCellUpdate(args); }));
    // The grid stores a list choice as an update: the list handler follows
    // the update's handler, as the choice's own edit end runs it first.
    c.emplace_back(g.AfterCellUpdate.connect([this](const GridCell& cell) {
        SSUltraGridChroms_AfterCellUpdate(cell);
        if (isListColumn(cell.column))
            SSUltraGridChroms_CellListSelect(cell);
    }));
    c.emplace_back(
        g.CellChange.connect([this](const GridCell& cell) { SSUltraGridChroms_CellChange(cell); }));
}

void ChromatogramPage::SSUltraGridChroms_Init() {
    tableRoutine(state(), "SSUltraGridChroms_Init", [&](const TraceObj&) {
        EditorThreadState& s = state();
        GridModel& g = grid();
        connectEvents();
        // The type list is made once; the driver's lists follow the bound driver.
        const int oldType = g.columnIndex(chromCol::Type);
        const bool typeListKept = oldType >= 0 && g.column(oldType).valueList.has_value();
        ValueList setpoints = setpointList(required(s.g_QvlMSSetpoints));
        ValueList actuals = actualList(required(s.g_QvlMSActuals));
        ValueList experiments = ThisIsAQTOF(s) ? codeList({"Both", "MS", "MS/MS"})
                                               : codeList({"Both", "MS"});
        ValueList polarities = codeList({"Positive", "Negative", "Both"});

        auto table = std::make_shared<Recordset>();
        for (const char* field : {chromCol::Type, chromCol::Label, chromCol::Extracted,
                                  chromCol::ExptType, chromCol::SetpointType, chromCol::ActualType,
                                  chromCol::PolarityType})
            vbCheck(table->appendField(field, adBSTR));
        vbCheck(table->appendField(chromCol::Offset, adDouble));
        vbCheck(table->appendField(chromCol::YRange, adDouble));
        vbCheck(table->open(adOpenUnspecified, adLockOptimistic));
        chromRecordSet = table;
        g.setDataSource(table);

        if (!typeListKept) {
            ValueList types;
            for (const char* type : kChromTypes)
                types.add(Variant(type), type);
            g.setValueList(column(chromCol::Type), std::move(types));
        }
        g.setValueList(column(chromCol::SetpointType), std::move(setpoints));
        g.setValueList(column(chromCol::ActualType), std::move(actuals));
        g.setValueList(column(chromCol::ExptType), std::move(experiments));
        g.setValueList(column(chromCol::PolarityType), std::move(polarities));
        for (const auto& [name, type] : kTypeColumns)
            g.setColumnHidden(column(name), true);
        g.setColumnHidden(column(chromCol::PolarityType), !control_.m_bPolarityScanOption);
    });
}

void ChromatogramPage::DisableFields() {
    tableRoutine(state(), "DisableFields", [&](const TraceObj&) {
        GridModel& g = grid();
        for (int row = g.firstRow(); row >= 0; row = g.nextRow(row)) {
            const std::string type = CStr(g.cellValue(row, column(chromCol::Type))).valueOr("");
            if (!isChromType(type))
                continue; // a row of no known type keeps its colours
            for (const auto& [name, user] : kTypeColumns)
                g.setCellBackColor(row, column(name), type == user ? kColorWindow : kColorButtonFace);
        }
    });
}

void ChromatogramPage::ShowColumns() {
    tableRoutine(state(), "ShowColumns", [&](const TraceObj&) {
        GridModel& g = grid();
        for (const auto& [name, user] : kTypeColumns) {
            bool used = false;
            for (int row = g.firstRow(); row >= 0 && !used; row = g.nextRow(row))
                used = CStr(g.cellValue(row, column(chromCol::Type))).valueOr("") == user;
            g.setColumnHidden(column(name), !used);
        }
    });
}

void ChromatogramPage::mnuAddChrom_Click() {
    pages::pageHandler(state(), "mnuAddChrom_Click", [&](const TraceObj&) {
        GridModel& g = grid();
        g.performAction(kGridActionExitEditMode);
        Recordset& table = required(g.dataSource());
        vbCheck(table.addNew());
        vbCheck(table.setValue(chromCol::Type, Variant("TIC")));
        vbCheck(table.setValue(chromCol::Label, Variant("TIC")));
        vbCheck(table.setValue(chromCol::ExptType, Variant(kNewRowExptType)));
        vbCheck(table.setValue(chromCol::PolarityType, Variant(kNewRowPolarity)));
        vbCheck(table.setValue(chromCol::Offset, Variant(kNewRowOffset)));
        vbCheck(table.setValue(chromCol::YRange, Variant(kNewRowYRange)));
        vbCheck(table.update());
        DisableFields();
        ShowColumns();
        const int row = g.rowCount() - 1;
        g.setActiveRow(row);
        g.activateCell(row, column(chromCol::Label));
        control_.form.setActiveControl(&g);
        markDirty();
    });
}

void ChromatogramPage::mnuDeleteChrom_Click() {
    pages::pageHandler(state(), "mnuDeleteChrom_Click", [&](const TraceObj&) {
        GridModel& g = grid();
        g.performAction(kGridActionExitEditMode);
        const int row = g.activeRow();
        if (row < 0)
            return;
        const size_t position = static_cast<size_t>(row) + 1;
        const int rows = g.rowCount();
        vbCheck(required(g.dataSource()).deleteAt(row));
        if (position != 1)
            g.setActiveRow(row - 1);
        else if (rows > 1)
            g.setActiveRow(0);
        ShowColumns();
        if (chromSignalIndices.size() >= position) {
            // The entry goes with its row whatever the driver answers, so
            // that the later rows keep their own signals.
            const int32_t index = chromSignalIndices[position - 1];
            chromSignalIndices.erase(chromSignalIndices.begin() +
                                     static_cast<std::ptrdiff_t>(position - 1));
            vbCheck(required(state().g_QvlMSSignals).PutSignal(index, nullptr));
        }
        markDirty();
    });
}

void ChromatogramPage::SSUltraGridChroms_MouseDown(const MouseEventArgs& args) {
    if (args.button == kRightButton)
        mnuChromTable.popup({args.x, args.y});
}

void ChromatogramPage::SSUltraGridChroms_Error(DataErrorArgs& args) {
    TraceObj trace;
    trace.TR_ENTRY(pages::kPageTraceLevel, "SSUltraGridChroms_Error");
    args.showDialog = false;
    control_.m_strGridErrorMessage = kChromInvalidInput;
}

void ChromatogramPage::SSUltraGridChroms_BeforeCellActivate(CellActivateArgs& args) {
    TraceObj trace;
    trace.TR_ENTRY(pages::kPageTraceLevel, "SSUltraGridChroms_BeforeCellActivate");
    if (grid().cellBackColor(args.cell.row, args.cell.column) == kColorButtonFace)
        args.cancel = true;
}

void ChromatogramPage::SSUltraGridChroms_BeforeCellUpdate(CellUpdateArgs& args) {
    // A drop-down list cell takes only an item of its list.
    const auto& list = grid().column(args.cell.column).valueList;
    if (list && !list->findByText(args.text)) {
        args.cancel = true;
        control_.m_strGridErrorMessage = kChromInvalidInput;
    }
}

void ChromatogramPage::SSUltraGridChroms_AfterCellUpdate(const GridCell& cell) {
    tableEvent(state(), "SSUltraGridChroms_AfterCellUpdate", [&](const TraceObj&) {
        grid().performAction(kGridActionExitEditMode);
        markDirty();
        if (cell.column == column(chromCol::Type)) {
            DisableFields();
            ShowColumns();
        }
        ValidateChromTable(); // for the cell colours
    });
}

void ChromatogramPage::SSUltraGridChroms_CellChange(const GridCell&) {
    tableEvent(state(), "SSUltraGridChroms_CellChange", [&](const TraceObj&) { markDirty(); });
}

void ChromatogramPage::SSUltraGridChroms_CellListSelect(const GridCell& cell) {
    tableEvent(state(), "SSUltraGridChroms_CellListSelect", [&](const TraceObj& trace) {
        GridModel& g = grid();
        g.performAction(kGridActionExitEditMode); // the chosen item goes into the cell
        EditorThreadState& s = state();
        const int row = cell.row < g.rowCount() ? cell.row : -1;
        if (cell.column == column(chromCol::Type)) {
            trace.TR_PRINT("Select the chrom type cell");
            trace.TR_PRINT("get cellRow");
            // A label without a value counts as empty: it names no type.
            const std::string label = row >= 0 ? text(row, chromCol::Label) : "";
            trace.TR_PRINT("sChromLabel = " + label);
            if (row >= 0 && isChromType(label)) {
                for (const char* name :
                     {chromCol::ActualType, chromCol::SetpointType, chromCol::Extracted})
                    setCell(row, name, Variant(""));
                const std::string type = CStr(g.cellValue(row, column(chromCol::Type))).valueOr("");
                trace.TR_PRINT("Cell.Value = " + type);
                setCell(row, chromCol::Label, Variant(type.c_str()));
                if (type == "EIC")
                    setCell(row, chromCol::Extracted, Variant(kNewEicRange));
                const auto firstOf = [&](const char* name) -> const ValueListItem* {
                    const auto& list = g.column(column(name)).valueList;
                    return list && !list->empty() ? &list->items().front() : nullptr;
                };
                if (type == "Setpoint" || type == "Actual") {
                    // The list's first trace with its limits.
                    const bool setpoint = type == "Setpoint";
                    const char* chosen = setpoint ? chromCol::SetpointType : chromCol::ActualType;
                    if (const ValueListItem* first = firstOf(chosen)) {
                        const auto [min, max] =
                            traceLimits(s, setpoint, must(CLng(first->dataValue)));
                        setCell(row, chosen, first->dataValue);
                        setCell(row, chromCol::Offset, Variant(min));
                        setCell(row, chromCol::YRange, Variant(max));
                    }
                }
            }
            DisableFields();
            ShowColumns();
        } else if (cell.column == column(chromCol::SetpointType) ||
                   cell.column == column(chromCol::ActualType)) {
            const bool setpoint = cell.column == column(chromCol::SetpointType);
            trace.TR_PRINT(setpoint ? "Select the setpoint type cell" : "Select the actual type cell");
            if (row >= 0) {
                const auto [min, max] =
                    traceLimits(s, setpoint, must(CLng(g.cellValue(row, cell.column))));
                setCell(row, chromCol::YRange, Variant(max));
                setCell(row, chromCol::Offset, Variant(min));
            }
        }
        markDirty();
    });
}
