// The calibration report: a modal dialog over a widget-free model. Its upper
// chart is the calibration curve (mass against flight time in µs) with a
// marker for every calibrant: found ones black at their measured time,
// missing ones red on the curve at the time the new calibration gives for
// their mass, and then a red warning text at 45 % of the time axis. The lower
// chart is the residual error (ppm) of every found calibrant. A column shows
// the eight coefficients in µs units, the value-use flags and the two
// weightings, the dates and three statistics of the residuals. In acceptance
// mode "OK" accepts and "Cancel" refuses; in view mode one "OK" closes it.
// "Detailed Residual Plot" opens frmResidPlot over it. Errors of the
// calculator reach the caller. On the user-interface thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QvlTskMTCalc.h"
#include "TOFTuneLib.h"
#include "colours.h"
#include "comPtr.h"
#include "modalForm.h"
#include "shell/tuneForm.h"
#include "tuneTime.h"

inline constexpr int kCalibrationReportWidthTwips = 11520;
inline constexpr int kCalibrationReportHeightTwips = 9660;
inline constexpr OleColor kReportBlack = 0x000000u;
inline constexpr OleColor kReportRed = 0x0000FFu;   // RGB 255, 0, 0
inline constexpr OleColor kReportGreen = 0x00FF00u; // RGB 0, 255, 0
inline constexpr OleColor kReportBlue = 0xFF0000u;  // RGB 0, 0, 255
inline constexpr OleColor kReportGrey = 0xC0C0C0u;
inline constexpr OleColor kReportWhite = 0xFFFFFFu;
inline constexpr std::string_view kMissingPeaksText = "One or more peaks were not found!";

// The fixed settings of one chart.
struct ReportChartSettings {
    std::string title;
    std::string subtitle;
    std::string xLabel;
    std::string yLabel;
    OleColor seriesColour = kReportBlack;
    OleColor background = kReportGrey;
    OleColor plotBackground = kReportGrey;
};

struct ReportPoint {
    double x = 0.0;
    double y = 0.0;
};

// One calibrant on the curve chart (x in µs, y in m/z).
struct CalibrantMarker {
    ReportPoint at;
    bool found = true;
    OleColor colour = kReportBlack;
    int annotationType = 16; // 16 found, 3 missing
};

struct ReportTextAnnotation {
    std::string text;
    ReportPoint at;
    OleColor colour = kReportRed;
    int textSize = 200;
};

// The value-use flags or a weighting as the report and the calibration page
// show them: plain decimal, or "0x" and the last six characters of `zeros`
// followed by the value's upper-case hexadecimal digits.
std::string calibrationSettingText(int32_t value, bool hex, const char* zeros);

// The whole calibration of one calculator taken over by another: its eight
// coefficients and its parameter record.
void copyCalibration(IQvlTskMTCalc& to, IQvlTskMTCalc& from);

// The report's date and time texts: "Tuesday, Mar 5 2012", "02:07:09 PM".
std::string calibrationReportDate(const TuneLocalTime& time);
std::string calibrationReportTime(const TuneLocalTime& time);

class frmCalibrationReport {
  public:
    frmCalibrationReport();
    frmCalibrationReport(const frmCalibrationReport&) = delete;
    frmCalibrationReport& operator=(const frmCalibrationReport&) = delete;

    // Its controls: the two chart areas (picture boxes the view fills), the
    // column's labels and the four buttons.
    static const std::vector<TuneControlSpec>& controls();

    // The report being shown on this thread (the innermost), or null.
    static frmCalibrationReport* showing();

    // ---- what calibrationPlot calls, in its order
    void Form_Load();
    void CalibrationCurvePlot(int32_t minTimeUs, int32_t maxTimeUs,
                              const std::vector<double>& masses, const std::vector<double>& times,
                              int16_t settingsValue, int16_t unused, IQvlTskMTCalc* calibration);
    void ResidualDeltaPlot(const std::vector<double>& masses, const std::vector<double>& times,
                           IQvlTskMTCalc* calibration);
    std::vector<double> calcDelta(const std::vector<double>& masses,
                                  const std::vector<double>& times, IQvlTskMTCalc* calibration);
    // Caption, buttons by mode and the date labels.
    void prepare(const std::string& text, bool accept, const TuneLocalTime& now);
    // Shows the dialog modally; returns once a button hid it.
    void show();
    bool IsAcceptCalibration() const { return m_bAccepted; }

    // ---- the buttons
    void cmdAccept_Click();
    void cmdCancel_Click();
    void cmdOK_Click();
    void cmdResidualPlot_Click();

    ModalForm modal{"frmCalibrationReport"};
    Form& form() { return modal.form(); }
    const Form& form() const { return const_cast<ModalForm&>(modal).form(); }
    std::string label(const std::string& name) const;

    // ---- what the charts draw
    ReportChartSettings curveChart;
    ReportChartSettings residualChart;
    std::vector<ReportPoint> curve;
    std::vector<CalibrantMarker> markers;
    std::optional<ReportTextAnnotation> missingPeaks;
    std::vector<ReportPoint> residualPoints;
    std::vector<double> residuals;
    int32_t minTimeUs = 0;
    int32_t maxTimeUs = 0;

    // The found calibrants for the detailed plot (times in ns).
    std::vector<double> storedMasses;
    std::vector<double> storedTimesNs;
    ComPtr<IQvlTskMTCalc> calibration;
    bool askToAccept = false;
    std::string caption; // the dialog's title

  private:
    void SetupGraphAnnotations(const std::vector<double>& masses, const std::vector<double>& times,
                               float textHeight, int32_t maxTimeUs, IQvlTskMTCalc& calculator);
    void updateMaxRes(const std::vector<double>& values);
    void updateAvgAbsRes(const std::vector<double>& values);
    void updateStdDevRes(const std::vector<double>& values);
    void init_calPlot();
    void init_deltaPlot();
    void closeRequested();

    ComPtr<_TuneGlobals> m_TuneGlobals;
    ComPtr<_clsTunePrefsXML> m_TunePrefs;
    bool m_bAccepted = false;
};
