// The measurement of a ramp step: the search window of every mass as two
// Y-data indexes (once per ramp), the peak search per mass and the baseline
// search with the framework's peak finder, and the storing of the measured
// values (heights, areas, resolutions, their product, baselines, geometric
// means) as 32-bit integers rounded half to even.
#include <cmath>
#include <limits>

#include "classRegistry.h"
#include "rampErrors.h"
#include "tof_optimize.h"
#include "trace.h"
#include "tuneErrors.h"

using namespace PeakFeatureToOptimizeEnum;

namespace {

// The finder's fixed settings: the robust baseline and the Gaussian apex.
inline constexpr int32_t kRampBaselineMethod = 3;
inline constexpr int32_t kRampCenterMethod = 1;
inline constexpr double kNsPerSecond = 1e9;

SafeArray longArray(const std::vector<int32_t>& values, int32_t* largest, int32_t* smallest) {
    SafeArray array = SafeArray::vector(VT_I4, static_cast<uint32_t>(values.size()));
    std::copy(values.begin(), values.end(), array.data<int32_t>().begin());
    int32_t high = std::numeric_limits<int32_t>::min();
    int32_t low = std::numeric_limits<int32_t>::max();
    for (const int32_t v : values) {
        high = std::max(high, v);
        low = std::min(low, v);
    }
    if (largest)
        *largest = high;
    if (smallest)
        *smallest = low;
    return array;
}

ComPtr<IQvlTskPeakFinder> newPeakFinder() {
    ComPtr<IQvlTskPeakFinder> finder;
    vbCheck(createInstance(CLSID_QvlTskPeakFinder, finder));
    return finder;
}

ComPtr<IQvlTskPeakFindParams> windowSettings(IQvlTskPeakFinder& finder, double nsPerSample,
                                             double startNs, double endNs) {
    ComPtr<IQvlTskPeakFindParams> params;
    vbCheck(finder.get_Parameters(params.put()));
    vbCheck(params->put_SamplingInterval(nsPerSample));
    vbCheck(params->put_BaselineMethod(kRampBaselineMethod));
    vbCheck(params->put_CenterMethod(kRampCenterMethod));
    vbCheck(params->put_XStartNS(startNs));
    vbCheck(params->put_XEndNS(endNs));
    return params;
}

VbError noErrorPending() {
    return reraisePending(VbError());
}

} // namespace

int32_t tof_optimize::SearchMassIndex(double mass) const {
    TraceObj trace;
    trace.TR_ENTRY(9, "SearchMassIndex");
    const std::vector<double>& axis = state.vMassData;
    trace.TR_PRINT("---------------------------------------------");
    trace.TR_PRINT("searching mass index for mass " + num(mass));
    trace.TR_PRINT("Start Time for this spectrum is " + num(state.m_dSpectrumStartTimeinNS));
    int32_t found = -1;
    if (!axis.empty() && mass >= axis.front() && mass <= axis.back()) {
        int32_t low = 0;
        int32_t high = upperBound(axis);
        while (high - low > 1) {
            const int32_t middle = low + (high - low) / 2;
            if (axis[middle] <= mass)
                low = middle;
            else
                high = middle;
        }
        if (axis[low] == mass)
            found = low;
        else if (axis[high] == mass)
            found = high;
        else
            found = (mass - axis[low] <= axis[high] - mass) ? low : high;
        trace.TR_PRINT("mass index for mass " + num(mass) + "Is " + num(found));
    }
    trace.TR_PRINT("---------------------------------------------");
    return found;
}

