// The real plots' profile spectra and report images off screen: profiles of
// the profile peak finder's peaks drawn with their markers, m/z texts and
// labels; the control's Enhanced Metafiles read back record by record and
// compared with what the plot displays; screenshots of two profiles and of
// the full plot zoomed onto a calibrant.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QApplication>
#include <QLineSeries>
#include <QScatterSeries>
#include <QValueAxis>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <random>
#include <thread>

#include "ProfilePeakFinder.h"
#include "QtSpectrumPlot.h"
#include "TuneSpecView.h"
#include "ZIDATuneSpecCtl.h"
#include "commandRun.h"
#include "emfReader.h"
#include "modelSpectrum.h"
#include "prompt.h"
#include "qtExecutor.h"
#include "scopedSetting.h"
#include "screenshot.h"
#include "signalBufferFeeder.h"
#include "tuneErrors.h"

namespace profileReportViewTest {

bool until(const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition() && std::chrono::steady_clock::now() < end) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
}

// A quadrupole profile around a mass: Gaussian peaks (m/z, height) on a
// baseline with counting noise, 0.02 m/z a point.
struct Profile {
    std::vector<float> mz;
    std::vector<int32_t> y;
};
Profile profileAround(double mass, const std::vector<std::pair<double, double>>& peaks,
                      uint32_t seed, size_t n = 250, double step = 0.02) {
    std::mt19937 random(seed);
    Profile p;
    const double first = mass - step * static_cast<double>(n) / 2.0;
    for (size_t i = 0; i < n; ++i) {
        const double mz = first + step * static_cast<double>(i);
        double mean = 40.0;
        for (const auto& [at, height] : peaks) {
            const double z = (mz - at) / 0.06;
            mean += height * std::exp(-0.5 * z * z);
        }
        p.mz.push_back(static_cast<float>(mz));
        p.y.push_back(std::poisson_distribution<int32_t>(mean)(random));
    }
    return p;
}

ComPtr<IQvlTskPeakList> peaksOf(const Profile& p) {
    ComPtr<IProfilePeakFinder> finder;
    EXPECT_EQ(createInstance(CLSID_ProfilePeakFinder, finder), S_OK);
    SafeArray y = SafeArray::vector(VT_I4, static_cast<uint32_t>(p.y.size()));
    std::copy(p.y.begin(), p.y.end(), y.data<int32_t>().begin());
    ComPtr<IQvlTskPeakList> list;
    EXPECT_EQ(finder->FindPeaks(&y, p.mz[0], p.mz[1] - p.mz[0], Variant(int16_t{1}), list.put()),
              S_OK);
    return list;
}

// A fresh folder under the temporary one, removed with the object.
struct TemporaryFolder {
    TemporaryFolder()
        : path(std::filesystem::temp_directory_path() /
               ("corribanReport-" + std::to_string(::getpid()) + "-" + std::to_string(counter++))) {
        std::filesystem::create_directories(path);
    }
    ~TemporaryFolder() { std::filesystem::remove_all(path); }
    std::string str() const { return path.string(); }
    std::filesystem::path path;
    static inline int counter = 0;
};

// The EMF polyline with the most points: the trace.
const std::vector<EmfPoint>& traceOf(const EmfFile& f) {
    static const std::vector<EmfPoint> none;
    const std::vector<EmfPoint>* best = &none;
    for (const auto& line : f.polylines)
        if (line.size() > best->size())
            best = &line;
    return *best;
}

// The polyline follows the series' points inside the x range: one point
// each, in order, x in proportion to m/z (within a pixel) and y falling as
// the abundance rises.
void expectTraceFollows(const std::vector<EmfPoint>& line, const QtSpectrumPlot& plot) {
    std::vector<QPointF> shown;
    for (const QPointF& p : plot.series()->points())
        if (p.x() >= plot.xAxis()->min() && p.x() <= plot.xAxis()->max())
            shown.push_back(p);
    ASSERT_EQ(line.size(), shown.size());
    ASSERT_GT(shown.size(), 10u);
    const double mzSpan = shown.back().x() - shown.front().x();
    const double xSpan = line.back().x - line.front().x;
    ASSERT_GT(xSpan, 100);
    size_t highest = 0, lowestY = 0;
    for (size_t i = 0; i < shown.size(); ++i) {
        const double expected = (shown[i].x() - shown.front().x()) / mzSpan * xSpan;
        EXPECT_NEAR(line[i].x - line.front().x, expected, 1.0) << i;
        if (shown[i].y() > shown[highest].y())
            highest = i;
        if (line[i].y < line[lowestY].y)
            lowestY = i;
        if (i > 0 && shown[i].y() > shown[i - 1].y()) {
            EXPECT_LE(line[i].y, line[i - 1].y) << i;
        }
    }
    EXPECT_EQ(line[lowestY].y, line[highest].y);
}

