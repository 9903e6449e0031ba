// The calibration page's calibrant mass list: the grid over a two-field table
// ("On", "Mass (m/z)"), the list of the current source and polarity shown in
// it, the lists of the open mass-list file kept in m_CalMassList (every edit
// handed over at once, so the object always holds the shown list), the file
// dialogs, and the queries by which the calibration, the ramps and the tune
// reports ask for masses. On the user-interface thread.
#include <algorithm>

#include "fileDialog.h"
#include "prompt.h"
#include "shell/tuneCalls.h"
#include "tuneFiles.h"
#include "uiServices.h"
#include "vbcompat.h"
#include "zida_tunecntrl.h"

#include "SystemInfo.h"

using namespace tunecalls;

namespace {

constexpr const char* kMassListGrid = "SSUltraGrid1_CalMassList";
constexpr const char* kOnField = "On";
constexpr const char* kMassField = "Mass (m/z)";
constexpr int kOnColumn = 0;
constexpr int kMassColumn = 1;
// The two columns' widths (twips).
constexpr int kOnColumnTwips = 300;
constexpr int kMassColumnTwips = 1100;
constexpr const char* kMassFormat = "0.000000";
constexpr double kLowestCalibrantMass = 30.0;
constexpr double kQuad4kUpperMass = 4000.0;
constexpr double kQuad8kUpperMass = 8000.0;
constexpr int32_t kQuadMaxMass4k = 1;
constexpr double kNoRowMass = 922.0;
constexpr int kMidMassRow = 6;
constexpr int32_t kPurposeRamp = 0;
constexpr int32_t kPurposeCalibration = 1;
constexpr int32_t kCalibrationMinimumMasses = 5;
constexpr int32_t kRampMaximumMasses = 5;
constexpr int kHeightAndResolutionOption = 3;
constexpr const char* kMassListFilter = "Mass list files (*.xml)|*.xml|All files (*.*)|*.*";
constexpr const char* kMassListCrLf = "\r\n";

enum MassListButton : int16_t {
    kAddMass = 0,
    kDeleteMasses = 1,
    kClearMasses = 2,
    kLoadMassList = 3,
    kSaveMassList = 4,
    kSelectAllMasses = 5,
    kSelectNoMasses = 6,
};

std::vector<std::string> splitText(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1)
        parts.push_back(text.substr(start, at - start));
    parts.push_back(text.substr(start));
    return parts;
}

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The file's name without folder and extension, either separator.
std::string massListBaseName(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

void traceError(TraceObj& trace, const VbError& error) {
    trace.TR_PRINT(error.description() + "\t" + std::to_string(error.number()));
}

} // namespace

std::string zida_tunecntrl::CalMassListSourceKey() {
    Bstr type;
    const std::string selected = form.get<ComboBox>("SelectSourceType").text();
    if (!selected.empty()) {
        tuneCheck(required(m_TuneLibFunctions)
                      .GetMassListTypeFromSourceTypeString(Bstr(selected), &type));
        return type.str();
    }
    // A source selector not yet filled: the tune source the driver holds.
    Bstr source;
    tuneCheck(required(m_Globals).GetFullSourceTypeStringFromEnum(
        must(CLng(readSetpoint(SetpointIndexes::eTuneSprayChamType))), &source));
    tuneCheck(required(m_TuneLibFunctions).GetMassListTypeFromSourceTypeString(source, &type));
    return type.str();
}

GridModel& zida_tunecntrl::calMassListGrid() {
    return form.get<GridModel>(kMassListGrid);
}

std::shared_ptr<Recordset> zida_tunecntrl::GetRecordSet(const std::vector<Variant>* values) {
    TraceObj trace;
    trace.TR_ENTRY(9, "GetRecordSet");
    try {
        auto table = std::make_shared<Recordset>();
        vbCheck(table->appendField(kOnField, adBoolean));
        vbCheck(table->appendField(kMassField, adDouble));
        vbCheck(table->open(adOpenUnspecified, adLockOptimistic));
        if (values) {
            vbCheck(table->addNew());
            const char* fields[] = {kOnField, kMassField};
            for (size_t i = 0; i < values->size() && i < 2; ++i)
                vbCheck(table->setValue(fields[i], (*values)[i]));
            vbCheck(table->update());
        }
        return table;
    } catch (const VbError& error) {
        traceError(trace, error);
        return nullptr;
    }
}

