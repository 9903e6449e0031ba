// The single-parameter ramp and its companions: the pass through a new ramp
// server object, the wait for its RampDone and the completion handler, the
// abundance test of a finished ramp, the slit guard, the two entry points no
// tune sequence calls, and the rough calibration after mid-mirror and
// acceleration-focus ramps.
#include <cmath>
#include <optional>

#include "Vemmacor.h"
#include "calibration/autotuneCalibration.h"
#include "classRegistry.h"
#include "ramps/autotuneRamps.h"
#include "trace.h"
#include "tuneMessageQueue.h"
#include "tuneTime.h"
#include "tuning/autotuneSupport.h"
#include "tuning/tuneCalibrants.h"

using namespace kestrune;

namespace kestrune {

std::string single(float value) {
    return vbNumberText(static_cast<double>(value), 7);
}

double round2(double value) {
    const VbResult<double> rounded = Round(value, 2);
    if (!rounded)
        throw rounded.error();
    return rounded.value();
}

double limitValue(const ComPtr<_clsTuneParamsXML>& params, const std::string& group,
                  const std::string& name, bool reopen) {
    double value = 0.0;
    vbCheck(required(params).GetAutotuneLimitValue(Bstr(group), Bstr(name), reopen, &value));
    return value;
}

double setpointByName(const ComPtr<_TuneGlobals>& tune, const std::string& name) {
    double value = 0.0;
    vbCheck(required(tune).GetMSSetpointValueByInternalName(Bstr(name), &value));
    return value;
}

void setSetpointByName(const ComPtr<_TuneGlobals>& tune, const std::string& name, double value) {
    double readBack = 0.0;
    vbCheck(required(tune).SetMSSetpointValueByInternalName(Bstr(name), value, 0.0, 0.0f, false,
                                                            &readBack));
}

double setpointByIdx(const ComPtr<_TuneGlobals>& tune, int32_t index) {
    double value = 0.0;
    vbCheck(required(tune).GetMSSetpointValueByIdx(index, &value));
    return value;
}

void setSetpointByIdx(const ComPtr<_TuneGlobals>& tune, int32_t index, double value) {
    double readBack = 0.0;
    vbCheck(required(tune).SetMSSetpointValueByIdx(index, value, 0.0, 0.0f, false, &readBack));
}

ComPtr<IQvlMSSetpoints> setpointsOf(const ComPtr<_clsTOFGlobals>& globals) {
    ComPtr<IQvlMSSetpoints> setpoints;
    vbCheck(required(globals).get_ISetpoints(setpoints.put()));
    return setpoints;
}

double polaritySign(const ComPtr<IQvlMSSetpoints>& setpoints, const ComPtr<_TuneGlobals>& tune) {
    return setpointDouble(setpoints, tune, kTunePolarity) == 0.0 ? 1.0 : -1.0;
}

ComPtr<IQvlTskMTCalc> currentMassTimeObject(const ComPtr<_clsTOFGlobals>& globals,
                                            const ComPtr<IQvlMSSetpoints>& setpoints,
                                            const ComPtr<_TuneGlobals>& tune) {
    const VbResult<int32_t> polarity = CLng(setpointValue(setpoints, tune, kTunePolarity));
    if (!polarity)
        throw polarity.error();
    ComPtr<IQvlMSCalibrations> calibrations;
    vbCheck(required(globals).get_ICalibration(calibrations.put()));
    ComPtr<IUnknown> object;
    vbCheck(required(calibrations).GetCalibrationCoefficients(polarity.value(), object.put()));
    ComPtr<IQvlTskMTCalc> calculator;
    if (object)
        vbCheck(object.queryInterface(calculator));
    return calculator;
}

} // namespace kestrune

namespace {

using namespace PeakFeatureToOptimizeEnum;

std::string setpointName(const ComPtr<IQvlMSSetpoints>& setpoints, int32_t index) {
    Bstr name;
    vbCheck(required(setpoints).SetpointName(index, &name));
    return name.str();
}

std::string setpointLabel(const ComPtr<IQvlMSSetpoints>& setpoints, int32_t index) {
    Bstr label;
    vbCheck(required(setpoints).SetpointLabel(index, &label));
    return label.str();
}

// The error raised again with its number, source and description.
[[noreturn]] void raiseAgain(const VbError& e) {
    throw VbError(e.number(), e.description(), e.source(), e.helpFile(), e.helpContext());
}

} // namespace

