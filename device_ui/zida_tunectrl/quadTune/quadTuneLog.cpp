// The quad tune log (see QuadTune.h): one stream, open or closed, behind
// which lies either the run log "QuadTuneLog_YYYYMMDD_HHmmss.csv" or the
// profile log "QuadTuneLogFile_yymmddhhmmss.txt" in the tune folder's
// Logfiles; whichever was opened first takes every line until it is closed.
// Files are appended to (created when missing), lines end in CR LF, numbers
// are written in the C locale. A failed open leaves the stream closed and the
// writers skip their lines.
#include "QuadTune.h"

#include "quadTuneSupport.h"

#include <cstdio>

#include "trace.h"
#include "tuneFiles.h"
#include "tuneTime.h"

namespace {

std::string twoDigits(int value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", value % 100);
    return text;
}

// "yymmdd"
std::string shortDate(const TuneLocalTime& t) {
    return twoDigits(t.year) + twoDigits(t.month) + twoDigits(t.day);
}

bool endsWithLineBreak(const std::string& text) {
    return text.size() >= 2 && text.compare(text.size() - 2, 2, kQuadLineBreak) == 0;
}

// Opens a file of the tune folder's Logfiles for appending; false when it cannot.
bool openLogFile(std::ofstream& stream, const std::string& name) {
    const std::string path = quadLogFilePath(name);
    if (path.empty())
        return false;
    stream.open(path, std::ios::out | std::ios::app | std::ios::binary);
    return stream.is_open();
}

} // namespace

std::string quadLogFilePath(const std::string& fileName) {
    const VbResult<std::string> folder = tuneFolder();
    return folder ? tunePath(folder.value() + "\\Logfiles\\" + fileName) : std::string();
}

void QuadTune::OpenQuadTuneLog() {
    if (log_.is_open())
        return;
    const TuneLocalTime now = tuneLocalTime();
    openLogFile(log_, "QuadTuneLog_" + tuneDateText(now) + "_" + tuneTimeText(now) + ".csv");
}

void QuadTune::CloseQuadTuneLog() {
    if (log_.is_open())
        log_.close();
    log_.clear();
}

void QuadTune::writeQuadTuneLogLine(const std::string& line) {
    if (!log_.is_open())
        return;
    log_ << line << kQuadLineBreak;
    log_.flush();
}

void QuadTune::WriteLineToQuadTuneLogFile(const std::string& text) {
    TraceObj trace;
    trace.TR_ENTRY(9, "WriteLineToQuadTuneLogFile");
    try {
        if (preference("WriteQuadProfileAbundancesToLogFileDuringQuadTunes", true) != "Yes")
            return;
        const TuneLocalTime now = tuneLocalTime();
        if (!log_.is_open()) {
            if (!openLogFile(log_, "QuadTuneLogFile_" + shortDate(now) + twoDigits(now.hour) +
                                       twoDigits(now.minute) + twoDigits(now.second) + ".txt"))
                throw VbError(76, "Path not found");
            writeQuadTuneLogLine("===QUADTUNE " + tuneGeneralDateTime(now) + "===");
        }
        Bstr time;
        vbCheck(globals().TimeWithMillisecond(&time));
        log_ << shortDate(now) << " " << time.str() << "==> " << text
             << (endsWithLineBreak(text) ? "" : kQuadLineBreak);
        log_.flush();
    } catch (const VbError& error) {
        trace.TR_PRINT("error[" + std::to_string(error.number()) +
                       "] in WriteLineToQuadTuneLogFile(): " + error.description());
    }
}

void TraceDumpOneMassTimePair(int16_t index, const Variant& mass, const Variant& time) {
    TraceObj trace;
    trace.TR_ENTRY(4, "TraceDumpOneMassTimePair");
    const auto text = [](const Variant& value) {
        const VbResult<std::string> converted = CStr(value);
        return converted ? converted.value() : std::string();
    };
    const std::string at = std::to_string(index);
    trace.TR_PRINT("Mass[" + at + "]=" + text(mass) + "; Time[" + at + "]=" + text(time));
}