void zida_tunecntrl::InitializeSSUltraGrid_CalMassList() {
    TraceObj trace;
    trace.TR_ENTRY(4, "InitializeSSUltraGrid_CalMassList");
    try {
        GridModel& grid = calMassListGrid();
        grid.setDataSource(GetRecordSet());
        grid.setColumnWidth(kOnColumn, kOnColumnTwips);
        grid.setColumnStyle(kOnColumn, GridColumnStyle::CheckBox);
        grid.setColumnWidth(kMassColumn, kMassColumnTwips);
        grid.setColumnFormat(kMassColumn, kMassFormat);
    } catch (const VbError& error) {
        reportHandlerError("InitializeSSUltraGrid_CalMassList", error);
    } catch (const std::out_of_range& missing) {
        reportHandlerError("InitializeSSUltraGrid_CalMassList", VbError(91, missing.what()));
    }
}

void zida_tunecntrl::LoadMassListFile(const std::string& file) {
    TraceObj trace;
    trace.TR_ENTRY(4, "LoadMassListFile");
    m_bCalMassListDirty = false;
    try {
        tuneCheck(required(m_CalMassList).OpenMassListFile(Bstr(file)));
    } catch (const VbError& error) {
        showPrompt(std::string("Failed to open mass list file: ") + kMassListCrLf + kMassListCrLf +
                       file + kMassListCrLf + kMassListCrLf + error.description(),
                   "Tune", PromptButtons::Ok, PromptIcon::Error);
        return;
    }
    m_strCalMassListName = massListBaseName(file);
    SetMassListFrameCaption();
}

void zida_tunecntrl::LoadMassList(const std::string& massListType, const std::string& polarity) {
    TraceObj trace;
    trace.TR_ENTRY(4, "LoadMassList");
    if (m_bCalMassListDirty && !m_strCalMassListSource.empty() && !m_strCalMassListPolarity.empty())
        UpdateCalMassListObjList(m_strCalMassListSource, m_strCalMassListPolarity);
    m_bCalMassListDirty = false;
    m_strCalMassListSource = massListType.empty() ? CalMassListSourceKey() : massListType;
    m_strCalMassListPolarity = polarity;
    SafeArray lines(VT_BSTR, {{0, 0}});
    tuneCheck(required(m_CalMassList)
                  .GetMassListArray(Bstr(m_strCalMassListSource), Bstr(polarity), &lines));
    calMassListGrid().setDataSource(GetRecordSet());
    std::vector<std::string> texts;
    for (const Bstr& line : lines.data<Bstr>())
        texts.push_back(line.str());
    // An empty list text is no line at all.
    if (texts.size() == 1 && texts[0].empty())
        texts.clear();
    for (const std::string& line : texts)
        UltraGridRowInsert(splitText(line, '\t'));
}