HRESULT RampDoneSink::RampDone(int32_t* result, Bstr* sErrorMessage) {
    if (!owner_ || !result || !sErrorMessage)
        return S_OK;
    int32_t r = *result;
    std::string message = sErrorMessage->str();
    owner_->m_pRamperObject_RampDone(r, message);
    return S_OK;
}

// ---------------------------------------------------------------- one pass

int32_t CTuningAlgorithms::rampClientType() {
    return preferenceIsYes(m_TunePrefsXML, "AutotuneUI_HideRampUI") ? UIType::NO_UI
                                                                    : UIType::PARTIAL_UI;
}

void CTuningAlgorithms::connectRamper() {
    releaseRamper();
    auto connection = std::make_shared<RampConnection>();
    vbCheck(createInstance(CLSID_IRamper, connection->ramper));
    m_pRamperObject = ComPtr<IUnknown>(static_cast<IUnknown*>(connection->ramper.get()));
    ramp_ = connection;
    ComPtr<IConnectionPointContainer> container;
    vbCheck(connection->ramper.queryInterface(container));
    vbCheck(container->FindConnectionPoint(__IRamper::iid, connection->point.put()));
    connection->sink = makeComObject<RampDoneSink>(this);
    vbCheck(connection->point->Advise(static_cast<__IRamper*>(connection->sink.get()),
                                      &connection->cookie));
}

int32_t CTuningAlgorithms::requestRamp(OPTIMIZE_PARAMETERS& request, int32_t clientType) {
    if (!ramp_)
        throw VbError(91, "Object variable or With block variable not set");
    m_bOptimizeNotificationDone = false;
    int32_t result = -1;
    vbCheck(ramp_->ramper->RampParameter(&clientType, &request, &result));
    return result;
}

void CTuningAlgorithms::waitForRampDone(bool abortable) {
    TraceObj trace;
    trace.TR_ENTRY(9, "WaitForRampDone");
    while (!m_bOptimizeNotificationDone) {
        tunePumpingPause(kRampPollMs);
        if (m_bOptimizeNotificationDone)
            break;
        if (abortable)
            raiseIfUserAborted();
        // A ramp server that has gone raises no RampDone any more.
        if (!ramp_)
            throw VbError(91, "Object variable or With block variable not set");
        Bstr none;
        bool supported = false;
        vbCheck(ramp_->ramper->IsSupportedGroupParam(&none, &supported));
    }
}

void CTuningAlgorithms::releaseRamper() {
    const std::shared_ptr<RampConnection> connection = std::move(ramp_);
    ramp_.reset();
    m_pRamperObject.reset();
    if (!connection)
        return;
    if (connection->sink)
        connection->sink->cutLoose();
    if (connection->point && connection->cookie)
        connection->point->Unadvise(connection->cookie); // fails harmlessly once cut off
}

void CTuningAlgorithms::buildRampDataArray(int32_t PeakFeatureToOptimize) {
    const std::vector<OPTIMUM_POINT_LIST>& first = element9(m_RawRampData, 0);
    const size_t points = first.size();
    const size_t columns = PeakFeatureToOptimize == ResxHeight ? 4 : 2;
    std::vector<std::vector<double>> table(columns, std::vector<double>(points, 0.0));
    for (size_t i = 0; i < points; ++i) {
        table[0][i] = static_cast<double>(element9(xValues(first[i]), 0));
        table[1][i] = first[i].y;
        if (columns == 4) {
            table[2][i] = element9(element9(m_RawRampData, 1), i).y;
            table[3][i] = element9(element9(m_RawRampData, 2), i).y;
        }
    }
    m_RampDataArray = std::move(table);
}

// ---------------------------------------------------------------- the completion event

