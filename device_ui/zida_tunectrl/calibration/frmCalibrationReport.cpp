// The calibration report's model (frmCalibrationReport.h).
#include "calibration/frmCalibrationReport.h"

#include <chrono>
#include <cmath>
#include <utility>

#include "calibration/frmResidPlot.h"
#include "modTraceUtils.h"
#include "prompt.h"
#include "shell/tuneCalls.h"
#include "trace.h"
#include "vbcompat.h"
#include "zida_tunecntrl.h"

using namespace tunecalls;

namespace {
using RK = ControlKind;
constexpr const char* kReportNumberFormat = "0.000000E+00";
constexpr double kPpm = 1000000.0;
constexpr double kReportNsPerUs = 1000.0;
constexpr size_t kReportHexDigits = 6;
constexpr double kMissingTextAt = 0.45;
constexpr int kCurveTextPointFromEnd = 4;
thread_local frmCalibrationReport* t_showingReport = nullptr;

constexpr int kColumnLeft = 7080;
constexpr int kValueLeft = 7800;
constexpr int kRowHeight = 255;

std::vector<TuneControlSpec> makeReportControls() {
    std::vector<TuneControlSpec> rows = {
        {"pesgoCalibPlot", -1, RK::PictureBox, "", 0, "", {120, 120, 6735, 4575}},
        {"pesgoDeltas", -1, RK::PictureBox, "", 0, "", {120, 4815, 6735, 4575}},
        {"lblDateCalibratedName",
         -1,
         RK::Label,
         "",
         0,
         "Date Calibrated:",
         {kColumnLeft, 120, 4200, kRowHeight}},
        {"lblCalDate", -1, RK::Label, "", 0, "", {kColumnLeft + 240, 400, 3960, kRowHeight}},
        {"lblCalTime", -1, RK::Label, "", 0, "", {kColumnLeft + 240, 680, 3960, kRowHeight}},
        {"lblCoefficientsName",
         -1,
         RK::Label,
         "",
         0,
         "MS TOF Mass Coefficients   (Mass(m/z) = (a(t-t0))^2)",
         {kColumnLeft, 1080, 4260, 480}},
    };
    static constexpr std::string_view kCoefficientLabels[] = {"coefA", "coefB", "coefC", "coefD",
                                                              "coefE", "coefF", "coefG", "coefH"};
    static constexpr std::string_view kCoefficientNames[] = {
        "a =", "t0 =", "a2 =", "b2 =", "c2 =", "d2 =", "e2 =", "f2 ="};
    static constexpr std::string_view kCoefficientNameControls[] = {
        "lblCoefAName", "lblCoefBName", "lblCoefCName", "lblCoefDName",
        "lblCoefEName", "lblCoefFName", "lblCoefGName", "lblCoefHName"};
    for (int i = 0; i < 8; ++i) {
        const int top = 1620 + i * 300;
        rows.push_back({kCoefficientNameControls[i],
                        -1,
                        RK::Label,
                        "",
                        0,
                        kCoefficientNames[i],
                        {kColumnLeft, top, 660, kRowHeight}});
        rows.push_back(
            {kCoefficientLabels[i], -1, RK::Label, "", 0, "", {kValueLeft, top, 2400, kRowHeight}});
    }
    const std::vector<TuneControlSpec> rest = {
        {"lblValueUseFlagsName",
         -1,
         RK::Label,
         "",
         0,
         "ValueUseFlag:",
         {kColumnLeft, 4140, 1560, kRowHeight}},
        {"lblValueUseFlags", -1, RK::Label, "", 0, "", {8760, 4140, 1800, kRowHeight}},
        {"lblTraditionalWeightingName",
         -1,
         RK::Label,
         "",
         0,
         "TradWeighting:",
         {kColumnLeft, 4440, 1560, kRowHeight}},
        {"lblTraditionalWeighting", -1, RK::Label, "", 0, "", {8760, 4440, 1800, kRowHeight}},
        {"lblPolynomialWeightingName",
         -1,
         RK::Label,
         "",
         0,
         "PolyWeighting:",
         {kColumnLeft, 4740, 1560, kRowHeight}},
        {"lblPolynomialWeighting", -1, RK::Label, "", 0, "", {8760, 4740, 1800, kRowHeight}},
        {"lblDateAcquiredName",
         -1,
         RK::Label,
         "",
         0,
         "Date  Acquired:",
         {kColumnLeft, 5220, 4200, kRowHeight}},
        {"lblAcqDate", -1, RK::Label, "", 0, "", {kColumnLeft + 240, 5500, 3960, kRowHeight}},
        {"lblAcqTime", -1, RK::Label, "", 0, "", {kColumnLeft + 240, 5780, 3960, kRowHeight}},
        {"lblMaxResidualName",
         -1,
         RK::Label,
         "",
         0,
         "Max Residual                = ",
         {kColumnLeft, 6300, 2340, kRowHeight}},
        {"maxResidual", -1, RK::Label, "", 0, "", {9480, 6300, 1920, kRowHeight}},
        {"lblAvgAbsResName",
         -1,
         RK::Label,
         "",
         0,
         "Avg. of Absolute Res. = ",
         {kColumnLeft, 6600, 2340, kRowHeight}},
        {"avgAbsRes", -1, RK::Label, "", 0, "", {9480, 6600, 1920, kRowHeight}},
        {"lblStdDevResName",
         -1,
         RK::Label,
         "",
         0,
         "StdDev. of Residual    = ",
         {kColumnLeft, 6900, 2340, kRowHeight}},
        {"stdDevRes", -1, RK::Label, "", 0, "", {9480, 6900, 1920, kRowHeight}},
        {"cmdResidualPlot",
         -1,
         RK::CommandButton,
         "",
         0,
         "Detailed Residual Plot",
         {kColumnLeft, 7920, 4200, 435}},
        {"cmdAccept",
         -1,
         RK::CommandButton,
         "",
         0,
         "OK",
         {kColumnLeft, 8760, 1980, 435},
         false,
         false},
        {"cmdOK", -1, RK::CommandButton, "", 0, "OK", {kColumnLeft, 8760, 1980, 435}},
        {"cmdCancel",
         -1,
         RK::CommandButton,
         "",
         0,
         "Cancel",
         {9300, 8760, 1980, 435},
         false,
         false},
    };
    rows.insert(rows.end(), rest.begin(), rest.end());
    return rows;
}

std::string reportNumber(double value) {
    return Format(value, kReportNumberFormat);
}

} // namespace

