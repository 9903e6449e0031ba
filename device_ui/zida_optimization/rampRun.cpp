// The ramp run: optimize carries one request from its logs and set-up
// through every step (send, wait for the read-backs, settle, measure,
// replace an outlier, draw) to the results, the user's choice and exactly
// one exit (success, cancel or error), each of which puts the instrument
// back as far as it was changed. WaitMilliseconds pauses without letting
// messages run; waitInEventLoop lets them run while it waits.
#include <cmath>
#include <memory>

#include "event_object.h"
#include "executor.h"
#include "rampErrors.h"
#include "tof_optimize.h"
#include "trace.h"
#include "tuneErrors.h"
#include "tuneMessageQueue.h"
#include "tuneTime.h"

using namespace PeakFeatureToOptimizeEnum;

namespace {

inline constexpr int32_t kPauseSliceMs = 200;
inline constexpr int64_t kReadBackWaitSeconds = 20;
inline constexpr int32_t kSettleAllowanceMs = 500;
inline constexpr uint32_t kEventWaitSliceMs = 50;
inline constexpr const char* kTimedOutText =
    "No spectrum received or parameter(s) did not reach expected value(s)";

// The time of day in whole seconds, rounded, on the tuning side's clock.
int64_t secondsOfDay() {
    return static_cast<int64_t>(std::llround(static_cast<double>(tuneMilliseconds()) / 1000.0));
}

// A code of a called procedure raised as an error with that number.
[[noreturn]] void raiseCode(int32_t code, const std::string& source) {
    throw VbError::fromNumber(code, source);
}

// The verdict of the three measurements of an outlier step: the index of the
// one strictly farthest from their mean, or -1 when there is none.
int farthestFromMean(const double values[3], double mean) {
    const double d[3] = {std::fabs(mean - values[0]), std::fabs(mean - values[1]),
                         std::fabs(mean - values[2])};
    for (int p = 0; p < 3; ++p)
        if (d[p] > d[(p + 1) % 3] && d[p] > d[(p + 2) % 3])
            return p;
    return -1;
}

const char* const kVerdicts[3] = {"First point is outlier", "Second point is outlier",
                                  "Third point is outlier"};
inline constexpr const char* kNoSingleOutlier = "No single outlier among the three points";

// Step 0's read-backs can match before the ramp's settings are in force:
// when the step starts at the current value, and the settings of the view
// the ramp runs in reach the instrument with its first write. At step 0 a
// spectrum whose setpoint read-backs are all those of the spectrum before
// the ramp is passed over, at most this many times (settings that were in
// force already change none of them).
inline constexpr int32_t kMostPassedOverAtFirstStep = 3;
// How long a partial window shows the ramp's result.
inline constexpr uint32_t kResultShownMs = 1000;

// The setpoint read-backs ("(S) " entries of the description) of the
// current spectrum, by their place in its metadata, to two decimals.
std::vector<std::pair<size_t, double>> setpointReadBacks(const RampState& s) {
    std::vector<std::pair<size_t, double>> values;
    for (size_t k = 0; k < s.vMetaDesc.size() && k < s.vMetaData.size(); ++k) {
        if (s.vMetaDesc[k].rfind("(S) ", 0) != 0)
            continue;
        const VbResult<double> value = CDbl(s.vMetaData[k]);
        values.emplace_back(k, value ? std::round(value.value() * 100.0) / 100.0 : 0.0);
    }
    return values;
}

// The current spectrum's values at the places of `places`, to two decimals
// (the description's prefixes may be gone: the read-back test takes them off).
std::vector<std::pair<size_t, double>>
readBacksAt(const RampState& s, const std::vector<std::pair<size_t, double>>& places) {
    std::vector<std::pair<size_t, double>> values;
    for (const auto& [k, before] : places) {
        (void)before;
        const VbResult<double> value =
            k < s.vMetaData.size() ? CDbl(s.vMetaData[k]) : VbResult<double>(0.0);
        values.emplace_back(k, value ? std::round(value.value() * 100.0) / 100.0 : 0.0);
    }
    return values;
}

} // namespace