void CTuningAlgorithms::m_pRamperObject_RampDone(int32_t& result, std::string& sErrorMessage) {
    TraceObj trace;
    trace.TR_ENTRY(4, "m_pRamperObject_RampDone");
    AutotuneModule& m = module();
    try {
        trace.TR_PRINT("Return value after ramp is " + num(result) + ", " + sErrorMessage);
        m.g_lastRampStatus = result;
        m.g_lastRampMessage = sErrorMessage;
        if (result == RampStatusEnum::Success) {
            if (!ramp_)
                throw VbError(91, "Object variable or With block variable not set");
            std::vector<OPTIMUM_POINT_LIST> optimum;
            RampArray2D<OPTIMUM_POINT_LIST> raw;
            int32_t status = -1;
            const HRESULT hr = ramp_->ramper->GetResultData(&optimum, &raw, &status);
            if (FAILED(hr)) {
                // A fetch that never answered is no success: its error stands.
                const VbError e = vbErrorFromCall(hr);
                m.g_lastRampStatus = e.number() != 0 ? e.number() : -1;
                m.g_lastRampMessage = e.description();
                throw e;
            }
            m.g_lastRampStatus = status;
            if (status == 0) {
                m_OptimumPointList = std::move(optimum);
                std::vector<std::vector<OPTIMUM_POINT_LIST>> rows;
                const int32_t series = raw.ubound(1);
                const int32_t steps = raw.ubound(2);
                for (int32_t i = 0; i <= series; ++i) {
                    rows.emplace_back();
                    for (int32_t j = 0; j <= steps; ++j)
                        rows.back().push_back(raw(i, j));
                }
                m_RawRampData = std::move(rows);
                const std::vector<float> x = xValues(element9(m_OptimumPointList, 0));
                trace.TR_PRINT("Number of parameters in group = " +
                               num(static_cast<int32_t>(x.size())));
                const ComPtr<IQvlMSSetpoints> setpoints = setpointsOf(m_TOFGlobals);
                for (size_t i = 0; i < x.size(); ++i) {
                    const std::string& name = element9(m_RampParameterNames, i);
                    int32_t index = 0;
                    vbCheck(setpoints->SetpointIndex(Bstr(name), &index));
                    const VbResult<int16_t> shortIndex = CInt(static_cast<double>(index));
                    if (!shortIndex)
                        throw shortIndex.error();
                    double max = 0.0;
                    double min = 0.0;
                    vbCheck(setpoints->SetpointMax(shortIndex.value(), &max));
                    vbCheck(setpoints->SetpointMin(shortIndex.value(), &min));
                    const double v = static_cast<double>(x[i]);
                    const double applied = v > max ? max : v < min ? min : v;
                    trace.TR_PRINT("Setting " + name + " = " + num(applied));
                    putSetpoint(setpoints, m_TuneGlobals, shortIndex.value(), Variant(applied));
                }
            }
        } else if (result == RampStatusEnum::UserHasAborted ||
                   result == RampStatusEnum::UserCancelled) {
            m_bOptimizeNotificationDone = true;
            // A ramp ended by the instrument's fault (which raised the abort
            // flag) ends the tune with that fault.
            if (const std::optional<VbError> fault = faultBehindAbort(m_TOFGlobals)) {
                m.g_lastRampMessage = fault->description();
                reportStatus(AUTOTUNE_STATUS::ERROR_InstrumentFaultDetected, m.g_lastRampMessage);
            } else {
                reportStatus(AUTOTUNE_STATUS::AUTOTUNE_ABORTED, m.g_lastRampMessage);
            }
        } else if (result == RampStatusEnum::InstrumentFaultDetected) {
            m_bOptimizeNotificationDone = true;
            reportStatus(AUTOTUNE_STATUS::ERROR_InstrumentFaultDetected, m.g_lastRampMessage);
        } else {
            m.g_lastRampMessage = rampFailureText(result, m.g_lastRampMessage);
            reportStatus(tuneStatusOfRampFailure(result), m.g_lastRampMessage);
        }
    } catch (const VbError& e) {
        trace.TR_PRINT("Autotunes's RampDone() error trap");
        trace.TR_PRINT(errorLine(e));
    }
    trace.TR_PRINT("About to set Optimization Done flag to true");
    m_bOptimizeNotificationDone = true;
}

