// The group ramp: every member of a named group shifted by the same offset
// from its value at the start, the offset ramped through the ramp server,
// the window walked while the optimum lies at an end (at most five passes),
// the optimum applied to every member within its limits, and optionally the
// table of points, with the members back at their values before.
#include <cmath>

#include "ramps/autotuneRamps.h"
#include "trace.h"
#include "tuneMessageQueue.h"

using namespace kestrune;

void CTuningAlgorithms::GroupRamp_ValidateArguments(int32_t, float& stepStart, float& stepEnd,
                                                    float& stepSize) {
    TraceObj trace;
    trace.TR_ENTRY(9, "GroupRamp_ValidateArguments");
    try {
        if (preference(m_TunePrefsXML, "Ramper_AllowNegativeStepSize") == "Yes" && stepSize < 0)
            return;
        if (stepStart > stepEnd)
            std::swap(stepStart, stepEnd);
        stepSize = std::fabs(stepSize);
    } catch (const VbError& e) {
        trace.TR_PRINT("GroupRamp_ValidateArguments.Error[" + num(e.number()) +
                       "]: " + e.description());
        throw;
    }
}

std::vector<float>
CTuningAlgorithms::GroupRamp_SaveSetpointsValuesToThisArray(const std::vector<std::string>& names) {
    TraceObj trace;
    trace.TR_ENTRY(9, "GroupRamp_SaveSetpointsValuesToThisArray");
    try {
        const ComPtr<IQvlMSSetpoints> setpoints = setpointsOf(m_TOFGlobals);
        std::vector<float> values;
        for (const std::string& name : names) {
            int32_t index = 0;
            vbCheck(setpoints->SetpointIndex(Bstr(name), &index));
            values.push_back(static_cast<float>(setpointDouble(setpoints, m_TuneGlobals, index)));
        }
        return values;
    } catch (const VbError& e) {
        trace.TR_PRINT(errorLine(e));
        throw;
    }
}

void CTuningAlgorithms::GroupRamp_GiveSetpointsTheseValues(const std::vector<std::string>& names,
                                                           const std::vector<float>& values) {
    TraceObj trace;
    trace.TR_ENTRY(9, "GroupRamp_GiveSetpointsTheseValues");
    try {
        const ComPtr<IQvlMSSetpoints> setpoints = setpointsOf(m_TOFGlobals);
        for (size_t i = 0; i < names.size(); ++i) {
            int32_t index = 0;
            vbCheck(setpoints->SetpointIndex(Bstr(names[i]), &index));
            double max = 0.0;
            double min = 0.0;
            vbCheck(setpoints->SetpointMax(index, &max));
            vbCheck(setpoints->SetpointMin(index, &min));
            const double v = static_cast<double>(element9(values, i));
            putSetpoint(setpoints, m_TuneGlobals, index,
                        Variant(v > max   ? max
                                : v < min ? min
                                          : v));
        }
    } catch (const VbError& e) {
        trace.TR_PRINT(errorLine(e));
        throw;
    }
}

bool CTuningAlgorithms::GroupRamp_OptimumWasFoundInCurrentRampWindow(
    int& previousDirection, int& direction, double optimum, double& windowStart, double& windowEnd,
    float& stepStart, float& stepEnd, float stepSize, float windowRange) {
    if (windowStart < optimum && optimum < windowEnd)
        return true;
    previousDirection = direction;
    if (optimum == windowStart) {
        stepEnd = stepSize;
        stepStart = stepSize - windowRange;
        direction = -1;
    } else {
        stepStart = -stepSize;
        stepEnd = windowRange - stepSize;
        direction = 1;
    }
    if (previousDirection + direction == 0)
        return true; // the optimum went from one end to the other
    windowStart = round2(optimum + stepStart);
    windowEnd = round2(optimum + stepEnd);
    return false;
}

