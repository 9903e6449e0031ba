// The results of a ramp after its last step: the raw copy and the raw data
// block of the ramp log (both unsmoothed), the three-point smoothing of
// every series, the optimum of every series (ties to the earlier step), the
// wait for the user's choice, and the result array handed to the client.
#include <cmath>
#include <limits>

#include "rampErrors.h"
#include "tof_optimize.h"
#include "trace.h"

using namespace PeakFeatureToOptimizeEnum;

namespace {

inline constexpr int64_t kMinimumPointsToSmooth = 4;

} // namespace

void tof_optimize::CopyRawRampDataIntoOutputArray(RampArray2D<OPTIMUM_POINT_LIST>& RawOutputArray) {
    TraceObj trace;
    trace.TR_ENTRY(9, "CopyRawRampDataIntoOutputArray");
    try {
        const RampState& s = state;
        const int32_t a = s.lYArrayForGraph.ubound(1);
        const int32_t b = s.lYArrayForGraph.ubound(2);
        trace.TR_PRINT("Dimensions of lYArrayForGraph = (" + num(a) + ", " + num(b) + ")");
        trace.TR_PRINT("Sizing RawOutputArray to " + num(a) + " x " + num(b));
        trace.TR_PRINT("g_lSteps(" + num(s.g_lSteps) + ") =? NumberSteps(" + num(b) + ")");
        RawOutputArray.redim(a, s.g_lSteps - 1);
        for (int32_t i = 0; i <= a; ++i) {
            for (int32_t j = 0; j <= b; ++j) {
                const int32_t xSeries = s.g_lPeakType == ResxHeight ? 0 : i;
                OPTIMUM_POINT_LIST& out = RawOutputArray(i, j);
                setXValues(out, xValues(s.lYArrayForGraph(xSeries, j)));
                out.y = s.lYArrayForGraph(i, j).y;
            }
        }
    } catch (const VbError& e) {
        raiseInModule(trace, "CopyRawRampDataIntoOutputArray", e);
    }
}

void tof_optimize::DumpRawRampDataToFile() {
    const RampState& s = state;
    const int32_t a = s.lYArrayForGraph.ubound(1);
    const int32_t b = s.lYArrayForGraph.ubound(2);
    RampLog("Dimensions of lYArrayForGraph = (" + num(a) + ", " + num(b) + ")");
    const char* kind = s.g_lPeakType == Height       ? "Height"
                       : s.g_lPeakType == Resolution ? "Resolution"
                       : s.g_lPeakType == ResxHeight ? "ResxHeight"
                                                     : nullptr;
    if (kind)
        RampLog(std::string("Ramp Type: ") + kind);
    RampLog("Ramping Setpoint[" + num(element(s.g_lSetpointIdx, 0)) + "] from [" +
            num(s.g_dStepStart) + "] to [" + num(s.g_dStepEnd) + "] by [" + num(s.g_dStepSize) +
            "]");
    RampLog("Starting Values");
    RampLog("ParmIdx, SetpointIdx(driver's), Starting X");
    const std::vector<float> firstX = xValues(s.lYArrayForGraph(0, 0));
    for (int32_t k = 0; k <= upperBound(firstX); ++k)
        RampLog(num(k) + ", " + num(element(s.g_lSetpointIdx, k)) + ", " + num(firstX[k]));
    const char* header = s.g_lPeakType == ResxHeight   ? "Product, Height, Resolution"
                         : s.g_lPeakType == Height     ? "Abundance"
                         : s.g_lPeakType == Resolution ? "Resolution"
                                                       : nullptr;
    if (header)
        RampLog(header);
    if (s.g_lPeakType == ResxHeight) {
        for (int32_t j = 0; j <= b; ++j)
            RampLog(num(s.lYArrayForGraph(0, j).y) + ", " + num(s.lYArrayForGraph(1, j).y) + ", " +
                    num(s.lYArrayForGraph(2, j).y));
        return;
    }
    for (int32_t i = 0; i <= a; ++i)
        for (int32_t j = 0; j <= b; ++j)
            RampLog(num(s.lYArrayForGraph(i, j).y));
}

int32_t tof_optimize::PointsToSmooth() {
    return toLong(AutotuneLimitValue(kRampParams, "PointsToSmooth"));
}

void tof_optimize::SmoothRampData() {
    TraceObj trace;
    trace.TR_ENTRY(9, "SmoothRampData");
    RampState& s = state;
    if (PointsToSmooth() == 1)
        return;
    const int32_t steps = s.lYArrayForGraph.ubound(2) + 1;
    std::vector<int32_t> scratch(steps);
    for (int32_t m = 0; m <= s.lYArrayForGraph.ubound(1); ++m) {
        for (int32_t j = 0; j < steps; ++j)
            scratch[j] = s.lYArrayForGraph(m, j).y;
        trace.TR_PRINT("smoothing ramp data");
        SmoothOneSeries(scratch);
        for (int32_t j = 0; j < steps; ++j) {
            trace.TR_PRINT("copying smoothed data points back into main data array");
            s.lYArrayForGraph(m, j).y = scratch[j];
        }
    }
}

