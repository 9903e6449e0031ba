// The abundance-immune collection's choice of one AIC setpoint value per
// calibrant, at which its peak lies in the target band: plugged values from
// the tune parameters; or, for the quadrupole AMU setpoint, a search per
// calibrant (the tune library's bisection or the direct-firmware search)
// with a final linear walk; or, for any other setpoint (the octopole RF), one
// ramp measured once and a 1-unit refinement. Also the averaged abundance
// and the per-calibrant abundance scalars. Caller's thread.
#include <cmath>
#include <limits>
#include <map>

#include "TofCalibrator.h"
#include "aicSupport.h"
#include "trace.h"
#include "tuneErrors.h"
#include "tuneMessageQueue.h"

namespace {

constexpr int32_t kQuadAmuSetpoint = SetpointIndexes::eQuadAMU;
constexpr int32_t kMaxPluggedCalibrants = 10;
constexpr double kQuadAmuWalkStep = 0.1;
constexpr double kQuadSearchResolution = 0.1;
constexpr double kFirstAbundanceWindow = 0.4;
constexpr double kAbundanceWindow = 0.2;
constexpr int32_t kWalkMeasurements = 3;
constexpr double kRefinementHeadroom = 1.1;
// The direct-firmware search's fixed arguments: the firmware word it moves,
// its resolution and range, lower-to-reduce, and the half width of the
// flight-time window around the calibrant (ns).
constexpr int32_t kDirectSearchWord = 22;
constexpr float kDirectSearchResolution = 0.1f;
constexpr float kDirectSearchLow = 20.0f;
constexpr float kDirectSearchHigh = 160.0f;
constexpr int32_t kDirectSearchLowerToReduce = 1;
constexpr double kDirectSearchHalfWindowNs = 15.0;

} // namespace

int32_t TofCalibrator::GetAveragedPeakAbundance(double mass, int32_t n) {
    double sum = 0.0;
    for (int32_t i = 0; i < n; ++i)
        sum += spectrumParser_->getPeakAttribute(PeakCalculationtype::abund, mass,
                                                 kAbundanceWindow, false, false);
    return aic::wholeNumber(sum / n);
}

void TofCalibrator::ReadAbundanceScalarsFromXML() {
    TraceObj trace;
    trace.TR_ENTRY(9, "ReadAbundanceScalarsFromXML");
    const int32_t source = aic::checked(CInt(setpointValue(SetpointIndexes::eTuneSprayChamType)));
    Bstr sourceName;
    vbCheck(globals_->GetFullSourceTypeStringFromEnum(source, &sourceName));
    const std::string listType = tuneGlobals_->getMassListTypeFromSourceTypeString(sourceName.str());
    const std::vector<double> list =
        tuneGlobals_->getDefaultMassList(listType, tuneGlobals_->getPolarityStr());
    m_dAbundanceScalars.assign(list.size(), 1.0);
    std::string line = "Scalars for Ab Profile";
    for (size_t i = 0; i < list.size(); ++i) {
        if (tunePreference("AIC_UseAbScalars", true) == "Yes")
            m_dAbundanceScalars[i] =
                tuneParameter("Calibration", "AIC_ScalarForMass" + std::to_string(i), false);
        line += ", " + CStr(m_dAbundanceScalars[i]);
    }
    WriteLineToAICLogFile(line);
}

double TofCalibrator::abundanceScalar(size_t calibrant) {
    if (calibrant < m_dAbundanceScalars.size())
        return m_dAbundanceScalars[calibrant];
    // The scalars follow the default list; a longer running list takes 1.
    TraceObj trace;
    trace.TR_PRINT("No abundance scalar for massIdx[" + std::to_string(calibrant) +
                   "]; using 1");
    return 1.0;
}

void TofCalibrator::UseFirstSpectrumToFindTimesAndVoltages(double& rampLow, double& rampHigh,
                                                           double& rampStep,
                                                           int32_t& MaxAllowableAbundance,
                                                           double& dPeakFindTimeWindow) {
    TraceObj trace;
    trace.TR_ENTRY(9, "UseFirstSpectrumToFindTimesAndVoltages");
    try {
        const std::vector<double> masses = m_varCalibrantMasses;
        const double sp0 = aic::checked(CDbl(setpointValue(m_lAICSetpointToUse)));
        resolvePeakFindWindow(dPeakFindTimeWindow, trace);
        if (tunePreference("EnableAICAltSPPlugValues", true) == "Yes")
            plugAICSetpointValues();
        else if (m_lAICSetpointToUse == kQuadAmuSetpoint)
            searchQuadAmuPerCalibrant(sp0, MaxAllowableAbundance, dPeakFindTimeWindow);
        else
            searchRfRamp(rampLow, rampHigh, rampStep, MaxAllowableAbundance);
    } catch (const VbError& e) {
        trace.TR_PRINT(aic::errorLine(e, "UseFirstSpectrumToFindTimesAndVoltages"));
        throw;
    }
}

