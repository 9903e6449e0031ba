// The storing of each step's x and y values and the outlier test of the
// newest point: its value against the closest of up to three straight-line
// predictions from the points before it whose anchors are high enough, with
// a percentage from the tune parameters (gentle parameters have their own),
// doubled for the first two points and tripled on a low flank; and the three
// repeat measurements of a flagged step.
#include <cmath>
#include <optional>

#include "rampErrors.h"
#include "tof_optimize.h"
#include "trace.h"

using namespace PeakFeatureToOptimizeEnum;

namespace {

inline constexpr double kNoAnchorDistance = 1E+30;
inline constexpr double kLowFlankShare = 0.35;
inline constexpr double kWeakPeakHeight = 1500.0;
inline constexpr double kBaselineArgument = 4.0;

// The line through points a and b at the x of point n; none when the two
// anchors share an x (a setpoint held at a limit), which predicts nothing.
std::optional<double> ExtrapolatedY(int16_t a, int16_t b, int16_t n, const std::vector<double>& X,
                                    const std::vector<double>& Y) {
    const double xa = element(X, a);
    const double xb = element(X, b);
    if (xa == xb)
        return std::nullopt;
    return element(Y, a) + (element(X, n) - xa) * (element(Y, b) - element(Y, a)) / (xb - xa);
}

} // namespace

void tof_optimize::MoveXValuesForThisStepIntoRampArray(int32_t StepIdx) {
    TraceObj trace;
    trace.TR_ENTRY(9, "MoveXValuesForThisStepIntoRampArray");
    try {
        RampState& s = state;
        for (int32_t m = 0; m < s.g_lNumMasses; ++m) {
            std::vector<float> x;
            if (s.g_bIsGroupRamp) {
                for (int32_t k = 0; k < s.g_lNumParams; ++k)
                    x.push_back(static_cast<float>(element(s.g_dStepValues, k)));
            } else {
                trace.TR_PRINT("ReDim lYArrayForGraph(massIndex, StepIdx).x(0)");
                x.push_back(static_cast<float>(element(s.g_dStepValues, 0)));
            }
            setXValues(s.lYArrayForGraph(m, StepIdx), x);
        }
    } catch (const VbError& e) {
        raiseAsOwn(trace, "MoveXValuesForThisStepIntoRampArray", e);
    }
}

void tof_optimize::MoveYValuesForThisStepIntoRampArray(int32_t StepIdx) {
    TraceObj trace;
    trace.TR_ENTRY(9, "MoveYValuesForThisStepIntoRampArray");
    try {
        RampState& s = state;
        PeakAttribs peakInfo{};
        for (int32_t m = 0; m < s.g_lNumMasses; ++m) {
            double baseLine = kBaselineArgument;
            RampLog("RAMP LOG: INFO: FindPeakForMass: massIndex/mass[" + num(m) + "/" +
                    num(element(s.g_dMassList, m)) + "], peakInfo[" + num(peakInfo.pkHeight) +
                    "], baseLine[" + num(baseLine) + "]");
            const int32_t found =
                FindPeakForMass(m, s.m_dSpectrumStartTimeinNS, s.vYData, peakInfo, baseLine);
            RampLog("RAMP LOG: STATUS: FindPeakForMass: FindPeakForMass() returned = " +
                    num(found));
            RampLog(std::string(peakInfo.pkHeight >= kWeakPeakHeight ? "RAMP LOG: INFO: "
                                                                     : "RAMP LOG: WARNING: ") +
                    "FindPeakForMass: right after FindPeakForMass(), peakInfo.pkHeight = " +
                    num(peakInfo.pkHeight));
            if (found == 1) {
                RampLog("RAMP LOG: STATUS: PeakFind succeeded: Moving Data into array: "
                        "massIndex[" +
                        num(m) + "], StepIdx[" + num(StepIdx) + "], peakInfo[" +
                        num(peakInfo.pkHeight) + "]");
                MovePeakDataIntoYArrayAndGeoMeanArray(m, StepIdx, peakInfo);
            } else if (found == 0) {
                s.lYArrayForGraph(m, StepIdx).y = 0;
                if (s.GeoMeanActive)
                    element(s.GeoMeanDataArray, m) = 0;
            } else {
                throw VbError(RampStatusEnum::PeakFinderFailed, "Peak finder failed",
                              "MoveYValuesForThisStepIntoRampArray");
            }
        }
    } catch (const VbError& e) {
        raiseAsOwn(trace, "MoveYValuesForThisStepIntoRampArray", e);
    }
}