std::string calibrationSettingText(int32_t value, bool hex, const char* zeros) {
    if (!hex)
        return std::to_string(value);
    static constexpr char kDigits[] = "0123456789ABCDEF";
    // A negative value shows its 32-bit two's complement.
    auto bits = static_cast<uint32_t>(value);
    std::string digits;
    do {
        digits.insert(digits.begin(), kDigits[bits & 0xFu]);
        bits >>= 4;
    } while (bits != 0);
    const std::string joined = std::string(zeros) + digits;
    return "0x" + (joined.size() > kReportHexDigits
                       ? joined.substr(joined.size() - kReportHexDigits)
                       : joined);
}

void copyCalibration(IQvlTskMTCalc& to, IQvlTskMTCalc& from) {
    MassTimeCoefficients coefficients{};
    MassTimeParameters parameters{};
    tuneCheck(from.GetCoefficients(&coefficients));
    tuneCheck(from.GetCalibrationParameters(&parameters));
    tuneCheck(to.PutCalibrationParameters(parameters));
    tuneCheck(to.PutCoefficients(coefficients));
}

std::string calibrationReportDate(const TuneLocalTime& time) {
    static constexpr const char* kDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                            "Thursday", "Friday", "Saturday"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    using namespace std::chrono;
    const year_month_day date{year(time.year), month(static_cast<unsigned>(time.month)),
                              day(static_cast<unsigned>(time.day))};
    const unsigned weekday =
        date.ok() ? year_month_weekday(sys_days(date)).weekday().c_encoding() : 0u;
    const int monthIndex = time.month >= 1 && time.month <= 12 ? time.month - 1 : 0;
    return std::string(kDays[weekday]) + ", " + kMonths[monthIndex] + " " +
           std::to_string(time.day) + " " + std::to_string(time.year);
}

std::string calibrationReportTime(const TuneLocalTime& time) {
    const int hour = time.hour % 12 == 0 ? 12 : time.hour % 12;
    auto two = [](int value) { return (value < 10 ? "0" : "") + std::to_string(value); };
    return two(hour) + ":" + two(time.minute) + ":" + two(time.second) +
           (time.hour < 12 ? " AM" : " PM");
}