class RealProfilePlotTest : public ::testing::Test {
  protected:
    RealProfilePlotTest() : plot(std::make_shared<QtExecutor>()) {
        plot.resize(400, 300);
        plot.show();
        QApplication::processEvents();
    }
    QtSpectrumPlot plot;
};

TEST_F(RealProfilePlotTest, AProfileIsDrawnWithAMarkerAndItsMzAtEachPeakAndItsLabels) {
    const Profile p = profileAround(523.3, {{523.1, 3000}, {523.6, 900}}, 3);
    const ComPtr<IQvlTskPeakList> peaks = peaksOf(p);
    ASSERT_TRUE(peaks);
    ASSERT_EQ(plot.RegisterStream("ZIRI", 1, 1234), S_OK);
    ASSERT_EQ(plot.AddProfileTrace(1234, 1, 0, 1, "Profile", 0), S_OK);
    ASSERT_EQ(plot.SelectStream(1234, 1), S_OK);
    ASSERT_EQ(plot.ShowProfileSpectrum(1234, 1, p.mz, p.y, {"QUAD", "Tune m/z 1", "523.3"}, 0, 0,
                                       peaks.get(), kPositivePolarity, 0),
              S_OK);
    EXPECT_EQ(plot.series()->count(), static_cast<qsizetype>(p.mz.size()));
    ASSERT_EQ(plot.peakMarkers()->count(), 2);
    EXPECT_NEAR(plot.peakMarkers()->at(0).x(), 523.1, 0.01);
    EXPECT_NEAR(plot.peakMarkers()->at(1).x(), 523.6, 0.01);
    EXPECT_GT(plot.peakMarkers()->at(0).y(), plot.peakMarkers()->at(1).y());
    EXPECT_EQ(plot.peakTexts(), (std::vector<QString>{"523.10", "523.60"}));
    EXPECT_EQ(plot.infoLine(), "QUAD   Tune m/z 1   523.3   (+)");

    // No list: no marker; a negative stream shows "-"; another stream is not drawn.
    ASSERT_EQ(plot.ShowProfileSpectrum(1234, 1, p.mz, p.y, {"QUAD", "Tune m/z 1", "523.3"}, 0, 0,
                                       nullptr, kNegativePolarity, 0),
              S_OK);
    EXPECT_EQ(plot.peakMarkers()->count(), 0);
    EXPECT_TRUE(plot.infoLine().endsWith("(-)"));
    ASSERT_EQ(plot.ShowProfileSpectrum(1235, 1, {1.0f, 2.0f}, {5, 6}, {"QUAD", "x", "0"}, 0, 0,
                                       nullptr, 0, 0),
              S_OK);
    EXPECT_EQ(plot.series()->count(), static_cast<qsizetype>(p.mz.size()));
    EXPECT_EQ(plot.AddProfileTrace(99, 1, 0, 1, "Profile", 0), vbErrorHresult(5));

    // An action is recorded; a property the plot lacks is refused.
    EXPECT_EQ(plot.PutProperty("PEactions", Variant(int16_t{3})), S_OK);
    EXPECT_EQ(plot.lastAction(), 3);
    EXPECT_EQ(plot.PutProperty("Colour", Variant(int16_t{1})), vbErrorHresult(438));
    // Clearing takes the profile and its markers away.
    ASSERT_EQ(plot.ThreeValueSetting(0, 3, 1), S_OK);
    EXPECT_EQ(plot.series()->count(), 0);
    EXPECT_EQ(plot.peakMarkers()->count(), 0);
}

