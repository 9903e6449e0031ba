// The spectrum feed of a ramp: fetches with a time limit that watch the
// user's abort and the instrument's faults, the metadata positions of the
// tune polarity and the experiment index, the polarity test, the read-back
// test of a step's values and the wait for a spectrum of the sought
// polarity. Time limits run on the tuning side's monotonic clock in whole
// seconds.
#include <cmath>
#include <string_view>

#include "rampErrors.h"
#include "tof_optimize.h"
#include "trace.h"
#include "tuneErrors.h"
#include "tuneMessageQueue.h"
#include "tuneTime.h"

namespace {

// The label ending of a tune view's setpoint ("Fragmentor (Tune)").
constexpr std::string_view kTuneTwinSuffix = " (Tune)";

inline constexpr int32_t kAccessDenied = 70;
inline constexpr int32_t kWrongPolarityLimit = 10;
inline constexpr int64_t kPolarityWaitSeconds = 45;
inline constexpr double kReadBackTolerance = 0.1;

int64_t secondsNow() {
    return static_cast<int64_t>(tuneMilliseconds() / 1000);
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

double rounded2(double value) {
    const VbResult<double> r = Round(value, 2);
    if (!r)
        throw r.error();
    return r.value();
}

double toDouble(const Variant& value) {
    const VbResult<double> d = CDbl(value);
    if (!d)
        throw d.error();
    return d.value();
}

} // namespace

bool tof_optimize::ProcessAbort() {
    TraceObj trace;
    trace.TR_ENTRY(9, "ProcessAbort");
    try {
        if (!aborter_) {
            trace.TR_PRINT("Aborter empty !!");
            return false;
        }
        if (state.g_bUserCancelled) {
            trace.TR_PRINT("Process Aborted By User");
            TriggerAbort();
            return true;
        }
        bool aborted = false;
        vbCheck(aborter_->UserHasClickedAbort(&aborted));
        return aborted;
    } catch (const VbError& e) {
        raiseTraced(trace, e);
    }
}

bool tof_optimize::GetNewSpectrum(bool bGetMetaDescription) {
    TraceObj trace;
    trace.TR_ENTRY(9, "GetNewSpectrum");
    RampState& s = state;
    try {
        const int64_t start = secondsNow();
        do {
            tunePumpMessageQueue();
            if (ProcessAbort()) {
                trace.TR_PRINT("Process Aborted");
                return true;
            }
            if (m_Globals().InstrumentHasFaulted()) {
                TriggerAbort();
                return true;
            }
            if (!m_Globals().HasControl())
                trace.TR_PRINT("Error: m_Globals.IControl is Nothing");
            trace.TR_PRINT("Setting up to retrieve next spectrum");
            trace.TR_PRINT("Getting next spectrum");
            s.vMetaData.clear();
            s.vYData.clear();
            s.vMassData.clear();
            double tic = 0.0;
            int32_t experiment = 0;
            m_Globals().GetNextSpectrum(tic, s.dRetentionTime, experiment, s.vMassData, s.vYData,
                                        s.vMetaData, s.m_dSpectrumStartTimeinNS,
                                        s.m_dSpectrumStopTimeinNS);
            RampLog("RAMP LOG: STATUS: spectrum (with Experiment[" + num(experiment) +
                    "], dRetentionTime[" + num(s.dRetentionTime) +
                    "]) gotten from GetNextSpectrum()");
            if (!s.vMassData.empty())
                RampLog("RAMP LOG: [vMassData(0), m_dSpectrumStartTimeinNS, "
                        "m_dSpectrumStopTimeinNS] = [" +
                        num(s.vMassData[0]) + ", " + num(s.m_dSpectrumStartTimeinNS) + ", " +
                        num(s.m_dSpectrumStopTimeinNS) + "]");
            if (m_Globals().InstrumentHasFaulted()) {
                TriggerAbort();
                return true;
            }
            if (IsDataReturnedFromGetNextSpectrumPopulated() &&
                DumpSomeInfoAboutDataReturnedByGetNextSpectrumToTraceFile()) {
                if (bGetMetaDescription) {
                    s.vMetaDesc = m_Globals().MetadataDescription();
                    trace.TR_PRINT("Received metadescription");
                }
                trace.TR_PRINT("recieved a spectrum");
                return false;
            }
        } while (secondsNow() - start <= s.g_lSpectrumWaitSec);
        RampLog("RAMP LOG: WARNING: Timed out. No valid spectrum received");
    } catch (const VbError& e) {
        trace.TR_PRINT("Error[" + num(e.number()) + "]: " + e.description());
        trace.TR_PRINT("Spectrum routine Failed");
        if (e.number() == kAccessDenied)
            m_Globals().ThrowErrorIfInstrumentFaultIsActive();
        trace.TR_PRINT("No New Spectrum received");
        throw;
    }
    // The time-out: no error is pending.
    trace.TR_PRINT("Error[0]: ");
    trace.TR_PRINT("Spectrum routine Failed");
    trace.TR_PRINT("No New Spectrum received");
    throw reraisePending(VbError());
}

bool tof_optimize::IsDataReturnedFromGetNextSpectrumPopulated() const {
    TraceObj trace;
    trace.TR_ENTRY(9, "IsDataReturnedFromGetNextSpectrumPopulated");
    bool populated = true;
    if (state.vMassData.empty()) {
        trace.TR_PRINT("LOG: WARNING: returned vMassData is empty");
        populated = false;
    }
    if (state.vYData.empty()) {
        trace.TR_PRINT("LOG: WARNING: returned YData is empty");
        populated = false;
    }
    if (state.vMetaData.empty()) {
        trace.TR_PRINT("LOG: WARNING: returned MetaData is empty");
        populated = false;
    }
    return populated;
}

bool tof_optimize::DumpSomeInfoAboutDataReturnedByGetNextSpectrumToTraceFile() const {
    TraceObj trace;
    trace.TR_ENTRY(9, "DumpSomeInfoAboutDataReturnedByGetNextSpectrumToTraceFile");
    trace.TR_PRINT("Inspecting returned Data...");
    if (state.vMassData.empty())
        trace.TR_PRINT("Error[9]: Subscript out of range");
    else
        trace.TR_PRINT("First mass in the vMassData is " + num(state.vMassData[0]));
    trace.TR_PRINT("Number of items in mass data are " + num(upperBound(state.vMassData)));
    trace.TR_PRINT("UBound of vMetaData = " + num(upperBound(state.vMetaData)));
    return true;
}

void tof_optimize::GetMetaDataIndexesForExperimentIdxAndPolarity() {
    TraceObj trace;
    trace.TR_ENTRY(9, "GetMetaDataIndexesForExperimentIdxAndPolarity");
    try {
        RampState& s = state;
        const std::string experimentLabel = m_Globals().ActualLabel(ActualIndexes::eExperIndex);
        const std::string polarityLabel = m_Globals().SetpointLabel(SetpointIndexes::eTunePolarity);
        trace.TR_PRINT("Number of elements in vMetaDesc = " + num(upperBound(s.vMetaDesc)));
        int32_t hits = 0;
        bool polarityFound = false;
        for (int32_t k = 0; k <= upperBound(s.vMetaDesc); ++k) {
            const std::string& name = s.vMetaDesc[k];
            if (contains(name, experimentLabel)) {
                trace.TR_PRINT("Exp MetaDataParameterIndex located");
                RampLog("RAMP LOG: INFO: Exp MetaDataParameterIndex located");
                s.g_lExpMetaIdx = k;
                ++hits;
            }
            if (contains(name, polarityLabel) && contains(name, "(S)")) {
                s.g_lPolarityMetaIdx = k;
                polarityFound = true;
                trace.TR_PRINT("polarity Index located:= " + num(k));
                RampLog("RAMP LOG: INFO: Sought item := " + polarityLabel);
                RampLog("RAMP LOG: INFO: polarity Index located:= " + num(k) + ", Name := " + name);
                ++hits;
            }
            if (hits > 1)
                break;
        }
        // The driver's polarity words carry the tune polarity under the label
        // of the method's polarity setpoint: take the first of them when no
        // entry names the tune polarity.
        if (!polarityFound) {
            const std::string methodLabel = m_Globals().SetpointLabel(SetpointIndexes::ePolarity);
            for (int32_t k = 0; k <= upperBound(s.vMetaDesc); ++k) {
                const std::string& name = s.vMetaDesc[k];
                if (contains(name, methodLabel) && contains(name, "(S)")) {
                    s.g_lPolarityMetaIdx = k;
                    RampLog("RAMP LOG: INFO: polarity Index located:= " + num(k) +
                            ", Name := " + name);
                    break;
                }
            }
        }
    } catch (const VbError& e) {
        raiseTraced(trace, e);
    }
}

void tof_optimize::SetExperimentNumberToUse(IQvlTskMTCalc* massTimeDLL) {
    TraceObj trace;
    trace.TR_ENTRY(9, "SetExperimentNumberToUse");
    try {
        GetMetaDataIndexesForExperimentIdxAndPolarity();
        if (!massTimeDLL)
            throw VbError(91, "Object variable or With block variable not set");
        int32_t polarity = 0;
        vbCheck(massTimeDLL->GetPolarity(&polarity));
        state.g_lSoughtPolarity = polarity;
        if (polarity == 0)
            trace.TR_PRINT("Required polarity is POSITIVE");
        else if (polarity == 1)
            trace.TR_PRINT("Required polarity is NEGATIVE");
    } catch (const VbError& e) {
        raiseTraced(trace, e);
    }
}

bool tof_optimize::ReturnedSpectrumIsOfSoughtPolarity() {
    TraceObj trace;
    trace.TR_ENTRY(9, "ReturnedSpectrumIsOfSoughtPolarity");
    RampState& s = state;
    try {
        RampLog("RAMP LOG: INFO: PolarityIdx = " + num(s.g_lPolarityMetaIdx) + ", curExp = 0");
        RampLog("RAMP LOG: INFO: MetaDataIdx = " + num(s.g_lPolarityMetaIdx));
        const VbResult<int32_t> read = CLng(element(s.vMetaData, s.g_lPolarityMetaIdx));
        if (!read)
            throw read.error();
        const int32_t polarity = read.value();
        RampLog("RAMP LOG: INFO: This spectrum's polarity is = " + num(polarity));
        if (polarity < 0 || polarity > 1) {
            RampLog("RAMP LOG: WARNING: Polarity MetaData Entry is NOT valid (1 or 0); it was "
                    "returned as " +
                    num(polarity));
            throw VbError(RampStatusEnum::UnexpectedError,
                          "Polarity MetaData Entry is NOT valid (1 or 0); it was returned as " +
                              num(polarity),
                          "ReturnedSpectrumIsOfSoughtPolarity");
        }
        if (polarity == s.g_lSoughtPolarity) {
            RampLog("RAMP LOG: INFO: Received spectrum with same polarity = " + num(polarity) +
                    " For Experiment = 0");
            RampLog("RAMP LOG: STATUS: Spectrum of proper polarity and experiment index was "
                    "returned");
            return true;
        }
        RampLog("RAMP LOG: WARNING: Received spectrum with Different polarity = " + num(polarity) +
                " For Experiment = 0");
        return false;
    } catch (const VbError&) {
        RampLog("RAMP LOG: ERROR in ReturnedSpectrumIsOfSoughtPolarity(): Error getting Polarity "
                "and ExperimentIndex out of the MetaData Array");
        throw;
    }
}

bool tof_optimize::NewSetpointsHaveTakenEffect() {
    TraceObj trace;
    trace.TR_ENTRY(9, "NewSetpointsHaveTakenEffect");
    RampState& s = state;
    try {
        int32_t matches = 0;
        std::string summary;
        for (int32_t i = 0; i < s.g_lNumParams; ++i) {
            const std::string& label = element(s.g_sSetpointLabels, i);
            const double sent = element(s.g_dStepValues, i);
            trace.TR_PRINT("Seeking value = " + label + "[" + num(sent) + "]");
            bool found = false;
            const auto seek = [&](const std::string& wanted) {
                for (size_t k = 0; k < s.vMetaDesc.size(); ++k) {
                    std::string& name = s.vMetaDesc[k];
                    if (name.rfind("(A) ", 0) == 0 || name.rfind("(S) ", 0) == 0)
                        name.erase(0, 4);
                    if (name != wanted)
                        continue;
                    const double readBack = toDouble(element(s.vMetaData, static_cast<int64_t>(k)));
                    trace.TR_PRINT(name + " setpoint [target, current value] = [" + num(sent) +
                                   ", " + num(readBack) + "]");
                    summary += ", " + label + "[" + num(readBack) + "]";
                    if (std::fabs(rounded2(readBack) - rounded2(sent)) < kReadBackTolerance) {
                        trace.TR_PRINT(label + " reached target value: " + num(readBack));
                        ++matches;
                    }
                    found = true;
                    return;
                }
            };
            seek(label);
            // A tune setpoint ("Fragmentor (Tune)") travels in the block word
            // of its acquisition twin, which the description names by the
            // twin's label ("Fragmentor"): without this no ramp of it could
            // see its steps take effect.
            if (!found && label.ends_with(kTuneTwinSuffix) && label.size() > kTuneTwinSuffix.size())
                seek(label.substr(0, label.size() - kTuneTwinSuffix.size()));
            if (!found)
                throw VbError(RampStatusEnum::ParameterNotFoundInMetaData,
                              "Parameter[" + label + "] not found in MetaDescription",
                              "NewSetpointsHaveTakenEffect()");
        }
        RampLog("RAMP LOG: INFO: Metadata readback from spectrum" + summary);
        return matches >= s.g_lNumParams;
    } catch (const VbError& e) {
        trace.TR_PRINT("Error[" + num(e.number()) + "] = " + e.description());
        throw VbError(e.number(), e.description(), "NewSetpointsHaveTakenEffect()", e.helpFile(),
                      e.helpContext());
    }
}

bool tof_optimize::StepValuesDifferFrom(const std::vector<double>& before) const {
    const RampState& s = state;
    for (int32_t i = 0; i < s.g_lNumParams && static_cast<size_t>(i) < before.size(); ++i)
        if (std::fabs(rounded2(element(s.g_dStepValues, i)) - rounded2(before[i])) >=
            kReadBackTolerance)
            return true;
    return false;
}

int32_t tof_optimize::WaitForSpectrumWithProperPolarityAndExperimentIndex(bool& bAbortedOrFaulted) {
    TraceObj trace;
    trace.TR_ENTRY(9, "WaitForSpectrumWithProperPolarityAndExperimentIndex");
    RampState& s = state;
    try {
        const int64_t start = secondsNow();
        RampLog("RAMP LOG: STATUS: Waiting for spectrum with proper polarity and Experiment Index");
        int32_t wrongPolarity = 0;
        for (;;) {
            bAbortedOrFaulted = GetNewSpectrum(true);
            // An abandoned fetch leaves emptied data: nothing to test.
            if (bAbortedOrFaulted)
                return RampStatusEnum::UserCancelled;
            if (ReturnedSpectrumIsOfSoughtPolarity())
                return RampStatusEnum::Success;
            RampLog("RAMP LOG: WARNING: This Spectrum has the wrong polarity");
            if (++wrongPolarity >= kWrongPolarityLimit) {
                RampLog("RAMP LOG: WARNING: Too many spectra with the wrong polarity; something's "
                        "wrong; throwing error...");
                throw VbError(RampStatusEnum::NoSpectrumOrNotReached,
                              "Too many spectra with wrong polarity were returned.",
                              "WaitForSpectrumWithProperPolarityAndExperimentIndex");
            }
            if (secondsNow() - start > kPolarityWaitSeconds) {
                const VbResult<int32_t> polarity = CLng(element(s.vMetaData, s.g_lPolarityMetaIdx));
                const VbResult<int32_t> experiment = CLng(element(s.vMetaData, s.g_lExpMetaIdx));
                RampLog("RAMP LOG: WARNING: Timed out waiting for spectrum with polarity[" +
                        num(polarity.value()) + "] and experimentIndex[" + num(experiment.value()) +
                        "]");
                chart_.SetMessage(
                    "No spectrum received or parameter(s) did not reach expected value(s)");
                return RampStatusEnum::NoSpectrumOrNotReached;
            }
        }
    } catch (const VbError& e) {
        raiseInModule(trace, "WaitForSpectrumWithProperPolarityAndExperimentIndex", e);
    }
}

int32_t tof_optimize::CheckFaultAndAbort() {
    TraceObj trace;
    trace.TR_ENTRY(9, "CheckFaultAndAbort");
    try {
        if (ProcessAbort()) {
            trace.TR_PRINT("Process Aborted");
            return RampStatusEnum::UserHasAborted;
        }
        if (m_Globals().InstrumentHasFaulted()) {
            trace.TR_PRINT("Instrument faulted");
            TriggerAbort();
            return RampStatusEnum::InstrumentFaultDetected;
        }
        return RampStatusEnum::Success;
    } catch (const VbError& e) {
        raiseInModule(trace, "CheckFaultAndAbort", e);
    }
}