void zida_tunecntrl::UltraGridRowInsert(std::vector<std::string> values) {
    TraceObj trace;
    trace.TR_ENTRY(9, "UltraGridRowInsert");
    try {
        GridModel& grid = calMassListGrid();
        // The first row makes a new table; later ones are added at the end.
        if (grid.rowCount() == 0 || !grid.dataSource())
            grid.setDataSource(GetRecordSet());
        Recordset& table = required(grid.dataSource());
        vbCheck(table.addNew());
        vbCheck(table.update());
        const int row = table.recordCount() - 1;
        const int columns = grid.columnCount();
        for (int i = 0; i < columns; ++i) {
            const bool present = static_cast<size_t>(i) < values.size();
            if (i == kOnColumn) {
                if (!present)
                    continue;
                const std::string& text = values[static_cast<size_t>(i)];
                if (IsNumeric(text)) {
                    const double number = must(CDbl(text));
                    if (number != 0.0 && number != 1.0) {
                        // A bare mass: selected, the number moves to the mass column.
                        vbCheck(grid.setCellValue(row, i, Variant::fromBool(true)));
                        values.insert(values.begin(), "true");
                    } else {
                        vbCheck(grid.setCellValue(row, i, Variant(Bstr(text))));
                    }
                } else {
                    vbCheck(
                        grid.setCellValue(row, i, Variant::fromBool(lowerCase(text) == "true")));
                }
            } else if (i == kMassColumn) {
                const double mass = present ? must(CDbl(values[static_cast<size_t>(i)])) : 0.0;
                vbCheck(grid.setCellValue(row, i, Variant(mass)));
            }
        }
    } catch (const VbError& error) {
        traceError(trace, error);
    }
}

void zida_tunecntrl::UpdateCalMassListObjList(std::string& source, std::string& polarity) {
    TraceObj trace;
    trace.TR_ENTRY(9, "UpdateCalMassListObjList");
    GridModel& grid = calMassListGrid();
    std::string text;
    for (int row = grid.firstRow(); row >= 0; row = grid.nextRow(row)) {
        const Variant on = grid.cellValue(row, kOnColumn);
        const bool used = on.vt() == VT_BOOL && on.boolVal() != 0;
        if (row > 0)
            text += "\n";
        text += std::string(used ? "true" : "false") + "\t" +
                must(CStr(grid.cellValue(row, kMassColumn)));
    }
    if (source.empty())
        source = CalMassListSourceKey();
    if (polarity.empty())
        polarity = GetPolarityStr();
    tuneCheck(required(m_CalMassList).UpdateMassList(Bstr(source), Bstr(polarity), Bstr(text)));
}

bool zida_tunecntrl::SaveMassListFile() {
    TraceObj trace;
    trace.TR_ENTRY(4, "SaveMassListFile");
    Bstr defaultName;
    tuneCheck(
        required(m_Globals).GetStringConstant(Bstr("DEFAULT_CAL_MASS_LIST_FILE"), &defaultName));
    for (;;) {
        FileDialogRequest request;
        request.mode = FileDialogMode::Save;
        request.filter = kMassListFilter;
        request.filterIndex = 1;
        request.initialFolder = nativePath(must(tuneFolder()) + "MassLists");
        request.fileName = "*.xml";
        const std::optional<std::string> chosen = fileDialog().show(request);
        if (!chosen || chosen->empty())
            return false;
        const std::string base = massListBaseName(*chosen);
        if (base != defaultName.str()) {
            tuneCheck(required(m_CalMassList).SaveMassListToFile(Bstr(*chosen)));
            m_bCalMassListDirty = false;
            m_strCalMassListName = base;
            SetMassListFrameCaption();
            return true;
        }
        if (showPrompt(std::string("The default calibration mass list file cannot be "
                                   "overwritten.") +
                           kMassListCrLf + "Please select a different file",
                       "Tune", PromptButtons::OkCancel) != PromptAnswer::Ok)
            return false;
    }
}

void zida_tunecntrl::SetMassListFrameCaption() {
    TraceObj trace;
    trace.TR_ENTRY(9, "SetMassListFrameCaption");
    Bstr defaultName;
    tuneCheck(
        required(m_Globals).GetStringConstant(Bstr("DEFAULT_CAL_MASS_LIST_FILE"), &defaultName));
    std::string caption =
        "Mass List: " + (m_strCalMassListName == defaultName.str() ? std::string("(default)")
                                                                   : m_strCalMassListName);
    if (m_bCalMassListDirty)
        caption += " *";
    form.get<Frame>("frmCalMassList").setCaption(caption);
}