TEST_F(RealProfilePlotTest, AnImageIsAnEnhancedMetafileOfThePlotAsShown) {
    const Profile p = profileAround(600.0, {{599.8, 2500}, {600.3, 1200}}, 9);
    const ComPtr<IQvlTskPeakList> peaks = peaksOf(p);
    ASSERT_EQ(plot.put_DisplayStyle(kFullStyle), S_OK);
    ASSERT_EQ(plot.ShowProfileSpectrum(0, 0, p.mz, p.y, {"QUAD", "Tune m/z 2", "600"}, 0, 0,
                                       peaks.get(), 0, 0),
              S_OK);
    TemporaryFolder folder;
    ASSERT_EQ(plot.ExportImage(0, folder.str() + "\\ProfileGraph1.emf", nullptr, Variant(),
                               Variant(), 240, 192),
              S_OK);
    const EmfFile f = readEmfFile((folder.path / "ProfileGraph1.emf").string());
    ASSERT_EQ(f.error, "");
    EXPECT_EQ(f.bounds.right + 1, 240);
    EXPECT_EQ(f.bounds.bottom + 1, 192);
    EXPECT_EQ(f.frame.right + 1, emfFrameOf(240));
    EXPECT_EQ(f.frame.bottom + 1, emfFrameOf(192));
    expectTraceFollows(traceOf(f), plot);
    std::vector<std::string> texts;
    for (const EmfText& t : f.texts)
        texts.push_back(t.text);
    for (const char* expected : {"QUAD   Tune m/z 2   600   (+)", "599.80", "600.30", "m/z"})
        EXPECT_NE(std::find(texts.begin(), texts.end(), expected), texts.end()) << expected;

    // Other formats, sizes and folders are refused.
    EXPECT_EQ(plot.ExportImage(1, folder.str() + "/a.emf", nullptr, Variant(), Variant(), 10, 10),
              vbErrorHresult(5));
    EXPECT_EQ(plot.ExportImage(0, folder.str() + "/a.emf", nullptr, Variant(), Variant(), 0, 10),
              vbErrorHresult(380));
    EXPECT_EQ(plot.ExportImage(0, folder.str() + "\\missing\\a.emf", nullptr, Variant(), Variant(),
                               10, 10),
              vbErrorHresult(75));
}

// The control with its window, as the tune report export drives it.
class ReportDisplayTest : public ::testing::Test {
  protected:
    ReportDisplayTest() {
        ::setenv("QTOF_CORRIBAN_FOLDER", ownFolder.str().c_str(), 1);
        EXPECT_EQ(createInstance(CLSID_ZIDATuneSpecCtl, control), S_OK);
        ::unsetenv("QTOF_CORRIBAN_FOLDER");
        ComPtr<IZIDATuneSpecCtlWindow> window;
        EXPECT_EQ(control.queryInterface(window), S_OK);
        void* widget = nullptr;
        EXPECT_EQ(window->GetWindow(&widget), S_OK);
        view = static_cast<TuneSpecView*>(static_cast<QWidget*>(widget));
        if (view) {
            view->resize(1246, 392);
            view->show();
        }
        QApplication::processEvents();
        EXPECT_EQ(control->Init(sbs.service.get()), S_OK);
    }
    ~ReportDisplayTest() override { control.reset(); }