// ---------------------------------------------------------------- the single-parameter ramp

void CTuningAlgorithms::Ramp_Parameter(int32_t lParameterToRamp, Variant& vCalibrantMasses,
                                       int32_t PeakFeatureToOptimize, double deltaMass,
                                       float stepStart, float stepEnd, float stepSize,
                                       int32_t settlingTime, int16_t extend_ends,
                                       int16_t create_data_array, bool bSuppressAbAdjusting) {
    TraceObj trace;
    trace.TR_ENTRY(4, "Ramp_Parameter");
    AutotuneModule& m = module();
    int32_t adjusting = 0;
    const auto restoreAdjusted = [&] {
        if (bSuppressAbAdjusting)
            return;
        const size_t at = static_cast<size_t>(adjusting);
        if (adjusting < 0 || at >= m_SetpointHasAdjustedValue.size() ||
            !m_SetpointHasAdjustedValue[at])
            return;
        const double value = element9(m_UnadjustedSetpointValues, at);
        trace.TR_PRINT("AbAdj: Restoring unadjusted setpointvalue[" + num(adjusting) +
                       "] = " + num(value));
        putSetpoint(setpointsOf(m_TOFGlobals), m_TuneGlobals, adjusting, Variant(value));
    };
    try {
        triggerErrorIfRequested("Ramp_Parameter");
        const ComPtr<IQvlMSSetpoints> setpoints = setpointsOf(m_TOFGlobals);
        const std::string name = setpointName(setpoints, lParameterToRamp);
        const std::string label = setpointLabel(setpoints, lParameterToRamp);
        reportStatus(kRampInProgressStatus, "Ramping " + label);
        writeAutotuneLog("AUTOTUNE LOG: RAMP: Parameter Being Ramped:  " + name);
        writeAutotuneLog("AUTOTUNE LOG: RAMP: Ramping with mass " +
                         num(element9(doublesOf(vCalibrantMasses), 0)) + " in a mass window " +
                         num(deltaMass) + " amu wide");
        writeAutotuneLog("AUTOTUNE LOG: RAMP: Ramping from Start[" + single(stepStart) +
                         "], stepEnd[" + single(stepEnd) + "], stepSize[" + single(stepSize) + "]");
        if (!bSuppressAbAdjusting)
            AdjustAbundancesIfNeeded(PeakFeatureToOptimize, vCalibrantMasses, adjusting,
                                     lParameterToRamp);
        if (m.g_lastRampStatus != 0) {
            writeAutotuneLog("AUTOTUNE LOG: WARNING: Ramp of " + name +
                             " skipped; last ramp status = " + num(m.g_lastRampStatus));
        } else {
            m_RampParameterNames = {name};
            const double preRamp = setpointByName(m_TuneGlobals, name);
            OPTIMIZE_PARAMETERS request;
            request.massTimeDLL = currentMassTimeObject(m_TOFGlobals, setpoints, m_TuneGlobals);
            request.parameterNames = {name};
            request.groupParamTitle = name;
            request.stepSize = stepSize;
            request.deltaMass = deltaMass;
            request.percentT = 0.0;
            request.settlingTime = settlingTime;
            request.massList = vCalibrantMasses;
            request.peakType = PeakFeatureToOptimize;
            const VbResult<int32_t> smoothing =
                CLng(limitValue(m_TuneParamsXML, "RampParams", "PointsToSmooth"));
            if (!smoothing)
                throw smoothing.error();
            request.ptsTosmooth = smoothing.value();
            writeAutotuneLog("Ramp type = " + num(PeakFeatureToOptimize));
            float s = static_cast<float>(round2(stepStart));
            float e = static_cast<float>(round2(stepEnd));
            int passes = 0;
            bool done = false;
            int direction = 0;
            bool extend = false;
            while (passes <= 4 && m.g_lastRampStatus == 0 && !done) {
                raiseIfUserAborted();
                ++passes;
                request.stepStart = s;
                request.stepEnd = e;
                connectRamper();
                const int32_t result = requestRamp(request, rampClientType());
                // A request the server did not take raises no RampDone: no wait.
                if (result == 0)
                    waitForRampDone(true);
                releaseRamper();
                const int32_t status = m.g_lastRampStatus;
                if (status != 0 && status != RampStatusEnum::UserHasAborted &&
                    status != RampStatusEnum::UserCancelled)
                    throw VbError(status, m.g_lastRampMessage);
                raiseIfUserAborted();
                if (result != 0 || status != 0) {
                    setSetpointByName(m_TuneGlobals, name, preRamp);
                    raiseIfUserAborted();
                    if (result != 0)
                        throw VbError(result,
                                      "Ramp of " + label +
                                          " could not be started by the ramp "
                                          "server.",
                                      "Ramp_Parameter");
                    throw VbError(AUTOTUNE_STATUS::Autotune_unexpected_error,
                                  "Ramp of " + label + " was cancelled in the ramp window.",
                                  "Ramp_Parameter");
                }
                DumpRawRampDataToFile(request, m_RampParameterNames, m_OptimumPointList,
                                      m_RawRampData, m_AutotuneRampDataLogFile);
                if (!RampReturnedDataWithSufficientAbundance(PeakFeatureToOptimize)) {
                    m.g_lastRampStatus = RampStatusEnum::InsufficientAbundance;
                    m.g_lastRampMessage = kInsufficientAbundanceText;
                    throw VbError(RampStatusEnum::InsufficientAbundance, kInsufficientAbundanceText,
                                  "Ramp_Parameter");
                }
                if (PeakFeatureToOptimize == baseLine) {
                    done = true;
                } else {
                    const double optimum = round2(
                        static_cast<double>(element9(xValues(element9(m_OptimumPointList, 0)), 0)));
                    writeAutotuneLog("AUTOTUNE LOG: RAMP: INFO: New " + name +
                                     " value resulting from ramp: " + num(optimum));
                    setSetpointByName(m_TuneGlobals, name, optimum);
                    EnsureRampChosenVoltagesAreValid();
                    // Whether to move the window and ramp again.
                    const float o = static_cast<float>(optimum);
                    if (stepSize < 0 || extend_ends == 0) {
                        done = true;
                    } else {
                        writeAutotuneLog(
                            "AUTOTUNE LOG: RAMP: Deciding to extend[RampStart, RampEnd, "
                            "RampOptimum] = [" +
                            single(s) + ", " + single(e) + ", " + num(optimum) + "]");
                        if ((e > s && s <= o && o <= e) || (e < s && e <= o && o <= s)) {
                            extend = o == s || o == e;
                        } else if (optimum == 0.0) {
                            writeAutotuneLog("looks like no peaks found; optimum was 0");
                            extend = false;
                        }
                        if (!extend) {
                            writeAutotuneLog("No need to extend");
                            done = true;
                        } else {
                            writeAutotuneLog("extending...");
                            const int previous = direction;
                            const double width = static_cast<double>(e) - static_cast<double>(s);
                            const double d = stepSize;
                            double ns = 0.0;
                            double ne = 0.0;
                            if (o == s) {
                                ns = round2(s - width + d);
                                ne = round2(s + 2.0 * d);
                                direction = -1;
                            } else {
                                ns = round2(e - 2.0 * d);
                                ne = round2(e + width - d);
                                direction = 1;
                            }
                            s = static_cast<float>(ns);
                            e = static_cast<float>(ne);
                            if (direction + previous == 0)
                                done = true; // the window turns back
                        }
                    }
                }
                if (create_data_array == 1 && m.g_lastRampStatus == 0)
                    buildRampDataArray(PeakFeatureToOptimize);
                vbCheck(required(m_TuneGlobals)
                            .WaitThisManySeconds(Variant(settlingTime / 1000.0 + 1.5)));
            }
            tunePumpMessageQueue();
        }
        restoreAdjusted();
        if (lParameterToRamp == kMidMirror || lParameterToRamp == kAccFocus)
            DoRoughCalibration();
    } catch (const VbError& e) {
        releaseRamper();
        try {
            restoreAdjusted();
        } catch (const VbError& restore) {
            trace.TR_PRINT(errorLine(restore)); // a restore that fails itself is skipped
        }
        trace.TR_PRINT("Error[" + num(e.number()) + "] in Ramp_Parameter(): " + e.description());
        raiseAgain(e);
    }
}

