// tunebench's display command (see tunebenchDisplay.h).
#include "tunebenchDisplay.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "Corriban.h"
#include "clsTOFGlobals.h"
#include "screenshot.h"
#include "tunebenchOptions.h"

bool parseDisplayCommand(const std::vector<std::string>& arguments, DisplayCommand* command,
                         std::string* error) {
    DisplayCommand parsed = *command;
    if (!arguments.empty()) {
        if (arguments.size() != 2) {
            *error = "display takes no mass or two";
            return false;
        }
        parsed.masses.clear();
        for (const std::string& word : arguments) {
            double mass = 0.0;
            if (!parseTunebenchNumber(word, &mass) || mass <= 0.0) {
                *error = "not a mass: " + word;
                return false;
            }
            parsed.masses.push_back(static_cast<float>(mass));
        }
    }
    *command = parsed;
    return true;
}

bool applyDisplayOptions(const std::string& zoom, const std::string& report,
                         DisplayCommand* command, std::string* error) {
    if (!zoom.empty()) {
        double mass = 0.0;
        if (!parseTunebenchNumber(zoom, &mass) || !(mass > 0.0)) {
            *error = "not a mass to zoom to: " + zoom;
            return false;
        }
        command->zoomMz = mass;
    }
    command->reportFolder = report;
    return true;
}

namespace {

// As the tune report export does before each image: about a hundred
// redraws, pending events handled between them, so that the plots show the
// new range before the image is taken.
void redrawAndSettle(_ZIDATuneSpecCtl& control) {
    for (int i = 0; i < 100; ++i) {
        control.TriggerResize();
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
}

std::string massText(double mass) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", mass);
    return text;
}

// The report images of the displayed spectra: the full range and each mass.
bool writeReport(_ZIDATuneSpecCtl& control, const DisplayCommand& command, DisplayReport* report) {
    std::error_code made;
    std::filesystem::create_directories(command.reportFolder, made);
    if (made) {
        report->message = "the report folder cannot be made: " + command.reportFolder;
        return false;
    }
    constexpr double kReportWindowMz = 5.0;
    std::vector<std::pair<std::string, double>> images = {{"FullSpectrum", -1.0}};
    for (float mass : command.masses)
        images.emplace_back("Mass" + massText(mass), mass);
    control.PrepSpecPlotsForTuneReportScreenCaptures();
    bool ok = true;
    for (const auto& [prefix, mass] : images) {
        control.ZoomInOnAMass(mass, kReportWindowMz);
        redrawAndSettle(control);
        const HRESULT hr = control.GenerateGraphics(command.reportFolder, prefix);
        if (FAILED(hr)) {
            report->message = "the image " + prefix + ".emf was not written: " + hresultText(hr);
            ok = false;
            break;
        }
        report->images.push_back(
            (std::filesystem::path(command.reportFolder) / (prefix + ".emf")).string());
    }
    control.RestoreSpecPlotsAfterGettingTuneReportScreenCaptures();
    control.ZoomInOnAMass(command.zoomMz > 0.0 ? command.zoomMz : -1.0, command.windowMz);
    return ok;
}

} // namespace

DisplayReport displayThroughControl(const DisplayCommand& command) {
    DisplayReport report;
    static int argc = 1;
    static char name[] = "tunebench";
    static char* argv[] = {name, nullptr};
    std::unique_ptr<QApplication> application;
    if (!QApplication::instance())
        application = std::make_unique<QApplication>(argc, argv);

    const ComPtr<clsTOFGlobals> globals = makeComObject<clsTOFGlobals>();
    ComPtr<IUnknown> service;
    HRESULT hr = globals->GetSignalBufferService(service.put());
    if (FAILED(hr)) {
        report.message = "no signal buffer service: " + hresultText(hr);
        return report;
    }
    ComPtr<_ZIDATuneSpecCtl> control;
    hr = createInstance(CLSID_ZIDATuneSpecCtl, control);
    if (FAILED(hr)) {
        report.message = "the display control was not created: " + hresultText(hr);
        return report;
    }
    ComPtr<IZIDATuneSpecCtlWindow> window;
    void* widget = nullptr;
    if (FAILED(control.queryInterface(window)) || FAILED(window->GetWindow(&widget)) || !widget) {
        report.message = "the display control has no window";
        return report;
    }
    auto* view = static_cast<QWidget*>(widget);
    view->setWindowTitle("Tune spectra");
    view->show();
    control->Init(service.get());
    const std::vector<float> windows(command.masses.size(), command.windowMz);
    control->SetSpecDisplay(MULTI_DISP, true, static_cast<int16_t>(command.masses.size()),
                            command.masses, windows);
    if (command.zoomMz > 0.0)
        control->ZoomInOnAMass(command.zoomMz, command.windowMz);

    QEventLoop events;
    QTimer::singleShot(command.seconds * 1000, &events, [&events] { events.quit(); });
    events.exec();
    if (const char* folder = std::getenv("QTOF_SCREENSHOT_FOLDER"))
        saveScreenshot(*view, "tunebenchDisplay", folder);
    const bool written = command.reportFolder.empty() || writeReport(*control, command, &report);
    control->DisableAllPlots();
    control.reset();
    if (!written)
        return report;
    report.ok = true;
    report.message = "shown for " + std::to_string(command.seconds) + " s: m/z " +
                     std::to_string(command.masses[0]) + " and " +
                     std::to_string(command.masses[1]) + " beside the full range";
    if (command.zoomMz > 0.0)
        report.message += " zoomed to m/z " + massText(command.zoomMz);
    return report;
}
