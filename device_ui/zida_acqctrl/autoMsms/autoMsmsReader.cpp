// The auto MS/MS page's fill from the method: the survey scan block, the
// static exclusion and preferred/exclude lists with their defaults, and then
// the reader of the remaining data-dependent values (the CE table and mode,
// the MS/MS scan block, precursor selection, charge states, sort order,
// accumulation, purity, isotope model and the developer pairs). Each list
// is built in a new table and bound only after its last row, so that a fill
// that fails keeps the list it had. The first failure ends the fill and is
// raised. Runs on the editor's user-interface thread.
#include <cmath>
#include <string_view>

#include "autoMsms/autoMsmsPage.h"
#include "autoMsms/tableArrays.h"
#include "methodAccess/capabilities.h"
#include "methodAccess/inputValidation.h"
#include "prompt.h"
#include "shell/AcqPages.h"
#include "shell/UserControl1.h"
#include "shell/editorErrors.h"

namespace {

constexpr int32_t kVbErrorInvalidPropertyValue = 380;
constexpr int32_t kRateDigits = 2;
constexpr int32_t kTimeDigits = 1;
constexpr int16_t kMediumIsolationWidth = 1;

// The method's values as the page reads them.
double real(const Variant& v) {
    return v.isEmpty() ? 0.0 : must(CDbl(v));
}
int16_t wholeNumber(const Variant& v) {
    return v.isEmpty() ? int16_t{0} : must(CInt(v));
}
bool boolean(const Variant& v) {
    return v.isEmpty() ? false : must(CBool(v));
}
std::string text(const Variant& v) {
    return v.isEmpty() ? std::string() : must(CStr(v));
}
// The Boolean True or a number equal to -1; nothing else, and never a failure.
bool equalToTrue(const Variant& v) {
    if (v.vt() == VT_BOOL)
        return v.boolVal() == VARIANT_TRUE;
    if (v.isEmpty() || v.vt() == VT_BSTR || !IsNumeric(v))
        return false;
    const VbResult<double> number = CDbl(v);
    return number && number.value() == -1.0;
}
// A value as "counted": TextToLong of its text.
std::string counted(const Variant& v) {
    return std::to_string(TextToLong(CStr(v).valueOr("")));
}
std::string realText(const Variant& v) {
    return CStr(real(v));
}

const SafeArray& arrayOf(const Variant& v) {
    const SafeArray* array = v.parray();
    if (!array)
        throw VbError::fromNumber(kVbErrorTypeMismatch);
    return *array;
}
std::pair<int32_t, int32_t> boundsOf(const Variant& v, uint32_t dim = 1) {
    int32_t low = 0, high = -1;
    const SafeArray& array = arrayOf(v);
    if (FAILED(array.lowerBound(dim, &low)) || FAILED(array.upperBound(dim, &high)))
        throw VbError::fromNumber(kVbErrorSubscriptOutOfRange);
    return {low, high};
}
Variant element(const Variant& v, std::initializer_list<int32_t> at) {
    Variant value;
    const std::vector<int32_t> indexes(at);
    if (FAILED(arrayOf(v).getElement(indexes, value)))
        throw VbError::fromNumber(kVbErrorSubscriptOutOfRange);
    return value;
}

bool isNumber(const std::string& t) {
    return pages::numericText(t);
}
double number(const std::string& t) {
    return must(CDbl(std::string_view(t)));
}
std::string lowered(std::string t) {
    for (char& c : t)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return t;
}

// The preferred/exclude fields from a row's texts (field rules of the list).
Variant onField(const std::string& t) {
    if (t.empty())
        return Variant::fromBool(true);
    if (isNumber(t))
        return Variant::fromBool(number(t) != 0.0);
    if (lowered(t) == "true")
        return Variant::fromBool(true);
    if (lowered(t) == "false")
        return Variant::fromBool(false);
    throw VbError::fromNumber(kVbErrorTypeMismatch);
}
Variant realOr(const std::string& t, double otherwise) {
    return Variant(isNumber(t) ? number(t) : otherwise);
}
// Empty unless a number.
Variant realOrEmpty(const std::string& t) {
    return isNumber(t) ? Variant(number(t)) : Variant::null();
}
// Empty unless a number other than -1 (the writer's mark for an empty cell).
Variant optionalReal(const std::string& t) {
    if (!isNumber(t) || number(t) == kNotSetValue)
        return Variant::null();
    return Variant(number(t));
}
// "Prec. Type" and "Iso. Width": a number shows its text, a text its list value.
template <size_t N>
Variant listField(const std::string& t, const char* const (&texts)[N], int32_t fallback) {
    if (t.empty())
        return Variant(fallback);
    if (isNumber(t)) {
        const double value = number(t);
        for (size_t code = 0; code < N; ++code)
            if (value == code + 1.0)
                return Variant(texts[code]);
        return Variant(texts[fallback - 1]);
    }
    for (size_t code = 0; code < N; ++code)
        if (lowered(t) == lowered(texts[code]))
            return Variant(static_cast<int32_t>(code + 1));
    return Variant(fallback);
}
// A stored code as the row's text: a number becomes its list value.
std::string codeText(const Variant& v) {
    const std::string t = text(v);
    if (!isNumber(t))
        return t;
    return std::to_string(must(CInt(v)) + 1);
}

constexpr const char* kPreferredArrays[] = {
    "AutoOn",         "PrecMass",           "PrecDeltaMass",    "AutoMS2Charge", "AutoMS2PrecType",
    "AutoMS2RetTime", "AutoMS2DeltaRetTime", "IAutoMS2IosWidth", "AutoCollEng"};
enum PreferredArray { kOn, kMass, kDelta, kCharge, kType, kRt, kDeltaRt, kWidth, kEnergy };
constexpr int32_t kPreferredListValue = 1; // list value
constexpr int32_t kMediumCode = 2;    // list value

} // namespace