void TofCalibrator::plugAICSetpointValues() {
    const size_t n = m_PeakAttribsOfCalibMassesAtTargetVoltages.size();
    if (n > static_cast<size_t>(kMaxPluggedCalibrants))
        throw VbError(AUTOTUNE_STATUS::ERROR_InvalidMasslist,
                      "Plugged AIC setpoint values exist for at most " +
                          std::to_string(kMaxPluggedCalibrants) + " calibrants; the mass list holds " +
                          std::to_string(n),
                      "UseFirstSpectrumToFindTimesAndVoltages");
    for (size_t i = 0; i < n; ++i)
        m_PeakAttribsOfCalibMassesAtTargetVoltages[i].Voltage = tuneParameter(
            "Calibration", "AICAltSPPlugValueForMass" + std::to_string(i + 1), i == 0);
}

double TofCalibrator::directFirmwareSearch(size_t i, IQvlTskMTCalc* calculator) {
    const double speedUp = tuneParameter("Calibration", "AIC_SearchSpeedUpFactor", false);
    double t = 0.0;
    if (calculator)
        vbCheck(calculator->ConvertMassToTime(m_varCalibrantMasses[i], &t));
    return globals_->binarySearchForTargetAbDirectToFW(
        kDirectSearchWord, static_cast<float>(GetAICTargetMinAb()),
        static_cast<float>(GetAICTargetMaxAb()), static_cast<float>(speedUp),
        kDirectSearchResolution, kDirectSearchLow, kDirectSearchHigh, kDirectSearchLowerToReduce,
        static_cast<float>(t - kDirectSearchHalfWindowNs),
        static_cast<float>(t + kDirectSearchHalfWindowNs));
}

