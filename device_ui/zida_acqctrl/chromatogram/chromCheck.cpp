// The chromatogram table's check: the row count against the driver's
// limit, then each row's Offset, Y-Range, m/z ranges and, for setpoint and
// actual traces, Y-Range above Offset; the first failing cell ends the check
// and is painted, the cells before it are painted valid. The page check
// brings the "Chromatogram" tab to the front when the table fails.
#include "chromatogram/chromatogramPage.h"
#include "methodAccess/inputValidation.h"
#include "methodAccess/pageAccess.h"
#include "prompt.h"
#include "shell/UserControl1.h"
#include "shell/editorErrors.h"
#include "trace.h"

namespace {

constexpr double kMaxSignalOffset = 100.0;
constexpr double kMaxSignalRange = 1e12;

bool isSpectrumSignal(const std::string& type) {
    return type == "TIC" || type == "EIC" || type == "BPC";
}

} // namespace

bool ChromatogramPage::ValidateExtractedMassesValue(const std::string& text) {
    TraceObj trace;
    trace.TR_ENTRY(pages::kPageTraceLevel, "ValidateExtractedMassesValue");
    try {
        if (text.empty()) {
            trace.TR_PRINT("Empty input for extracted mass column - Invalid, exit");
            return false;
        }
        const std::vector<std::string> pieces = extractedPieces(text);
        if (pieces.empty()) // only commas and blanks
            throw VbError(kVbErrorSubscriptOutOfRange, "Subscript out of range");
        for (const std::string& piece : pieces) {
            // The ends keep their blanks: the number test allows them.
            const std::vector<std::string> ends = splitAtEvery(piece, '-');
            if (ends.size() == 1) {
                trace.TR_PRINT("countStartEnds = 1 Invalid, exit");
                return false;
            }
            if (ends.size() > 2) { // a negative start's sign is a further dash
                trace.TR_PRINT("Error - Invalid, exit");
                return false;
            }
            const std::string& start = ends[0];
            const std::string& end = ends[1];
            trace.TR_PRINT("start, end = " + start + ", " + end);
            if (start.empty() || end.empty()) {
                trace.TR_PRINT("Empty input - Invalid, exit");
                return false;
            }
            if (!IsNumeric(start) || !IsNumeric(end)) {
                trace.TR_PRINT("Not a number input - Invalid, exit");
                return false;
            }
            const double low = must(CDbl(start));
            const double high = must(CDbl(end));
            if (low < 0 || high < 0) {
                trace.TR_PRINT("Negative input - Invalid, exit");
                return false;
            }
            if (!(high > low)) {
                trace.TR_PRINT("start>end Invalid, exit");
                return false;
            }
            trace.TR_PRINT("Valid start, end = " + start + ", " + end);
        }
        trace.TR_PRINT("Valid, exit");
        return true;
    } catch (const VbError& error) {
        trace.TR_PRINT(errorInText("ValidateExtractedMassesValue", error));
        throw;
    }
}

