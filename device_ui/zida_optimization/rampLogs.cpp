// The ramp log ("RampLog_" files) and the outlier log ("OutlierLog_" files)
// in the tune folder's Logfiles, opened for appending by the log-file
// functions. Both first lines carry one date and time text in the general
// form ("3/5/2012 2:07:09 PM"). The ramp log closes at the end of a run; the
// outlier log stays open until the next run replaces it.
#include "TOFGlobals.h"
#include "rampErrors.h"
#include "tof_optimize.h"
#include "trace.h"
#include "tuneTime.h"

namespace {

void writeLine(const ComPtr<ITextStream>& log, const std::string& line) {
    if (log)
        vbCheck(log->WriteLine(Bstr(line)));
}

} // namespace

void tof_optimize::OpenRampLogs() {
    const std::string now = tuneGeneralDateTime(tuneLocalTime());
    state.rampLog.reset();
    vbCheck(logFunctions_->CreateNewLogFile(Bstr("Ramp"), Bstr("===NEW RAMP " + now + "==="),
                                            ForAppending, Bstr(""), &state.rampLog));
    if (!state.rampLog)
        throw VbError(76, "Path not found");
    state.outlierLog.reset();
    vbCheck(logFunctions_->CreateNewLogFile(Bstr("Outlier"),
                                            Bstr("===NEW OUTLIER LOG " + now + "==="), ForAppending,
                                            Bstr(""), &state.outlierLog));
    if (!state.outlierLog)
        throw VbError(76, "Path not found");
}

void tof_optimize::RampLog(const std::string& line) {
    writeLine(state.rampLog, line);
}

void tof_optimize::OutlierLog(const std::string& line) {
    writeLine(state.outlierLog, line);
}

void tof_optimize::CloseRampLog() {
    if (state.rampLog)
        state.rampLog->Close();
    state.rampLog.reset();
}
