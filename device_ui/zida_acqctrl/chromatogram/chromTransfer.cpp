// The chromatogram rows to and from the method: every row becomes a new
// signal object (class "Pendrowe.MSSignalObject" from the class registry)
// handed to the driver under the row's signal index, and the method's
// signals are read back into a new table. New rows get indices above the
// highest one handed out since the last reading, so an index is never
// reused. The m/z ranges text is read and written in the C locale.
#include <algorithm>
#include <charconv>
#include <cmath>

#include "chromatogram/chromatogramPage.h"
#include "classRegistry.h"
#include "methodAccess/capabilities.h"
#include "methodAccess/pageAccess.h"
#include "prompt.h"
#include "safeArray.h"
#include "shell/UserControl1.h"
#include "shell/editorErrors.h"
#include "trace.h"

namespace {

constexpr const char* kBadScanType = "Invalid scan type in chromatogram tab Scan Type column";
constexpr const char* kBadPolarityType =
    "Invalid polarity type in chromatogram tab Polarity Type column";
constexpr const char* kSingleMass = "Invalid EIC extracted mass in Chromatogram tab Extracted "
                                    "table column - give a mass range instead of a single mass.";
constexpr const char* kBadMassText =
    "Invalid EIC mass extracted string in Chromatogram tab Extracted table column.";
constexpr const char* kBadIndexBookkeeping =
    "maxChromIndices is not correct, maxChromIndices < largestIndices";
constexpr const char* kBadMassArray = "Invalid chromatogram ArrayOfMassRanges from device driver "
                                      "- ArrayOfMassRanges 2nd dimension count != 2";
// A mass-range array: ranges from 1 in dimension 1, (start, end) in dimension 2.
constexpr int32_t kMassRangeLowerBound = 1;
constexpr uint32_t kMassRangeEnds = 2;

// A refused table stops the writing: its message is shown, and the error
// it raises makes the save report the failure instead of success.
[[noreturn]] void refuseTable(const char* message) {
    showPrompt(message, "", PromptButtons::Ok);
    throw VbError(kVbErrorInvalidArgument, message);
}

std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

// The code of a cell holding one of the codes; nullopt for a cell without a
// value or another number, an error for a text that is no number.
std::optional<int32_t> codeOf(const Variant& cell, std::initializer_list<int32_t> codes) {
    if (cell.isEmpty() || cell.vt() == VT_NULL)
        return std::nullopt;
    const double value = must(CDbl(cell));
    for (int32_t code : codes)
        if (value == code)
            return code;
    return std::nullopt;
}

// The [n x 2] real array of an EIC's ranges text; refuses a piece that is
// no range of two numbers.
Variant massRanges(const std::string& text) {
    const std::vector<std::string> pieces = extractedPieces(text);
    if (pieces.empty())
        throw VbError(kVbErrorSubscriptOutOfRange, "Subscript out of range");
    SafeArray array(VT_R8, {{static_cast<uint32_t>(pieces.size()), kMassRangeLowerBound},
                            {kMassRangeEnds, kMassRangeLowerBound}});
    for (size_t i = 0; i < pieces.size(); ++i) {
        const std::vector<std::string> ends = splitAtEvery(pieces[i], '-');
        if (ends.size() == 1)
            refuseTable(kSingleMass);
        const VbResult<double> start = CDbl(ends[0]);
        const VbResult<double> end = ends.size() == 2 ? CDbl(ends[1]) : VbResult<double>(0.0);
        if (ends.size() > 2 || !start || !end)
            refuseTable(kBadMassText);
        const int32_t range = kMassRangeLowerBound + static_cast<int32_t>(i);
        const int32_t first[] = {range, kMassRangeLowerBound};
        const int32_t second[] = {range, kMassRangeLowerBound + 1};
        vbCheck(array.putElement(first, Variant(start.value())));
        vbCheck(array.putElement(second, Variant(end.value())));
    }
    return Variant(std::move(array));
}

// An end of a range in decimal form (15 significant digits, C locale),
// never with an exponent, whose minus sign would read as a further dash.
std::string massText(double value) {
    std::string text = CStr(value);
    if (text.find_first_of("Ee") == std::string::npos)
        return text;
    const int magnitude = value == 0 ? 0 : static_cast<int>(std::floor(std::log10(std::fabs(value))));
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value,
                                            std::chars_format::fixed, std::max(0, 14 - magnitude));
    if (error != std::errc())
        return text;
    text.assign(buffer, end);
    if (text.find('.') != std::string::npos) {
        text.erase(text.find_last_not_of('0') + 1);
        if (text.back() == '.')
            text.pop_back();
    }
    return text;
}

} // namespace

std::vector<std::string> splitAtEvery(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1)
        parts.push_back(text.substr(start, at - start));
    parts.push_back(text.substr(start));
    return parts;
}