bool ChromatogramPage::ValidateChromTable() {
    TraceObj trace;
    trace.TR_ENTRY(pages::kPageTraceLevel, "ValidateChromTable");
    try {
        GridModel& g = grid();
        const int32_t rows = g.rowCount();
        trace.TR_PRINT("before1");
        int32_t limit = 0;
        vbCheck(required(state().g_QvlMSSignals).MaxNumberOfSignals(&limit));
        if (limit < rows) {
            showPrompt(kTooManyChromatograms + std::to_string(limit), "", PromptButtons::Ok);
            trace.TR_PRINT("chromUICount > MaxChrom Invalid, exit");
            return false;
        }
        trace.TR_PRINT("before3");
        const int offsetColumn = column(chromCol::Offset);
        const int rangeColumn = column(chromCol::YRange);
        for (int row = g.firstRow(); row >= 0; row = g.nextRow(row)) {
            const auto paint = [&](const char* name, bool valid) {
                ColorCellForValidity(g, row, column(name), valid);
            };
            const std::string type = CStr(g.cellValue(row, column(chromCol::Type))).valueOr("");
            const std::string offsetText = g.cellText(row, offsetColumn);
            if (!pages::numericText(offsetText)) {
                paint(chromCol::Offset, false);
                trace.TR_PRINT(offsetText.empty()
                                   ? std::string("offset sInput is empty")
                                   : "Invalid offset column data, exit, sInput = " + offsetText);
                return false;
            }
            const double offset = must(CDbl(offsetText));
            if (isSpectrumSignal(type) && (offset < 0 || offset > kMaxSignalOffset)) {
                paint(chromCol::Offset, false);
                trace.TR_PRINT("CHROM_OFFSET Invalid, exit");
                return false;
            }
            paint(chromCol::Offset, true);
            trace.TR_PRINT("Pass offset validation");
            const std::string rangeText = g.cellText(row, rangeColumn);
            if (!pages::numericText(rangeText)) {
                paint(chromCol::YRange, false);
                trace.TR_PRINT("CHROM_YRANGEInvalid, exit");
                return false;
            }
            const double range = must(CDbl(rangeText));
            if (isSpectrumSignal(type) && (range < 0 || range > kMaxSignalRange)) {
                paint(chromCol::YRange, false);
                trace.TR_PRINT("CHROM_YRANGE is a negative value - Invalid, exit");
                return false;
            }
            paint(chromCol::YRange, true);
            trace.TR_PRINT("Pass YRange validation");
            if (type == "EIC") {
                const bool valid = ValidateExtractedMassesValue(text(row, chromCol::Extracted));
                paint(chromCol::Extracted, valid);
                if (!valid) {
                    trace.TR_PRINT("ValidateExtractedMassesValue Invalid, exit");
                    return false;
                }
            }
            const struct {
                const char* type;
                const char* column;
                const char* tracePrefix;
                const char* invalidTrace;
            } traces[] = {
                {"Setpoint", chromCol::SetpointType,
                 "It is a setpoint, Row.Cells(CHROM_SPTYPE).Value = ",
                 "ValidateChromTable Setpoint Invalid - YRange <= Offset, exit"},
                {"Actual", chromCol::ActualType,
                 "It is a actual, Row.Cells(CHROM_ACTUALTYPE).Value = ",
                 "ValidateChromTable Actual Invalid - YRange <= Offset, exit"},
            };
            for (const auto& t : traces) {
                if (type != t.type)
                    continue;
                const std::string chosen =
                    CStr(g.cellValue(row, column(t.column))).valueOr("");
                trace.TR_PRINT(t.tracePrefix + chosen);
                if (!pages::numericText(chosen))
                    continue; // no trace chosen: nothing to compare
                const bool ordered = offset < range;
                paint(chromCol::Offset, ordered);
                paint(chromCol::YRange, ordered);
                if (!ordered) {
                    trace.TR_PRINT(t.invalidTrace);
                    return false;
                }
            }
        }
        trace.TR_PRINT("Chrom tab is valid, exit");
        return true;
    } catch (const VbError& error) {
        trace.TR_PRINT("Invalid data in ValidateChromTable - " + std::to_string(error.number()) +
                       " - " + error.description());
        return false;
    }
}

bool ChromatogramPage::ChromTab_IsValid() {
    TraceObj trace;
    trace.TR_ENTRY(pages::kPageTraceLevel, "ChromTab_IsValid");
    TabStrip& tabs = control_.form.get<TabStrip>(ctl::tabMain);
    try {
        const bool valid = ValidateChromTable();
        if (!valid)
            tabs.selectTab(kChromatogramTab);
        return valid;
    } catch (const VbError& error) {
        tabs.selectTab(kChromatogramTab);
        trace.TR_PRINT(errorInText("ChromTab_IsValid", error));
        throw;
    }
}
