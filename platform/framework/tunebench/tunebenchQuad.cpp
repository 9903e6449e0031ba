// tunebench's quad command (see tunebenchQuad.h).
#include "tunebenchQuad.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdlib>
#include <memory>

#include "Corriban.h"
#include "QuadTune.h"
#include "clsTOFGlobals.h"
#include "controls.h"
#include "screenshot.h"
#include "tuneMessageQueue.h"
#include "vbcompat.h"

bool parseQuadCommand(const std::vector<std::string>& arguments, QuadCommand* command,
                      std::string* error) {
    const bool calibrate = !arguments.empty() && arguments[0] == "calibrate";
    const bool known = arguments.size() == 1 &&
                       (arguments[0] == "profile" || arguments[0] == "checktune" || calibrate);
    const bool initial = calibrate && arguments.size() == 2 && arguments[1] == "initial";
    if (!known && !initial) {
        *error = "quad takes profile, checktune or calibrate [initial]";
        return false;
    }
    command->checkTune = arguments[0] == "checktune";
    command->calibrate = calibrate;
    command->initial = initial;
    return true;
}

namespace {

void pumpFor(int milliseconds) {
    QEventLoop events;
    QTimer::singleShot(milliseconds, &events, &QEventLoop::quit);
    events.exec();
}

// The wait-for-ready form's least: the run loop turns for a moment, so that
// the setpoints just written reach the firmware before a profile is asked for.
class BenchQuadHost : public QuadTuneHost {
  public:
    bool WaitForReady() override {
        pumpFor(1000);
        return true;
    }
};

} // namespace

QuadReport quadThroughModule(const QuadCommand& command) {
    QuadReport report;
    static int argc = 1;
    static char name[] = "tunebench";
    static char* argv[] = {name, nullptr};
    std::unique_ptr<QApplication> application;
    if (!QApplication::instance())
        application = std::make_unique<QApplication>(argc, argv);
    ScopedTuneEventPump pump([] { QApplication::processEvents(); });

    const ComPtr<clsTOFGlobals> globals = makeComObject<clsTOFGlobals>();
    ComPtr<IUnknown> service;
    ComPtr<_ZIDATuneSpecCtl> control;
    ComPtr<IZIDATuneSpecCtlWindow> window;
    void* widget = nullptr;
    if (FAILED(globals->GetSignalBufferService(service.put())) ||
        FAILED(createInstance(CLSID_ZIDATuneSpecCtl, control)) ||
        FAILED(control.queryInterface(window)) || FAILED(window->GetWindow(&widget)) || !widget) {
        report.message = "the tune spectrum display cannot be shown";
        return report;
    }
    auto* view = static_cast<QWidget*>(widget);
    view->setWindowTitle("Quadrupole profiles");
    view->resize(1246, 392);
    view->show();
    control->Init(service.get());

    BenchQuadHost host;
    QuadTune quad(host);
    TextBox status("txtAutotuneStatus");
    QuadTuneUIControls controls;
    controls.status = &status;
    try {
        quad.InitializeQuadTune(false, control, controls, "Wide", command.source, command.polarity);
        if (command.checkTune) {
            report.ok = quad.QuadCheckTune({2, 1, 0});
            report.message = status.text() + (report.ok ? "" : "\r\naborted");
        } else if (command.calibrate) {
            bool initial = command.initial;
            QuadCalResult result;
            report.ok = quad.QuadAutoCalibrate(initial, result);
            report.message = status.text();
            for (const QuadCalResult& r : quad.GetQuadCalResults())
                report.message += std::string("\r\n") + quadPeakWidthName(r.PeakWidthIndex) +
                                  ": width gain " + std::to_string(r.WidthGain) +
                                  ", width offset " + std::to_string(r.WidthOffset) +
                                  ", mass gain " + std::to_string(r.MassGain) + ", mass offset " +
                                  std::to_string(r.MassOffset);
            if (!report.ok)
                report.message += "\r\nnot completed";
        } else {
            ProfileParams profile;
            quad.BuildQuadProfileParams(profile);
            quad.DoProfileScans(profile);
            report.ok = true;
            report.message = "profiles of m/z " + std::to_string(profile.mz1) + " and " +
                             std::to_string(profile.mz2) + " drawn";
        }
    } catch (const VbError& error) {
        report.message = error.description();
    }
    pumpFor(500);
    if (const char* folder = std::getenv("QTOF_SCREENSHOT_FOLDER"))
        saveScreenshot(*view, "tunebenchQuad", folder);
    control->DisableAllPlots();
    control.reset();
    return report;
}