void AutoMsmsPage::UpdateUIAutotMSMSmode() {
    pages::pageRoutine(state(), "UpdateUIAutotMSMSmode", [&](TraceObj& trace) {
        trace.TR_PRINT("Update SurveyScan");
        UpdateUISurveyScan();
        trace.TR_PRINT("Finish updating survey scan params, start updating mass list");
        trace.TR_PRINT("Update Static exclusion mass list");
        fillStaticExclusionList(trace);
        trace.TR_PRINT("Update preferred/exclude mass table");
        fillPreferredList(trace);
        trace.TR_PRINT(
            "Finish updating preferred/exclude mass list, start updating other DDE params");
        trace.TR_PRINT("Update other DDE parameters");
        UpdateDDE_Parameters();
    });
}

void AutoMsmsPage::UpdateUISurveyScan() {
    pages::pageRoutine(state(), "UpdateUISurveyScan", [&](TraceObj&) {
        pages_.update_ScanRange(ScanKind_AutoSurvey);
        pages_.UpdateScanRate_SurveyScan();
    });
}

void AutoMsmsPage::fillStaticExclusionList(TraceObj& trace) {
    EditorThreadState& s = state();
    const std::shared_ptr<Recordset> table =
        control_.GetRecordSet(TableKind_StaticExclusion);
    trace.TR_PRINT("current time seg, exclusionMinIndex = " +
                   std::to_string(s.g_CurrentTimeSegment) +
                   std::to_string(ddeIndex("ExclusionMinMass")));
    const Variant starts = storedDDE("ExclusionMinMass");
    trace.TR_PRINT("after g_QvlMSDDESetpoint.DDEValues call");
    const Variant ends = storedDDE("ExclusionMaxMass");
    GridModel& ranges = grid(grid::InExMassList);
    if (starts.isEmpty()) {
        ranges.setDataSource(control_.GetRecordSet(TableKind_StaticExclusion));
        return;
    }
    const auto [low, high] = boundsOf(starts);
    for (int32_t i = low; i <= high; ++i) {
        std::string start = text(element(starts, {i}));
        std::string end = text(element(ends, {i}));
        vbCheck(table->addNew());
        vbCheck(table->setValue("Start m/z", Variant(start.empty() ? "0" : start)));
        vbCheck(table->setValue("End m/z", Variant(end.empty() ? "0" : end)));
        vbCheck(table->update());
    }
    ranges.setDataSource(table);
    if (table->recordCount() > 0)
        table->moveFirst();
}

