// The chart window's logic (see rampChartModel.h).
#include "rampChartModel.h"

#include <cmath>

#include "rampErrors.h"
#include "rampTypes.h"
#include "trace.h"
#include "vbcompat.h"

using namespace PeakFeatureToOptimizeEnum;

namespace {

inline constexpr int32_t kBarCycle = 15;
inline constexpr size_t kFullBar = 49;

double roundedTo(double value, int decimals) {
    const VbResult<double> r = Round(value, decimals);
    if (!r)
        throw r.error();
    return r.value();
}

} // namespace

int32_t GetSubsets(const RampState& state) {
    TraceObj trace;
    trace.TR_ENTRY(9, "GetSubsets");
    try {
        return state.lYArrayForGraph.ubound(1) + 1;
    } catch (const VbError& e) {
        raiseTraced(trace, e);
    }
}

std::vector<std::string> GetMassLegends(const RampState& state) {
    TraceObj trace;
    trace.TR_ENTRY(9, "GetMassLegends");
    try {
        const int32_t last = state.GeoMeanActive ? state.g_lNumMasses : state.g_lNumMasses - 1;
        std::vector<std::string> legends(static_cast<size_t>(std::max(last + 1, 0)));
        for (int32_t i = 0; i < last; ++i)
            legends[i] = Format(element(state.g_dMassList, i), "0.0000");
        if (!legends.empty())
            legends.back() = "Geometric Mean";
        return legends;
    } catch (const VbError& e) {
        raiseTraced(trace, e);
    }
}

RampChartModel::RampChartModel() = default;

RampState& RampChartModel::ramp() {
    if (!state_)
        throw VbError(91, "Object variable or With block variable not set");
    return *state_;
}

void RampChartModel::load() {
    if (loaded_)
        return;
    view_ = ChartSnapshot{};
    optimum_ = {};
    barCounter_ = 0;
    statusTimer_ = false;
    endTimerMs_ = 0;
    loaded_ = true;
}

void RampChartModel::changed() {
    if (listener_)
        listener_(*this);
}

void RampChartModel::SetAcceptVisible(bool visible) {
    load();
    view_.acceptVisible = visible;
    changed();
}

void RampChartModel::SetAcceptEnabled(bool enabled) {
    load();
    view_.acceptEnabled = enabled;
    changed();
}

void RampChartModel::SetAbortCaption(const std::string& caption) {
    load();
    view_.abortCaption = caption;
    changed();
}

void RampChartModel::StartProgressBarTicking() {
    load();
    statusTimer_ = true;
    changed();
}

void RampChartModel::Show() {
    load();
    view_.visible = true;
    changed();
}

void RampChartModel::Close() {
    if (!loaded_)
        return;
    loaded_ = false;
    view_.visible = false;
    statusTimer_ = false;
    endTimerMs_ = 0;
    if (state_)
        state_->g_bUserCancelled = true;
    changed();
}

void RampChartModel::SetMessage(const std::string& text) {
    load();
    view_.message = text;
    lastMessage_ = text;
    changed();
}

void RampChartModel::ShowEmptyGraph(int32_t numParams, int32_t peakType) {
    CreateEmptyGraph(numParams, peakType);
}

void RampChartModel::CreateEmptyGraph(int32_t numParams, int32_t peakType) {
    TraceObj trace;
    trace.TR_ENTRY(9, "CreateEmptyGraph");
    try {
        load();
        const RampState& s = ramp();
        view_.status.clear();
        // Without the user's choice the chart takes the frame's place.
        view_.acceptedFrameVisible = s.g_lClientType == UIType::FULL_UI;
        SetGraphSubSetInfo(peakType);
        view_.pointLabels.clear();
        for (const float x : s.g_sngXValues)
            view_.pointLabels.push_back(Format(static_cast<double>(x), "0.000"));
        const size_t points = view_.pointLabels.size();
        for (RampChartSeries& series : view_.series) {
            series.y.assign(points, 0.0);
            switch (peakType) {
            case Height:
                if (!s.GeoMeanActive)
                    series.axisTitle = "Height";
                break;
            case Area:
                series.axisTitle = "Area";
                break;
            case Resolution:
                series.axisTitle = "Resolution";
                break;
            case baseLine:
                series.axisTitle = "Baseline";
                break;
            default:
                break;
            }
        }
        view_.annotations.clear();
        view_.pointsDrawn = 0;
        if (s.GeoMeanActive) {
            const std::vector<std::string> legends = GetMassLegends(s);
            for (size_t j = 0; j < legends.size() && j < view_.series.size(); ++j)
                view_.series[j].axisTitle = legends[j];
            if (!view_.series.empty()) {
                view_.series.back().axisTitle = "Geo. Mean";
                view_.series.back().axisCaption = "Geo. Mean";
            }
        }
        if (peakType == ResxHeight && view_.series.size() == 3) {
            view_.series[0].axisTitle = "(Ht * res) /1000";
            view_.series[1].axisTitle = "Height";
            view_.series[2].axisTitle = "Resolution";
        }
        if (numParams < 2) {
            const std::string& label = element(s.g_sSetpointLabels, 0);
            const std::string& units = element(s.g_sSetpointUnits, 0);
            view_.xAxisTitle = label.substr(0, label.find(':'));
            if (!units.empty())
                view_.xAxisTitle += "  ( " + units + " )";
        } else {
            view_.xAxisTitle = s.paramExternalName;
        }
        trace.TR_PRINT("Points = " + num(static_cast<int32_t>(points)) + " " +
                       "Subsets = " + num(static_cast<int32_t>(view_.series.size())));
        changed();
    } catch (const VbError& e) {
        trace.TR_PRINT("Error: CreateEmpty graph failed : " + e.description());
        throw;
    }
}

