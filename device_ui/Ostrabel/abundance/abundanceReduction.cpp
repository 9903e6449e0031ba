// Abundance reduction of SpectrumParser (see SpectrumParser.h): a binary
// search over one setpoint that brings the abundance of a peak down to a
// target, its fast variant through the direct firmware access, the averaged
// abundance measurement, the readiness test and the binary-search log. The
// search itself is binarySetpointSearch; this file gives it the instance's
// driver, tune files, measurements and log.
#include <cstdio>

#include "TOFGlobals.h"
#include "abundance/binarySetpointSearch.h"
#include "classRegistry.h"
#include "spectra/SpectrumParser.h"
#include "spectra/peakWindows.h"
#include "trace.h"
#include "tuneErrors.h"
#include "tuneMessageQueue.h"
#include "tuneTime.h"

namespace {

using namespace SetpointIndexes;

// "3/5/2012 2:07:09 PM": the date and time as the log heads show them.
std::string defaultDateTimeText(const TuneLocalTime& t) {
    const int hour12 = t.hour % 12 == 0 ? 12 : t.hour % 12;
    char text[40];
    std::snprintf(text, sizeof text, "%d/%d/%d %d:%02d:%02d %s", t.month, t.day, t.year, hour12,
                  t.minute, t.second, t.hour < 12 ? "AM" : "PM");
    return text;
}

} // namespace

// The search's view of one SpectrumParser.
class SpectrumParserSearchInstrument final : public AbundanceSearchInstrument {
  public:
    explicit SpectrumParserSearchInstrument(SpectrumParser& parser) : p_(parser) {}

    std::string tunePreference(const std::string& name, bool reload) override {
        return p_.tunePrefs_->getTunePreference(name, reload);
    }
    double calibrationLimit(const std::string& name) override {
        return p_.tuneParams_->getAutotuneLimitValue("Calibration", name);
    }
    bool userHasClickedAbort() override { return p_.abort_->userHasClickedAbort(); }
    int32_t numTransTuneSetpoint() override {
        return p_.tuneGlobals_->getNumTransTuneSPForCurrentSamplingRate();
    }
    double numTransScalingFactor() override { return p_.tuneGlobals_->getNumTransScalingFactor(); }
    int32_t vCapSetpoint() override {
        return p_.tuneGlobals_->getSourceSpecificVCapSetpointIndex();
    }
    void setSetpointAndWait(int32_t index, double value) override {
        p_.tuneGlobals_->setMSSetpointValueByIdx(index, value, 0.0, 0.0f, true);
    }
    double setpointValue(int32_t index) override {
        return checked(CDbl(p_.tuneSetpointValue(index)));
    }
    void putSetpointValue(int32_t index, double value) override {
        p_.putTuneSetpointValue(index, Variant(value));
    }
    double setpointMin(int32_t index) override {
        double value = 0.0;
        vbCheck(p_.setpoints().SetpointMin(index, &value));
        return value;
    }
    double setpointMax(int32_t index) override {
        double value = 0.0;
        vbCheck(p_.setpoints().SetpointMax(index, &value));
        return value;
    }
    double setpointResolution(int32_t index) override {
        double value = 0.0;
        vbCheck(p_.setpoints().SetpointResolution(index, &value));
        return value;
    }
    bool checkInstrumentReadyState() override { return p_.CheckInstrumentReadyState(); }
    void pumpMessages() override { tunePumpMessageQueue(); }
    double peakAbForThisMass(double mz) override {
        return checked(CDbl(p_.GetPeakAbForThisMass(mz)));
    }
    void discardNewSpectrum() override {
        Variant masses, abundances, metadata;
        double start = 0.0;
        bool cancelled = false;
        p_.getNewSpectrumAndVerifyDataIsPopulated(masses, abundances, metadata, start, cancelled);
    }
    float setSetpointValueDirectToFW(int32_t index, float value) override {
        return p_.globals_->setSetpointValueDirectToFW(index, value);
    }
    double getSetpointValueDirectToFW(int32_t index) override {
        return p_.globals_->getSetpointValueDirectToFW(index);
    }
    void writeLineToBinarySearchLog(const std::string& line) override {
        p_.WriteLineToBinarySearchLogFile(line);
    }

  private:
    SpectrumParser& p_;
};