bool CTuningAlgorithms::RampReturnedDataWithSufficientAbundance(int32_t PeakFeatureToOptimize) {
    TraceObj trace;
    trace.TR_ENTRY(4, "RampReturnedDataWithSufficientAbundance");
    try {
        if (PeakFeatureToOptimize != Height)
            return true;
        for (const OPTIMUM_POINT_LIST& point : m_OptimumPointList) {
            const double limit =
                limitValue(m_TuneParamsXML, "RampParams", "MinimumAcceptableAbundance");
            if (static_cast<double>(point.y) > limit)
                return true;
        }
        writeAutotuneLog(
            "AUTOTUNE LOG: ERROR: No optimum found in ramp with sufficient abundance.");
        return false;
    } catch (const VbError& e) {
        trace.TR_PRINT(errorLine(e));
        raiseAgain(e);
    }
}

void CTuningAlgorithms::EnsureRampChosenVoltagesAreValid() {
    TraceObj trace;
    trace.TR_ENTRY(4, "EnsureRampChosenVoltagesAreValid");
    try {
        const double sign = polaritySign(setpointsOf(m_TOFGlobals), m_TuneGlobals);
        bool corvane = false;
        vbCheck(required(m_TOFGlobals).ThisIsAnCorvaneInstrument(&corvane));
        if (!corvane)
            return;
        const double limit =
            limitValue(m_TuneParamsXML, "Limits", "MaxSlitVoltageFor160cmFlightTune");
        const double left = setpointByIdx(m_TuneGlobals, kSlitLeft);
        const double right = setpointByIdx(m_TuneGlobals, kSlitRight);
        if (std::fabs(left) <= limit && std::fabs(right) <= limit)
            return;
        const double larger = std::fabs(right) >= std::fabs(left) ? right : left;
        const double excess = larger - sign * limit;
        trace.TR_PRINT("AUTOTUNE LOG: RAMP: INFO: New Top Slit value resulting from ramp over " +
                       num(limit) + " volts; reducing both slits to be below " + num(limit));
        setSetpointByIdx(m_TuneGlobals, kSlitLeft,
                         setpointByIdx(m_TuneGlobals, kSlitLeft) - excess);
        setSetpointByIdx(m_TuneGlobals, kSlitRight,
                         setpointByIdx(m_TuneGlobals, kSlitRight) - excess);
    } catch (const VbError& e) {
        trace.TR_PRINT(errorLine(e) + " in EnsureRampChosenVoltagesAreValid()");
        raiseAgain(e);
    }
}