void TofCalibrator::searchQuadAmuPerCalibrant(double sp0, int32_t MaxAllowableAbundance,
                                              double dPeakFindTimeWindow) {
    TraceObj trace;
    const double start = tuneParameter("Calibration", "AIC_LowQuadAMUStartValue", true);
    const double stop = tuneParameter("Calibration", "AIC_LowQuadAMUStopValue", true);
    double setpointMinimum = -std::numeric_limits<double>::infinity();
    vbCheck(setpoints().SetpointMin(m_lAICSetpointToUse, &setpointMinimum));
    ComPtr<IQvlTskMTCalc> calculator = tuneGlobals_->getCurrentCalibrationObjFromDD();
    const std::string maxText = std::to_string(MaxAllowableAbundance);
    for (size_t i = 0; i < m_PeakAttribsOfCalibMassesAtTargetVoltages.size(); ++i) {
        const double mass = m_varCalibrantMasses[i];
        if (tuneGlobals_->userHasClickedAbort())
            throw aic::userAborted();
        putSetpointValue(m_lAICSetpointToUse, Variant(sp0));
        trace.TR_PRINT("varCalibrantMasses(massIdx) = " + CStr(mass));
        double ab = spectrumParser_->getPeakAttribute(PeakCalculationtype::abund, mass,
                                                      kFirstAbundanceWindow, true, false);
        trace.TR_PRINT("SpecParser.GetPeakAttribute(PeakCalculationtype.abund, "
                       "(varCalibrantMasses(massIdx)))[" +
                       CStr(ab) + "] > MaxAllowableAbundance[" + maxText + "]");
        double sp = sp0;
        if (!(ab > MaxAllowableAbundance)) {
            trace.TR_PRINT("else");
            WriteLineToAICLogFile("Not Adjusting Ab: dMassAbundance[" + CStr(ab) +
                                  "] > MaxAllowableAbundance[" + maxText + "]");
        } else {
            bool bisect = tunePreference("AIC_RunFastVersion", true) != "Yes";
            if (!bisect) {
                if (!calculator)
                    calculator = makeComObject<CQvlTskMTCalc>();
                double v = std::numeric_limits<double>::quiet_NaN();
                try {
                    v = directFirmwareSearch(i, calculator.get());
                } catch (const VbError& e) {
                    // A direct library that cannot be reached answers nothing.
                    trace.TR_PRINT(aic::errorLine(e, "BinarySearchForTargetAb"));
                }
                trace.TR_PRINT("BinarySearched; found Setpoint for mass[" + std::to_string(i) +
                               "] = " + CStr(v));
                if (std::isfinite(v) && v >= start && v <= stop) {
                    const int32_t index = aic::wholeNumber(
                        tuneParameter("Calibration", "AIC_SetpointToUse", false));
                    tuneGlobals_->setMSSetpointValueByIdx(index, v, 0.0, 0.0f, true);
                } else {
                    // A failed or out-of-range answer: the tune library searches instead.
                    trace.TR_PRINT("The direct search's setting [" + CStr(v) +
                                   "] lies outside [" + CStr(start) + ", " + CStr(stop) +
                                   "]; bisecting in the tune library");
                    bisect = true;
                }
            }
            if (bisect) {
                trace.TR_PRINT("Binary Searching Targeted Abundance...");
                spectrumParser_->binaryAdjustAbundanceDownUsingThisSetpoint(
                    m_lAICSetpointToUse, mass, MaxAllowableAbundance, dPeakFindTimeWindow,
                    Variant::fromBool(true), start, stop, kQuadSearchResolution);
                WaitForAICSettling();
            }
            ab = spectrumParser_->getPeakAttribute(PeakCalculationtype::abund, mass,
                                                   kAbundanceWindow, false, false);
            sp = aic::checked(CDbl(setpointValue(m_lAICSetpointToUse)));
            if (tunePreference("AIC_SkipFinalLinearAbAdj", true) != "Yes")
                walkQuadAmuDown(mass, MaxAllowableAbundance, std::max(start, setpointMinimum),
                                sp, ab);
        }
        CalibrantPeakAttribs& c = m_PeakAttribsOfCalibMassesAtTargetVoltages[i];
        c.Abundance = aic::wholeNumber(ab);
        c.Voltage = sp;
        trace.TR_PRINT("Final SPValue,Ab for MassIdx[ " + std::to_string(i) + "] = [" +
                       CStr(c.Voltage) + ", " + std::to_string(c.Abundance) + "]");
        WriteLineToAICLogFile("massIdx[" + std::to_string(i) + "] SPValue,Ab = [" +
                              CStr(c.Voltage) + ", " + std::to_string(c.Abundance) + "]");
    }
}

void TofCalibrator::walkQuadAmuDown(double mass, int32_t MaxAllowableAbundance, double floor,
                                    double& sp, double& ab) {
    TraceObj trace;
    const auto both = [&](const std::string& line) {
        trace.TR_PRINT(line);
        WriteLineToAICLogFile(line);
    };
    sp = aic::checked(CDbl(setpointValue(m_lAICSetpointToUse)));
    ab = GetAveragedPeakAbundance(mass, kWalkMeasurements);
    both("starting SP Value[" + CStr(sp) + "], dMassAbundance[" + CStr(ab) + "]");
    if (!(ab > MaxAllowableAbundance))
        return;
    both("dMassAbundance = " + CStr(ab));
    while (ab > MaxAllowableAbundance) {
        const double s = sp - kQuadAmuWalkStep;
        // The walk ends at the search's lower bound and the setpoint's
        // minimum; the last setting measured stays.
        if (s < floor - 1e-9) {
            trace.TR_PRINT("Final linear adjustment stopped at SP Value[" + CStr(sp) +
                           "]: the next step passes the lower bound [" + CStr(floor) + "]");
            return;
        }
        putSetpointValue(m_lAICSetpointToUse, Variant(s));
        WaitForAICSettling();
        ab = GetAveragedPeakAbundance(mass, kWalkMeasurements);
        sp = s;
        both("dMassAbundance[" + CStr(ab) + "] ==> New SP Value[" + CStr(s) + "]");
    }
}