void CTuningAlgorithms::RampGroupParameter(Variant& vCalibrantMasses,
                                           const std::string& GroupParamName,
                                           int32_t PeakFeatureToOptimize, double deltaMass,
                                           float stepStart, float stepEnd, float stepSize,
                                           int32_t settlingTime, int16_t extend_ends,
                                           int16_t create_data_array) {
    TraceObj trace;
    trace.TR_ENTRY(4, "RampGroupParameter");
    trace.TR_PRINT(GroupParamName);
    AutotuneModule& m = module();
    reportStatus(kRampInProgressStatus, "Ramping " + GroupParamName);
    int32_t adjusting = 0;
    bool adjustmentChecked = false;
    const auto restoreAdjusted = [&] {
        const size_t at = static_cast<size_t>(adjusting);
        if (!adjustmentChecked || adjusting < 0 || at >= m_SetpointHasAdjustedValue.size() ||
            !m_SetpointHasAdjustedValue[at])
            return;
        const double value = element9(m_UnadjustedSetpointValues, at);
        trace.TR_PRINT("AbAdj: Restoring unadjusted setpointvalue[" + num(adjusting) +
                       "] = " + num(value));
        putSetpoint(setpointsOf(m_TOFGlobals), m_TuneGlobals, adjusting, Variant(value));
    };
    try {
        const std::vector<std::string> lines = {
            "AUTOTUNE LOG: GROUP RAMP: Parameter Being Ramped:  " + GroupParamName,
            "AUTOTUNE LOG: GROUP RAMP: Ramping with mass " +
                num(element9(doublesOf(vCalibrantMasses), 0)) + " in a mass window " +
                num(deltaMass) + " amu wide",
            "AUTOTUNE LOG: GROUP RAMP: Ramping from Start[" + single(stepStart) + "], stepEnd[" +
                single(stepEnd) + "], stepSize[" + single(stepSize) + "]"};
        for (const std::string& line : lines) {
            writeAutotuneLog(line);
            trace.TR_PRINT(line);
        }
        adjustmentChecked = true;
        AdjustAbundancesIfNeeded(PeakFeatureToOptimize, vCalibrantMasses, adjusting, -1);
        GroupRamp_ValidateArguments(PeakFeatureToOptimize, stepStart, stepEnd, stepSize);
        connectRamper();
        int previousDirection = 0;
        int direction = 0;
        Bstr group(GroupParamName);
        vbCheck(ramp_->ramper->CreateSetpointInternalNameArrayFromGroupParamName(
            &group, &m_RampParameterNames));
        const std::vector<float> saved =
            GroupRamp_SaveSetpointsValuesToThisArray(m_RampParameterNames);
        const float range = stepEnd - stepStart;
        double windowStart = round2(static_cast<double>(element9(saved, 0)) + stepStart);
        double windowEnd = round2(static_cast<double>(element9(saved, 0)) + stepEnd);
        const ComPtr<IQvlMSSetpoints> setpoints = setpointsOf(m_TOFGlobals);
        OPTIMIZE_PARAMETERS request;
        request.massTimeDLL = currentMassTimeObject(m_TOFGlobals, setpoints, m_TuneGlobals);
        request.parameterNames = m_RampParameterNames;
        request.groupParamTitle = GroupParamName;
        request.stepSize = stepSize;
        request.deltaMass = deltaMass;
        request.percentT = 0.0;
        request.settlingTime = settlingTime;
        request.massList = vCalibrantMasses;
        request.peakType = PeakFeatureToOptimize;
        request.ptsTosmooth = 1;
        int passes = 0;
        bool done = false;
        while (passes <= 4 && !done) {
            ++passes;
            request.stepStart = stepStart;
            request.stepEnd = stepEnd;
            const int32_t result = requestRamp(request, rampClientType());
            // A request the server did not take raises no RampDone: no wait.
            if (result == 0)
                waitForRampDone(true);
            // A failed pass is not written as a ramp: its data are an earlier ramp's.
            if ((!m.g_lastRampMessage.empty() && m.g_lastRampStatus != 0) || result != 0) {
                trace.TR_PRINT("ramp not success");
                GroupRamp_GiveSetpointsTheseValues(m_RampParameterNames, saved);
                if (result != 0)
                    throw VbError(result,
                                  "Ramp of " + GroupParamName +
                                      " could not be started by the ramp server.",
                                  "RampGroupParameter");
                throw VbError(m.g_lastRampStatus, m.g_lastRampMessage);
            }
            DumpRawRampDataToFile(request, m_RampParameterNames, m_OptimumPointList, m_RawRampData,
                                  m_AutotuneRampDataLogFile);
            if (!RampReturnedDataWithSufficientAbundance(PeakFeatureToOptimize)) {
                m.g_lastRampStatus = RampStatusEnum::InsufficientAbundance;
                m.g_lastRampMessage = kInsufficientAbundanceText;
                throw VbError(RampStatusEnum::InsufficientAbundance, kInsufficientAbundanceText,
                              "RampGroupParameter");
            }
            const std::vector<float> optimumValues = xValues(element9(m_OptimumPointList, 0));
            const double optimum = round2(static_cast<double>(element9(optimumValues, 0)));
            done = extend_ends == 0 || GroupRamp_OptimumWasFoundInCurrentRampWindow(
                                           previousDirection, direction, optimum, windowStart,
                                           windowEnd, stepStart, stepEnd, stepSize, range);
            writeAutotuneLog("AUTOTUNE LOG: RAMP: INFO: New " + GroupParamName +
                             " value resulting from ramp: " + num(optimum));
            GroupRamp_GiveSetpointsTheseValues(m_RampParameterNames, optimumValues);
            EnsureRampChosenVoltagesAreValid();
        }
        releaseRamper();
        if (create_data_array == 1) {
            GroupRamp_GiveSetpointsTheseValues(m_RampParameterNames, saved);
            buildRampDataArray(PeakFeatureToOptimize);
        }
        vbCheck(required(m_TuneGlobals).WaitThisManySeconds(Variant(settlingTime / 1000.0 + 1.5)));
        raiseIfUserAborted();
        tunePumpMessageQueue();
        restoreAdjusted();
    } catch (const VbError& e) {
        releaseRamper();
        // The abundance-adjusting setpoint goes back here too, as after a single ramp.
        try {
            restoreAdjusted();
        } catch (const VbError& restore) {
            trace.TR_PRINT(errorLine(restore));
        }
        trace.TR_PRINT(errorLine(e));
        throw VbError(e.number(), e.description(), e.source(), e.helpFile(), e.helpContext());
    }
}