void zida_tunecntrl::CheckGridMasses(bool on) {
    TraceObj trace;
    trace.TR_ENTRY(9, "CheckGridMasses");
    GridModel& grid = calMassListGrid();
    for (int row = grid.firstRow(); row >= 0; row = grid.nextRow(row))
        vbCheck(grid.setCellValue(row, kOnColumn, Variant::fromBool(on)));
    m_bCalMassListDirty = true;
    SetMassListFrameCaption();
    UpdateCalMassListObjList(m_strCalMassListSource, m_strCalMassListPolarity);
}

bool zida_tunecntrl::ValidateMassListTable() {
    TraceObj trace;
    trace.TR_ENTRY(9, "ValidateMassListTable");
    try {
        GridModel& grid = calMassListGrid();
        grid.performAction(kGridActionExitEditMode);
        double limit = kQuad8kUpperMass;
        int32_t quad = 0;
        tuneCheck(required(m_TuneLibFunctions).QuadType(&quad));
        if (quad == kQuadMaxMass4k)
            limit = kQuad4kUpperMass;
        for (int row = grid.firstRow(); row >= 0; row = grid.nextRow(row)) {
            const std::string text = grid.cellText(row, kMassColumn);
            const char* refusal = nullptr;
            if (text.empty()) {
                refusal = "Invalid - empty input, exit";
            } else if (!IsNumeric(text)) {
                refusal = "Invalid - input is not a number, exit";
            } else {
                const double mass = must(CDbl(text));
                if (mass < kLowestCalibrantMass || mass > limit)
                    refusal = "Invalid mass in mass list, exit";
            }
            if (refusal) {
                trace.TR_PRINT(refusal);
                grid.setCellBackColor(row, kMassColumn, kColorInvalid);
                trace.TR_PRINT("Invalid - bIsValid is false, exit");
                return false;
            }
            grid.setCellBackColor(row, kMassColumn, kColorWindow);
        }
        return true;
    } catch (const VbError& error) {
        trace.TR_PRINT("Error in ValidateMassListTable - " + std::to_string(error.number()) +
                       " - " + error.description());
        throw;
    }
}

bool zida_tunecntrl::IsMassListValidFor(int32_t purpose, int32_t& count,
                                        std::vector<double>& masses) {
    TraceObj trace;
    trace.TR_ENTRY(9, "IsMassListValidFor");
    count = 0;
    GridModel& grid = calMassListGrid();
    if (grid.rowCount() == 0)
        return false;
    std::vector<double> selected;
    double maximum = 0.0;
    bool haveMaximum = false;
    for (int row = grid.firstRow(); row >= 0; row = grid.nextRow(row)) {
        const Variant on = grid.cellValue(row, kOnColumn);
        if (!(on.vt() == VT_BOOL && on.boolVal() != 0))
            continue;
        const double mass = must(CDbl(grid.cellValue(row, kMassColumn)));
        if (!haveMaximum) {
            tuneCheck(required(m_TuneLibFunctions).GetMaxMassForCurrentMassRange(&maximum));
            haveMaximum = true;
        }
        if (mass < maximum) {
            selected.push_back(mass);
            ++count;
        }
    }
    // No mass counted is no selection, also where the count rules do not
    // apply (an autotune, another purpose); a calibration and a ramp say why.
    const bool ruled =
        !m_bAutotuneInProgress && (purpose == kPurposeCalibration || purpose == kPurposeRamp);
    if (count == 0 && !ruled)
        return false;
    if (!m_bAutotuneInProgress) {
        if (purpose == kPurposeCalibration && count < kCalibrationMinimumMasses) {
            showPrompt("Please load or create a Mass List with at least 5 selected masses before "
                       "running Calibration",
                       "", PromptButtons::Ok);
            return false;
        }
        if (purpose == kPurposeRamp) {
            const std::string title = instrumentType() + " Setpoint Editor - Tune";
            const OptionGroup* use = form.findOptionGroup("optUse");
            const bool heightAndResolution =
                use && use->selectedIndex() == kHeightAndResolutionOption;
            if (heightAndResolution && count != 1) {
                showPrompt("No more than 1 mass can be selected for ramping by Height and "
                           "Resolution!",
                           title, PromptButtons::Ok);
                return false;
            }
            if (!heightAndResolution && (count == 0 || count > kRampMaximumMasses)) {
                showPrompt("No more than 5 masses can be selected for ramping!", title,
                           PromptButtons::Ok);
                return false;
            }
        }
    }
    masses = std::move(selected);
    return true;
}

