// The tune history in the string setpoint eTuneInfo (118): eight records
// joined by "#" and, as the ninth field, the number of the record written
// last; a record is the tune kind, the polarity, the upper m/z of the mass
// range and the date and time, joined by "|". Records 0 to 3 are the
// positive polarity's TOF initial tune, TOF tune, quadrupole initial tune and
// quadrupole tune, 4 to 7 the negative polarity's. "Info" and "None" stand
// for a history not yet written. The writer keeps the history only while the
// engineering controls (Frame13) are shown.
#include "prompt.h"
#include "shell/tuneCalls.h"
#include "tuneMessageQueue.h"
#include "tuneTime.h"
#include "vbcompat.h"
#include "zida_tunecntrl.h"

using namespace tunecalls;
namespace sp = SetpointIndexes;

namespace {

constexpr size_t kHistoryRecords = 8;
constexpr size_t kHistoryFields = 4;
constexpr size_t kHistoryMassField = 2;
constexpr uint32_t kUpdateTuneInfoPauseMs = 200;

const char* const kDefaultHistory[kHistoryRecords] = {
    "Init TOF Tune|Positive|Not Tuned|<none>",    "<TOF tune type>|Positive|Not Tuned|<none>",
    "<Quad tune type>|Positive|Not Tuned|<none>", "<Quad tune type>|Positive|Not Tuned|<none>",
    "<TOF tune type>|Negative|Not Tuned|<none>",  "<TOF tune type>|Negative|Not Tuned|<none>",
    "<Quad tune type>|Negative|Not Tuned|<none>", "<Quad tune type>|Negative|Not Tuned|<none>"};

std::vector<std::string> splitHistory(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

// The history's records and last number; nullopt for a text that does not
// follow the format (nine fields, records of four fields, a number 0 to 7).
struct TuneHistory {
    std::vector<std::string> records;
    int last = 0;
};
std::optional<TuneHistory> parseHistory(const std::string& text) {
    const std::vector<std::string> fields = splitHistory(text, '#');
    if (fields.size() != kHistoryRecords + 1)
        return std::nullopt;
    TuneHistory history;
    history.records.assign(fields.begin(), fields.begin() + kHistoryRecords);
    for (const std::string& record : history.records)
        if (splitHistory(record, '|').size() != kHistoryFields)
            return std::nullopt;
    const VbResult<int16_t> last = IsNumeric(fields.back()) ? CInt(fields.back())
                                                            : VbResult<int16_t>(VbError(13, ""));
    if (!last || last.value() < 0 || last.value() >= static_cast<int>(kHistoryRecords))
        return std::nullopt;
    history.last = last.value();
    return history;
}

TuneHistory defaultHistory() {
    TuneHistory history;
    history.records.assign(std::begin(kDefaultHistory), std::end(kDefaultHistory));
    return history;
}

} // namespace

void zida_tunecntrl::UpdateAndWriteLastTuneInfo(const std::string& tuneKind) {
    TraceObj trace;
    trace.TR_ENTRY(4, "UpdateAndWriteLastTuneInfo");
    const Control* frame = form.find("Frame13");
    if (!frame || !frame->visible())
        return;
    const std::string text = must(CStr(readSetpoint(sp::eTuneInfo)));
    std::optional<TuneHistory> parsed;
    if (text != "Info" && text != "None") {
        parsed = parseHistory(text);
        if (!parsed)
            trace.TR_PRINT("The tune history does not follow its format; taken as \"None\": " +
                           text);
    }
    TuneHistory history = parsed ? *parsed : defaultHistory();
    const int base = must(CLng(readSetpoint(sp::eTunePolarity))) != 0 ? 4 : 0;
    Bstr polarity;
    tuneCheck(required(m_TuneLibFunctions).GetPolarityStr(&polarity));
    double maxMass = 0.0;
    tuneCheck(m_TuneLibFunctions->GetMaxMassForCurrentMassRange(&maxMass));
    const std::string written = tuneKind + "|" + polarity.str() + "|" + CStr(maxMass) + "|" +
                                tuneGeneralDateTime(tuneLocalTime());
    const std::string tofReset = "<TOF Tune Type>|" + polarity.str() + "|Not Tuned|<none>";
    const std::string quadReset = "<Quad Tune Type>|" + polarity.str() + "|Not Tuned|<none>";
    auto record = [&](int n) -> std::string& { return history.records[static_cast<size_t>(n)]; };
    if (tuneKind == "TOFInitialAutotune") {
        record(base) = written;
        record(base + 1) = tofReset;
        history.last = base + 1;
    } else if (tuneKind == "TOFAutotune" || tuneKind == "TOFQuickAutotune" ||
               tuneKind == "TOFSetDetectorGain" ||
               tuneKind == "TOFFastPolaritySwitchingAutotune") {
        record(base + 1) = written;
        history.last = base + 1;
    } else if (tuneKind == "QuadInitialAutotune") {
        record(base + 2) = written;
        record(base + 3) = quadReset;
        history.last = base + 3;
    } else if (tuneKind == "QuadAutotune") {
        record(base + 3) = written;
        history.last = base + 3;
    }
    std::string out;
    for (const std::string& r : history.records)
        out += r + "#";
    out += std::to_string(history.last);
    writeSetpoint(sp::eTuneInfo, Variant(out.c_str()));
}

void zida_tunecntrl::ShowCurrentlyTunedMassRange(const std::string& tuneHistory) {
    TraceObj trace;
    trace.TR_ENTRY(9, "ShowCurrentlyTunedMassRange");
    Label& label = form.get<Label>("lblCurrentlyTuneMassRange");
    if (tuneHistory == "Info" || tuneHistory == "None") {
        label.setCaption("Not Tuned");
        return;
    }
    const std::optional<TuneHistory> history = parseHistory(tuneHistory);
    if (!history) {
        trace.TR_PRINT("The tune history does not follow its format; taken as \"None\": " +
                       tuneHistory);
        label.setCaption("Not Tuned");
        return;
    }
    const int last = history->last;
    // TOF records only: the quadrupole's keep the caption.
    if (last != 0 && last != 1 && last != 4 && last != 5)
        return;
    const std::vector<std::string> fields =
        splitHistory(history->records[static_cast<size_t>(last)], '|');
    label.setCaption(fields[kHistoryMassField] + " m/z");
}

void zida_tunecntrl::cmdUpdateTuneInfo_Click() {
    TraceObj trace;
    trace.TR_ENTRY(4, "cmdUpdateTuneInfo_Click");
    try {
        UpdateAndWriteLastTuneInfo("TOFAutotune");
        tunePause(kUpdateTuneInfoPauseMs);
        tunePumpMessageQueue();
        tunePause(kUpdateTuneInfoPauseMs);
        tunePumpMessageQueue();
        tunePause(kUpdateTuneInfoPauseMs);
        ShowCurrentlyTunedMassRange(must(CStr(readSetpoint(sp::eTuneInfo))));
    } catch (const VbError& error) {
        reportHandlerError("cmdUpdateTuneInfo_Click", error);
    }
}

void zida_tunecntrl::cmdShowExtendedTuneHistory_Click() {
    TraceObj trace;
    trace.TR_ENTRY(4, "cmdShowExtendedTuneHistory_Click");
    try {
        const std::string text = must(CStr(readSetpoint(sp::eTuneInfo)));
        std::vector<std::vector<std::string>> rows;
        std::optional<TuneHistory> history;
        if (text != "Info" && text != "None") {
            history = parseHistory(text);
            if (!history)
                trace.TR_PRINT("The tune history does not follow its format; taken as \"None\"");
        }
        if (history) {
            for (const std::string& record : history->records)
                rows.push_back(splitHistory(record, '|'));
        } else {
            for (size_t i = 0; i < kHistoryRecords; ++i) {
                const std::string kind = i == 0                ? "Last Pos TOF Init Tune"
                                         : (i == 2 || i == 3) ? "<Quad tune type>"
                                                              : "<TOF tune type>";
                const std::string date =
                    i == 0 || i == 4 ? "<date in system standard date format>" : "<date>";
                rows.push_back({kind, i < 4 ? "Positive" : "Negative", "<mass range mode>", date});
            }
        }
        std::string box = "Tune Type      Polarity      Mass Range Mode      Date of Last Tune\r\n" +
                          std::string(85, '-') + "\r\n";
        for (const std::vector<std::string>& row : rows) {
            box += "\r\n";
            for (size_t i = 0; i < row.size(); ++i)
                box += (i ? "      " : "") + row[i];
        }
        showPrompt(box, "Extended Tune History", PromptButtons::Ok, PromptIcon::Information);
    } catch (const VbError& error) {
        reportHandlerError("cmdShowExtendedTuneHistory_Click", error);
    }
}