namespace {

BinarySearchArguments searchArguments(int32_t IdxOfSetpointToAdjust, double mz, double AbTarget,
                                      double dmz, const Variant& bLowerThisSPToReduceAbundance,
                                      double StartingMinSPValue, double StartingMaxSPValue,
                                      double SPResolution) {
    BinarySearchArguments a;
    a.IdxOfSetpointToAdjust = IdxOfSetpointToAdjust;
    a.mz = mz;
    a.AbTarget = AbTarget;
    a.dmz = dmz;
    // An omitted flag (empty) counts as its default, true.
    a.bLowerThisSPToReduceAbundance = bLowerThisSPToReduceAbundance.isEmpty()
                                          ? Variant::fromBool(true)
                                          : bLowerThisSPToReduceAbundance;
    a.StartingMinSPValue = StartingMinSPValue;
    a.StartingMaxSPValue = StartingMaxSPValue;
    a.SPResolution = SPResolution;
    return a;
}

} // namespace

namespace {

using SearchEngine = double (*)(AbundanceSearchInstrument&, const BinarySearchArguments&);

double runSearch(SpectrumParser& parser, SearchEngine engine, const BinarySearchArguments& a) {
    SpectrumParserSearchInstrument instrument(parser);
    return engine(instrument, a);
}

} // namespace

double SpectrumParser::binaryAdjustAbundanceDownUsingThisSetpoint(
    int32_t IdxOfSetpointToAdjust, double mz, double AbTarget, double dmz,
    const Variant& bLowerThisSPToReduceAbundance, double StartingMinSPValue,
    double StartingMaxSPValue, double SPResolution) {
    return runSearch(*this, binaryAdjustAbundanceDown,
                     searchArguments(IdxOfSetpointToAdjust, mz, AbTarget, dmz,
                                     bLowerThisSPToReduceAbundance, StartingMinSPValue,
                                     StartingMaxSPValue, SPResolution));
}

double SpectrumParser::BinaryAdjustAbundanceDownUsingThisSetpoint_Fast(
    int32_t IdxOfSetpointToAdjust, double mz, double AbTarget, double dmz,
    const Variant& bLowerThisSPToReduceAbundance, double StartingMinSPValue,
    double StartingMaxSPValue, double SPResolution) {
    return runSearch(*this, binaryAdjustAbundanceDownFast,
                     searchArguments(IdxOfSetpointToAdjust, mz, AbTarget, dmz,
                                     bLowerThisSPToReduceAbundance, StartingMinSPValue,
                                     StartingMaxSPValue, SPResolution));
}

// The log is opened by the instance's first logged line and kept for its
// life; a log that cannot be opened loses the line, the next one tries again.
void SpectrumParser::WriteLineToBinarySearchLogFile(const std::string& line) {
    if (tunePrefs_->getTunePreference("BinarySearchLoggingEnabled", true) != "3000")
        return;
    if (!binarySearchLog_) {
        const Variant gain = tuneSetpointValue(eGainChannelSelect);
        const std::string head = "===Binary Search " + defaultDateTimeText(tuneLocalTime()) +
                                 "===\r\nGainChannel = " + checked(CStr(gain));
        ComPtr<_clsLogFileFunctions> files;
        vbCheck(createInstance(CLSID_clsLogFileFunctions, files));
        files->CreateNewLogFile(Bstr("BinarySearch"), Bstr(head), ForAppending, Bstr("TXT"),
                                &binarySearchLog_);
    }
    if (binarySearchLog_)
        binarySearchLog_->WriteLine(Bstr(line));
}

int32_t SpectrumParser::GetAveragedPeakAbundance(double mz, int32_t measurements) {
    SpectrumParserSearchInstrument instrument(*this);
    return averagedPeakAbundance(instrument, mz, measurements);
}

bool SpectrumParser::CheckInstrumentReadyState() {
    TraceObj trace;
    trace.TR_ENTRY(9, "CheckInstrumentReadyState");
    if (tunePrefs_->getTunePreference("WaitForReady_SkipAll", false) == "Yes")
        return true;
    if (!globals_->cda())
        throw objectNotSet();
    Variant value;
    vbCheck(globals_->cda()->Get(Bstr("ACTUAL.NDR[NRDYSTATE]"), 0, &value));
    const double notReady = checked(CDbl(value));
    const int16_t notReadyRounded = checked(CInt(notReady));
    if (tunePrefs_->getTunePreference("WaitDialogHandlesRunStateAlso", false) == "Yes") {
        Variant run;
        vbCheck(globals_->cda()->Get(Bstr("REG[ACTUAL].OBJ[1].NDR[RUNSTATE]"), 0, &run));
        const int16_t runState = checked(CInt(checked(CDbl(run))));
        const bool ready = notReadyRounded >= 0 && runState == 2;
        if (!ready)
            trace.TR_PRINT("Waiting: NReady[" + std::to_string(notReadyRounded) + "], RunState[" +
                           std::to_string(runState) + "]");
        return ready;
    }
    trace.TR_PRINT("NrdyState is " + CStr(notReady));
    return notReadyRounded >= 0;
}
