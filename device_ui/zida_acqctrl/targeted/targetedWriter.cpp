// The targeted MS/MS page into the method: the mode test, the MS side
// (range, transients and rate, the MS1 time limit), and the parameters (the
// CE table and mode, the fixed energies and formula, the MS/MS side, the
// list's defaults and the targeted list). The MS side passes its failures
// on; the parameters report a failing put and go on with the next one, and
// a refused CE, default or list cell stops them with its message and
// raises, so that the save reports that the page was not written whole.
#include "targeted/targetedPage.h"

#include <optional>

#include "autoMsms/autoMsmsPage.h"
#include "methodAccess/inputValidation.h"
#include "methodAccess/pageAccess.h"
#include "safeArray.h"
#include "shell/AcqPages.h"
#include "shell/UserControl1.h"

using pages::kPageTraceLevel;
using pages::numericText;

namespace {

using Outcome = TableArrays::Outcome;

constexpr const char* kCETableInvalid = "Invalid input for CE table";
constexpr const char* kDefaultDeltaRTInvalid =
    "Invalid input for Acquisition tab Targeted subtab Default delta retention time.";
constexpr const char* kDefaultZInvalid = "Invalid input for Acquisition Targeted List tab Default Z.";
constexpr const char* kDefaultWidthInvalid =
    "Invalid input for Acquisition Targeted List tab Default Iso. Width: ";
constexpr const char* kListWidthInvalid = "Invalid input in Targeted List tab Iso.width column";
constexpr int16_t kTargetedMode = 1;

// How a list column's cell becomes its element.
struct ListColumnRule {
    enum Kind { On, Required, OptionalStop, Width, Optional } kind;
    VARTYPE type;
    const char* message; // the stop's or the fallback's message
};
constexpr ListColumnRule kListRules[] = {
    {ListColumnRule::On, VT_I2, nullptr},
    {ListColumnRule::Required, VT_R8, "Invalid input for Targeted List tab Prec. m/z column: "},
    {ListColumnRule::Required, VT_I4, "Invalid input for Targeted List tab Z column: "},
    {ListColumnRule::Required, VT_R8, "Invalid input for Targeted List tab RT column: "},
    {ListColumnRule::OptionalStop, VT_R8, "Invalid input for Targeted List tab Delta RT column: "},
    {ListColumnRule::Width, VT_I2, kListWidthInvalid},
    {ListColumnRule::Optional, VT_R8, "Invalid input for Targeted List tab CE Column"},
    {ListColumnRule::Optional, VT_R8, "Invalid input for Targeted List tab Acquisition Time column"},
};
static_assert(std::size(kListRules) == std::size(kTargetedColumns));

} // namespace

TableArrays targetCETableArrays(const Recordset& rows) {
    TableArrays table = ceTableArrays(rows);
    TableArrays result;
    result.rowCount = table.rowCount;
    result.traces.push_back("5");
    if (result.rowCount > 0) {
        result.traces.push_back("6");
        result.traces.insert(result.traces.end(), static_cast<size_t>(result.rowCount), "7");
    }
    if (table.outcome != Outcome::Written) {
        result.outcome = Outcome::Stopped;
        result.stopMessage = kCETableInvalid;
        return result;
    }
    if (result.rowCount > 0)
        result.traces.push_back("8");
    result.writes.push_back({"CIDTableTarget", std::move(table.writes.front().value)});
    return result;
}