std::vector<std::string> extractedPieces(const std::string& text) {
    std::vector<std::string> pieces;
    for (const std::string& part : splitAtEvery(text, ','))
        if (std::string piece = trimmed(part); !piece.empty())
            pieces.push_back(std::move(piece));
    return pieces;
}

std::string extractedText(const Variant& ranges) {
    const SafeArray& array = *ranges.parray();
    const uint32_t count = array.bounds()[0].elements;
    const int32_t low1 = array.bounds()[0].lowerBound;
    const int32_t low2 = array.bounds()[1].lowerBound;
    std::string text;
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t range = low1 + static_cast<int32_t>(i);
        Variant start, end;
        const int32_t first[] = {range, low2};
        const int32_t second[] = {range, low2 + 1};
        vbCheck(array.getElement(first, start));
        vbCheck(array.getElement(second, end));
        if (i > 0)
            text += ",";
        text += massText(must(CDbl(start))) + "-" + massText(must(CDbl(end)));
    }
    return text;
}

void ChromatogramPage::WriteChromSetpoints() {
    pages::pageRoutine(state(), "WriteChromSetpoints", [&](const TraceObj& trace) {
        GridModel& g = grid();
        g.performAction(kGridActionExitEditMode);
        IQvlMSSignals& signals = required(state().g_QvlMSSignals);
        const int32_t rows = g.rowCount();
        int32_t limit = 0;
        vbCheck(signals.MaxNumberOfSignals(&limit));
        if (limit < rows) {
            showPrompt(kTooManyChromatograms + std::to_string(limit), "", PromptButtons::Ok);
            return;
        }
        const auto known = static_cast<int32_t>(chromSignalIndices.size());
        if (known < rows) {
            int32_t largest = 0;
            for (int32_t index : chromSignalIndices)
                largest = std::max(largest, index);
            if (maxChromIndices < largest)
                showPrompt(kBadIndexBookkeeping, "", PromptButtons::Ok);
            for (int32_t k = 1; k <= rows - known; ++k)
                chromSignalIndices.push_back(maxChromIndices + k);
            maxChromIndices += rows - known;
        }
        for (int row = g.firstRow(); row >= 0; row = g.nextRow(row)) {
            const auto cell = [&](const char* name) { return g.cellValue(row, column(name)); };
            ComPtr<IQvlMSSignalObject> signal;
            vbCheck(createInstance(kSignalObjectProgId, signal, CLSCTX_INPROC_SERVER));
            const std::string type = variantText(cell(chromCol::Type));
            vbCheck(signal->put_Name(Bstr(type)));
            Bstr name;
            vbCheck(signal->get_Name(&name));
            trace.TR_PRINT("WriteChromSP() - SignalObject.Name = " + name.str());
            // A label without a value is an empty label.
            const Variant label = cell(chromCol::Label);
            vbCheck(signal->put_Label(
                Bstr(label.vt() == VT_NULL ? std::string() : variantText(label))));
            const std::optional<int32_t> spectra = codeOf(cell(chromCol::ExptType), {1, 2, 0});
            if (!spectra)
                refuseTable(kBadScanType);
            vbCheck(signal->put_SpectrumType(*spectra));
            const std::optional<int32_t> polarity = codeOf(cell(chromCol::PolarityType), {0, 1, 2});
            if (!polarity)
                refuseTable(kBadPolarityType);
            vbCheck(signal->put_PolarityType(*polarity));
            vbCheck(signal->put_OffsetYMinimum(must(CDbl(cell(chromCol::Offset)))));
            vbCheck(signal->put_RangeYMaximum(must(CDbl(cell(chromCol::YRange)))));
            vbCheck(signal->put_IsAllScanSegments(VARIANT_TRUE));
            vbCheck(signal->put_IsAllTimeSegments(VARIANT_TRUE));
            if (type == "TIC" || type == "BPC") {
                vbCheck(signal->put_IsParameter(VARIANT_FALSE));
            } else if (type == "EIC") {
                vbCheck(signal->put_IsParameter(VARIANT_FALSE));
                const Variant extracted = cell(chromCol::Extracted);
                const std::string ranges =
                    extracted.vt() == VT_NULL ? std::string() : variantText(extracted);
                if (ranges.empty()) {
                    vbCheck(signal->put_IsMassRange(VARIANT_FALSE));
                } else {
                    vbCheck(signal->put_IsMassRange(VARIANT_TRUE));
                    vbCheck(signal->put_ArrayOfMassRanges(massRanges(ranges)));
                }
            } else if (type == "Setpoint" || type == "Actual") {
                vbCheck(signal->put_IsParameter(VARIANT_TRUE));
                const char* index = type == "Setpoint" ? chromCol::SetpointType : chromCol::ActualType;
                vbCheck(signal->put_ParameterIndex(must(CLng(cell(index)))));
            }
            vbCheck(signals.PutSignal(chromSignalIndices[static_cast<size_t>(row)], signal.get()));
        }
    });
}

