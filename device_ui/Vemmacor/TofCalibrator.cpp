// TofCalibrator: creation and destruction, the status event, the AIC log
// writer, the target-abundance band and the calibrator's own access to its
// member objects and to the driver's setpoints (see TofCalibrator.h).
#include "TofCalibrator.h"

#include "classRegistry.h"
#include "spectra/peakWindows.h"
#include "trace.h"
#include "tuneErrors.h"
#include "tuneFiles.h"

TofCalibrator::TofCalibrator() : statusEvents_(static_cast<_TofCalibrator&>(*this), objectLock()) {
    vemmacor::modStartup();
    // Creation has no handler of its own: a failing step fails the creation.
    globals_ = makeComObject<clsTOFGlobals>();
    globals_->init();
    tuneGlobals_ = makeComObject<TuneGlobals>();
    spectrumParser_ = makeComObject<SpectrumParser>();
    vbCheck(createInstance(CLSID_clsLogFileFunctions, logFileFunctions_));
    tunePrefs_ = makeComObject<clsTunePrefsXML>();
    tuneParams_ = makeComObject<clsTuneParamsXML>();
    vbCheck(tuneGlobals_->put_CurrentTimeSegment(0));
    vbCheck(tuneGlobals_->put_CurrentScanSegment(0));
    if (globals_->control())
        m_dAICSettlingTime_sec = tuneParameter("Calibration", "AICSettlingTime_sec", false);
}

TofCalibrator::~TofCalibrator() {
    TraceObj trace;
    trace.TR_ENTRY(9, "Class_Terminate");
    logFileFunctions_.reset();
}

HRESULT TofCalibrator::FindConnectionPoint(REFIID iid, IConnectionPoint** point) {
    return findConnectionPoint(iid, point, statusEvents_);
}

void TofCalibrator::raiseEvtNewStatus(int32_t lStatus, const std::string& strMessage) {
    statusEvents_.raise([lStatus, message = Bstr(strMessage)](__TofCalibrator& sink) {
        int32_t status = lStatus;
        Bstr text = message;
        return sink.evtNewStatus(&status, &text);
    });
}

HRESULT TofCalibrator::WriteDataToSpotFireLog() {
    return vbCall([&] { writeDataToSpotFireLog(); });
}

HRESULT TofCalibrator::TestNewStuff() {
    TraceObj trace;
    trace.TR_ENTRY(9, "TestNewStuff");
    return S_OK;
}

void TofCalibrator::WriteLineToAICLogFile(const std::string& line) {
    Bstr quickFlagName;
    vbCheck(globals_->GetQuickCalibOnlyXMLFlagName(&quickFlagName));
    if (tunePreference(quickFlagName.str(), true) != "No")
        return;
    if (tunePreference("AICLoggingEnabled", true) != kAICLoggingCode)
        return;
    if (m_AICLogFile)
        vbCheck(m_AICLogFile->WriteLine(Bstr(line)));
}

double TofCalibrator::GetAICTargetMaxAb() {
    return tuneParameter("Calibration", "AIC_TargetMaxAb", false) *
           tuneGlobals_->getNumTransScalingFactor();
}

double TofCalibrator::GetAICTargetMinAb() {
    return tuneParameter("Calibration", "AIC_TargetMinAb", false) *
           tuneGlobals_->getNumTransScalingFactor();
}

std::string TofCalibrator::tunePreference(const std::string& name, bool reload) {
    return tunePrefs_->getTunePreference(name, reload);
}

double TofCalibrator::tuneParameter(const std::string& group, const std::string& name,
                                    bool reload) {
    return tuneParams_->getAutotuneLimitValue(group, name, reload);
}

void TofCalibrator::resolvePeakFindWindow(double& window, const TraceObj& trace) {
    if (window == -1.0)
        window = tuneParameter("PeakHandling", "PeakFindWindowInPercentT", false);
    trace.TR_PRINT("dPeakFindTimeWindow = " + CStr(window));
}

IQvlMSSetpoints& TofCalibrator::setpoints() const {
    if (!globals_->setpoints())
        throw objectNotSet();
    return *globals_->setpoints();
}

std::pair<int32_t, int32_t> TofCalibrator::segments() {
    std::pair<int32_t, int32_t> ts_ss{0, 0};
    vbCheck(tuneGlobals_->get_CurrentTimeSegment(&ts_ss.first));
    vbCheck(tuneGlobals_->get_CurrentScanSegment(&ts_ss.second));
    return ts_ss;
}

Variant TofCalibrator::setpointValue(int32_t index) {
    const auto [ts, ss] = segments();
    Variant value;
    vbCheck(setpoints().get_SetpointValue(index, ts, ss, &value));
    return value;
}

void TofCalibrator::putSetpointValue(int32_t index, const Variant& value) {
    const auto [ts, ss] = segments();
    vbCheck(setpoints().put_SetpointValue(index, ts, ss, value));
}

std::string TofCalibrator::logfilesPath(const std::string& fileName) const {
    const VbResult<std::string> folder = tuneFolder();
    if (!folder)
        throw folder.error();
    return tunePath(folder.value() + "\\Logfiles\\" + fileName);
}
