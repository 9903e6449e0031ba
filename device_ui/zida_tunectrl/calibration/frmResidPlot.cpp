// The detailed residual plot's model (frmResidPlot.h).
#include "calibration/frmResidPlot.h"

#include <cmath>
#include <utility>

#include "modTraceUtils.h"
#include "shell/tuneCalls.h"
#include "trace.h"
#include "vbcompat.h"
#include "zida_tunecntrl.h"

using namespace tunecalls;

namespace {
using PK = ControlKind;
constexpr double kResidPpm = 1000000.0;
constexpr int kTracedCurveErrors = 20;
constexpr int kLayoutMargin = 80;
constexpr int kDismissHeight = 400;
constexpr int kDismissFromBottom = 980;
constexpr int kLayoutWidthLoss = 260;
thread_local frmResidPlot* t_showingPlot = nullptr;

std::vector<TuneControlSpec> makeResidPlotControls() {
    const ResidPlotLayout layout = residPlotLayout(kResidPlotWidthTwips, kResidPlotHeightTwips);
    return {
        {"PesgoResidualPlot", -1, PK::PictureBox, "", 0, "", layout.chart},
        {"cmdDismiss", -1, PK::CommandButton, "", 0, "Dismiss", layout.dismiss},
    };
}

// The residual of one mass in ppm (0 for an expected mass of 0).
double residualPpm(double mass, double expected) {
    return expected == 0.0 ? 0.0 : (mass - expected) * kResidPpm / expected;
}

void traceValue(TraceObj& trace, const char* what, size_t index, double value) {
    trace.TR_PRINT(std::string(what) + std::to_string(index) + "] = " + CStr(value));
}
} // namespace

ResidPlotLayout residPlotLayout(int width, int height) {
    ResidPlotLayout layout;
    layout.dismiss = {kLayoutMargin, height - kDismissFromBottom, width - kLayoutWidthLoss,
                      kDismissHeight};
    layout.chart = {kLayoutMargin, kLayoutMargin, width - kLayoutWidthLoss,
                    layout.dismiss.top - kLayoutMargin};
    return layout;
}

const std::vector<TuneControlSpec>& frmResidPlot::controls() {
    static const std::vector<TuneControlSpec> rows = makeResidPlotControls();
    return rows;
}

frmResidPlot::frmResidPlot() {
    form().add<PictureBox>("PesgoResidualPlot");
    form().add<CommandButton>("cmdDismiss").setCaption("Dismiss");
    form().get<CommandButton>("cmdDismiss").Click.connect([this] { cmdDismiss_Click(); });
    modal.CloseRequested.connect([this] { cmdDismiss_Click(); });
}

frmResidPlot* frmResidPlot::showing() {
    return t_showingPlot;
}

void frmResidPlot::LoadDataForResidualErrorCalculations(const std::vector<double>& expectedMasses,
                                                        const std::vector<double>& measuredTimesNs,
                                                        IQvlTskMTCalc* calibration) {
    m_expectedMasses = expectedMasses;
    m_measuredTimesNs = measuredTimesNs;
    m_calibration = ComPtr<IQvlTskMTCalc>(calibration);
}

void frmResidPlot::CreateMasses(std::vector<double>& masses, std::vector<double>& times,
                                int points) {
    masses.assign(static_cast<size_t>(points), 0.0);
    times.assign(static_cast<size_t>(points), 0.0);
    // Time and step in single precision: the last point lies near 160 µs.
    const float step = static_cast<float>(kResidPlotCurveSpanNs / (points - 1));
    float t = 0.0f;
    for (int i = 0; i < points; ++i, t += step) {
        times[static_cast<size_t>(i)] = static_cast<double>(t);
        tuneCheck(m_calibration->ConvertTimeToMass(static_cast<double>(t),
                                                   &masses[static_cast<size_t>(i)]));
    }
}

void frmResidPlot::DetermineMinMaxYValuesInDataset(const std::vector<double>& values,
                                                   double& minimum, double& maximum) {
    minimum = 0.0;
    maximum = 0.0;
    for (double value : values) {
        if (value == kResidPlotNoResidual)
            continue;
        minimum = std::min(minimum, value);
        maximum = std::max(maximum, value);
    }
}