void AutoMsmsPage::fillPreferredList(TraceObj&) {
    Form& f = form();
    // The defaults first: a row without a delta m/z takes the default just read.
    const double deltaRT = real(storedDDE("AutoDefDeltaRT"));
    TextBox& deltaRTBox = f.get<TextBox>(autoCtl::txtAutoDefDeltaRT);
    if (deltaRT == kNotSetValue) {
        deltaRTBox.setText("");
        control_.m_dAutoDefDeltaRT = kNotSetValue;
    } else {
        deltaRTBox.setText(CStr(deltaRT));
        control_.m_dAutoDefDeltaRT = deltaRT;
    }
    TextBox& deltaMassBox = f.get<TextBox>(autoCtl::txtAutoDefDeltaMass);
    deltaMassBox.setText(CStr(real(storedDDE("AutoDefDeltaMass"))));
    control_.m_dAutoDefDeltaMass = number(deltaMassBox.text());

    std::vector<Variant> arrays;
    for (const char* name : kPreferredArrays)
        arrays.push_back(storedDDE(name));
    GridModel& list = grid(grid::AutoMSMS);
    if (arrays[kMass].isEmpty()) {
        list.setDataSource(control_.GetRecordSet(TableKind_AutoPreferred));
    } else {
        const std::shared_ptr<Recordset> table = control_.GetRecordSet(TableKind_AutoPreferred);
        const auto [low, high] = boundsOf(arrays[kMass]);
        for (int32_t i = low; i <= high; ++i) {
            std::vector<std::string> t;
            for (int a = 0; a < static_cast<int>(arrays.size()); ++a) {
                const Variant value = element(arrays[a], {i});
                t.push_back(a == kType || a == kWidth ? codeText(value) : text(value));
            }
            const std::string& z = t[kCharge];
            vbCheck(table->addNew());
            vbCheck(table->setValue("On", onField(t[kOn])));
            vbCheck(table->setValue("Prec. m/z", realOr(t[kMass], 0.0)));
            vbCheck(table->setValue("Delta m/z (ppm)",
                                    realOr(t[kDelta], control_.m_dAutoDefDeltaMass)));
            vbCheck(table->setValue(
                "Z", isNumber(z) ? Variant(must(CInt(std::string_view(z)))) : Variant(int32_t{1})));
            vbCheck(table->setValue("Prec. Type",
                                    listField(t[kType], kPrecursorTypeTexts, kPreferredListValue)));
            // The retention time is no optional cell: the writer needs a number
            // there, and -1 (no window) is one the method holds.
            vbCheck(table->setValue("Ret. Time (min)", realOrEmpty(t[kRt])));
            vbCheck(table->setValue("Delta Ret. Time (min)", optionalReal(t[kDeltaRt])));
            vbCheck(table->setValue("Iso. Width",
                                    listField(t[kWidth], kIsolationWidthTexts, kMediumCode)));
            vbCheck(table->setValue("Collision Energy", optionalReal(t[kEnergy])));
            vbCheck(table->update());
        }
        list.setDataSource(table);
        if (table->recordCount() > 0)
            table->moveFirst();
    }
    // An excluded row's cells that it does not use are greyed.
    list.refresh();
    DisableAutoTableExcludeFields();
}