const std::vector<TuneControlSpec>& frmCalibrationReport::controls() {
    static const std::vector<TuneControlSpec> rows = makeReportControls();
    return rows;
}

frmCalibrationReport::frmCalibrationReport() {
    for (const TuneControlSpec& spec : controls()) {
        Control* control = nullptr;
        if (spec.kind == RK::CommandButton)
            control = &form().add<CommandButton>(std::string(spec.name));
        else if (spec.kind == RK::PictureBox)
            control = &form().add<PictureBox>(std::string(spec.name));
        else
            control = &form().add<Label>(std::string(spec.name));
        if (spec.kind != RK::PictureBox)
            control->setCaption(std::string(spec.caption));
        control->setVisible(spec.visible);
        control->setEnabled(spec.enabled);
    }
    form().get<CommandButton>("cmdAccept").Click.connect([this] { cmdAccept_Click(); });
    form().get<CommandButton>("cmdCancel").Click.connect([this] { cmdCancel_Click(); });
    form().get<CommandButton>("cmdOK").Click.connect([this] { cmdOK_Click(); });
    form().get<CommandButton>("cmdResidualPlot").Click.connect([this] { cmdResidualPlot_Click(); });
    modal.CloseRequested.connect([this] { closeRequested(); });
}

frmCalibrationReport* frmCalibrationReport::showing() {
    return t_showingReport;
}

std::string frmCalibrationReport::label(const std::string& name) const {
    return const_cast<frmCalibrationReport*>(this)->form().get<Control>(name).caption();
}

void frmCalibrationReport::Form_Load() {
    TraceObj trace;
    trace.TR_ENTRY(4, "frmCalibrationReport-Load");
    m_TuneGlobals = created<_TuneGlobals>(CLSID_TuneGlobals);
    m_TunePrefs = created<_clsTunePrefsXML>(CLSID_clsTunePrefsXML);
    m_bAccepted = false;
    init_deltaPlot();
    init_calPlot();
}

void frmCalibrationReport::init_calPlot() {
    curveChart.title = "Mass Calibration Curve";
    curveChart.subtitle = "";
    curveChart.xLabel = "Time (\u00B5secs)";
    curveChart.yLabel = "Expected Mass";
    curveChart.seriesColour = kReportBlack;
    curveChart.background = kReportGrey;
    curveChart.plotBackground = kReportGrey;
}

void frmCalibrationReport::init_deltaPlot() {
    residualChart.title = "Residual Error (ppm) vs. Expected Mass";
    residualChart.subtitle = " ";
    residualChart.xLabel = "Expected Mass";
    residualChart.yLabel = "Residual Error (ppm)";
    residualChart.seriesColour = kReportGreen;
    residualChart.background = kReportGrey;
    residualChart.plotBackground = kReportWhite;
}

