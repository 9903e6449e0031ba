// tunebench's display command (see tunebenchDisplay.h).
#include "tunebenchDisplay.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <memory>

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

    QEventLoop events;
    QTimer::singleShot(command.seconds * 1000, &events, [&events] { events.quit(); });
    events.exec();
    if (const char* folder = std::getenv("QTOF_SCREENSHOT_FOLDER"))
        saveScreenshot(*view, "tunebenchDisplay", folder);
    control->DisableAllPlots();
    control.reset();
    report.ok = true;
    report.message = "shown for " + std::to_string(command.seconds) + " s: m/z " +
                     std::to_string(command.masses[0]) + " and " +
                     std::to_string(command.masses[1]) + " beside the full range";
    return report;
}