double zida_tunecntrl::GetLowestMass() {
    GridModel& grid = calMassListGrid();
    if (grid.rowCount() == 0)
        return kNoRowMass;
    return must(CDbl(grid.cellValue(grid.firstRow(), kMassColumn)));
}

double zida_tunecntrl::GetMidMass() {
    GridModel& grid = calMassListGrid();
    if (grid.rowCount() == 0)
        return kNoRowMass;
    const int row = std::min(grid.rowCount(), kMidMassRow) - 1;
    return must(CDbl(grid.cellValue(row, kMassColumn)));
}

double zida_tunecntrl::GetHighMass() {
    GridModel& grid = calMassListGrid();
    if (grid.rowCount() == 0)
        return kNoRowMass;
    return must(CDbl(grid.cellValue(grid.rowCount() - 1, kMassColumn)));
}

void zida_tunecntrl::cmdCalMassList_Click(int16_t index) {
    TraceObj trace;
    trace.TR_ENTRY(4, "cmdCalMassList_Click");
    try {
        GridModel& grid = calMassListGrid();
        auto changed = [&] {
            m_bCalMassListDirty = true;
            SetMassListFrameCaption();
            UpdateCalMassListObjList(m_strCalMassListSource, m_strCalMassListPolarity);
        };
        switch (index) {
        case kAddMass: {
            const std::string text = form.get<TextBox>("txtCalMassList").text();
            if (text.empty() || !IsNumeric(text)) {
                showPrompt("Invalid input for Mass List, input = " + text, "", PromptButtons::Ok);
                return;
            }
            double limit = kQuad8kUpperMass;
            int32_t quad = 0;
            tuneCheck(required(m_TuneLibFunctions).QuadType(&quad));
            if (quad == kQuadMaxMass4k)
                limit = kQuad4kUpperMass;
            const double mass = must(CDbl(text));
            if (mass < kLowestCalibrantMass || mass > limit) {
                showPrompt("Invalid input for Mass List, please enter a value between 30 to " +
                               std::to_string(static_cast<int>(limit)) + ". Input = " + text,
                           "", PromptButtons::Ok);
                return;
            }
            UltraGridRowInsert(splitText("True," + text, ','));
            // The mass column's ascending sort: the rows again, by mass.
            struct Row {
                Variant on;
                double mass;
            };
            std::vector<Row> rows;
            for (int row = grid.firstRow(); row >= 0; row = grid.nextRow(row))
                rows.push_back({grid.cellValue(row, kOnColumn),
                                CDbl(grid.cellValue(row, kMassColumn)).valueOr(0.0)});
            std::stable_sort(rows.begin(), rows.end(),
                             [](const Row& a, const Row& b) { return a.mass < b.mass; });
            grid.setDataSource(GetRecordSet());
            Recordset& table = required(grid.dataSource());
            for (const Row& row : rows) {
                vbCheck(table.addNew());
                vbCheck(table.setValue(kOnField, row.on));
                vbCheck(table.setValue(kMassField, Variant(row.mass)));
                vbCheck(table.update());
            }
            changed();
            return;
        }
        case kDeleteMasses:
            grid.deleteSelectedRows();
            changed();
            return;
        case kClearMasses:
            grid.setDataSource(GetRecordSet());
            changed();
            return;
        case kLoadMassList: {
            if (m_bCalMassListDirty) {
                UpdateCalMassListObjList(m_strCalMassListSource, m_strCalMassListPolarity);
                if (showPrompt("The calibration mass list has changed. Do you want to save it?",
                               instrumentType() + " Tune",
                               PromptButtons::YesNo) == PromptAnswer::Yes) {
                    SaveMassListFile();
                    m_bCalMassListDirty = false;
                }
            }
            // From here on any error ends the click without a word.
            try {
                FileDialogRequest request;
                request.mode = FileDialogMode::Open;
                request.filter = kMassListFilter;
                request.filterIndex = 1;
                request.initialFolder = nativePath(must(tuneFolder()) + "MassLists");
                request.fileName = "*.xml";
                const std::optional<std::string> chosen = fileDialog().show(request);
                if (!chosen || chosen->empty())
                    return;
                LoadMassListFile(*chosen);
                LoadMassList(CalMassListSourceKey(), GetPolarityStr());
            } catch (const VbError& error) {
                traceError(trace, error);
            }
            return;
        }
        case kSaveMassList:
            if (m_bCalMassListDirty)
                UpdateCalMassListObjList(m_strCalMassListSource, m_strCalMassListPolarity);
            SaveMassListFile();
            return;
        case kSelectAllMasses:
            CheckGridMasses(true);
            return;
        case kSelectNoMasses:
            CheckGridMasses(false);
            return;
        default:
            return;
        }
    } catch (const VbError& error) {
        reportHandlerError("cmdCalMassList_Click", error);
    }
}