bool tof_optimize::bIsAnOutlierAtThisStep(const std::string& groupParamTitle, int32_t StepIdx) {
    TraceObj trace;
    trace.TR_ENTRY(9, "bIsAnOutlierAtThisStep");
    try {
        RampState& s = state;
        // The step size is kept positive once the steps are laid out, so a
        // descending ramp also shows in its x values.
        const bool descending = s.g_dStepSize < 0.0 || (s.g_sngXValues.size() > 1 &&
                                                        s.g_sngXValues[1] < s.g_sngXValues[0]);
        if (TunePreference("Ramper_AllowNegativeStepSize") == "Yes" && descending)
            return false;
        if (s.g_lClientType == UIType::FULL_UI || s.g_lPeakType == Area ||
            s.g_lPeakType == baseLine)
            return false;
        int32_t first = 0;
        int32_t last = s.g_lNumMasses - 1;
        if (s.g_lPeakType == ResxHeight) {
            first = 1;
            last = 2;
        }
        trace.TR_PRINT("startingMassIdx = " + num(first) + ", endingMassIdx = " + num(last));
        for (int32_t i = first; i <= last; ++i) {
            s.g_dOutlierX.assign(std::max(s.g_lSteps, 0), 0.0);
            s.g_dOutlierY.assign(std::max(s.g_lSteps, 0), 0.0);
            trace.TR_PRINT("3.1 StepIdx = " + num(StepIdx));
            trace.TR_PRINT("Building X,Y Arrays for Outlier Alg");
            const int32_t xSeries = s.g_lPeakType == ResxHeight ? 0 : i;
            for (int32_t k = 0; k <= StepIdx; ++k) {
                const std::vector<float> x = xValues(s.lYArrayForGraph(xSeries, k));
                element(s.g_dOutlierX, k) = element(x, 0);
                element(s.g_dOutlierY, k) = s.lYArrayForGraph(i, k).y;
                trace.TR_PRINT("Added (x,y): (" + num(s.g_dOutlierX[k]) + ", " +
                               num(s.g_dOutlierY[k]) + ")");
            }
            trace.TR_PRINT("3.5");
            if (bIsOutlierPoint(groupParamTitle, StepIdx)) {
                const bool heightSeries =
                    s.g_lPeakType == Height || (s.g_lPeakType == ResxHeight && i == 1);
                OutlierLog(heightSeries ? "Outlier detected in series: Height"
                                        : "Outlier detected in series: Resolution");
                return true;
            }
        }
        return false;
    } catch (const VbError& e) {
        raiseAsOwn(trace, "bIsAnOutlierAtThisStep", e);
    }
}

bool tof_optimize::bIsOutlierPoint(const std::string& groupParamTitle, int32_t newPtIdx) {
    TraceObj trace;
    trace.TR_ENTRY(9, "bIsOutlierPoint");
    try {
        RampState& s = state;
        const double minAnchor =
            roundHalfEven(AutotuneLimitValue(kRampParams, "OutlierDetection_MinAnchor"));
        const double pct =
            IsCurrentRampGentle(groupParamTitle)
                ? AutotuneLimitValue(kRampParams, "OutlierDetection_deltaPct_Gentle")
                : AutotuneLimitValue(kRampParams, "OutlierDetection_deltaPct_NotGentle");
        trace.TR_PRINT("1.1");
        if (pct < 0.0 || pct > 99.0)
            throw VbError(RampStatusEnum::UnexpectedError, "Illegal outlier percentage",
                          "bIsOutlierPoint");
        const double newY = element(s.g_dOutlierY, newPtIdx);
        trace.TR_PRINT("Evaluating point[" + num(newY) + "] for outlier-ness");
        trace.TR_PRINT("1.3");
        const double comparisonY = ComparisonYValue(static_cast<int16_t>(newPtIdx), minAnchor,
                                                    s.g_dOutlierX, s.g_dOutlierY);
        trace.TR_PRINT("comparisonY = " + num(comparisonY));
        if (newPtIdx == 0)
            s.g_dOutlierMaxY = 0.0;
        if (newY > s.g_dOutlierMaxY)
            s.g_dOutlierMaxY = newY;
        const double threshold = std::max(minAnchor, kLowFlankShare * s.g_dOutlierMaxY);
        double allowed = pct;
        if (newPtIdx == 0 || newPtIdx == 1)
            allowed = pct * 2.0;
        else if (comparisonY < threshold)
            allowed = pct * 3.0;
        const double delta = std::fabs(newY - comparisonY);
        trace.TR_PRINT("delta = " + num(delta));
        const double denom = std::max(std::fabs(newY), std::fabs(comparisonY));
        if (denom > 0.0) {
            if (100.0 * delta / denom > allowed) {
                trace.TR_PRINT("This point IS an Outlier");
                return true;
            }
            trace.TR_PRINT("This point is NOT an Outlier");
        }
        return false;
    } catch (const VbError& e) {
        raiseAsOwn(trace, "bIsOutlierPoint", e);
    }
}