void waitInEventLoop(const std::function<bool()>& done) {
    for (;;) {
        tunePumpMessageQueue();
        if (done())
            return;
        const std::shared_ptr<Executor> current = Executor::current();
        if (auto* queue = dynamic_cast<QueueExecutor*>(current.get()))
            queue->pumpFor(kEventWaitSliceMs);
        else
            tunePause(kEventWaitSliceMs);
    }
}

void tof_optimize::WaitMilliseconds(int32_t milliseconds) {
    for (int32_t slices = 0; slices < milliseconds / static_cast<double>(kPauseSliceMs); ++slices)
        tunePause(kPauseSliceMs);
}

void tof_optimize::ReplaceOutlierAtThisStep(int32_t StepIdx) {
    RampState& s = state;
    OutlierDetection_StorePointAndLogOutlier(StepIdx, 0);
    for (int32_t point = 1; point <= 2; ++point) {
        bool aborted = false;
        const int32_t waited = WaitForSpectrumWithProperPolarityAndExperimentIndex(aborted);
        if (waited != 0)
            raiseCode(waited, "WaitForSpectrumWithProperPolarityAndExperimentIndex");
        OutlierDetection_StorePointAndLogOutlier(StepIdx, point);
    }
    const double ab[3] = {s.g_dOutlierPoints(0, 0), s.g_dOutlierPoints(1, 0),
                          s.g_dOutlierPoints(2, 0)};
    const double res[3] = {s.g_dOutlierPoints(0, 2), s.g_dOutlierPoints(1, 2),
                           s.g_dOutlierPoints(2, 2)};
    const double meanAb = (ab[0] + ab[1] + ab[2]) / 3;
    const double meanRes = (res[0] + res[1] + res[2]) / 3;
    OutlierLog("Average Ab of 3: " + num(meanAb));
    OutlierLog("Average Res of 3: " + num(meanRes));

    const int32_t type = s.g_lPeakType;
    // The replacement of one kind: the mean of the two points that are not
    // the outlier; with no single outlier the flagged measurement stays.
    const auto replace = [&](const double values[3], double mean, bool logVerdict, int32_t series,
                             const char* label) {
        const int p = farthestFromMean(values, mean);
        if (logVerdict)
            OutlierLog(p < 0 ? kNoSingleOutlier : kVerdicts[p]);
        if (p < 0)
            return;
        const int32_t value = toLong((values[(p + 1) % 3] + values[(p + 2) % 3]) / 2);
        s.lYArrayForGraph(series, StepIdx).y = value;
        OutlierLog(std::string(label) + num(value));
    };
    if (type == Height)
        replace(ab, meanAb, true, 0, "2-pt Average Ab Value = ");
    if (type == Resolution)
        replace(res, meanRes, true, 0, "2-pt Average Res Value = ");
    if (type == ResxHeight) {
        replace(ab, meanAb, false, 1, "2-pt Average Ab Value = ");
        replace(res, meanRes, true, 2, "2-pt Average Res Value = ");
        // The product, on which the optimum is chosen, follows its factors.
        s.lYArrayForGraph(0, StepIdx).y =
            toLong(static_cast<double>(s.lYArrayForGraph(1, StepIdx).y) *
                   s.lYArrayForGraph(2, StepIdx).y / 1000.0);
    }
}