void zida_tunecntrl::txtCalMassList_KeyUp(int16_t keyCode) {
    TraceObj trace;
    trace.TR_ENTRY(4, "txtCalMassList_KeyUp");
    try {
        TextBox& box = form.get<TextBox>("txtCalMassList");
        bool entered = false;
        tuneCheck(required(m_Globals).bUserTypedSomethingAndPressedEnter(keyCode, Bstr(box.text()),
                                                                         &entered));
        if (!entered)
            return;
        cmdCalMassList_Click(kAddMass);
        box.setText("");
    } catch (const VbError& error) {
        const std::string line = "error[" + std::to_string(error.number()) +
                                 "] in txtCalMassList_KeyUp(): " + error.description();
        if (m_TuneLibFunctions)
            m_TuneLibFunctions->WriteLineToTuneErrorLogFile(Bstr(line));
    }
}

void zida_tunecntrl::chkWarnNonDefaultMassList_Click() {
    TraceObj trace;
    trace.TR_ENTRY(4, "chkWarnNonDefaultMassList_Click");
    if (!m_bUIInitialized || !m_TunePrefs)
        return;
    const bool ticked = form.get<CheckBox>("chkWarnNonDefaultMassList").checked();
    // A failed write of the preference is ignored.
    m_TunePrefs->WriteTunePreference(
        Bstr("ManualCalibration_WarnIfCalibratingWithoutDefaultMassList"),
        Bstr(ticked ? "Yes" : "No"));
}

void zida_tunecntrl::SSUltraGrid1_CalMassList_AfterCellUpdate() {
    TraceObj trace;
    trace.TR_ENTRY(4, "SSUltraGrid1_CalMassList_AfterCellUpdate");
    try {
        ValidateMassListTable();
    } catch (const VbError& error) {
        reportHandlerError("SSUltraGrid1_CalMassList_AfterCellUpdate", error);
    }
}

void zida_tunecntrl::SSUltraGrid1_CalMassList_AfterExitEditMode() {
    TraceObj trace;
    trace.TR_ENTRY(4, "SSUltraGrid1_CalMassList_AfterExitEditMode");
    try {
        m_bCalMassListDirty = true;
        UpdateCalMassListObjList(m_strCalMassListSource, m_strCalMassListPolarity);
        SetMassListFrameCaption();
    } catch (const VbError& error) {
        reportHandlerError("SSUltraGrid1_CalMassList_AfterExitEditMode", error);
    }
}

void zida_tunecntrl::SSUltraGrid1_CalMassList_KeyDown(int16_t keyCode) {
    // The key's own loop of the platform's grid has no place here: the
    // handler only tells the trace which key went down.
    TraceObj trace;
    trace.TR_ENTRY(4, "SSUltraGrid1_CalMassList_KeyDown");
    trace.TR_PRINT("KeyCode=" + std::to_string(keyCode));
}