TableArrays targetedListArrays(const Recordset& rows, const Variant& storedMass) {
    TableArrays result;
    const int32_t n = rows.recordCount();
    result.rowCount = n;
    if (n == 0) {
        result.traces.push_back("No rows in the target masslist table.  Set DDEvalues to 0.");
        for (const TargetedColumn& c : kTargetedColumns)
            result.writes.push_back({c.parameter, Variant()});
        return result;
    }
    result.traces.push_back("NumberOfItems = " + std::to_string(n));
    int32_t lower = kNewListLowerBound;
    if (!storedMass.isEmpty()) {
        const SafeArray* stored = storedMass.parray();
        if (!stored || FAILED(stored->lowerBound(1, &lower))) {
            result.outcome = Outcome::Failed;
            result.cellErrors.push_back(VbError::fromNumber(kVbErrorTypeMismatch));
            return result;
        }
    }
    result.traces.push_back("lower1:  " + std::to_string(lower));

    std::vector<DdeValueWrite> writes;
    for (size_t k = 0; k < std::size(kTargetedColumns); ++k) {
        const ListColumnRule& rule = kListRules[k];
        SafeArray array = SafeArray::vector(rule.type, static_cast<uint32_t>(n), lower);
        const int field = rows.fieldIndex(kTargetedColumns[k].column);
        for (int32_t r = 0; r < n; ++r) {
            const Variant cell = field < 0 ? Variant::null() : rows.valueAt(r, field);
            const std::vector<int32_t> at{lower + r};
            const std::string text = CStr(cell).valueOr("");
            std::optional<Variant> element;
            switch (rule.kind) {
            case ListColumnRule::On: {
                const VbResult<bool> on = CBool(cell);
                if (!on) {
                    result.cellErrors.push_back(on.error()); // the element stays 0
                    continue;
                }
                element = Variant(static_cast<int16_t>(on.value() ? -1 : 0));
                break;
            }
            case ListColumnRule::Width: {
                int16_t code = isolationWidthCode(cell);
                if (code < 0) {
                    result.messages.push_back(rule.message);
                    code = kFallbackIsolationWidth;
                }
                element = Variant(code);
                break;
            }
            case ListColumnRule::Optional:
                if (text.empty() || !IsNumeric(cell)) {
                    if (!text.empty())
                        result.messages.push_back(rule.message);
                    element = Variant(kNotSetValue);
                    break;
                }
                element = Variant(CDbl(cell).value());
                break;
            case ListColumnRule::OptionalStop:
            case ListColumnRule::Required:
                if (rule.kind == ListColumnRule::OptionalStop && text.empty()) {
                    element = Variant(kNotSetValue);
                    break;
                }
                if (!IsNumeric(cell)) {
                    result.outcome = Outcome::Stopped;
                    result.stopMessage = rule.message + text;
                    result.writes.clear();
                    return result;
                }
                element = rule.type == VT_I4 ? Variant(TextToLong(text))
                                             : Variant(CDbl(cell).value());
                break;
            }
            array.putElement(at, *element);
        }
        writes.push_back({kTargetedColumns[k].parameter, Variant(std::move(array))});
    }
    result.writes = std::move(writes);
    return result;
}

// ---- the writer

void TargetedPage::WriteTargetMSMS() {
    pages::pageRoutine(state(), "WriteTargetMSMS", [&](const TraceObj& trace) {
        if (must(CInt(pages::current(state(), "MSMSMode"))) != kTargetedMode) {
            trace.TR_PRINT("Current mode is not TargetedMSMS");
            return;
        }
        WriteTargetSurveyScan();
        WriteTargetMSMS_Parameters();
    });
}

void TargetedPage::WriteTargetSurveyScan() {
    pages::pageRoutine(state(), "WriteTargetSurveyScan", [&](const TraceObj& trace) {
        EditorThreadState& s = state();
        if (!control_.m_bOfflineMethodEditor) {
            pages_.write_ScanRange(ScanKind_TargetSurvey);
            const std::string transients = box(surveyScanBox(kScanBoxTargetTransients)).text();
            if (numericText(transients)) {
                // The rate is converted first: its failure leaves the
                // transients unwritten too.
                const std::string rateText = box(surveyScanBox(kScanBoxTargetRate)).text();
                const double rate = must(CDbl(rateText));
                pages::putAt(s, GetNumTransTargetSPForCurrentSamplingRate(s),
                             Variant(must(CDbl(transients))));
                pages_.CalculateCycleTime();
                pages::put(s, "AcquisitionRateMS", Variant(rate));
                trace.TR_PRINT("target ms time index= " + std::to_string(s.g_CurrentTimeSegment) +
                               ", Rate = " + rateText);
            }
        }
        putDDE("TargetMSFreqEnabled",
               Variant::fromBool(form().get<CheckBox>(targetCtl::EnableIRMScan).value() !=
                                 CheckValue::Unchecked));
        const std::string maxTime = box(targetCtl::txtMaxTimeMS1).text();
        if (numericText(maxTime))
            putDDE("TargetMSFreq", Variant(must(CDbl(maxTime))));
    });
}