void tof_optimize::CalculateTimeIndex(IQvlTskMTCalc* massTimeDLL, const std::vector<double>& masses,
                                      double deltaMass, double percentT) {
    TraceObj trace;
    trace.TR_ENTRY(9, "CalculateTimeIndex");
    try {
        const size_t n = masses.size();
        std::vector<double> bounds(2 * n);
        if (percentT > 0.0) {
            if (!massTimeDLL)
                throw VbError(91, "Object variable or With block variable not set");
            SafeArray massArray = SafeArray::vector(VT_R8, static_cast<uint32_t>(n));
            std::copy(masses.begin(), masses.end(), massArray.data<double>().begin());
            SafeArray times = SafeArray::vector(VT_R8, 0);
            vbCheck(massTimeDLL->ConvertMassesToTimes(&massArray, &times));
            SafeArray windowTimes = SafeArray::vector(VT_R8, static_cast<uint32_t>(2 * n));
            const std::span<const double> t = times.data<double>();
            const std::span<double> w = windowTimes.data<double>();
            for (size_t j = 0; j < n; ++j) {
                w[2 * j] = t[j] - t[j] * percentT / 100.0;
                w[2 * j + 1] = t[j] + t[j] * percentT / 100.0;
            }
            SafeArray windowMasses = SafeArray::vector(VT_R8, 0);
            vbCheck(massTimeDLL->ConvertTimesToMasses(&windowTimes, &windowMasses));
            const std::span<const double> wm = windowMasses.data<double>();
            std::copy(wm.begin(), wm.end(), bounds.begin());
        } else if (deltaMass >= 0.0) {
            for (size_t j = 0; j < n; ++j) {
                bounds[2 * j] = masses[j] - deltaMass;
                bounds[2 * j + 1] = masses[j] + deltaMass;
            }
        } else {
            throw VbError(RampStatusEnum::UnexpectedError, "Invalid delta mass or percentage time",
                          "CalculateTimeIndex");
        }
        // A bound beyond either end of the mass axis is held at the first or
        // the last sample, so that a mass near an end is still measured.
        const auto indexOf = [&](double mass) {
            int32_t index = SearchMassIndex(mass);
            if (index < 0 && !state.vMassData.empty()) {
                index = mass < state.vMassData.front() ? 0 : upperBound(state.vMassData);
                trace.TR_PRINT("mass " + num(mass) + " lies outside the mass axis; index " +
                               num(index) + " used");
            }
            return index;
        };
        state.g_dTimeIndex.assign(n, TimeIndexRecord{});
        for (size_t j = 0; j < n; ++j) {
            state.g_dTimeIndex[j].dStartIndex = indexOf(bounds[2 * j]);
            state.g_dTimeIndex[j].dEndIndex = indexOf(bounds[2 * j + 1]);
        }
    } catch (const VbError& e) {
        raiseTraced(trace, e);
    }
}

double tof_optimize::GetNextSpectrumYDataIndex_to_TimeIndex(double dArrayIndex,
                                                            double dSpectrumStartTimeInNS) {
    const double dSamplingRate = 1.0 / (m_Globals().GetBinWidthInSecondsAsDouble() * kNsPerSecond);
    const double result = dSpectrumStartTimeInNS + dArrayIndex / dSamplingRate;
    RampLog("RAMP LOG: PeakFind: STATUS: [GetNextSpectrumYDataIndex_to_TimeIndex = "
            "dSpectrumStartTimeInNS + dArrayIndex / dSamplingRate] = [" +
            num(result) + " = " + num(dSpectrumStartTimeInNS) + " + " + num(dArrayIndex) + " / " +
            num(dSamplingRate) + "] = [" + num(result) + "]");
    return result;
}

