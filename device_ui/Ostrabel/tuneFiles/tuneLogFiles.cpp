// TuneGlobals: the tune log, the tune error log, the setpoint log and the
// status report. The logs go to the tune folder's Logfiles (not created
// here), opened for appending with a header line at every opening; a writer
// catches every error of its own work into ErrorMsgString and the trace.
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "ErrorDialog.h"
#include "classRegistry.h"
#include "prompt.h"
#include "shell/TuneGlobals.h"
#include "tofGlobalsSupport.h"
#include "trace.h"
#include "tuneErrors.h"
#include "tuneFiles.h"
#include "tuneTime.h"

namespace {

constexpr int32_t kVbErrorPathNotFound = 76;
// The error report's arguments for a tune status message.
constexpr int32_t kReportCategory = 32;
constexpr int32_t kReportSeverity = 5;

std::string twoDigits(int value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", value % 100);
    return text;
}

// "YYYYMMDD_HHmmss" of the file names.
std::string fileStamp(const TuneLocalTime& t) {
    return tuneDateText(t) + "_" + tuneTimeText(t);
}

void check(HRESULT hr) {
    if (FAILED(hr))
        throw VbError(vbErrorNumber(hr), hresultText(hr));
}

void writeLine(ITextStream& stream, const std::string& line) {
    check(stream.WriteLine(Bstr(line)));
}

// The writers' report of an error they caught.
std::string caughtText(const VbError& e, const char* writer) {
    return "error[" + std::to_string(e.number()) + "] in " + writer + "(): " + e.description();
}

} // namespace

void TuneGlobals::openTuneLogStream(ComPtr<ITextStream>& slot, const std::string& fileName) {
    const std::string folder = vbValue(tuneFolder());
    std::error_code ec;
    if (!std::filesystem::is_directory(tunePath(folder + "\\Logfiles"), ec))
        throw VbError(kVbErrorPathNotFound, "Path not found");
    check(openTextFile(tunePath(folder + "\\Logfiles\\" + fileName), ForAppending, true, slot));
    // The stream is held before its header: a failed header keeps it for the next line.
    writeLine(*slot, "===TUNE " + tuneGeneralDateTime(tuneLocalTime()) + "===");
}

void TuneGlobals::writeLineToTuneLogFile(const std::string& strMessage) {
    TraceObj trace;
    trace.TR_ENTRY(9, "WriteLineToTuneLogFile");
    try {
        if (!tuneLog_)
            openTuneLogStream(tuneLog_, "TuneLog_" + fileStamp(tuneLocalTime()) + ".txt");
        writeLine(*tuneLog_, strMessage);
    } catch (const VbError& e) {
        ErrorMsgString_ = caughtText(e, "WriteLineToTuneLogFile");
        trace.TR_PRINT(ErrorMsgString_);
    }
}

void TuneGlobals::writeLineToTuneErrorLogFile(const std::string& strMessage) {
    TraceObj trace;
    trace.TR_ENTRY(9, "WriteLineToTuneErrorLogFile");
    try {
        // Normally none is held: each line goes to the file of its own second.
        if (!tuneErrorLog_)
            openTuneLogStream(tuneErrorLog_, "TuneErrorLog_" + fileStamp(tuneLocalTime()) + ".txt");
        writeLine(*tuneErrorLog_, strMessage);
        tuneErrorLog_.reset();
    } catch (const VbError& e) {
        ErrorMsgString_ = caughtText(e, "WriteLineToTuneErrorLogFile");
        trace.TR_PRINT(ErrorMsgString_);
    }
}

void TuneGlobals::writeLineToSetpointLogFile(const std::string& strMessage) {
    TraceObj trace;
    trace.TR_ENTRY(9, "WriteLineToSetpointLogFile");
    if (!logSetpointTraffic_)
        return;
    try {
        if (!setpointLog_)
            openTuneLogStream(setpointLog_, "SetpointLog.txt");
        const TuneLocalTime now = tuneLocalTime();
        Bstr time;
        check(globals_->TimeWithMillisecond(&time));
        writeLine(*setpointLog_, twoDigits(now.year) + twoDigits(now.month) + twoDigits(now.day) +
                                     " " + time.str() + "==> " + strMessage);
    } catch (const VbError& e) {
        ErrorMsgString_ = caughtText(e, "WriteLineToSetpointLogFile");
        trace.TR_PRINT(ErrorMsgString_);
    }
}

void TuneGlobals::releaseTuneLogFile() {
    if (!tuneLog_)
        return;
    tuneLog_->Close(); // errors of the close are ignored
    tuneLog_.reset();
}

void TuneGlobals::reportStatusToLogbook(const std::string& sMessage, bool bDoMessageBox,
                                        bool bDoTraceOutput) {
    TraceObj trace;
    trace.TR_ENTRY(4, "ReportStatusToLogbook");
    if (bDoTraceOutput)
        trace.TR_PRINT(sMessage);
    {
        ComPtr<IErrorDialog> dialog;
        vbCheck(createInstance(CLSID_ErrorDialog, dialog));
        vbCheck(
            dialog->ReportError(kReportCategory, Bstr(sMessage), kReportSeverity, 0, 0, Bstr("")));
    }
    if (bDoMessageBox)
        showPrompt(sMessage, globals_->instrumentTypeString() + " Setpoint Editor - Tune",
                   PromptButtons::Ok);
}

HRESULT TuneGlobals::WriteLineToTuneLogFile(const Bstr& strMessage) {
    writeLineToTuneLogFile(strMessage.str());
    return S_OK;
}

HRESULT TuneGlobals::WriteLineToTuneErrorLogFile(const Bstr& strMessage) {
    writeLineToTuneErrorLogFile(strMessage.str());
    return S_OK;
}

HRESULT TuneGlobals::WriteLineToSetpointLogFile(const Bstr& strMessage) {
    writeLineToSetpointLogFile(strMessage.str());
    return S_OK;
}

HRESULT TuneGlobals::ReleaseTuneLogFile() {
    releaseTuneLogFile();
    return S_OK;
}

HRESULT TuneGlobals::ReportStatusToLogbook(const Bstr& sMessage, bool bDoMessageBox,
                                           bool bDoTraceOutput) {
    return vbCall([&] { reportStatusToLogbook(sMessage.str(), bDoMessageBox, bDoTraceOutput); });
}