namespace {

// One put or call of the parameters writer: a failure is traced and shown,
// and the writer goes on.
template <class Body>
void writerStep(EditorThreadState& state, const TraceObj& trace, Body body) {
    try {
        body();
    } catch (const VbError& error) {
        trace.TR_PRINT(uiErrorText(InstrumentTypeString(state), error));
        showPrompt(error.description(), "", PromptButtons::Ok);
    }
}

// A refused cell or box: its message, then the writer ends with its error.
[[noreturn]] void writerStop(EditorThreadState& state, const TraceObj& trace,
                             const std::string& message) {
    showPrompt(message, "", PromptButtons::Ok);
    const VbError error(kVbErrorInvalidParameter, message);
    trace.TR_PRINT(uiErrorText(InstrumentTypeString(state), error));
    throw error;
}

// The rows of a grid's table after its pending edit went in (none without a table).
const Recordset& committedRows(GridModel& grid) {
    static const Recordset none;
    grid.performAction(kGridActionExitEditMode);
    return grid.dataSource() ? *grid.dataSource() : none;
}

} // namespace

void TargetedPage::WriteTargetMSMS_Parameters() {
    TraceObj trace;
    trace.TR_ENTRY(kPageTraceLevel, "WriteTargetMSMS_Parameters");
    writeCETable(trace);
    writeMsmsScan(trace);
    writeDefaults(trace);
    writeList(trace);
}

void TargetedPage::writeCETable(const TraceObj& trace) {
    EditorThreadState& s = state();
    trace.TR_PRINT("Write collision energy");
    const Recordset& rows = committedRows(grid(grid::TargetCE2));
    TableArrays ce = targetCETableArrays(rows);
    for (const std::string& line : ce.traces)
        trace.TR_PRINT(line);
    if (ce.outcome == Outcome::Stopped)
        writerStop(s, trace, ce.stopMessage);
    for (const DdeValueWrite& write : ce.writes)
        writerStep(s, trace, [&] { putDDE(write.parameter.c_str(), write.value); });

    OptionGroup& modes = form().getOptionGroup(targetCtl::grpTargetOptCE2);
    if (modes.option(CEMode_Table).value()) {
        if (ce.rowCount > 0)
            writerStep(s, trace, [&] { putDDE("DDECollEngEnableTarget", Variant(int16_t{1})); });
        else
            showPrompt(InstrumentTypeString(s) + kTargetCETableEmpty, "", PromptButtons::Ok);
    } else {
        const int16_t mode = modes.option(CEMode_Formula).value() ? CEMode_Formula : CEMode_Fixed;
        writerStep(s, trace, [&] { putDDE("DDECollEngEnableTarget", Variant(mode)); });
    }
    writerStep(s, trace, [&] { pages_.WriteFixedCEs(false); });
    writerStep(s, trace, [&] { pages_.WriteSlopeOffsets(false); });
    writerStep(s, trace, [&] { pages_.UpdateTargetCEPlot(); });
}