int32_t tof_optimize::FindPeakForMass(int32_t massIndex, double dSpectrumStartTimeInNS,
                                      const std::vector<int32_t>& yData, PeakAttribs& peakInfo,
                                      double& baseLine) {
    TraceObj trace;
    trace.TR_ENTRY(9, "FindPeakForMass");
    try {
        if (yData.empty()) {
            trace.TR_PRINT("Error : Empty Y Data");
            throw noErrorPending();
        }
        const ComPtr<IQvlTskPeakFinder> finder = newPeakFinder();
        const TimeIndexRecord window = element(state.g_dTimeIndex, massIndex);
        double dStartIndex = window.dStartIndex;
        double dEndIndex = window.dEndIndex;
        RampLog("RAMP LOG: PeakFind: STATUS: StartTimeRange[" + num(dStartIndex) +
                "], EndTimeRange[" + num(dEndIndex) + "]");
        if (dEndIndex > upperBound(yData))
            dEndIndex = upperBound(yData);
        trace.TR_PRINT("Copy Data - actually the whole YData, after fixing problem with pre-amp "
                       "offset");
        int32_t largest = 0;
        const SafeArray abundances = longArray(yData, &largest, nullptr);
        trace.TR_PRINT("Before masstime creation");
        trace.TR_PRINT("Before PeakFinder Call");
        const double nsPerSample = m_Globals().GetBinWidthInSecondsAsDouble() * kNsPerSecond;
        const double startNs =
            GetNextSpectrumYDataIndex_to_TimeIndex(dStartIndex, dSpectrumStartTimeInNS);
        const double endNs =
            GetNextSpectrumYDataIndex_to_TimeIndex(dEndIndex, dSpectrumStartTimeInNS);
        const ComPtr<IQvlTskPeakFindParams> params =
            windowSettings(*finder, nsPerSample, startNs, endNs);
        RampLog("RAMP LOG: PeakFind: STATUS: dSpectrumStartTimeInNS = " +
                num(dSpectrumStartTimeInNS));
        RampLog("RAMP LOG: PeakFind: STATUS: [dStartIndex, dEndIndex] = [" + num(dStartIndex) +
                ", " + num(dEndIndex) + "]");
        double xStart = 0.0;
        double xEnd = 0.0;
        vbCheck(params->get_XStartNS(&xStart));
        vbCheck(params->get_XEndNS(&xEnd));
        RampLog("RAMP LOG: PeakFind: STATUS: [peakParams.XStartNS, peakParams.XEndNS] = [" +
                num(xStart) + ", " + num(xEnd) + "]");
        trace.TR_PRINT("XStartNS is : " + num(xStart));
        trace.TR_PRINT("EndNS is : " + num(xEnd));
        trace.TR_PRINT("starttime is : " + num(dSpectrumStartTimeInNS));
        vbCheck(finder->put_Parameters(params.get()));
        RampLog("RAMP LOG: PeakFind: STATUS: Setting start time to " + num(dSpectrumStartTimeInNS));
        ComPtr<IQvlTskPeakList> peaks;
        vbCheck(finder->FindPeaks(&abundances, dSpectrumStartTimeInNS, peaks.put()));
        trace.TR_PRINT("PeakFinder Call succeeded");
        if (!peaks) {
            trace.TR_PRINT("PeakList is not set by PeakFinder");
            throw noErrorPending();
        }
        int32_t count = 0;
        vbCheck(peaks->get_PeakCount(&count));
        RampLog("RAMP LOG: PeakFind: STATUS: Number of Peaks found in range: " + num(count));
        int32_t result = 0;
        if (count > 0) {
            trace.TR_PRINT("Found Peaks");
            vbCheck(peaks->Sort(kPeakSortHeight, kPeakSortDescending));
            vbCheck(peaks->GetPeakAttributeInfo(0, true, &peakInfo));
            PeakBaseline record{};
            vbCheck(peaks->get_Baseline(&record));
            baseLine = record.blValue;
            result = 1;
            trace.TR_PRINT(num(largest) + " " + num(upperBound(yData)) + " " + num(count));
        } else {
            trace.TR_PRINT("NO Peaks Found");
        }
        trace.TR_PRINT("Baseline is" + num(baseLine));
        RampLog("RAMP LOG: PeakFind: STATUS: Abundance of most abundant peak: " +
                num(peakInfo.pkHeight));
        return result;
    } catch (const VbError& e) {
        raiseTraced(trace, e);
    }
}