void RampChartModel::SetGraphSubSetInfo(int32_t peakType) {
    TraceObj trace;
    trace.TR_ENTRY(9, "SetGraphSubSetInfo");
    const RampState& s = ramp();
    const int32_t subsets = GetSubsets(s);
    view_.series.assign(static_cast<size_t>(std::max(subsets, 0)), RampChartSeries{});
    static const char* const kCaptions[] = {"Height", "Area", "Resolution"};
    if (subsets > 1 && peakType >= Height && peakType <= Resolution)
        for (RampChartSeries& series : view_.series)
            series.axisCaption = kCaptions[peakType];
    if (peakType != baseLine && !s.GeoMeanActive)
        for (size_t i = 0; i < view_.series.size() && i < s.g_dMassList.size(); ++i)
            view_.series[i].label = Format(s.g_dMassList[i], "0.0000");
    changed();
}

void RampChartModel::UpdateGraph(int16_t stepsToDraw) {
    TraceObj trace;
    trace.TR_ENTRY(9, "UpdateGraph");
    try {
        load();
        const RampState& s = ramp();
        view_.annotations.clear();
        const int32_t points = std::max<int32_t>(stepsToDraw, 0);
        for (size_t series = 0; series < view_.series.size(); ++series) {
            RampChartSeries& out = view_.series[series];
            for (int32_t p = 0; p < points; ++p) {
                const int32_t y = s.lYArrayForGraph(static_cast<int64_t>(series), p).y;
                if (static_cast<size_t>(p) >= out.y.size())
                    out.y.resize(static_cast<size_t>(p) + 1, 0.0);
                out.y[static_cast<size_t>(p)] = y == 0 ? 1.0 : static_cast<float>(y);
                view_.annotations.push_back({p + 1.0, static_cast<double>(y), num(y)});
            }
        }
        view_.pointsDrawn = points;
        view_.message = s.g_bValueClipped     ? kClippedMessage
                        : s.g_bRampInProgress ? "In progress"
                                              : "Done";
        changed();
    } catch (const VbError& e) {
        trace.TR_PRINT("Error: SetSubsetInfo  failed : " + e.description());
        throw;
    }
}

void RampChartModel::UpdateGraphSettings() {
    TraceObj trace;
    trace.TR_ENTRY(9, "UpdateGraphSettings");
    load();
    if (ramp().g_bRampInProgress) {
        view_.running = true;
    } else {
        view_.message = "Done";
        view_.status = std::string(kFullBar, '|');
        statusTimer_ = false;
        view_.running = false;
    }
    changed();
}

void RampChartModel::OnGraphHotSpot(double p, double q) {
    TraceObj trace;
    trace.TR_ENTRY(9, "OptCurve_GraphHotSpot");
    if (!loaded_ || !state_)
        return;
    const RampState& s = *state_;
    if (p < 1 || p > s.g_lSteps)
        return;
    if (s.g_lSteps < 2 || s.g_sngXValues.size() < 2) {
        trace.TR_PRINT("Number of steps are less than expected");
        return;
    }
    const double r = std::nearbyint(p); // halves to even
    const double d = p - r;
    if (std::fabs(d) < 0.25)
        p = r;
    else
        p = d > 0 ? r + 0.5 : r - 0.5;
    const double x0 = s.g_sngXValues[0];
    const double x1 = s.g_sngXValues[1];
    const double x = roundedTo(x0 + std::fabs(p - 1) * (x1 - x0), 2);
    const double y = roundedTo(std::fabs(q), 2);
    optimum_.x = static_cast<float>(x);
    optimum_.y = toLong(y);
    view_.currentX = num(optimum_.x);
    if (s.g_lClientType == UIType::FULL_UI)
        view_.acceptEnabled = true;
    changed();
}

void RampChartModel::OnAccept() {
    if (state_)
        state_->g_bUserAccepted = true;
}

void RampChartModel::OnAbort() {
    if (abort_)
        abort_();
    if (state_)
        state_->g_bUserCancelled = true;
}

void RampChartModel::OnClose() {
    Close();
}

void RampChartModel::TickStatus() {
    if (!statusTimerEnabled())
        return;
    if (barCounter_ <= kBarCycle) {
        view_.status += "|";
        ++barCounter_;
    } else {
        view_.status.clear();
        barCounter_ = 1;
    }
    changed();
}

void RampChartModel::ArmEndTimer(uint32_t milliseconds) {
    load();
    endTimerMs_ = milliseconds;
    changed();
}

bool RampChartModel::TickEnd() {
    if (endTimerMs_ == 0)
        return false;
    statusTimer_ = false;
    endTimerMs_ = 0;
    return true;
}