    double calibrantMass(size_t rank) {
        double mz = 0.0;
        EXPECT_EQ(sbs.calculator->ConvertTimeToMass(spectrum.tallest(rank + 1)[rank].timeNs, &mz),
                  S_OK);
        return mz;
    }
    void feedAndWait(QtSpectrumPlot* plot) {
        const uint64_t drawn = plot->plotStatistics().drawn;
        sbs.push(spectrum.intensities, 0.0, ModelSpectrum::kSpacingNs, "calibrant");
        ASSERT_TRUE(until([&] { return plot->plotStatistics().drawn > drawn; }));
    }
    std::string shot(const std::string& name) {
        QApplication::processEvents();
        const std::string path = saveScreenshot(*view, name, screenshotFolder(QTOF_SCREENSHOT_DIR));
        EXPECT_FALSE(path.empty()) << name;
        return path;
    }
    static const ModelSpectrum& modelSpectrum() {
        static const ModelSpectrum rendered{262'144, 4};
        return rendered;
    }

    TemporaryFolder ownFolder;
    SignalBufferFeeder sbs;
    const ModelSpectrum& spectrum = modelSpectrum();
    ComPtr<_ZIDATuneSpecCtl> control;
    TuneSpecView* view = nullptr;
};

TEST_F(ReportDisplayTest, TheReportImageOfTheZoomedFullPlotFollowsItsTrace) {
    ASSERT_NE(view, nullptr);
    QtSpectrumPlot* full = view->fullPlot();
    const double mass = calibrantMass(0);
    ASSERT_EQ(control->ZoomInOnAMass(mass, 5.0), S_OK);
    feedAndWait(full);
    EXPECT_NEAR(full->xAxis()->min(), mass - 2.5, 1e-9);
    EXPECT_NEAR(full->xAxis()->max(), mass + 2.5, 1e-9);

    ASSERT_EQ(control->PrepSpecPlotsForTuneReportScreenCaptures(), S_OK);
    EXPECT_EQ(full->displayStyle(), kPlainTraceStyle);
    EXPECT_TRUE(full->infoLine().isEmpty());
    TemporaryFolder report;
    const std::string windowsForm = report.str() + "\\";
    ASSERT_EQ(control->GenerateGraphics(report.str(), "Mass" + std::to_string(int(mass))), S_OK);
    const EmfFile f =
        readEmfFile((report.path / ("Mass" + std::to_string(int(mass)) + ".emf")).string());
    ASSERT_EQ(f.error, "");
    EXPECT_EQ(f.bounds.right + 1, 672);
    EXPECT_EQ(f.bounds.bottom + 1, 288);
    EXPECT_EQ(f.frame.right + 1, emfFrameOf(672));
    EXPECT_EQ(f.frame.bottom + 1, emfFrameOf(288));
    expectTraceFollows(traceOf(f), *full);
    for (const EmfText& t : f.texts) // the plain trace: tick values only, no info line
        EXPECT_EQ(t.text.find("TIC"), std::string::npos);

    ASSERT_EQ(control->RestoreSpecPlotsAfterGettingTuneReportScreenCaptures(), S_OK);
    EXPECT_EQ(full->displayStyle(), kFullStyle);
    EXPECT_TRUE(full->infoLine().contains("TIC"));
    ASSERT_EQ(control->GenerateGraphics(windowsForm + "sub", "FullSpectrum"), vbErrorHresult(75));
    EXPECT_EQ(vbErrorFromCall(vbErrorHresult(75)).description(), "Path/File access error");
    ASSERT_EQ(control->ZoomInOnAMass(-1, 3), S_OK);
    feedAndWait(full);
    shot("tuneSpecFullZoomedBack");
}

TEST_F(ReportDisplayTest, TwoProfilesShowTheirPeaksAndTheReportWritesSixProfileImages) {
    ASSERT_NE(view, nullptr);
    const float first = 523.3f, second = 1221.9f;
    ASSERT_EQ(control->SetSpecDisplay(MULTI_DISP, false, 2, {first, second}, {3.0f, 3.0f}), S_OK);
    ASSERT_EQ(control->InitProfileSpectrumDisplay(0, 1234, 1, 0, first, nullptr), S_OK);
    ASSERT_EQ(control->InitProfileSpectrumDisplay(1, 1235, 1, 0, second, nullptr), S_OK);
    const Profile a = profileAround(first, {{first - 0.3, 4000}, {first + 0.7, 1500}}, 21);
    const Profile b = profileAround(second, {{second + 0.1, 2500}}, 22);
    ASSERT_EQ(control->DisplayProfileSpectrum(0, a.mz, a.y, a.mz[1] - a.mz[0]), S_OK);
    ASSERT_EQ(control->DisplayProfileSpectrum(1, b.mz, b.y, b.mz[1] - b.mz[0]), S_OK);
    EXPECT_EQ(view->smallPlot(0)->peakMarkers()->count(), 2);
    EXPECT_EQ(view->smallPlot(1)->peakMarkers()->count(), 1);
    EXPECT_EQ(view->smallPlot(0)->infoLine(), "QUAD   Tune m/z 1   523.3   (+)");
    EXPECT_EQ(view->smallPlot(1)->infoLine(), "QUAD   Tune m/z 2   1221.9   (+)");
    // The window of each mass bounds its profile.
    EXPECT_NEAR(view->smallPlot(0)->xAxis()->min(), first - 1.5, 1e-3);
    feedAndWait(view->fullPlot());
    shot("tuneSpecTwoProfiles");

    ASSERT_EQ(control->CreateReport(), S_OK);
    for (int n = 0; n < kSmallPlots; ++n) {
        SCOPED_TRACE(n);
        const EmfFile f =
            readEmfFile((ownFolder.path / ("ProfileGraph" + std::to_string(n) + ".emf")).string());
        ASSERT_EQ(f.error, "");
        EXPECT_EQ(f.bounds.right + 1, 240);
        EXPECT_EQ(f.bounds.bottom + 1, 192);
    }
    expectTraceFollows(traceOf(readEmfFile((ownFolder.path / "ProfileGraph0.emf").string())),
                       *view->smallPlot(0));
    EXPECT_FALSE(std::filesystem::exists(ownFolder.path / "FullRangeScanGraph0.emf"));

    // Printed where no printer is configured: a PDF file in the print
    // folder, the plot as shown on its one page, named in the box.
    TemporaryFolder printed;
    ScopedSetting folder("QTOF_PRINT_FOLDER", printed.str().c_str());
    ScriptedPrompt prompts;
    PromptOverride answers(prompts);
    ASSERT_EQ(control->PrintGraph(), S_OK);
    EXPECT_EQ(view->smallPlot(0)->lastAction(), kPrintAction);
    std::vector<std::filesystem::path> pdfs;
    for (const auto& entry : std::filesystem::directory_iterator(printed.path))
        pdfs.push_back(entry.path());
    ASSERT_EQ(pdfs.size(), 1u);
    const std::string pdf = pdfs[0].string();
    EXPECT_EQ(pdfs[0].filename().string().rfind("TuneSpectrum_", 0), 0u) << pdf;
    ASSERT_EQ(prompts.count(), 1u);
    EXPECT_EQ(prompts.requests()[0].text, "Success: the plot was printed to " + pdf);
    const CommandRun info = runCommand("pdfinfo " + shellQuoted(pdf));
    ASSERT_TRUE(info.ok()) << pdf;
    EXPECT_NE(info.output.find("Pages:           1"), std::string::npos) << info.output;
    const CommandRun text = runCommand("pdftotext -layout " + shellQuoted(pdf) + " -");
    ASSERT_TRUE(text.ok());
    // The plot's info line and its peak texts are text on the page.
    for (const char* expected : {"QUAD", "Tune m/z 1", "523.3", "523.00"})
        EXPECT_NE(text.output.find(expected), std::string::npos) << expected << "\n" << text.output;
    const std::string page = screenshotFolder(QTOF_SCREENSHOT_DIR) + "/tuneSpecPrintedPdf";
    EXPECT_TRUE(
        runCommand("pdftoppm -r 50 -png -singlefile " + shellQuoted(pdf) + " " + shellQuoted(page))
            .ok());
    EXPECT_TRUE(std::filesystem::exists(page + ".png"));
}

TEST_F(ReportDisplayTest, TheFullPlotZoomedOntoACalibrant) {
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(control->SetSpecDisplay(SINGLE_DISP_WITH_INFO, true, 1, {0}, {0}), S_OK);
    const double mass = calibrantMass(0);
    ASSERT_EQ(control->ZoomInOnAMass(mass, 3.0), S_OK);
    const uint64_t single = view->smallPlot(2)->plotStatistics().drawn;
    feedAndWait(view->fullPlot());
    // The screenshot shows the single display's plot drawn too.
    ASSERT_TRUE(until([&] { return view->smallPlot(2)->plotStatistics().drawn > single; }));
    QPointF top(0, -1);
    for (const QPointF& p : view->fullPlot()->series()->points())
        if (p.y() > top.y())
            top = p;
    EXPECT_NEAR(top.x(), mass, 0.05);
    // The information line names the base peak of the range shown.
    EXPECT_TRUE(view->fullPlot()->infoLine().contains(
        QString::asprintf("base peak %.4f (%d)", top.x(), static_cast<int>(top.y()))))
        << view->fullPlot()->infoLine().toStdString();
    shot("tuneSpecFullZoomedOnCalibrant");
    // With one mass the report is the full range image of plot 0.
    ASSERT_EQ(control->CreateReport(), S_OK);
    EXPECT_EQ(readEmfFile((ownFolder.path / "FullRangeScanGraph0.emf").string()).error, "");
}

} // namespace profileReportViewTest