void AutoMsmsPage::UpdateDDE_Parameters() {
    pages::pageRoutine(state(), "UpdateDDE_Parameters", [&](TraceObj& trace) {
        EditorThreadState& s = state();
        Form& f = form();
        const auto box = [&](const char* name) -> TextBox& { return f.get<TextBox>(name); };

        // CE settings: the fixed energies and the formula, then the table and the mode.
        const Variant ceTable = storedDDE("DDECIDTable");
        pages_.UpdateFixedCEs(true);
        pages_.UpdateSlopeOffsets(true);
        GridModel& ce = grid(grid::CE2);
        ce.setDataSource(control_.GetRecordSet(TableKind_AutoCE));
        const std::shared_ptr<Recordset> rows = control_.GetRecordSet(TableKind_AutoCE);
        if (!ceTable.isEmpty()) {
            const auto [firstRow, lastRow] = boundsOf(ceTable, 1);
            const auto [firstColumn, lastColumn] = boundsOf(ceTable, 2);
            trace.TR_PRINT("lower row = " + std::to_string(firstRow));
            trace.TR_PRINT("upper row = " + std::to_string(lastRow));
            trace.TR_PRINT("lower column = " + std::to_string(firstColumn));
            trace.TR_PRINT("upper column = " + std::to_string(lastColumn));
            for (int32_t r = firstRow; r <= lastRow; ++r) {
                vbCheck(rows->addNew());
                for (int32_t c = firstColumn; c <= lastColumn; ++c) {
                    const std::string cell = text(element(ceTable, {r, c}));
                    vbCheck(rows->setValue(c - firstColumn, Variant(cell.empty() ? "0" : cell)));
                }
                vbCheck(rows->update());
            }
            ce.setDataSource(rows);
            if (rows->recordCount() > 0)
                rows->moveFirst();
        }
        const Variant mode = storedDDE("DDECollEngEnable");
        const int16_t ceMode =
            mode.isEmpty() ? int16_t{0} : must(CInt(Variant(must(CLng(mode)))));
        if (ceMode < CEMode_Fixed || ceMode > CEMode_Formula) {
            OptionGroup& options = f.getOptionGroup(autoCtl::grpOptCE2);
            for (int i = 0; i < options.count(); ++i)
                options.option(i).setValue(false);
        }
        pages_.OptCE2_Click(ceMode);

        // The MS/MS scan block.
        pages_.update_ScanRange(ScanKind_AutoMSMS);
        const double rate = real(pages::current(s, "AcquisitionRateMSMS"));
        box(msmsAcquireBox(kScanBoxRate)).setText(CStr(must(Round(rate, kRateDigits))));
        pages_.CalcForScanRateScanRangeAndNumTransients(ScanKind_AutoMSMS, kScanBoxRate);
        if (control_.m_bOfflineMethodEditor) {
            Variant transients;
            vbCheck(required(s.g_QvlMSDDESetpoint)
                        .get_DDEValues(s.g_CurrentTimeSegment,
                                       GetNumTransIonSPForCurrentSamplingRate(s), &transients));
            box(msmsAcquireBox(kScanBoxTransients)).setText(CStr(real(transients)));
            if (rate == 0.0)
                throw VbError::fromNumber(kVbErrorDivisionByZero);
            box(msmsAcquireBox(kScanBoxTime))
                .setText(CStr(must(Round(1.0 / rate * 1000.0, kTimeDigits))));
        }

        // Precursor selection.
        box(autoCtl::txtMaxPrecursors).setText(counted(storedDDE("numAbuns")));
        const bool exclusion = boolean(storedDDE("ActiveExclusionEnabled"));
        trace.TR_PRINT(std::string("eActiveExclusionEnabled value = ") +
                       (exclusion ? "True" : "False"));
        f.get<CheckBox>(autoCtl::chkAutoMSMSActiveExclusion).setChecked(exclusion);
        box(autoCtl::txtExcludedAfter).setText(counted(storedDDE("ExcludedAfter")));
        box(autoCtl::txtReleasedAfter).setText(realText(storedDDE("ReleaseAfter")));
        box(autoCtl::txtActiveDelay).setText(realText(storedDDE("AutoActiveDelay")));
        trace.TR_PRINT("eExcludedAfter value = " + counted(storedDDE("ExcludedAfter")));
        trace.TR_PRINT("eReleasedAfter value = " + realText(storedDDE("ReleaseAfter")));
        box(autoCtl::txtPrecursorAbsThreshold).setText(realText(storedDDE("CenThrshldAbsIon")));
        box(autoCtl::txtPrecursorRelThreshold).setText(realText(storedDDE("CenThrshldRelIon")));
        const int16_t width = wholeNumber(storedDDE("Isolation Width"));
        ComboBox& widths = f.get<ComboBox>(autoCtl::Combo2);
        if (width >= 0 && width < static_cast<int16_t>(std::size(kIsolationWidthTexts))) {
            widths.setText(kIsolationWidthTexts[width]);
        } else {
            showPrompt("Invalid input in for MS/MS Scan tab Isolation width from device driver:" +
                           std::to_string(width),
                       "", PromptButtons::Ok);
            widths.setText(kIsolationWidthTexts[kMediumIsolationWidth]);
        }

        if (!readChargeStates(trace))
            return;

        const bool byCharge = boolean(storedDDE("AutoSortCharge"));
        trace.TR_PRINT(std::string("eSortChargeState value = ") + (byCharge ? "True" : "False"));
        f.getOptionGroup(autoCtl::grpSortChargeOrAbund).option(byCharge ? 0 : 1).setValue(true);
        const auto check = [&](const char* name, const char* parameter) {
            f.get<CheckBox>(name).setChecked(equalToTrue(storedDDE(parameter)));
        };
        check(autoCtl::chkVaryScanSpeed, "PrecursorAbundBasedScanSpeed");
        UpdateVaryScanSpeed();
        check(autoCtl::chkActiveExclusionOfIsolationRanges, "ExclMediumAndWideIsolationRange");
        check(autoCtl::chkPreferredOnly, "AutoMSMSPreferredOnly");
        if (!f.get<ComboBox>(autoCtl::ComboIsotopeModel)
                 .setListIndex(wholeNumber(storedDDE("IsotopeModel"))))
            throw VbError::fromNumber(kVbErrorInvalidPropertyValue);
        box(autoCtl::txtPurityStringency).setText(realText(storedDDE("PurityStringency")));
        box(autoCtl::txtPurityCutoff).setText(realText(storedDDE("PurityCutoff")));
        box(autoCtl::txtTargetMS2TIC).setText(counted(storedDDE("TargetMS2TIC")));
        check(autoCtl::chkUseMS2AccLimit, "UseMS2AccLimit");
        check(autoCtl::chkUseDynPrecursorRejection, "UseDynPrecursorRejection");
        readDeveloperParameters(trace);
    });
}

