// The method into the targeted MS/MS page for the shown time segment: the
// MS side (UpdateUIMSScan), the CE grids and mode, the MS/MS side, the
// list's defaults and the targeted list, with the same codes and the same
// mark for a value that is not set (-1) as the writer. A method without a
// targeted CE table empties the CE table grid, so that a save does not store
// the table of the segment shown before. Errors are traced and raised.
#include "targeted/targetedPage.h"

#include <algorithm>
#include <cctype>

#include "autoMsms/autoMsmsPage.h"
#include "methodAccess/inputValidation.h"
#include "methodAccess/pageAccess.h"
#include "safeArray.h"
#include "shell/AcqPages.h"
#include "shell/UserControl1.h"

namespace {

constexpr const char* kDefaultWidthInvalidData =
    "Invalid data for Acquisition Targeted List tab Iso.width from DD: ";
constexpr int16_t kMediumWidth = 1;

// A stored text that is -1 or no number shows as an empty cell.
Variant optionalCell(const std::string& text) {
    if (text.empty() || !IsNumeric(text) || must(CDbl(text)) == kNotSetValue)
        return Variant("");
    return Variant(text.c_str());
}

int32_t bound(const SafeArray& array, uint32_t dim, bool upper) {
    int32_t value = 0;
    vbCheck(upper ? array.upperBound(dim, &value) : array.lowerBound(dim, &value));
    return value;
}

const SafeArray& arrayOf(const Variant& value, uint32_t dims) {
    const SafeArray* array = value.parray();
    if (!array || array->dims() != dims)
        throw VbError::fromNumber(kVbErrorTypeMismatch);
    return *array;
}

bool sameText(const std::string& a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

Variant element(const SafeArray& array, std::initializer_list<int32_t> at) {
    Variant value;
    vbCheck(array.getElement(std::vector<int32_t>(at), value));
    return value;
}

} // namespace

Variant TargetedPage::ddeAt(int32_t at) {
    EditorThreadState& s = state();
    Variant value;
    vbCheck(required(s.g_QvlMSDDESetpoint).get_DDEValues(s.g_CurrentTimeSegment, at, &value));
    return value;
}

void TargetedPage::UpdateUITargetMSMS() {
    pages::pageRoutine(state(), "UpdateUITargetMSMS", [&](const TraceObj& trace) {
        trace.TR_PRINT("Update MSScan");
        pages_.UpdateUIMSScan();
        trace.TR_PRINT("Finish updating ms scan params");
        trace.TR_PRINT("Update other target parameters");
        UpdateTarget_Parameters();
    });
}

void TargetedPage::UpdateTarget_Parameters() {
    pages::pageRoutine(state(), "UpdateTarget_Parameters", [&](const TraceObj& trace) {
        EditorThreadState& s = state();
        readCETable(trace);
        pages_.UpdateTargetCEPlot();
        pages_.TargetOptCE2_Click(must(CInt(dde("DDECollEngEnableTarget"))));

        pages_.update_ScanRange(ScanKind_TargetMSMS);
        const double rate = must(CDbl(pages::current(s, "AcquisitionRateMSMS")));
        box(msmsAcquireBox(kScanBoxTargetRate)).setText(CStr(must(Round(rate, 2))));
        pages_.CalcForScanRateScanRangeAndNumTransients(ScanKind_TargetMSMS, kScanBoxTargetRate);
        if (control_.m_bOfflineMethodEditor) {
            const double transients =
                must(CDbl(ddeAt(GetNumTransTargetIonSPForCurrentSamplingRate(s))));
            box(msmsAcquireBox(kScanBoxTargetTransients)).setText(CStr(transients));
            if (rate == 0.0)
                throw VbError::fromNumber(kVbErrorDivisionByZero);
            box(msmsAcquireBox(kScanBoxTargetTime))
                .setText(CStr(must(Round(1000.0 * (1.0 / rate), 1))));
        }

        trace.TR_PRINT("Update targeted list");
        const double deltaRT = must(CDbl(dde("TargetDefDeltaRT")));
        box(targetCtl::txtTargetedDefDeltaRT)
            .setText(deltaRT == kNotSetValue ? std::string() : CStr(deltaRT));
        TextBox& charge = box(targetCtl::txtTargetDefZ);
        charge.setText(std::to_string(TextToLong(variantText(dde("TargetDefZ")))));
        control_.m_lTargetDefCharge = TextToLong(charge.text());
        const int16_t width = must(CInt(dde("TargetDefIsoWidth")));
        ComboBox& widthList = form().get<ComboBox>(targetCtl::comboTargetDefIsoWidth);
        if (width >= 0 && width < static_cast<int16_t>(std::size(kIsolationWidthTexts))) {
            widthList.setText(kIsolationWidthTexts[width]);
        } else {
            showPrompt(kDefaultWidthInvalidData + std::to_string(width), "", PromptButtons::Ok);
            widthList.setText(kIsolationWidthTexts[kMediumWidth]);
        }
        control_.m_iTargetDefIsoWidthIndex = width;

        readList(trace);
        pages_.CalculateCycleTime();
        trace.TR_PRINT("Finish updating target mass list");
    });
}

void TargetedPage::readCETable(const TraceObj& trace) {
    const Variant stored = dde("CIDTableTarget");
    pages_.UpdateFixedCEs(false);
    pages_.UpdateSlopeOffsets(false);
    std::shared_ptr<Recordset> table = control_.GetRecordSet(TableKind_TargetCE);
    if (!stored.isEmpty()) {
        const SafeArray& array = arrayOf(stored, 2);
        const int32_t firstRow = bound(array, 1, false), lastRow = bound(array, 1, true);
        const int32_t firstColumn = bound(array, 2, false), lastColumn = bound(array, 2, true);
        trace.TR_PRINT("lower row = " + std::to_string(firstRow));
        trace.TR_PRINT("upper row = " + std::to_string(lastRow));
        trace.TR_PRINT("lower column = " + std::to_string(firstColumn));
        trace.TR_PRINT("upper column = " + std::to_string(lastColumn));
        if (lastColumn - firstColumn >= static_cast<int32_t>(std::size(kCETableColumns)))
            throw VbError::fromNumber(kVbErrorSubscriptOutOfRange);
        for (int32_t r = firstRow; r <= lastRow; ++r) {
            vbCheck(table->addNew());
            for (int32_t c = firstColumn; c <= lastColumn; ++c) {
                std::string text = variantText(element(array, {r, c}));
                trace.TR_PRINT("Inside ref mass list loop, sTemp =  " + text);
                if (text.empty())
                    text = "0";
                vbCheck(table->setValue(c - firstColumn, Variant(text.c_str())));
            }
            vbCheck(table->update());
        }
    }
    GridModel& ce = grid(grid::TargetCE2);
    ce.setDataSource(table);
    if (ce.rowCount() > 0)
        ce.setActiveRow(0);
}

void TargetedPage::readList(const TraceObj& trace) {
    Variant arrays[std::size(kTargetedColumns)];
    for (size_t k = 0; k < std::size(kTargetedColumns); ++k) {
        arrays[k] = dde(kTargetedColumns[k].parameter);
        if (k == 2)
            trace.TR_PRINT("Update target mass list1");
    }
    trace.TR_PRINT("get from DD");
    GridModel& list = grid(grid::TargetMSMS);
    std::shared_ptr<Recordset> table = control_.GetRecordSet(TableKind_Targeted);
    const Variant& masses = arrays[1];
    if (masses.isEmpty()) {
        list.setDataSource(table);
        return;
    }
    trace.TR_PRINT("Update target mass list2");
    const SafeArray& mass = arrayOf(masses, 1);
    const int32_t first = bound(mass, 1, false), last = bound(mass, 1, true);
    trace.TR_PRINT("lower1:  " + std::to_string(first));
    trace.TR_PRINT("upper1:  " + std::to_string(last));
    const std::string defaultWidth = std::to_string(control_.m_iTargetDefIsoWidthIndex + 1);
    for (int32_t i = first; i <= last; ++i) {
        std::string text[std::size(kTargetedColumns)];
        for (size_t k = 0; k < std::size(kTargetedColumns); ++k) {
            const Variant value = element(arrayOf(arrays[k], 1), {i});
            text[k] = variantText(value);
            if (k == 5 && IsNumeric(value))
                text[k] = std::to_string(must(CInt(value)) + 1);
        }
        vbCheck(table->addNew());
        const auto set = [&](const char* column, const Variant& value) {
            vbCheck(table->setValue(column, value));
        };
        // On: empty is on; a number is on when not 0; else a Boolean word.
        set("On", Variant::fromBool(text[0].empty() || must(CBool(text[0]))));
        set("Prec. m/z", Variant(IsNumeric(text[1]) && !text[1].empty() ? must(CDbl(text[1])) : 0.0));
        // A charge keeps its sign: the page check judges it, and the next
        // save stores what was read.
        set("Z", Variant(IsNumeric(text[2]) && !text[2].empty()
                             ? static_cast<int32_t>(must(CInt(text[2])))
                             : control_.m_lTargetDefCharge));
        if (IsNumeric(text[3]) && !text[3].empty()) {
            const double minutes = must(CDbl(text[3]));
            set("Ret. Time (min)", minutes == kNotSetValue ? Variant::null() : Variant(minutes));
        } else {
            set("Ret. Time (min)", Variant(0.0));
        }
        set("Delta Ret. Time (min)", optionalCell(text[4]));
        std::string width = defaultWidth;
        if (IsNumeric(text[5]) && !text[5].empty()) {
            const int16_t value = must(CInt(text[5]));
            width = value >= 1 && value <= 3 ? kIsolationWidthTexts[value - 1]
                                             : kIsolationWidthTexts[kMediumWidth];
        } else if (!text[5].empty()) {
            for (size_t c = 0; c < std::size(kIsolationWidthTexts); ++c)
                if (sameText(text[5], kIsolationWidthTexts[c]))
                    width = std::to_string(c + 1);
        }
        set("Iso. Width", Variant(width.c_str()));
        set("Collision Energy", optionalCell(text[6]));
        set("Acquisition Time (ms/spec)", optionalCell(text[7]));
        vbCheck(table->update());
    }
    list.setDataSource(table);
    if (list.rowCount() > 0)
        list.setActiveRow(0);
}
