// TuneGlobals: setpoints with the settling wait, the value of a setpoint in
// the next spectrum, the pause and the abort test. Setpoints are addressed in
// CurrentTimeSegment and CurrentScanSegment. Every wait runs on the tune
// clock (tuneTime.h) and pumps the caller's message queue between steps.
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string_view>

#include "asciiText.h"
#include "shell/TuneGlobals.h"
#include "tofGlobalsSupport.h"
#include "trace.h"
#include "tuneErrors.h"
#include "tuneMessageQueue.h"
#include "tuneTime.h"

namespace {

constexpr int32_t kUserAborted = 1;
constexpr const char* kRunStateLocation = "REG[ACTUAL].OBJ[1].NDR[RUNSTATE]";
constexpr int32_t kRunStateReady = 2;
constexpr uint32_t kPausePassMs = 500;
// Between polls of a run state that is not yet ready, and after a pass of the
// settling wait that got no spectrum, so that neither spins.
constexpr uint32_t kIdlePollMs = 100;

// Raised by a step that leaves the member past its own error handler.
struct PastTheHandler {
    VbError error;
};

std::string errorText(const VbError& e) {
    return "Error[" + std::to_string(e.number()) + "] in ";
}

Variant typedSetpointValue(int32_t type, double target) {
    switch (type) {
    case kMSTypeDouble:
        return Variant(target);
    case kMSTypeLong: {
        const double whole = roundHalfEven(target);
        if (!(whole >= std::numeric_limits<int32_t>::min() &&
              whole <= std::numeric_limits<int32_t>::max()))
            throw VbError::fromNumber(kVbErrorOverflow);
        return Variant(static_cast<int32_t>(whole));
    }
    case kMSTypeShortAlternative: {
        const double whole = roundHalfEven(target);
        if (!(whole >= std::numeric_limits<int16_t>::min() &&
              whole <= std::numeric_limits<int16_t>::max()))
            throw VbError::fromNumber(kVbErrorOverflow);
        return Variant(static_cast<int16_t>(whole));
    }
    default:
        throw VbError(-1, "invalid setpoint variable type", "SetMSSetpointValueByIdx()");
    }
}

} // namespace

// --- The abort test and the pause ---

bool TuneGlobals::userHasClickedAbort() {
    return abort_->userHasClickedAbort();
}

void TuneGlobals::raiseIfAborted() {
    if (userHasClickedAbort())
        throw VbError::fromNumber(kUserAborted);
}

HRESULT TuneGlobals::UserHasClickedAbort(bool* aborted) {
    return vbAnswer(aborted, [&] { return userHasClickedAbort(); });
}

void TuneGlobals::waitThisManySeconds(double seconds) {
    TraceObj trace;
    trace.TR_ENTRY(9, "WaitThisManySeconds");
    // Elapsed time on the monotonic tune clock, so midnight needs no care.
    // A pause, not a time limit: its length is on the tune time scale, as
    // every fixed pause of the tuning side (its passes alone were, so a
    // scaled 30 s pause still took 30 s).
    const double limitSeconds = seconds * tuneTimeScale();
    const uint64_t start = tuneMilliseconds();
    const auto abortCheck = [&] {
        if (abort_->userHasClickedAbort())
            throw VbError(kUserAborted, "User aborted");
    };
    for (;;) {
        const double elapsedSeconds = static_cast<double>(tuneMilliseconds() - start) / 1000.0;
        abortCheck();
        if (elapsedSeconds > limitSeconds)
            return;
        abortCheck();
        tunePumpingPause(kPausePassMs);
    }
}

HRESULT TuneGlobals::WaitThisManySeconds(const Variant& wait_time_in_seconds) {
    return vbCall([&] { waitThisManySeconds(vbValue(CDbl(wait_time_in_seconds))); });
}

// --- Reading a setpoint ---

double TuneGlobals::getMSSetpointValueByIdx(int32_t lSetpointIdx) {
    TraceObj trace;
    trace.TR_ENTRY(9, "GetMSSetpointValueByIdx");
    try {
        trace.TR_PRINT("Current value of SP[lSetpointIdx, CurrentTimeSegment, "
                       "CurrentScanSegment] = " +
                       std::to_string(lSetpointIdx) + ", " + std::to_string(CurrentTimeSegment_) +
                       ", " + std::to_string(CurrentScanSegment_));
        raiseIfAborted();
        Variant value;
        vbCheck(
            required(globals_->setpoints())
                .get_SetpointValue(lSetpointIdx, CurrentTimeSegment_, CurrentScanSegment_, &value));
        const double current = vbValue(CDbl(value));
        trace.TR_PRINT("Current value of SP[" + std::to_string(lSetpointIdx) +
                       "] = " + CStr(current));
        raiseIfAborted();
        return current;
    } catch (const VbError& e) {
        trace.TR_PRINT(errorText(e) + "GetMSSetpointValueByIdx(): " + e.description());
        throw;
    }
}