bool AutoMsmsPage::readChargeStates(TraceObj& trace) {
    const Variant stored = storedDDE("AutoPrefState");
    ListBox& active = form().get<ListBox>(autoCtl::PVListBox2);
    ListBox& inactive = form().get<ListBox>(autoCtl::PVListBox1);
    active.clear();
    inactive.clear();
    if (stored.isEmpty()) {
        for (const char* label : kChargeStates)
            inactive.addItem(label);
        return true;
    }
    const auto [low, high] = boundsOf(stored);
    trace.TR_PRINT("lower1:  " + std::to_string(low));
    trace.TR_PRINT("upper1:  " + std::to_string(high));
    for (int32_t i = low; i <= high; ++i) {
        const Variant code = element(stored, {i});
        const VbResult<double> value = CDbl(code);
        bool known = false;
        for (int c = 0; value && c < static_cast<int>(std::size(kChargeStates)); ++c)
            if (value.value() == c) {
                active.addItem(kChargeStates[c]);
                known = true;
            }
        if (!known)
            showPrompt("Invalid input from device driver for Auto MS/MS More tab preferred charge "
                       "state: " +
                           CStr(code).valueOr(""),
                       "", PromptButtons::Ok);
    }
    // Which labels "Active" holds (">3" first: it holds "3"); the rest are inactive.
    constexpr int kTestOrder[] = {3, 0, 1, 2, 4};
    bool marked[std::size(kChargeStates)] = {};
    for (int j = 0; j < active.listCount(); ++j) {
        const std::string& entry = active.list(j);
        bool found = false;
        for (int code : kTestOrder) {
            if (entry.find(kChargeStates[code]) != std::string::npos) {
                marked[code] = found = true;
                break;
            }
        }
        if (!found) {
            showPrompt("Invalid text from Auto MS/MS More tab preferred charge state list2: " +
                           entry + std::to_string(j),
                       "", PromptButtons::Ok);
            return false;
        }
    }
    for (size_t c = 0; c < std::size(kChargeStates); ++c)
        if (!marked[c])
            inactive.addItem(kChargeStates[c]);
    return true;
}

void AutoMsmsPage::readDeveloperParameters(TraceObj& trace) {
    const Variant pairs = storedDDE("DEDeveloperParameters");
    if (pairs.isEmpty())
        return;
    const auto [low, high] = boundsOf(pairs);
    const int32_t count = static_cast<int32_t>(roundHalfEven((high - low) / 2.0));
    GridModel& developer = grid(grid::DEParams);
    Recordset& table = required(developer.dataSource());
    vbCheck(table.moveFirst());
    std::string list;
    for (int32_t k = 0; k < count; ++k) {
        if (k >= table.recordCount())
            throw VbError::fromNumber(kVbErrorSubscriptOutOfRange);
        vbCheck(table.setValueAt(k, 0, element(pairs, {low + 2 * k})));
        vbCheck(table.setValueAt(k, 1, element(pairs, {low + 2 * k + 1})));
        list += text(table.valueAt(k, 0)) + "," + text(table.valueAt(k, 1)) + ",";
    }
    trace.TR_PRINT("DEDeveloperParameters = " + list);
    developer.refresh();
}