bool tof_optimize::IsCurrentRampGentle(const std::string& groupParamTitle) {
    static const char* const gentle[] = {"Lens1",        "Lens2", "Hex3DC", "Hex2DV",
                                         "Slits Offset", "V2DC",  "Slicer", "Vm1"};
    for (const char* name : gentle)
        if (groupParamTitle == name)
            return true;
    return false;
}

double tof_optimize::ComparisonYValue(int16_t newPtIdx, double minAnchor,
                                      const std::vector<double>& X, const std::vector<double>& Y) {
    TraceObj trace;
    trace.TR_ENTRY(9, "ComparisonYValue");
    try {
        const int16_t n = newPtIdx;
        if (n == 0 || n == 1)
            return element(Y, 0);
        trace.TR_PRINT("newPtIdx = " + num(int32_t{n}));
        const double newY = element(Y, n);
        double result = newY;
        double best = kNoAnchorDistance;
        const auto high = [&](int i) { return element(Y, i) >= minAnchor; };
        if (high(n - 1)) {
            result = element(Y, n - 1);
            best = std::fabs(result - newY);
        }
        const auto candidate = [&](int16_t a, int16_t b) {
            const std::optional<double> c = ExtrapolatedY(a, b, n, X, Y);
            if (!c) {
                trace.TR_PRINT("anchors " + num(int32_t{a}) + " and " + num(int32_t{b}) +
                               " share their x; no prediction");
                return;
            }
            if (std::fabs(*c - newY) < best) {
                result = *c;
                best = std::fabs(*c - newY);
            }
        };
        if (high(n - 2) && high(n - 1))
            candidate(static_cast<int16_t>(n - 2), static_cast<int16_t>(n - 1));
        if (n >= 3 && high(n - 3) && high(n - 1))
            candidate(static_cast<int16_t>(n - 3), static_cast<int16_t>(n - 1));
        return result;
    } catch (const VbError& e) {
        raiseAsOwn(trace, "ComparisonYValue", e);
    }
}

void tof_optimize::OutlierDetection_StorePointAndLogOutlier(int32_t StepIdx, int32_t pointIdx) {
    TraceObj trace;
    trace.TR_ENTRY(9, "OutlierDetection_StorePointAndLogOutlier");
    try {
        RampState& s = state;
        MoveYValuesForThisStepIntoOutlierArray(StepIdx, pointIdx);
        if (pointIdx == 0)
            OutlierLog("StepIdx = " + num(StepIdx));
        const std::vector<float> x = xValues(s.lYArrayForGraph(0, StepIdx));
        OutlierLog("X[" + num(pointIdx + 1) + "] = " + num(element(x, 0)));
        OutlierLog("Y[" + num(pointIdx + 1) + "].Res = " + num(s.g_dOutlierPoints(pointIdx, 2)));
        OutlierLog("Y[" + num(pointIdx + 1) + "].Ab = " + num(s.g_dOutlierPoints(pointIdx, 0)));
    } catch (const VbError& e) {
        raiseAsOwn(trace, "OutlierDetection_StorePointAndLogOutlier", e);
    }
}

void tof_optimize::MoveYValuesForThisStepIntoOutlierArray(int32_t StepIdx, int32_t pointIdx) {
    TraceObj trace;
    trace.TR_ENTRY(9, "MoveYValuesForThisStepIntoOutlierArray");
    try {
        RampState& s = state;
        (void)StepIdx;
        if (s.g_dOutlierPoints.empty())
            s.g_dOutlierPoints.redim(2, 2);
        PeakAttribs peakInfo{};
        double baseLine = kBaselineArgument;
        const int32_t found =
            FindPeakForMass(0, s.m_dSpectrumStartTimeinNS, s.vYData, peakInfo, baseLine);
        RampLog("RAMP LOG: STATUS: FindPeakForMass: FindPeakForMass() returned = " + num(found));
        if (found == 1) {
            s.g_dOutlierPoints(pointIdx, 0) = peakInfo.pkHeight;
            s.g_dOutlierPoints(pointIdx, 2) = peakInfo.pkResolution;
        } else if (found == 0) {
            s.g_dOutlierPoints(pointIdx, 0) = 0.0;
            s.g_dOutlierPoints(pointIdx, 2) = 0.0;
        }
    } catch (const VbError& e) {
        raiseAsOwn(trace, "MoveYValuesForThisStepIntoOutlierArray", e);
    }
}
