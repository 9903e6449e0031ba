// RampChartModel: the logic of the ramp's chart window "Optimization"
// without a widget. It answers the ramp run's chart calls (RampChart) from
// the ramp state it is attached to, and keeps what a view shows in a
// ChartSnapshot: the curves (one series and value axis per measured
// series), point labels, annotations, axis titles, status text, progress
// bar, the "Accepted Value" frame and the buttons. The user's actions come
// in as OnGraphHotSpot (the click rule), OnAccept, OnAbort and OnClose.
// Its two timers are state the server runs: the status timer ticks the
// progress bar, the end timer ends the server. Every change is reported to
// the listener. Used on the server's thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "rampServices.h"
#include "rampState.h"

struct RampChartSeries {
    std::string label;       // the mass, "0.0000"; empty when the chart names none
    std::string axisTitle;   // the series' own value axis
    std::string axisCaption; // the axis's second caption
    std::vector<double> y;   // one value a point; 0 drawn as 1
};

struct ChartAnnotation {
    double x = 0.0; // point units: 1 is the first point
    double y = 0.0;
    std::string text;
};

struct ChartSnapshot {
    bool visible = false;
    bool running = true; // the settings of a running ramp, else of a finished one
    bool acceptedFrameVisible = true;
    bool acceptVisible = true;
    bool acceptEnabled = false;
    std::string abortCaption = "A&bort";
    std::string currentX; // CurrentXLabel
    std::string message;  // lblMessage
    std::string status;   // lblStatus: the progress bar
    std::string xAxisTitle;
    std::vector<std::string> pointLabels; // "0.000" per step
    std::vector<RampChartSeries> series;
    std::vector<ChartAnnotation> annotations;
    int32_t pointsDrawn = 0;
};

inline constexpr const char* kClippedMessage =
    "One or more parameter values have been forced by limits.";

class RampChartModel final : public RampChart {
  public:
    RampChartModel();

    // The ramp state the chart draws and whose user flags it sets.
    void attach(RampState* state) { state_ = state; }
    // What Abort runs before it sets the cancel flag (the shared abort flag).
    void setAbortAction(std::function<void()> abort) { abort_ = std::move(abort); }
    // Called after every change, with the model's state.
    void setListener(std::function<void(const RampChartModel&)> listener) {
        listener_ = std::move(listener);
    }

    const ChartSnapshot& snapshot() const { return view_; }
    bool loaded() const { return loaded_; }

    // RampChart
    void ShowEmptyGraph(int32_t numParams, int32_t peakType) override;
    void SetMessage(const std::string& text) override;
    void UpdateGraph(int16_t stepsToDraw) override;
    void UpdateGraphSettings() override;
    OPTIMUM_POINT GetCurrentOptimum() override { return optimum_; }
    void SetAcceptVisible(bool visible) override;
    void SetAcceptEnabled(bool enabled) override;
    void SetAbortCaption(const std::string& caption) override;
    void StartProgressBarTicking() override;
    void Show() override;
    bool Visible() override { return loaded_ && view_.visible; }
    void Close() override;

    void CreateEmptyGraph(int32_t numParams, int32_t peakType);
    void SetGraphSubSetInfo(int32_t peakType);
    const std::string& lastMessage() const { return lastMessage_; }

    // The user: a click on the graph area (point units from 1, y units),
    // the two buttons and closing the window.
    void OnGraphHotSpot(double p, double q);
    void OnAccept();
    void OnAbort();
    void OnClose();

    // Timers.
    bool statusTimerEnabled() const { return loaded_ && statusTimer_; }
    uint32_t statusTimerInterval() const { return 1000; }
    void TickStatus();
    bool endTimerEnabled() const { return endTimerMs_ > 0; }
    uint32_t endTimerInterval() const { return endTimerMs_; }
    void ArmEndTimer(uint32_t milliseconds);
    // The end timer's tick: both timers stop; answers whether it was armed.
    bool TickEnd();

  private:
    void load();
    void changed();
    RampState& ramp();

    RampState* state_ = nullptr;
    std::function<void()> abort_;
    std::function<void(const RampChartModel&)> listener_;
    ChartSnapshot view_;
    bool loaded_ = false;
    bool statusTimer_ = false;
    uint32_t endTimerMs_ = 0;
    int32_t barCounter_ = 0;
    OPTIMUM_POINT optimum_{};
    std::string lastMessage_;
};

// The number of series: the upper bound of the data's first dimension + 1.
int32_t GetSubsets(const RampState& state);
// One legend a mass ("0.0000") and "Geometric Mean" last while the
// geometric mean is drawn.
std::vector<std::string> GetMassLegends(const RampState& state);