void TofCalibrator::searchRfRamp(double rampLow, double rampHigh, double rampStep,
                                 int32_t MaxAllowableAbundance) {
    const int16_t n = aic::checked(CInt((rampHigh - rampLow) / rampStep));
    const size_t calibrants = m_PeakAttribsOfCalibMassesAtTargetVoltages.size();
    std::vector<AICRampStep> steps(static_cast<size_t>(std::max<int16_t>(n, 0)));
    double voltage = rampLow;
    for (AICRampStep& step : steps) {
        step.Voltage = voltage;
        step.Times.assign(calibrants, 0.0);
        step.Abundances.assign(calibrants, 0);
        voltage += rampStep;
    }
    SetTheseVoltagesAndGetTimesAndAbundances(steps);
    WriteLineToAICLogFile("");
    WriteLineToAICLogFile("Seeking target values...");
    std::vector<bool> stored(calibrants, false);
    for (size_t k = steps.size(); k-- > 0;) {
        const AICRampStep& step = steps[k];
        WriteLineToAICLogFile("RampStepIdx, Voltage = " + std::to_string(k) + ", " +
                              CStr(step.Voltage));
        for (size_t i = 0; i < calibrants; ++i) {
            CalibrantPeakAttribs& c = m_PeakAttribsOfCalibMassesAtTargetVoltages[i];
            const int32_t a = step.Abundances[i];
            const double s = abundanceScalar(i);
            if (a > c.Abundance && a < MaxAllowableAbundance * s &&
                c.Abundance < GetAICTargetMinAb() * s) {
                double& centre = c.MeasuredPeaks[0][enumPeakInfoUnits::ns].pkCenter;
                WriteLineToAICLogFile(std::string(centre != 0.0 ? "Storing BETTER mass at massIdx["
                                                                : "Storing mass at massIdx[") +
                                      std::to_string(i) + "], time[" + CStr(step.Times[i]) +
                                      "] and abundance[" + std::to_string(a) + "]");
                centre = step.Times[i];
                c.Voltage = step.Voltage;
                c.Abundance = a;
                stored[i] = true;
            }
        }
    }
    ReplaceAnyVoltagesForAbundancesBelowMinimum(steps, rampStep);
    if (tuneGlobals_->userHasClickedAbort()) // the refinement swallows an abort
        throw aic::userAborted();
    // A calibrant that no step and no refinement brought under the maximum
    // would be measured at a setting of 0: the collection fails instead.
    for (size_t i = 0; i < calibrants; ++i)
        if (!stored[i] && m_PeakAttribsOfCalibMassesAtTargetVoltages[i].Voltage == 0.0)
            throw VbError(AUTOTUNE_STATUS::ERROR_MassAxisCalibrationFailed,
                          "No setting of the AIC setpoint brings calibrant m/z " +
                              CStr(m_varCalibrantMasses[i]) +
                              " under the target abundance maximum",
                          "UseFirstSpectrumToFindTimesAndVoltages");
}

void TofCalibrator::ReplaceAnyVoltagesForAbundancesBelowMinimum(std::vector<AICRampStep>& steps,
                                                                double rampStep) {
    TraceObj trace;
    trace.TR_ENTRY(9, "ReplaceAnyVoltagesForAbundancesBelowMinimum");
    WriteLineToAICLogFile("");
    WriteLineToAICLogFile("Replacing target values with abundances that are below ab min target...");
    for (size_t i = 0; i < m_PeakAttribsOfCalibMassesAtTargetVoltages.size(); ++i) {
        const CalibrantPeakAttribs& c = m_PeakAttribsOfCalibMassesAtTargetVoltages[i];
        if (c.Abundance < GetAICTargetMinAb() &&
            bThisMassHasHadAnAbundanceAboveTheMin(steps, static_cast<int32_t>(i))) {
            WriteLineToAICLogFile(
                "replacing optimal voltage for mass[" + std::to_string(i) + "], time[" +
                CStr(c.MeasuredPeaks[0][enumPeakInfoUnits::ns].pkCenter) + "] and abundance[" +
                std::to_string(c.Abundance) + "]");
            FindRFVoltageCloserToTargetAbundance(static_cast<int32_t>(i), rampStep);
        }
    }
    WriteLineToAICLogFile("");
    WriteLineToAICLogFile("Final chosen voltages and abundances: [MassIdx, Voltage, Ab]");
    for (size_t i = 0; i < m_PeakAttribsOfCalibMassesAtTargetVoltages.size(); ++i) {
        const CalibrantPeakAttribs& c = m_PeakAttribsOfCalibMassesAtTargetVoltages[i];
        WriteLineToAICLogFile("[" + std::to_string(i) + ", " + Format(c.Voltage, "###") + ", " +
                              Format(static_cast<double>(c.Abundance), "########") + "]");
    }
}