void tof_optimize::SmoothOneSeries(std::vector<int32_t>& series) {
    TraceObj trace;
    trace.TR_ENTRY(9, "SmoothOneSeries");
    const int32_t points = PointsToSmooth();
    if (points % 2 == 0 || points == 1 ||
        static_cast<int64_t>(series.size()) < kMinimumPointsToSmooth)
        return;
    std::vector<int32_t> smoothed = series;
    for (size_t i = 1; i + 1 < series.size(); ++i) {
        const int64_t sum = int64_t{series[i - 1]} + series[i] + series[i + 1];
        if (sum > std::numeric_limits<int32_t>::max() || sum < std::numeric_limits<int32_t>::min())
            throw VbError::fromNumber(kVbErrorOverflow);
        smoothed[i] = toLong(static_cast<double>(sum) / 3.0);
    }
    series = std::move(smoothed);
}

void tof_optimize::CalculateAndStoreOptima(const Variant& massList) {
    TraceObj trace;
    trace.TR_ENTRY(9, "CalculateAndStoreOptima");
    RampState& s = state;
    InitOptimumArray(massList);
    bool found = false;
    const int32_t lastSeries = s.lYArrayForGraph.ubound(1);
    for (int32_t step = 0; step < s.g_lSteps; ++step) {
        for (int32_t m = 0; m <= lastSeries; ++m) {
            const int32_t y = s.lYArrayForGraph(m, step).y;
            OPTIMUM_POINT& best = element(s.XYMaxArray, m);
            trace.TR_PRINT("StepIdx = " + num(step));
            trace.TR_PRINT("massIndex = " + num(m));
            trace.TR_PRINT("lYArrayForGraph(massIndex, StepIdx).y = " + num(y));
            trace.TR_PRINT("XYMaxArray(massIndex).y = " + num(best.y));
            if (y > best.y) {
                best.y = y;
                best.x = element(s.g_sngXValues, step);
                found = true;
            }
        }
    }
    if (!found)
        throw VbError(RampStatusEnum::UnexpectedError,
                      "No optimum found in ramp.\r\nThere was likely a problem in a preceding "
                      "ramp or calibration.",
                      "CalculateAndStoreOptima");
}

void tof_optimize::WaitForUserToSelectOptimumOrCancel() {
    TraceObj trace;
    trace.TR_ENTRY(9, "WaitForUserToSelectOptimumOrCancel");
    try {
        waitInEventLoop([this] { return state.g_bUserCancelled || state.g_bUserAccepted; });
    } catch (const VbError& e) {
        raiseTraced(trace, e);
    }
}

void tof_optimize::CopyRampResultsIntoOutArray(std::vector<OPTIMUM_POINT_LIST>& m_XYForEachMass,
                                               bool geoMeanActive, bool isGroupRamp,
                                               const std::vector<double>& startValues) {
    TraceObj trace;
    trace.TR_ENTRY(9, "CopyRampResultsIntoOutArray");
    try {
        const RampState& s = state;
        // A group ramp's x: the optimum offset added to every member's start.
        const auto entry = [&](float x, int32_t y) {
            OPTIMUM_POINT_LIST point;
            std::vector<float> values;
            if (isGroupRamp) {
                for (int32_t k = 0; k < s.g_lNumParams; ++k)
                    values.push_back(static_cast<float>(x + element(startValues, k)));
            } else {
                values.push_back(x);
            }
            setXValues(point, values);
            point.y = y;
            return point;
        };
        std::vector<OPTIMUM_POINT_LIST> out;
        if (s.g_lClientType == UIType::FULL_UI) {
            if (isGroupRamp) {
                trace.TR_PRINT("Is a Group Param");
                const OPTIMUM_POINT chosen = chart_.GetCurrentOptimum();
                out.push_back(entry(chosen.x, chosen.y));
            } else {
                trace.TR_PRINT("Is NOT a Group Param");
                trace.TR_PRINT("ReDiming optima array");
                trace.TR_PRINT("Getting Optimum Datum");
                const OPTIMUM_POINT chosen = chart_.GetCurrentOptimum();
                out.push_back(entry(chosen.x, chosen.y));
                trace.TR_PRINT("Optimum Y value is: " + num(chosen.y));
                trace.TR_PRINT("Optimum X value is: " + num(chosen.x));
            }
        } else {
            trace.TR_PRINT("clientType != FULL");
            trace.TR_PRINT("UBound(XYMaxArray) = " + num(upperBound(s.XYMaxArray)));
            if (geoMeanActive) {
                trace.TR_PRINT("GeoMeanActive = True");
                const OPTIMUM_POINT& first = element(s.XYMaxArray, 0);
                if (isGroupRamp) {
                    out.push_back(entry(first.x, first.y));
                } else {
                    trace.TR_PRINT("Copy entire array in one shot?");
                    out.push_back(
                        entry(element(s.XYMaxArray, upperBound(s.XYMaxArray)).x, first.y));
                }
            } else {
                trace.TR_PRINT("GeoMeanActive = False");
                if (s.g_lPeakType == baseLine) {
                    OPTIMUM_POINT_LIST point;
                    setXValues(point, {element(s.XYMaxArray, 0).x});
                    out.push_back(std::move(point));
                } else {
                    const int32_t last =
                        s.g_lPeakType == ResxHeight ? upperBound(s.XYMaxArray) : s.g_lNumMasses - 1;
                    for (int32_t i = 0; i <= last; ++i)
                        out.push_back(entry(element(s.XYMaxArray, i).x, s.XYMaxArray[i].y));
                }
            }
        }
        m_XYForEachMass = std::move(out);
    } catch (const VbError& e) {
        raiseTraced(trace, e);
    }
}