bool ChromatogramPage::appendSignalRow(IQvlMSSignalObject& signal, const TraceObj& trace) {
    Bstr name, label;
    int32_t spectra = 0, polarity = 0;
    double offset = 0, range = 0;
    vbCheck(signal.get_Name(&name));
    trace.TR_PRINT("UpdateChromSP() - SignalObject.Name = " + name.str());
    vbCheck(signal.get_Label(&label));
    vbCheck(signal.get_SpectrumType(&spectra));
    vbCheck(signal.get_PolarityType(&polarity));
    vbCheck(signal.get_OffsetYMinimum(&offset));
    vbCheck(signal.get_RangeYMaximum(&range));
    Recordset& table = required(chromRecordSet);
    vbCheck(table.addNew());
    vbCheck(table.setValue(chromCol::Type, Variant(name)));
    vbCheck(table.setValue(chromCol::Label, Variant(label)));
    vbCheck(table.setValue(chromCol::ExptType, Variant(spectra)));
    vbCheck(table.setValue(chromCol::PolarityType, Variant(polarity)));
    vbCheck(table.setValue(chromCol::Offset, Variant(offset)));
    vbCheck(table.setValue(chromCol::YRange, Variant(range)));
    trace.TR_PRINT("Before Select Case");
    bool shaped = true;
    const std::string type = name.str();
    if (type == "EIC") {
        trace.TR_PRINT("XSN_EIC");
        VARIANT_BOOL isRange = VARIANT_FALSE;
        vbCheck(signal.get_IsMassRange(&isRange));
        std::string extracted;
        if (isRange != VARIANT_FALSE) {
            Variant ranges;
            vbCheck(signal.get_ArrayOfMassRanges(&ranges));
            // Only an array of n ranges by their two ends makes a text.
            const SafeArray* array = ranges.parray();
            shaped = array && array->dims() == 2 && array->bounds()[1].elements == kMassRangeEnds;
            if (shaped)
                extracted = extractedText(ranges);
        }
        vbCheck(table.setValue(chromCol::Extracted, Variant(extracted.c_str())));
    } else if (type == "Setpoint" || type == "Actual") {
        int32_t index = 0;
        vbCheck(signal.get_ParameterIndex(&index));
        vbCheck(table.setValue(type == "Setpoint" ? chromCol::SetpointType : chromCol::ActualType,
                               Variant(index)));
    }
    vbCheck(table.update());
    if (!shaped)
        showPrompt(kBadMassArray, "", PromptButtons::Ok);
    return shaped;
}

void ChromatogramPage::UpdateChromSetpoints() {
    pages::pageRoutine(state(), "UpdateChromSetpoints", [&](const TraceObj& trace) {
        chromSignalIndices.clear();
        maxChromIndices = 0;
        SSUltraGridChroms_Init();
        IQvlMSSignals& signals = required(state().g_QvlMSSignals);
        Variant stored;
        vbCheck(signals.GetSignalIndexes(&stored));
        trace.TR_PRINT("Before get lower and upper bound of SignalIndices from DD");
        std::vector<int32_t> indices;
        if (!stored.isEmpty()) {
            const SafeArray* array = stored.parray();
            if (!array || array->dims() != 1)
                throw VbError(kVbErrorTypeMismatch, "Type mismatch");
            int32_t lower = 0, upper = -1;
            vbCheck(array->lowerBound(1, &lower));
            vbCheck(array->upperBound(1, &upper));
            trace.TR_PRINT("lower indice = " + std::to_string(lower));
            trace.TR_PRINT("upper indice = " + std::to_string(upper));
            for (int32_t i = lower; i <= upper; ++i) {
                Variant element;
                const int32_t at[] = {i};
                vbCheck(array->getElement(at, element));
                indices.push_back(must(CLng(element)));
            }
        }
        trace.TR_PRINT("Chrom count = " + std::to_string(indices.size()));
        if (indices.empty())
            return;
        for (int32_t index : indices) {
            trace.TR_PRINT("arrSigIndices = " + std::to_string(index));
            chromSignalIndices.push_back(index);
        }
        maxChromIndices = std::max(0, *std::max_element(indices.begin(), indices.end()));
        trace.TR_PRINT("maxChromIndices = " + std::to_string(maxChromIndices));
        for (size_t j = 0; j < indices.size(); ++j) {
            trace.TR_PRINT("iIndex and arrSigIndices(iIndex) = " + std::to_string(j) + ", " +
                           std::to_string(indices[j]));
            ComPtr<IQvlMSSignalObject> signal;
            vbCheck(signals.GetSignal(indices[j], signal.put()));
            if (!appendSignalRow(required(signal), trace))
                return; // the rows read so far stay, unpainted
        }
        DisableFields();
        ShowColumns();
        trace.TR_PRINT("5");
    });
}