double TuneGlobals::getMSSetpointValueByInternalName(const std::string& strParameterName) {
    TraceObj trace;
    trace.TR_ENTRY(9, "GetMSSetpointValueByInternalName");
    try {
        int32_t index = 0;
        vbCheck(required(globals_->setpoints()).SetpointIndex(Bstr(strParameterName), &index));
        return getMSSetpointValueByIdx(index);
    } catch (const VbError& e) {
        trace.TR_PRINT(errorText(e) + "GetMSSetpointValueByInternalName(): " + e.description());
        throw;
    }
}

HRESULT TuneGlobals::GetMSSetpointValueByIdx(int32_t lSetpointIdx, double* value) {
    return vbAnswer(value, [&] { return getMSSetpointValueByIdx(lSetpointIdx); });
}

HRESULT TuneGlobals::GetMSSetpointValueByInternalName(const Bstr& strParameterName, double* value) {
    return vbAnswer(value,
                    [&] { return getMSSetpointValueByInternalName(strParameterName.str()); });
}

// --- Writing a setpoint ---

double TuneGlobals::setMSSetpointValueByIdx(int32_t SetpointIdx, double new_value, double Delta,
                                            float wait_time,
                                            bool bDoNotReturnUntilSetpointValueHasBeenSet) {
    TraceObj trace;
    trace.TR_ENTRY(9, "SetMSSetpointValueByIdx");
    trace.TR_PRINT("Setting Setpoint[" + std::to_string(SetpointIdx) + "] to " + CStr(new_value));
    IQvlMSSetpoints* setpoints = nullptr;
    const auto read = [&] {
        Variant value;
        vbCheck(setpoints->get_SetpointValue(SetpointIdx, CurrentTimeSegment_, CurrentScanSegment_,
                                             &value));
        return vbValue(CDbl(value));
    };
    double value = 0.0;
    try {
        setpoints = &required(globals_->setpoints());
        value = read();
        if (Delta != 0.0 || new_value != kNoNewSetpointValue) {
            // A change relative to the current value wins over a new value.
            const double target = Delta != 0.0 ? value + Delta : new_value;
            double minimum = 0.0;
            double maximum = 0.0;
            vbCheck(setpoints->SetpointMin(SetpointIdx, &minimum));
            vbCheck(setpoints->SetpointMax(SetpointIdx, &maximum));
            // Out of range (bounds inclusive): nothing written, no error.
            if (target >= minimum && target <= maximum) {
                int32_t type = 0;
                vbCheck(setpoints->SetpointType(SetpointIdx, &type));
                vbCheck(setpoints->put_SetpointValue(SetpointIdx, CurrentTimeSegment_,
                                                     CurrentScanSegment_,
                                                     typedSetpointValue(type, target)));
                if (wait_time > 0.0f) {
                    waitThisManySeconds(wait_time);
                    if (userHasClickedAbort())
                        throw PastTheHandler{VbError::fromNumber(kUserAborted)};
                }
                if (bDoNotReturnUntilSetpointValueHasBeenSet)
                    waitForSpectrumWithSetpointValue(SetpointIdx, target);
            }
            tunePumpMessageQueue();
            value = read();
            tunePumpMessageQueue();
        }
    } catch (const PastTheHandler& bypass) {
        throw bypass.error;
    } catch (const VbError& e) {
        trace.TR_PRINT(errorText(e) +
                       "SetMSSetpointValueByIdx: unable to set current value for "
                       "setpoint[" +
                       std::to_string(SetpointIdx) + "]: " + e.description());
        throw;
    }
    trace.TR_PRINT("New setpoint value: " + CStr(value));
    return value;
}

double
TuneGlobals::setMSSetpointValueByInternalName(const std::string& strParameterName, double new_value,
                                              double Delta, float wait_time,
                                              bool bDoNotReturnUntilSetpointValueHasBeenSet) {
    int32_t index = 0;
    vbCheck(required(globals_->setpoints()).SetpointIndex(Bstr(strParameterName), &index));
    return setMSSetpointValueByIdx(index, new_value, Delta, wait_time,
                                   bDoNotReturnUntilSetpointValueHasBeenSet);
}

HRESULT TuneGlobals::SetMSSetpointValueByIdx(int32_t SetpointIdx, double new_value, double Delta,
                                             float wait_time,
                                             bool bDoNotReturnUntilSetpointValueHasBeenSet,
                                             double* value) {
    return vbAnswer(value, [&] {
        return setMSSetpointValueByIdx(SetpointIdx, new_value, Delta, wait_time,
                                       bDoNotReturnUntilSetpointValueHasBeenSet);
    });
}