double tof_optimize::FindBaseline(const std::vector<int32_t>& yData) {
    TraceObj trace;
    trace.TR_ENTRY(9, "FindBaseline");
    try {
        if (yData.empty()) {
            trace.TR_PRINT("Error : Empty Y Data");
            throw noErrorPending();
        }
        const ComPtr<IQvlTskPeakFinder> finder = newPeakFinder();
        trace.TR_PRINT("Copy Data");
        int32_t largest = 0;
        int32_t smallest = 0;
        const SafeArray abundances = longArray(yData, &largest, &smallest);
        trace.TR_PRINT("TempMax = " + num(largest));
        trace.TR_PRINT("TempMin= " + num(smallest));
        trace.TR_PRINT("Before masstime creation");
        trace.TR_PRINT("Before PeakFinder Call");
        const double start = state.m_dSpectrumStartTimeinNS;
        const double nsPerSample = m_Globals().GetBinWidthInSecondsAsDouble() * kNsPerSecond;
        const ComPtr<IQvlTskPeakFindParams> params =
            windowSettings(*finder, nsPerSample, GetNextSpectrumYDataIndex_to_TimeIndex(0, start),
                           GetNextSpectrumYDataIndex_to_TimeIndex(upperBound(yData), start));
        vbCheck(finder->put_Parameters(params.get()));
        ComPtr<IQvlTskPeakList> peaks;
        vbCheck(finder->FindPeaks(&abundances, start, peaks.put()));
        trace.TR_PRINT("PeakFinder Call succeeded");
        if (!peaks) {
            trace.TR_PRINT("PeakList is not set by PeakFinder");
            throw noErrorPending();
        }
        PeakBaseline record{};
        vbCheck(peaks->get_Baseline(&record));
        trace.TR_PRINT("Baseline value is " + num(record.blValue));
        return record.blValue;
    } catch (const VbError& e) {
        raiseTraced(trace, e);
    }
}

int32_t tof_optimize::SaveBaselineDataPointToYDataAndOptimaData(int32_t StepIdx, double& baseline) {
    TraceObj trace;
    trace.TR_ENTRY(9, "SaveBaselineDataPointToYDataAndOptimaData");
    try {
        RampState& s = state;
        trace.TR_PRINT("Inside Baseline calculations");
        OPTIMUM_POINT_LIST& cell = s.lYArrayForGraph(0, StepIdx);
        std::vector<float> x;
        const int32_t members = s.g_bIsGroupRamp ? s.g_lNumParams : 1;
        for (int32_t k = 0; k < members; ++k)
            x.push_back(static_cast<float>(element(s.g_dStepValues, k)));
        setXValues(cell, x);
        baseline = FindBaseline(s.vYData);
        RampLog("RAMP LOG: INFO: Baseline at step[" + num(StepIdx) + "] = " + num(baseline));
        if (!(baseline >= 0.0)) {
            trace.TR_PRINT("Peak Finding Process failed");
            return RampStatusEnum::PeakFinderFailed;
        }
        trace.TR_PRINT("Baseline is" + num(baseline));
        cell.y = toLong(baseline);
        return RampStatusEnum::Success;
    } catch (const VbError& e) {
        raiseInModule(trace, "SaveBaselineDataPointToYDataAndOptimaData", e);
    }
}