void frmResidPlot::DoResidualErrorCalculationAndShowGraph() {
    TraceObj trace;
    trace.TR_ENTRY(4, "DoResidualErrorCalculationAndShowGraph");
    IQvlTskMTCalc& full = required(m_calibration);
    TraceDumpCoefficients(full, false);
    trace.TR_PRINT("INIT");
    const size_t n = m_expectedMasses.size();
    for (size_t i = 0; i < n; ++i)
        traceValue(trace, "Expected Mass[", i, m_expectedMasses[i]);

    fullyCorrectedResiduals.assign(n, 0.0);
    for (size_t i = 0; i < n; ++i) {
        double mass = 0.0;
        tuneCheck(full.ConvertTimeToMass(i < m_measuredTimesNs.size() ? m_measuredTimesNs[i] : 0.0,
                                         &mass));
        fullyCorrectedResiduals[i] = residualPpm(mass, m_expectedMasses[i]);
        traceValue(trace, "Fully Corrected Mass[", i, mass);
        traceValue(trace, "Fully Corrected Mass Erro[", i, fullyCorrectedResiduals[i]);
    }
    std::vector<double> curveTimes;
    CreateMasses(curveMasses, curveTimes, kResidPlotCurvePoints);
    double minimum = 0.0;
    double maximum = 0.0;
    DetermineMinMaxYValuesInDataset(fullyCorrectedResiduals, minimum, maximum);

    MassTimeCoefficients coefficients{};
    tuneCheck(full.GetCoefficients(&coefficients));
    const ComPtr<IQvlTskMTCalc> primary = created<IQvlTskMTCalc>(CLSID_QvlTskMTCalc);
    copyCalibration(*primary, full);
    MassTimeCoefficients traditional{};
    traditional.values[0] = coefficients.values[0];
    traditional.values[1] = coefficients.values[1];
    tuneCheck(primary->PutCoefficients(traditional));

    primaryResiduals.assign(n, 0.0);
    for (size_t i = 0; i < n; ++i) {
        double mass = 0.0;
        tuneCheck(primary->ConvertTimeToMass(
            i < m_measuredTimesNs.size() ? m_measuredTimesNs[i] : 0.0, &mass));
        primaryResiduals[i] = residualPpm(mass, m_expectedMasses[i]);
        minimum = std::min(minimum, primaryResiduals[i]);
        maximum = std::max(maximum, primaryResiduals[i]);
        traceValue(trace, "Primary Corrected Mass[", i, mass);
        traceValue(trace, "Primary Corrected Mass Error[", i, primaryResiduals[i]);
    }
    curveErrors.assign(curveMasses.size(), 0.0);
    for (size_t i = 0; i < curveMasses.size(); ++i) {
        double mass = 0.0;
        tuneCheck(primary->ConvertTimeToMass(curveTimes[i], &mass));
        // A point where the full calibration gives no mass has no error.
        curveErrors[i] =
            curveMasses[i] == 0.0 ? 0.0 : (mass - curveMasses[i]) * kResidPpm / curveMasses[i];
        if (i < static_cast<size_t>(kTracedCurveErrors))
            traceValue(trace, "ErrorInPPMBetweeCalibCurves[", i, curveErrors[i]);
    }
    const double largest = std::max(std::fabs(minimum), std::fabs(maximum));
    TransferDataPointsIntoPlotObject();
    SpecifyAttributesOfPlot(-(largest + 1.0), largest + 1.0);
}

void frmResidPlot::TransferDataPointsIntoPlotObject() {
    series.assign(3, ResidPlotSeries{});
    const auto single = [](double value) { return static_cast<double>(static_cast<float>(value)); };
    for (size_t i = 0; i < m_expectedMasses.size(); ++i) {
        series[0].points.push_back({single(m_expectedMasses[i]), single(primaryResiduals[i])});
        series[1].points.push_back(
            {single(m_expectedMasses[i]), single(fullyCorrectedResiduals[i])});
    }
    for (size_t i = 0; i < curveMasses.size(); ++i)
        series[2].points.push_back({single(curveMasses[i]), single(curveErrors[i])});
}

void frmResidPlot::SpecifyAttributesOfPlot(double minimum, double maximum) {
    title = "Detailed Residual Plot";
    subtitle = "";
    xLabel = "m/z (amu)";
    yLabel = "Mass error (ppm)";
    yMin = minimum;
    yMax = maximum;
    xMin = 0.0;
    xMax = kResidPlotMassMax;
    series[0].label = "Primary Residuals";
    series[0].colour = kReportBlue;
    series[1].label = "Fully Corrected Residuals";
    series[1].colour = kReportRed;
    series[2].label = "Relative Mass Error Correction";
    series[2].colour = kReportGreen;
}

void frmResidPlot::show() {
    frmResidPlot* const outer = std::exchange(t_showingPlot, this);
    try {
        modal.showModal();
    } catch (...) {
        t_showingPlot = outer;
        throw;
    }
    t_showingPlot = outer;
}

void frmResidPlot::cmdDismiss_Click() {
    modal.hide();
}
