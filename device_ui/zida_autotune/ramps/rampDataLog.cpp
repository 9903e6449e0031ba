// The ramp data log: one record per ramp in the autotune data log (the
// ramped setpoints, the range, the settling time, the smoothing, the points
// of every series and the chosen optimum), and the two trace dumps.
#include <cmath>

#include "ramps/autotuneRamps.h"
#include "trace.h"

using namespace kestrune;

using namespace PeakFeatureToOptimizeEnum;

void CTuningAlgorithms::DumpRawRampDataToFile(
    const OPTIMIZE_PARAMETERS& params, const std::vector<std::string>&,
    const std::vector<OPTIMUM_POINT_LIST>& optimum,
    const std::vector<std::vector<OPTIMUM_POINT_LIST>>& raw, const ComPtr<ITextStream>& log) {
    TraceObj trace;
    trace.TR_ENTRY(4, "DumpRawRampDataToFile");
    try {
        if (!log)
            return; // this tune keeps no data log
        const auto line = [&](const std::string& text) { vbCheck(log->WriteLine(Bstr(text))); };
        if (const std::string type = rampLogTypeLine(params.peakType); !type.empty())
            line(type);
        const std::vector<OPTIMUM_POINT_LIST>& firstSeries = element9(raw, 0);
        const std::vector<float> first = xValues(element9(firstSeries, 0));
        const float from = element9(first, 0);
        const float to = element9(xValues(element9(firstSeries, firstSeries.size() - 1)), 0);
        const float by = std::fabs(element9(xValues(element9(firstSeries, 1)), 0) - from);
        line("Ramping Setpoint[" + params.groupParamTitle + "] from [" + single(from) + "] to [" +
             single(to) + "] by [" + single(by) + "]");
        line("Settling Time[" + num(params.settlingTime) + "]");
        const VbResult<int32_t> smoothing =
            CLng(limitValue(m_TuneParamsXML, "RampParams", "PointsToSmooth"));
        if (!smoothing)
            throw smoothing.error();
        line(smoothing.value() == 3 ? "Ramp Data has been smoothed"
                                    : "Ramp Data has not been smoothed");
        line("Starting Values");
        line("ParmIdx, SetpointIdx(driver's), Starting X");
        for (size_t j = 0; j < first.size(); ++j)
            line(num(static_cast<int32_t>(j)) + ", " + element9(params.parameterNames, j) + ", " +
                 single(first[j]));
        if (const std::string header = rampLogColumnHeader(params.peakType); !header.empty())
            line(header);
        const std::vector<double> masses = doublesOf(params.massList);
        std::string massLine = "NumberMasses[" + num(static_cast<int32_t>(masses.size())) + "]";
        for (const double mass : masses)
            massLine += ", " + num(mass);
        line(massLine);
        const size_t series = params.peakType == ResxHeight ? 3 : raw.size();
        for (size_t point = 0; point < firstSeries.size(); ++point) {
            std::string values;
            for (size_t s = 0; s < series; ++s)
                values += (s ? ", " : "") + num(element9(element9(raw, s), point).y);
            line(values);
        }
        const std::vector<float> chosen = xValues(element9(optimum, 0));
        line("Number of setpoints in group = " + num(static_cast<int32_t>(chosen.size())));
        line("Selected Optimal Value(s):");
        for (const float value : chosen)
            line(num(static_cast<double>(value)));
    } catch (const VbError& e) {
        trace.TR_PRINT("DumpRawRampDataToFile.Error[" + num(e.number()) + "]: " + e.description());
        throw VbError(e.number(), e.description(), e.source(), e.helpFile(), e.helpContext());
    }
}

void CTuningAlgorithms::DumpRampData(const std::vector<OPTIMUM_POINT_LIST>& optimum) {
    TraceObj trace;
    trace.TR_ENTRY(9, "DumpRampData");
    for (const OPTIMUM_POINT_LIST& point : optimum) {
        for (const float x : xValues(point))
            trace.TR_PRINT("X: " + single(x));
        trace.TR_PRINT("Y: " + num(point.y));
    }
}

void CTuningAlgorithms::DumpRawRampData(const std::vector<std::vector<OPTIMUM_POINT_LIST>>& raw) {
    TraceObj trace;
    trace.TR_ENTRY(9, "DumpRawRampData");
    for (const std::vector<OPTIMUM_POINT_LIST>& series : raw)
        for (const OPTIMUM_POINT_LIST& point : series) {
            for (const float x : xValues(point))
                trace.TR_PRINT("X: " + single(x));
            trace.TR_PRINT("Y: " + num(point.y));
        }
}