HRESULT TuneGlobals::SetMSSetpointValueByInternalName(const Bstr& strParameterName,
                                                      double new_value, double Delta,
                                                      float wait_time,
                                                      bool bDoNotReturnUntilSetpointValueHasBeenSet,
                                                      double* value) {
    return vbAnswer(value, [&] {
        return setMSSetpointValueByInternalName(strParameterName.str(), new_value, Delta, wait_time,
                                                bDoNotReturnUntilSetpointValueHasBeenSet);
    });
}

// --- The settling wait ---

int16_t TuneGlobals::waitForSpectrumWithSetpointValue(int32_t index, double target) {
    TraceObj trace;
    trace.TR_ENTRY(9, "WaitForSpectrumWithSetpointValue");
    int16_t result = SetpointModificationReturnCodes::UnexpectedError;
    try {
        IQvlMSSetpoints& setpoints = required(globals_->setpoints());
        const uint64_t start = tuneMilliseconds();
        uint64_t elapsed = 0;
        bool reached = false;
        const std::string label = settlingLabel(setpoints, index);
        while (elapsed < kSettlingWaitMs && !reached) {
            raiseIfAborted();
            const MetaValue measured = metaValue(label);
            double tolerance = 0.0;
            vbCheck(setpoints.SetpointResolution(index, &tolerance));
            // A label that no description carries is never reached, whatever the target.
            // The metadata shows two decimals: a finer target (a calibrant's m/z
            // for the Quad AMU, which has no resolution) is reached when it shows
            // as the value measured.
            if (measured.found && (std::abs(target - measured.value) < tolerance ||
                                   vbValue(Round(target, 2)) == measured.value)) {
                reached = true;
                result = SetpointModificationReturnCodes::Success;
                trace.TR_PRINT("New value reached");
            } else {
                trace.TR_PRINT("New value Not yet reached OR Not the first scan");
                trace.TR_PRINT("MetaValue is " + CStr(measured.value));
                trace.TR_PRINT("TargetValue to look for is " + CStr(target));
                if (measured.failed)
                    tunePause(kIdlePollMs);
            }
            elapsed = tuneMilliseconds() - start;
            tunePumpMessageQueue();
        }
        raiseIfAborted();
        if (!reached) {
            result = SetpointModificationReturnCodes::Timeout;
            throw VbError(SetpointModificationReturnCodes::Timeout,
                          "Error[1] in WaitForSpectrumWithSetpointValue: timed out waiting for "
                          "setpoint");
        }
    } catch (const VbError& e) {
        trace.TR_PRINT(errorText(e) + "WaitForSpectrumWithSetpointValue: " + e.description());
        throw;
    }
    return result;
}

std::string TuneGlobals::settlingLabel(IQvlMSSetpoints& setpoints, int32_t index) {
    Bstr label;
    vbCheck(setpoints.SetpointLabel(index, &label));
    Bstr name;
    constexpr std::string_view kTuneSuffix = "Tune";
    if (FAILED(setpoints.SetpointName(index, &name)) || name.str().size() <= kTuneSuffix.size() ||
        !name.str().ends_with(kTuneSuffix))
        return label.str();
    int32_t twin = -1;
    Bstr twinLabel;
    const std::string twinName = name.str().substr(0, name.str().size() - kTuneSuffix.size());
    if (FAILED(setpoints.SetpointIndex(Bstr(twinName), &twin)) || twin < 0 ||
        FAILED(setpoints.SetpointLabel(twin, &twinLabel)) || twinLabel.empty())
        return label.str();
    // Only when the description has no entry of the tune setpoint's own.
    Variant descriptions;
    if (FAILED(required(globals_->control()).get_MetadataDescription(&descriptions)) ||
        !descriptions.parray())
        return label.str();
    const SafeArray& all = *descriptions.parray();
    int32_t lower = 0;
    int32_t upper = -1;
    all.lowerBound(1, &lower);
    all.upperBound(1, &upper);
    for (int32_t i = lower; i <= upper; ++i) {
        Variant entry;
        if (SUCCEEDED(all.getElement(std::span<const int32_t>(&i, 1), entry)) &&
            entry.vt() == VT_BSTR && metadataDescriptionMatches(label.str(), entry.bstrVal().str()))
            return label.str();
    }
    TraceObj trace;
    trace.TR_ENTRY(9, "SettlingLabel");
    trace.TR_PRINT("No description carries " + label.str() + "; waiting for " + twinLabel.str());
    return twinLabel.str();
}

// --- The value of a setpoint in the next spectrum ---

// The label ending of a tune view's setpoint ("Fragmentor (Tune)").
constexpr std::string_view kTuneTwinSuffix = " (Tune)";