void frmCalibrationReport::CalibrationCurvePlot(int32_t minTime, int32_t maxTime,
                                                const std::vector<double>& masses,
                                                const std::vector<double>& times,
                                                int16_t settingsValue, int16_t unused,
                                                IQvlTskMTCalc* calculator) {
    TraceObj trace;
    trace.TR_ENTRY(4, "CalibrationCurvePlot");
    calibration = ComPtr<IQvlTskMTCalc>(&required(calculator));
    TraceDumpCoefficients(*calibration, false);
    minTimeUs = minTime;
    maxTimeUs = maxTime;
    curve.clear();
    // The time runs in single precision, as the chart takes it.
    for (float t = static_cast<float>(minTime); t <= static_cast<float>(maxTime); t += 1.0f) {
        double mass = 0.0;
        tuneCheck(calibration->ConvertTimeToMass(static_cast<double>(t) * kReportNsPerUs, &mass));
        curve.push_back({static_cast<double>(t), static_cast<double>(static_cast<float>(mass))});
    }
    // The warning's height: the curve's mass 3 µs before its end (the last
    // point when the curve is shorter).
    float textHeight = 0.0f;
    if (curve.size() >= static_cast<size_t>(kCurveTextPointFromEnd))
        textHeight = static_cast<float>(curve[curve.size() - kCurveTextPointFromEnd].y);
    else if (!curve.empty())
        textHeight = static_cast<float>(curve.back().y);
    SetupGraphAnnotations(masses, times, textHeight, maxTime, *calibration);

    const ComPtr<IQvlTskMTCalc> copy = created<IQvlTskMTCalc>(CLSID_QvlTskMTCalc);
    copyCalibration(*copy, *calibration);
    MassTimeCoefficients nsec{};
    tuneCheck(copy->GetCoefficients(&nsec));
    MassTimeCoefficients usec{};
    tuneCheck(required(m_TuneGlobals).convert_coefficients_nsec_to_usec(nsec, false, &usec));
    TraceDumpCoefficients(*copy, true, settingsValue != 0, unused != 0);
    static constexpr const char* kLabels[] = {"coefA", "coefB", "coefC", "coefD",
                                              "coefE", "coefF", "coefG", "coefH"};
    for (size_t i = 0; i < usec.values.size(); ++i)
        form().get<Label>(kLabels[i]).setCaption(reportNumber(usec.values[i]));

    MassTimeParameters settings{};
    tuneCheck(calibration->GetCalibrationParameters(&settings));
    Bstr preference;
    tuneCheck(
        required(m_TunePrefs).GetTunePreference(Bstr("ShowCalibFlagsInHex"), false, &preference));
    const bool hex = preference.str() == "Yes";
    form()
        .get<Label>("lblValueUseFlags")
        .setCaption(calibrationSettingText(settings.PolyTermPowerUseFlag, hex, "0000"));
    form()
        .get<Label>("lblTraditionalWeighting")
        .setCaption(calibrationSettingText(settings.TraditionalWeighting, hex, "000000"));
    form()
        .get<Label>("lblPolynomialWeighting")
        .setCaption(calibrationSettingText(settings.PolynomialWeighting, hex, "000000"));
}

void frmCalibrationReport::SetupGraphAnnotations(const std::vector<double>& masses,
                                                 const std::vector<double>& times, float textHeight,
                                                 int32_t maxTime, IQvlTskMTCalc& calculator) {
    markers.clear();
    missingPeaks.reset();
    bool anyMissing = false;
    for (size_t i = 0; i < masses.size(); ++i) {
        CalibrantMarker marker;
        marker.at.y = masses[i];
        const double time = i < times.size() ? times[i] : 0.0;
        if (time > 0.0) {
            marker.at.x = time;
        } else {
            double ns = 0.0;
            tuneCheck(calculator.ConvertMassToTime(masses[i], &ns));
            marker.at.x = static_cast<double>(static_cast<float>(ns / kReportNsPerUs));
            marker.found = false;
            marker.colour = kReportRed;
            marker.annotationType = 3;
            anyMissing = true;
        }
        markers.push_back(marker);
    }
    if (anyMissing) {
        ReportTextAnnotation text;
        text.text = std::string(kMissingPeaksText);
        text.at = {maxTime * kMissingTextAt, static_cast<double>(textHeight)};
        missingPeaks = text;
    }
}

std::vector<double> frmCalibrationReport::calcDelta(const std::vector<double>& masses,
                                                    const std::vector<double>& times,
                                                    IQvlTskMTCalc*) {
    TraceDumpCoefficients(required(calibration), false);
    std::vector<double> out(times.size(), 0.0);
    for (size_t i = 0; i < times.size(); ++i) {
        double mass = 0.0;
        tuneCheck(calibration->ConvertTimeToMass(times[i] * kReportNsPerUs, &mass));
        out[i] = static_cast<double>(static_cast<float>((mass - masses[i]) / masses[i] * kPpm));
    }
    return out;
}

void frmCalibrationReport::ResidualDeltaPlot(const std::vector<double>& masses,
                                             const std::vector<double>& times,
                                             IQvlTskMTCalc* calculator) {
    TraceObj trace;
    trace.TR_ENTRY(4, "ResidualDeltaPlot");
    residuals = calcDelta(masses, times, calculator);
    storedMasses.assign(masses.begin(), masses.end());
    storedTimesNs.clear();
    residualPoints.clear();
    for (size_t i = 0; i < residuals.size(); ++i) {
        storedTimesNs.push_back(times[i] * kReportNsPerUs);
        residualPoints.push_back(
            {masses[i], static_cast<double>(static_cast<float>(residuals[i]))});
        trace.TR_PRINT("mass = " + CStr(masses[i]));
        trace.TR_PRINT("delta = " + CStr(residuals[i]));
    }
    updateMaxRes(residuals);
    updateAvgAbsRes(residuals);
    updateStdDevRes(residuals);
}