bool TofCalibrator::bThisMassHasHadAnAbundanceAboveTheMin(const std::vector<AICRampStep>& steps,
                                                          int32_t massIdx) {
    TraceObj trace;
    trace.TR_ENTRY(9, "bThisMassHasHadAnAbundanceAboveTheMin");
    bool found = false;
    for (size_t k = steps.size(); k-- > 0;)
        if (steps[k].Abundances[static_cast<size_t>(massIdx)] >= GetAICTargetMinAb()) {
            found = true;
            break;
        }
    const std::string mass = "mass[" + std::to_string(massIdx) + "] ";
    WriteLineToAICLogFile(
        found ? mass + "has had an abundance above the min, so let's go search for a better "
                       "abundance"
              : mass + "has never had an abundance above the min, so we won't search for a "
                       "better abundance");
    return found;
}

void TofCalibrator::FindRFVoltageCloserToTargetAbundance(int32_t massIdx, double rampStep) {
    TraceObj trace;
    trace.TR_ENTRY(9, "FindRFVoltageCloserToTargetAbundance");
    try {
        CalibrantPeakAttribs& c =
            m_PeakAttribsOfCalibMassesAtTargetVoltages.at(static_cast<size_t>(massIdx));
        const double v = c.Voltage;
        const int32_t a = c.Abundance;
        trace.TR_PRINT("1");
        trace.TR_PRINT("m_PeakAttribsOfCalibMassesAtTargetVoltages(massIdx).Voltage  = " + CStr(v));
        trace.TR_PRINT("m_PeakAttribsOfCalibMassesAtTargetVoltages(massIdx).Voltage + stepSize - 1 = " +
                       CStr(v + rampStep - 1.0));
        const int32_t lower = aic::wholeNumber(v);
        const int32_t upper = aic::wholeNumber(v + rampStep - 1.0);
        std::map<int32_t, int32_t> arrAbundances;
        trace.TR_PRINT("2");
        arrAbundances[lower] = a;
        trace.TR_PRINT("3");
        const Variant masses = aic::massesVariant(m_varCalibrantMasses);
        for (int32_t lVoltage = aic::wholeNumber(v + 1.0); lVoltage <= upper; ++lVoltage) {
            trace.TR_PRINT("4");
            putSetpointValue(m_lAICSetpointToUse, Variant(static_cast<double>(lVoltage)));
            trace.TR_PRINT("5");
            WaitForAICSettling();
            trace.TR_PRINT("6");
            double window = -1.0;
            const Variant info = spectrumParser_->getPeakInfoForCalibrantMasses(masses, window);
            tunePumpMessageQueue();
            trace.TR_PRINT("7");
            const int32_t ab = aic::wholeNumber(aic::nsRecord(info, massIdx).pkHeight);
            arrAbundances[lVoltage] = ab;
            trace.TR_PRINT("8");
            WriteLineToAICLogFile("RF voltage, Ab: " + std::to_string(lVoltage) + ", " +
                                  std::to_string(ab));
            trace.TR_PRINT("9");
        }
        trace.TR_PRINT("10");
        trace.TR_PRINT("LBound(arrAbundances), UBound(arrAbundances) = " + std::to_string(lower) +
                       ", " + std::to_string(upper));
        const double ceiling =
            GetAICTargetMaxAb() * abundanceScalar(static_cast<size_t>(massIdx)) * kRefinementHeadroom;
        for (int32_t j = lower; j <= upper; ++j) {
            tunePumpMessageQueue();
            const int32_t entry = arrAbundances.count(j) ? arrAbundances[j] : 0;
            trace.TR_PRINT("arrAbundances(lVoltage) = " + std::to_string(entry));
            if (entry <= ceiling && entry > c.Abundance) {
                trace.TR_PRINT(">>arrAbundances(lVoltage) > existing; replacing with ==> " +
                               std::to_string(entry));
                c.Voltage = j;
                c.Abundance = entry;
            }
        }
        if (c.Voltage != v)
            WriteLineToAICLogFile("for mass[" + std::to_string(massIdx) +
                                  "], we replaced [voltage,ab]=[" + CStr(v) + ", " +
                                  std::to_string(a) + "] with [" + CStr(c.Voltage) + ", " +
                                  std::to_string(c.Abundance) + "]");
        else
            WriteLineToAICLogFile("No replacement for mass[" + std::to_string(massIdx) + "]");
        trace.TR_PRINT("11");
    } catch (const VbError& e) {
        trace.TR_PRINT("Error[" + std::to_string(e.number()) + "] = " + e.description());
    } catch (const std::out_of_range&) {
        trace.TR_PRINT("Error[9] = Subscript out of range");
    }
}