void TargetedPage::writeMsmsScan(const TraceObj& trace) {
    EditorThreadState& s = state();
    trace.TR_PRINT("Write MS/MS parameters");
    if (control_.m_bOfflineMethodEditor)
        return;
    writerStep(s, trace, [&] { pages_.write_ScanRange(ScanKind_TargetMSMS); });
    // The transients and the rate go together or not at all.
    const std::string transients = box(msmsAcquireBox(kScanBoxTargetTransients)).text();
    const std::string rate = box(msmsAcquireBox(kScanBoxTargetRate)).text();
    if (transients.empty())
        return;
    if (!numericText(transients) || !numericText(rate)) {
        showPrompt(kMsmsScanRateInvalid, "", PromptButtons::Ok);
        return;
    }
    writerStep(s, trace, [&] {
        pages_.WriteMSMSTransientsAndRate(transients, rate,
                                          GetNumTransTargetIonSPForCurrentSamplingRate(s));
        trace.TR_PRINT("target ms2 time index= " + std::to_string(s.g_CurrentTimeSegment) +
                       ", Rate = " + rate);
    });
}

void TargetedPage::writeDefaults(const TraceObj& trace) {
    EditorThreadState& s = state();
    const std::string deltaRT = box(targetCtl::txtTargetedDefDeltaRT).text();
    if (deltaRT.empty()) {
        writerStep(s, trace, [&] {
            trace.TR_PRINT("Write eTargetDefDeltaRT = " +
                           CStr(dde("TargetDefDeltaRT")).valueOr(""));
            putDDE("TargetDefDeltaRT", Variant(kNotSetValue));
        });
    } else if (IsNumeric(deltaRT)) {
        writerStep(s, trace, [&] { putDDE("TargetDefDeltaRT", Variant(must(CDbl(deltaRT)))); });
    } else {
        writerStop(s, trace, kDefaultDeltaRTInvalid);
    }

    const std::string charge = box(targetCtl::txtTargetDefZ).text();
    if (!charge.empty()) {
        if (!IsNumeric(charge))
            writerStop(s, trace, kDefaultZInvalid);
        const int32_t z = TextToLong(charge);
        writerStep(s, trace, [&] {
            putDDE("TargetDefZ", Variant(z));
            control_.m_lTargetDefCharge = z;
        });
    }

    const std::string width = form().get<ComboBox>(targetCtl::comboTargetDefIsoWidth).text();
    int16_t code = -1;
    for (size_t c = 0; c < std::size(kIsolationWidthTexts); ++c)
        if (width == kIsolationWidthTexts[c])
            code = static_cast<int16_t>(c);
    if (code < 0) {
        showPrompt(kDefaultWidthInvalid + width, "", PromptButtons::Ok);
        code = kFallbackIsolationWidth;
    }
    control_.m_iTargetDefIsoWidthIndex = code;
    writerStep(s, trace, [&] { putDDE("TargetDefIsoWidth", Variant(code)); });
}

void TargetedPage::writeList(const TraceObj& trace) {
    EditorThreadState& s = state();
    trace.TR_PRINT("Write targeted mass list");
    const Recordset& rows = committedRows(grid(grid::TargetMSMS));
    std::optional<Variant> stored;
    if (rows.recordCount() == 0)
        stored = Variant();
    else
        writerStep(s, trace, [&] { stored = dde("TargetMass"); });
    if (!stored)
        return; // the stored list's bound is unknown: the list stays as it is
    const TableArrays arrays = targetedListArrays(rows, *stored);
    for (const std::string& line : arrays.traces)
        trace.TR_PRINT(line);
    if (arrays.outcome == Outcome::Stopped)
        writerStop(s, trace, arrays.stopMessage);
    for (const std::string& message : arrays.messages)
        showPrompt(message, "", PromptButtons::Ok);
    for (const VbError& error : arrays.cellErrors) {
        trace.TR_PRINT(uiErrorText(InstrumentTypeString(s), error));
        showPrompt(error.description(), "", PromptButtons::Ok);
    }
    if (arrays.outcome == Outcome::Written) {
        for (const DdeValueWrite& write : arrays.writes)
            writerStep(s, trace, [&] { putDDE(write.parameter.c_str(), write.value); });
        if (arrays.rowCount == 0)
            trace.TR_PRINT("Finish setting target array values to empty.");
    }
    writerStep(s, trace, [&] { pages_.CalculateCycleTime(); });
}