void CTuningAlgorithms::RampGroupSetpoint(Variant& vCalibrantMasses,
                                          const std::string& GroupParamName) {
    RampGroupParameter(vCalibrantMasses, GroupParamName, Height, 10.0, -5.0f, 5.0f, 1.0f, 2000, 1,
                       0);
}

Variant CTuningAlgorithms::Test_ExtendedRampOfIonFocus(Variant& vCalibrantMasses) {
    TraceObj trace;
    trace.TR_ENTRY(4, "Test_ExtendedRampOfIonFocus");
    try {
        Ramp_Parameter(kIonFocus, vCalibrantMasses, Height, 10.0, -320.0f, -280.0f, 10.0f, 200, 1,
                       1, false);
    } catch (const VbError& e) {
        trace.TR_PRINT(errorLine(e));
        raiseAgain(e);
    }
    return Variant();
}

void CTuningAlgorithms::DoRoughCalibration() {
    TraceObj trace;
    trace.TR_ENTRY(4, "DoRoughCalibration");
    const ComPtr<IQvlMSSetpoints> setpoints = setpointsOf(m_TOFGlobals);
    ComPtr<_TofCalibrator> calibrator;
    calibrateOverTuneRange(calibrator, m_TuneGlobals, 3,
                           doubleArray(tuneCalibrantList(m_TOFGlobals, setpoints, m_TuneGlobals)),
                           true);
}