int32_t tof_optimize::optimize(IQvlTskMTCalc* massTimeDLL, int32_t clientType,
                               const std::vector<std::string>& parameterNames,
                               const std::string& groupParamTitle, double stepStart, double stepEnd,
                               double stepSize, double deltaMass, double percentT,
                               int32_t settlingTime, const Variant& massList, int32_t peakType,
                               int32_t ptsTosmooth, std::vector<OPTIMUM_POINT_LIST>& resultArray,
                               RampArray2D<OPTIMUM_POINT_LIST>& rawArray) {
    TraceObj trace;
    trace.TR_ENTRY(1, "optimize");
    (void)ptsTosmooth; // smoothing takes its width from the tune parameters
    RampState& s = state;
    bool collisionEnergySaved = false;
    double collisionEnergy = 0.0;
    bool startValuesSaved = false;
    std::vector<double> savedValues;
    double savedSingleValue = 0.0;
    ComPtr<event_object> sink;
    // The sink and the driver hold each other while connected: whatever
    // ends the run, the connection goes with it.
    struct SinkConnection {
        ComPtr<event_object>& sink;
        ~SinkConnection() {
            if (sink)
                sink->Disconnect();
        }
    } const connection{sink};

    const auto putCollisionEnergyBack = [&] {
        if (collisionEnergySaved)
            m_Globals().PutSetpointValue(SetpointIndexes::eTuneCollisionEnergy, collisionEnergy);
    };
    const auto writeStartValuesBack = [&] {
        if (s.g_bIsGroupRamp) {
            for (int32_t i = 0; i < s.g_lNumParams; ++i)
                m_Globals().PutSetpointValue(element(s.g_lSetpointIdx, i), element(savedValues, i));
        } else {
            m_Globals().PutSetpointValue(element(s.g_lSetpointIdx, 0), savedSingleValue);
        }
    };
    const auto releaseSink = [&] {
        if (sink)
            sink->Disconnect();
        sink.reset();
    };
    // The cancel exit; fromPreRamp: nothing has been changed yet.
    const auto cancelExit = [&](bool fromPreRamp) {
        if (!fromPreRamp)
            writeStartValuesBack();
        int32_t result = RampStatusEnum::UserCancelled;
        m_Globals().PutNumberOfFindPeaks(0);
        chart_.Close();
        releaseSink();
        CloseRampLog();
        if (m_Globals().InstrumentHasFaulted()) {
            result = RampStatusEnum::InstrumentFaultDetected;
            TriggerAbort();
        }
        putCollisionEnergyBack();
        return result;
    };

    try {
        OpenRampLogs();
        collisionEnergy = m_Globals().GetSetpointValue(SetpointIndexes::eTuneCollisionEnergy);
        collisionEnergySaved = true;
        Initialize();
        // A refused request carries its reason to the client, whose tune or
        // panel shows it; a bare code would leave the operator guessing.
        std::string refused;
        const int32_t valid =
            ValidateRampArguments(settlingTime, massList, parameterNames, stepStart, stepEnd,
                                  stepSize, clientType, peakType, &refused);
        if (valid < 0)
            throw VbError(valid, refused, "optimize");
        s.g_lClientType = clientType;
        s.g_lPeakType = peakType;
        RampLog("Ramp Type = " + num(peakType));
        CopyMassListArgumentIntoModuleScope(massList);
        s.paramExternalName = groupParamTitle;
        s.g_bRampInProgress = true;
        sink = makeComObject<event_object>();
        sink->Connect(m_Globals().DriverObject().get());
        if (m_Globals().InstrumentHasFaulted())
            TriggerAbort();
        s.g_lNumParams = upperBound(parameterNames) + 1;
        s.g_bIsGroupRamp = s.g_lNumParams > 1;
        InitLocalCopyOfSetpointDetails(parameterNames);
        VerifyRampParametersAndSaveToModuleScope(stepStart, stepEnd, stepSize);
        InitStructuresToHoldRampData();

        s.g_lSpectrumWaitSec = 15;
        RampLog("RAMP LOG: STATUS: Ensuring Spectrum feed is alive");
        if (GetNewSpectrum(true))
            return cancelExit(true);
        const std::vector<std::pair<size_t, double>> beforeRamp = setpointReadBacks(s);
        SetExperimentNumberToUse(massTimeDLL);
        if (s.g_lPeakType != baseLine)
            CalculateTimeIndex(massTimeDLL, s.g_dMassList, deltaMass, percentT);
        SaveInitSetpointValues(savedValues, savedSingleValue);
        startValuesSaved = true;
        const std::vector<double> valuesBeforeRamp =
            s.g_bIsGroupRamp ? savedValues : std::vector<double>{savedSingleValue};
        m_Globals().PutNumberOfFindPeaks(1);
        InitializeRampGraph();
        s.g_bValueClipped = false;

        for (int32_t step = 0; step < s.g_lSteps; ++step) {
            float x = element(s.g_sngXValues, step);
            const auto clipped = [&](double v, int32_t member) {
                if (v < s.g_dSetpointLimits(member, 0))
                    v = s.g_dSetpointLimits(member, 0);
                else if (v > s.g_dSetpointLimits(member, 1))
                    v = s.g_dSetpointLimits(member, 1);
                else
                    return v;
                s.g_bValueClipped = true;
                trace.TR_PRINT("Value clipped to " + num(v));
                return v;
            };
            // 1. Send the step.
            if (s.g_bIsGroupRamp) {
                std::string sent;
                for (int32_t i = 0; i < s.g_lNumParams; ++i) {
                    const double v = clipped(x + element(s.g_dStartValues, i), i);
                    m_Globals().PutSetpointValue(element(s.g_lSetpointIdx, i), v);
                    element(s.g_dStepValues, i) = v;
                }
                for (int32_t i = 0; i < s.g_lNumParams; ++i)
                    sent += ", " + m_Globals().SetpointLabel(s.g_lSetpointIdx[i]) + "[" +
                            num(s.g_dStepValues[i]) + "]";
                RampLog("RAMP LOG: INFO: Sending" + sent);
            } else {
                x = static_cast<float>(clipped(x, 0));
                RampLog("RAMP LOG: INFO: Sending " + element(s.g_sSetpointLabels, 0) + "[" +
                        num(x) + "]");
                m_Globals().PutSetpointValue(element(s.g_lSetpointIdx, 0), x);
                element(s.g_dStepValues, 0) = x;
            }
            // 2. Wait for the new values. The first spectrum after the first
            // step was being acquired while the step was sent: its read-backs
            // show the old values, which match a step that starts at them,
            // and its peaks the settings before the ramp (the tune values
            // reach the instrument with the ramp's first write). It is
            // passed over, so that step 0 is measured under its own settings.
            // A step 0 that moves a ramped setpoint needs no such care: a
            // spectrum that shows its values was made under them (passing
            // over would cost spectra of every ramp for nothing).
            RampLog("RAMP LOG: STATUS: Waiting for new setpoint values to take effect");
            int32_t passedOver = 0;
            const int64_t t0 = secondsOfDay();
            int64_t mark = t0;
            for (;;) {
                chart_.SetMessage(s.g_bIsGroupRamp
                                      ? "New values with offset ( " + Format(x, "0.0000") +
                                            " ) sent to instrument; processing spectrum"
                                      : "New value ( " + Format(x, "0.0000") +
                                            " ) sent to instrument, processing spectrum");
                const bool aborted = GetNewSpectrum(true);
                mark = secondsOfDay();
                if (aborted)
                    return cancelExit(false);
                if (ReturnedSpectrumIsOfSoughtPolarity()) {
                    const int32_t check = CheckFaultAndAbort();
                    if (check == RampStatusEnum::InstrumentFaultDetected ||
                        check == RampStatusEnum::UserHasAborted)
                        return cancelExit(false);
                    if (NewSetpointsHaveTakenEffect()) {
                        if (step != 0 || passedOver >= kMostPassedOverAtFirstStep ||
                            StepValuesDifferFrom(valuesBeforeRamp) ||
                            readBacksAt(s, beforeRamp) != beforeRamp)
                            break;
                        ++passedOver;
                        RampLog("RAMP LOG: STATUS: Passing over a spectrum whose setpoint "
                                "read-backs are those before the ramp");
                    }
                }
                if (secondsOfDay() - t0 > kReadBackWaitSeconds) {
                    RampLog("RAMP LOG: WARNING: Timed out waiting for new setpoint values to take "
                            "effect");
                    chart_.SetMessage(kTimedOutText);
                    throw VbError(RampStatusEnum::NoSpectrumOrNotReached,
                                  "Timeout. No spectrum received or values did not reach "
                                  "expected values",
                                  "optimize");
                }
            }
            // 3. Settle.
            RampLog("RAMP LOG: STATUS: Waiting for settling time[" + num(settlingTime) + "]");
            if (step == 0) {
                WaitMilliseconds(
                    toLong(AutotuneLimitValue(kRampParams, "FirstPointSettlingTimeInms")));
            } else if (settlingTime > kSettleAllowanceMs) {
                const int64_t elapsed = secondsOfDay() - mark;
                WaitMilliseconds(toLong(static_cast<double>(settlingTime) -
                                        static_cast<double>(elapsed) - kSettleAllowanceMs));
            }
            // 4. and 5. Measure.
            s.g_dOutlierPoints.redim(2, 2);
            if (s.g_lPeakType == baseLine) {
                double work = 0.0;
                const int32_t stored = SaveBaselineDataPointToYDataAndOptimaData(step, work);
                if (stored != 0)
                    raiseCode(stored, "SaveBaselineDataPointToYDataAndOptimaData");
            } else {
                MoveXValuesForThisStepIntoRampArray(step);
                MoveYValuesForThisStepIntoRampArray(step);
                int32_t series = s.g_lPeakType == ResxHeight ? 2 : 0;
                if (bIsAnOutlierAtThisStep(groupParamTitle, step))
                    ReplaceOutlierAtThisStep(step);
                if (s.GeoMeanActive)
                    AddDataPointAndItsGeometricMean(series, step);
            }
            // 6. Chart.
            if (step == 0)
                chart_.UpdateGraphSettings();
            if (s.g_lClientType != UIType::NO_UI)
                chart_.UpdateGraph(static_cast<int16_t>(step + 1));
        }

        CopyRawRampDataIntoOutputArray(rawArray);
        DumpRawRampDataToFile();
        chart_.SetAbortCaption("Cancel");
        s.g_bRampInProgress = false;
        chart_.UpdateGraphSettings();
        if (s.g_lPeakType != baseLine) {
            SmoothRampData();
            // The smoothed curves, every step of them.
            chart_.UpdateGraph(static_cast<int16_t>(s.g_lSteps));
        }
        CalculateAndStoreOptima(massList);
        if (s.g_lClientType == UIType::PARTIAL_UI) {
            // The result stays up for a second, a fixed pause on the tune's
            // time scale; the window's events run meanwhile.
            tunePumpingPause(kResultShownMs);
        } else if (s.g_lClientType == UIType::FULL_UI) {
            WaitForUserToSelectOptimumOrCancel();
        }
        if (s.g_bUserCancelled)
            return cancelExit(false);

        CopyRampResultsIntoOutArray(resultArray, s.GeoMeanActive, s.g_bIsGroupRamp, savedValues);
        if (s.g_lClientType == UIType::PARTIAL_UI)
            chart_.Close();
        m_Globals().PutNumberOfFindPeaks(0);
        chart_.Close();
        releaseSink();
        CloseRampLog();
        putCollisionEnergyBack();
        return RampStatusEnum::Success;
    } catch (const VbError& e) {
        trace.TR_PRINT("Error[" + num(e.number()) + "] in optimize(): " + e.description());
        // Each clean-up step is best effort: the run's own error goes on.
        const auto bestEffort = [&](const std::function<void()>& step) {
            try {
                step();
            } catch (const VbError& cleanup) {
                trace.TR_PRINT("Error[" + num(cleanup.number()) + "]: " + cleanup.description());
            }
        };
        // Once the starting values were read, an error puts them back too.
        if (startValuesSaved)
            bestEffort(writeStartValuesBack);
        bestEffort([&] { CloseRampLog(); });
        bestEffort(putCollisionEnergyBack);
        bestEffort([&] {
            if (m_Globals().HasControl())
                m_Globals().PutNumberOfFindPeaks(0);
        });
        bestEffort([&] { chart_.Close(); });
        bestEffort(releaseSink);
        s.g_bRampInProgress = false;
        throw;
    }
}