void tof_optimize::MovePeakDataIntoYArrayAndGeoMeanArray(int32_t massIndex, int32_t StepIdx,
                                                         const PeakAttribs& peakInfo) {
    TraceObj trace;
    trace.TR_ENTRY(9, "MovePeakDataIntoYArrayAndGeoMeanArray");
    try {
        RampState& s = state;
        const auto geoMean = [&](double value) {
            trace.TR_PRINT("GeoMeanArray(" + num(massIndex) + ") = " + num(value));
            trace.TR_PRINT("UBound(GeoMeanDataArray) = " + num(upperBound(s.GeoMeanDataArray)));
            element(s.GeoMeanDataArray, massIndex) = toLong(value);
        };
        const double height = peakInfo.pkHeight;
        const double resolution = peakInfo.pkResolution;
        switch (s.g_lPeakType) {
        case Height: {
            trace.TR_PRINT("Height is :=" + num(height));
            if (s.GeoMeanActive)
                geoMean(height);
            trace.TR_PRINT("lYArrayForGraph(" + num(massIndex) + ", " + num(StepIdx) +
                           ") = " + num(height));
            RampLog("RAMP LOG: INFO: Height of mass[" + num(massIndex) + "], step[" + num(StepIdx) +
                    "] = " + num(height));
            OPTIMUM_POINT_LIST& cell = s.lYArrayForGraph(massIndex, StepIdx);
            cell.y = toLong(height);
            trace.TR_PRINT("corrected Height is :=" + num(cell.y));
            break;
        }
        case Area:
            if (s.GeoMeanActive)
                geoMean(peakInfo.pkArea);
            s.lYArrayForGraph(massIndex, StepIdx).y = toLong(peakInfo.pkArea);
            trace.TR_PRINT("Area :" + num(peakInfo.pkArea));
            break;
        case Resolution:
        case ResxHeight: {
            const std::string thresholdText = TunePreference("AbThresholdToMeasureResolution");
            RampLog("RAMP LOG: INFO: Ab[" + num(height) + "], AbTreshold[" + thresholdText +
                    "], Resolution[" + num(resolution) + "]");
            const VbResult<double> threshold = CDbl(std::string_view(thresholdText));
            if (!threshold)
                throw threshold.error();
            const bool tooLow = threshold.value() > height;
            const auto logTooLow = [&] {
                RampLog("RAMP LOG: INFO: Ab[" + num(height) + "] < AbTreshold[" + thresholdText +
                        "]; Resolution[" + num(resolution) + "] recorded as 0.");
                trace.TR_PRINT("Ab[" + num(height) +
                               "] too small to measure resolution; "
                               "Resolution[" +
                               num(resolution) + "] recorded as 0.");
            };
            if (s.g_lPeakType == Resolution) {
                const bool recordZero =
                    TunePreference("RecordZeroResolutionIfAbundanceIsTooLow") == "Yes";
                if (tooLow && recordZero) {
                    logTooLow();
                    s.lYArrayForGraph(massIndex, StepIdx).y = 0;
                } else {
                    s.lYArrayForGraph(massIndex, StepIdx).y = toLong(resolution);
                    trace.TR_PRINT("Resolution :" + num(resolution));
                }
                if (s.GeoMeanActive)
                    geoMean(resolution);
                break;
            }
            double used = resolution;
            if (tooLow) {
                logTooLow();
                used = 0.0;
            } else {
                trace.TR_PRINT("Resolution: " + num(resolution));
                RampLog("RAMP LOG: INFO: Resolution: " + num(resolution));
            }
            s.lYArrayForGraph(massIndex, StepIdx).y = toLong(height * used / 1000.0);
            s.lYArrayForGraph(massIndex + 1, StepIdx).y = toLong(height);
            s.lYArrayForGraph(massIndex + 2, StepIdx).y = toLong(used);
            break;
        }
        default:
            break;
        }
    } catch (const VbError& e) {
        raiseInModule(trace, "MovePeakDataIntoYArrayAndGeoMeanArray", e);
    }
}

void tof_optimize::AddDataPointAndItsGeometricMean(int32_t& massIndex, int32_t StepIdx) {
    TraceObj trace;
    trace.TR_ENTRY(9, "AddDataPointAndItsGeometricMean");
    try {
        RampState& s = state;
        massIndex = s.lYArrayForGraph.ubound(1);
        const OPTIMUM_POINT_LIST& before = s.lYArrayForGraph(massIndex - 1, StepIdx);
        OPTIMUM_POINT_LIST& cell = s.lYArrayForGraph(massIndex, StepIdx);
        if (s.g_bIsGroupRamp) {
            setXValues(cell, xValues(before));
        } else {
            trace.TR_PRINT("ReDim lYArrayForGraph(massIndex, StepIdx).x(0)");
            const std::vector<float> x = xValues(before);
            setXValues(cell, {element(x, 0)});
        }
        cell.y = GetGeoMean(s.GeoMeanDataArray);
    } catch (const VbError& e) {
        raiseInModule(trace, "AddDataPointAndItsGeometricMean", e);
    }
}

int32_t tof_optimize::GetGeoMean(const std::vector<int32_t>& values) {
    TraceObj trace;
    trace.TR_ENTRY(9, "GetGeoMean");
    try {
        double sum = 0.0;
        for (const int32_t value : values) {
            if (value == 0)
                sum += 0.1;
            else if (value < 0)
                throw VbError::fromNumber(kVbErrorInvalidArgument); // the logarithm of it
            else
                sum += std::log(static_cast<double>(value));
            trace.TR_PRINT("DataValue = " + num(value));
        }
        if (values.empty())
            throw VbError::fromNumber(11); // the division by no elements
        const double average = sum / static_cast<double>(values.size());
        trace.TR_PRINT("Average = " + num(average));
        const int32_t result = toLong(std::exp(average));
        trace.TR_PRINT("Antilog and the answer is: " + num(result));
        return result;
    } catch (const VbError& e) {
        raiseTraced(trace, e);
    }
}