void frmCalibrationReport::updateMaxRes(const std::vector<double>& values) {
    double largest = 0.0;
    for (double value : values)
        largest = std::max(largest, std::fabs(value));
    const std::string text = reportNumber(largest);
    TraceObj trace;
    trace.TR_PRINT("Max Absolute Residual = " + text);
    form().get<Label>("maxResidual").setCaption(text);
}

void frmCalibrationReport::updateAvgAbsRes(const std::vector<double>& values) {
    double sum = 0.0;
    for (double value : values)
        sum += std::fabs(value);
    const double average = values.empty() ? 0.0 : sum / static_cast<double>(values.size());
    const std::string text = reportNumber(average);
    TraceObj trace;
    trace.TR_PRINT("Avg. of Absolute Res. = " + text);
    form().get<Label>("avgAbsRes").setCaption(text);
}

void frmCalibrationReport::updateStdDevRes(const std::vector<double>& values) {
    const auto n = static_cast<double>(values.size());
    double sum = 0.0;
    double squares = 0.0;
    for (double value : values) {
        sum += value;
        squares += value * value;
    }
    const double variance = n - 1.0 >= 1.0 ? (squares - sum * sum / n) / (n - 1.0) : 0.0;
    const std::string text = reportNumber(std::sqrt(std::fabs(variance)));
    TraceObj trace;
    trace.TR_PRINT("variance = " + CStr(variance));
    trace.TR_PRINT("StdDev. of Residual = " + text);
    form().get<Label>("stdDevRes").setCaption(text);
}

void frmCalibrationReport::prepare(const std::string& text, bool accept, const TuneLocalTime& now) {
    askToAccept = accept;
    caption = text;
    for (const char* name : {"cmdAccept", "cmdCancel"}) {
        form().get<Control>(name).setEnabled(accept);
        form().get<Control>(name).setVisible(accept);
    }
    form().get<Control>("cmdOK").setEnabled(!accept);
    form().get<Control>("cmdOK").setVisible(!accept);
    const std::string date = calibrationReportDate(now);
    const std::string time = calibrationReportTime(now);
    form().get<Label>("lblAcqDate").setCaption(date);
    form().get<Label>("lblAcqTime").setCaption(time);
    form().get<Label>("lblCalDate").setCaption(accept ? date : "");
    form().get<Label>("lblCalTime").setCaption(accept ? time : "");
}

void frmCalibrationReport::show() {
    frmCalibrationReport* const outer = std::exchange(t_showingReport, this);
    try {
        modal.showModal();
    } catch (...) {
        t_showingReport = outer;
        throw;
    }
    t_showingReport = outer;
}

void frmCalibrationReport::cmdAccept_Click() {
    m_bAccepted = true;
    modal.hide();
}

void frmCalibrationReport::cmdCancel_Click() {
    m_bAccepted = false;
    modal.hide();
}

void frmCalibrationReport::cmdOK_Click() {
    modal.hide();
}

// The window's close box (or Escape) answers as the mode's closing button:
// a refusal in acceptance mode.
void frmCalibrationReport::closeRequested() {
    if (askToAccept)
        cmdCancel_Click();
    else
        cmdOK_Click();
}

void frmCalibrationReport::cmdResidualPlot_Click() {
    TraceObj trace;
    trace.TR_ENTRY(4, "cmdResidualPlot_Click");
    try {
        frmResidPlot plot;
        plot.LoadDataForResidualErrorCalculations(storedMasses, storedTimesNs, calibration.get());
        plot.DoResidualErrorCalculationAndShowGraph();
        plot.show();
    } catch (const VbError& error) {
        const std::string line = "error[" + std::to_string(error.number()) +
                                 "] in cmdResidualPlot_Click(): " + error.description();
        trace.TR_PRINT(line);
        showPrompt(line, "Calibration Report", PromptButtons::Ok, PromptIcon::Warning);
    }
}