// "Lens 2" is matched only at the start of a description that holds it in
// this case (so "Lens 2" does not match "... Lens 2 ..."); every other name,
// anywhere in the description, in any case.
bool TuneGlobals::metadataDescriptionMatches(const std::string& name,
                                             const std::string& description) {
    const std::string upperName = upperAscii(name);
    if (name == "Lens 2" && description.find("Lens 2") != std::string::npos)
        return upperAscii(description.substr(0, name.size())) == upperName;
    return upperAscii(description).find(upperName) != std::string::npos;
}

TuneGlobals::MetaValue TuneGlobals::metaValue(const std::string& name) {
    TraceObj trace;
    trace.TR_ENTRY(9, "GetMetaValue");
    trace.TR_PRINT("Param Name is " + name);
    MetaValue answer;
    try {
        IMSControl& control = required(globals_->control());
        Variant descriptions;
        vbCheck(control.get_MetadataDescription(&descriptions));
        trace.TR_PRINT("Getting next spectrum...");
        IBrolDataAccess& cda = required(globals_->cda());
        const auto runState = [&] {
            Variant state;
            vbCheck(cda.Get(Bstr(kRunStateLocation), 0, &state));
            return vbValue(CLng(state));
        };
        // A ready state that never comes ends in the abort or after the limit.
        const uint64_t start = tuneMilliseconds();
        for (int32_t state = runState(); state != kRunStateReady; state = runState()) {
            tunePumpMessageQueue();
            trace.TR_PRINT("Waiting for PreRun state; current state = " + std::to_string(state));
            if (abort_->userHasClickedAbort())
                throw PastTheHandler{VbError(kUserAborted, "User aborted")};
            if (tuneMilliseconds() - start >= kRunStateWaitMs) {
                trace.TR_PRINT("Run state " + std::to_string(kRunStateReady) + " not reached in " +
                               std::to_string(kRunStateWaitMs / 1000) +
                               " s; no spectrum for the metadata");
                answer.failed = true;
                answer.value = kMetaValueFailed;
                return answer;
            }
            tunePause(kIdlePollMs);
        }
        double tic = 0.0;
        double minutes = 0.0;
        int32_t experiment = 0;
        Variant x;
        Variant y;
        Variant metadata;
        double startNs = 0.0;
        double endNs = 0.0;
        vbCheck(control.GetNextSpectrum(&tic, &minutes, &experiment, &x, &y, &metadata, &startNs,
                                        &endNs));
        const SafeArray* labels = descriptions.parray();
        const SafeArray* values = metadata.parray();
        if (!labels || !values)
            throw VbError::fromNumber(kVbErrorTypeMismatch);
        int32_t lower = 0;
        int32_t upper = -1;
        labels->lowerBound(1, &lower);
        labels->upperBound(1, &upper);
        const auto search = [&](const std::string& wanted) {
            for (int32_t i = lower; i <= upper; ++i) {
                Variant label;
                vbCheck(labels->getElement(std::span<const int32_t>(&i, 1), label));
                const std::string description = vbValue(CStr(label));
                if (!description.empty() && metadataDescriptionMatches(wanted, description)) {
                    Variant element;
                    vbCheck(values->getElement(std::span<const int32_t>(&i, 1), element));
                    answer.value = vbValue(Round(vbValue(CDbl(element)), 2));
                    answer.found = true;
                    trace.TR_PRINT("Reporting back MetaData value [" + wanted + " / " +
                                   description + "] of " + CStr(answer.value));
                    return;
                }
                tunePumpMessageQueue();
            }
        };
        search(name);
        // A tune setpoint ("Fragmentor (Tune)") travels in the block word of
        // its acquisition twin, whose label the descriptions carry
        // ("Fragmentor"): without this its settling wait could never end.
        if (!answer.found && name.ends_with(kTuneTwinSuffix) &&
            name.size() > kTuneTwinSuffix.size())
            search(name.substr(0, name.size() - kTuneTwinSuffix.size()));
    } catch (const PastTheHandler& bypass) {
        throw bypass.error;
    } catch (const VbError& e) {
        trace.TR_PRINT(errorText(e) + "GetMetaValue: " + e.description());
        answer.failed = true;
        answer.value = kMetaValueFailed;
        return answer;
    }
    if (abort_->userHasClickedAbort())
        throw VbError(kUserAborted, "User aborted");
    if (!answer.found)
        trace.TR_PRINT("MetaData value [" + name + "] NOT FOUND");
    return answer;
}

double TuneGlobals::getMetaValue(const std::string& SetpointExternalName) {
    // A name no description carries reads 0 for direct callers.
    return metaValue(SetpointExternalName).value;
}

HRESULT TuneGlobals::GetMetaValue(const Bstr& SetpointExternalName, double* value) {
    return vbAnswer(value, [&] { return getMetaValue(SetpointExternalName.str()); });
}
