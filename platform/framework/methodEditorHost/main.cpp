// methodEditorHost: the stand-in of the acquisition framework's host for
// editing acquisition methods and for tuning. It starts the driver as an
// offline method editor (or, with --host, online against the controller),
// registers it with the instrument manager, shows the method editor control
// in a window with a File and a Context menu and opens the method file
// given; in the Tune context the tune panel takes the editor's place.
// Options (and their variables):
//   --method FILE   (METHODEDITORHOST_METHOD) the method file opened at start;
//                   none: a new method
//   --config FILE   (QTOF_MS_CONFIGURATION) the instrument configuration;
//                   default: the install folder's qvlmsconfiguration.xml
//   --screenshots FOLDER  saves a picture of the window for each main tab
//                   and each MS/MS sub-tab into FOLDER and ends (with
//                   QT_QPA_PLATFORM=offscreen it needs no display); ends
//                   with status 1 when the method given cannot be opened.
//                   With --context tune one picture of the Tune window
//                   once its first spectrum is drawn, waiting at most
//                   METHODEDITORHOST_SETTLE seconds (30); status 1 when
//                   none was drawn by then (the picture is saved still)
//   --write-examples FOLDER  writes the example methods (exampleMethods.h)
//                   into FOLDER through the editor and ends
//   --check-classes  looks up every class of the libraries it loads and
//                   ends (classCheck.h)
//   --host ADDRESS  (METHODEDITORHOST_HOST) the controller: the driver comes
//                   online against it as marrowickHost brings it (the atom
//                   port LINKWELL_PORT, else 6001); none: the offline editor
//   --base FOLDER   (QTOF_BASE_FOLDER) the framework's base folder
//   --context NAME  (METHODEDITORHOST_CONTEXT) acquisition or tune: the
//                   context the window starts in
//   --compliance on|off  (METHODEDITORHOST_COMPLIANCE) whether the contexts
//                   carry a compliance object
//   --tune-actions LIST  (METHODEDITORHOST_TUNE_ACTIONS) the actions the Tune
//                   context grants, comma-separated ("TUNEP.ENABLETUNING")
//   --tune-panel on|off  (METHODEDITORHOST_TUNE_PANEL) whether the Tune context
//                   runs the tune panel; default: on with --host, off for the
//                   offline editor (no instrument to tune)
//   --help
#include <QAbstractSeries>
#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QEventLoop>
#include <QXYSeries>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <QTimer>

#include "SystemInfo.h"
#include "classCheck.h"
#include "diagnostics/Log_File.h"
#include "driverHost.h"
#include "exampleMethods.h"
#include "executor.h"
#include "hostScreenshots.h"
#include "methodEditorSession.h"
#include "methodEditorWindow.h"
#include "prompt.h"
#include "qtExecutor.h"
#include "qtServices.h"
#include "rampServer.h"
#include "screenshot.h"
#include "tof_optimize_ui.h"
#include "tuneMessageQueue.h"

namespace {

void usage(FILE* out) {
    std::fprintf(
        out,
        "usage: methodEditorHost [--method FILE] [--config FILE] [--screenshots FOLDER]\n"
        "                        [--write-examples FOLDER] [--host ADDRESS] [--base FOLDER]\n"
        "                        [--context acquisition|tune] [--compliance on|off]\n"
        "                        [--tune-actions LIST] [--tune-panel on|off] [--help]\n"
        "  Edits acquisition methods and tunes: the driver runs as an offline method\n"
        "  editor (no instrument) or, with --host, online against the controller; File\n"
        "  opens and saves method files, Context switches between the acquisition and\n"
        "  the tune context (with the tune panel when it runs).\n"
        "  --method FILE        method file opened at start (default: METHODEDITORHOST_METHOD,\n"
        "                       else a new method)\n"
        "  --config FILE        instrument configuration (default: QTOF_MS_CONFIGURATION, else\n"
        "                       the install folder's qvlmsconfiguration.xml)\n"
        "  --screenshots FOLDER save a PNG of the window for each main tab and each MS/MS\n"
        "                       sub-tab into FOLDER, then end (status 1: the method given\n"
        "                       could not be opened); in Tune one picture once the first\n"
        "                       spectrum is drawn, within METHODEDITORHOST_SETTLE seconds\n"
        "                       (30; status 1: none drawn by then)\n"
        "  --write-examples FOLDER  write the example methods into FOLDER through the editor,\n"
        "                       then end (config/methods holds the shipped ones)\n"
        "  --host ADDRESS       the controller to tune against (default: METHODEDITORHOST_HOST,\n"
        "                       else none: the offline editor); the atom port LINKWELL_PORT\n"
        "  --base FOLDER        the framework's base folder (default: QTOF_BASE_FOLDER)\n"
        "  --context NAME       acquisition or tune: the context at start (default:\n"
        "                       METHODEDITORHOST_CONTEXT, else acquisition)\n"
        "  --compliance on|off  the contexts carry a compliance object (default:\n"
        "                       METHODEDITORHOST_COMPLIANCE, else off)\n"
        "  --tune-actions LIST  the actions granted in Tune, comma-separated (default:\n"
        "                       METHODEDITORHOST_TUNE_ACTIONS, else TUNEP.ENABLETUNING)\n"
        "  --tune-panel on|off  the Tune context runs the tune panel (default:\n"
        "                       METHODEDITORHOST_TUNE_PANEL, else on with --host, off without)\n"
        "  --check-classes      look up every class of the libraries it loads and end\n"
        "                       (status 1 when one is missing; given alone)\n"
        "  Variables: METHODEDITORHOST_METHOD, QTOF_MS_CONFIGURATION, QTOF_INSTALL_FOLDER\n"
        "  (default: the install prefix when it holds a configuration, else %s),\n"
        "  QTOF_BASE_FOLDER (the framework's base folder; its Instr/default is made),\n"
        "  QTOF_INSTRUMENT_TYPE, MARROWICK_HOST (default: none, no instrument link),\n"
        "  QT_QPA_PLATFORM (offscreen: no display).\n",
        METHODEDITORHOST_SOURCE_CONFIG);
}

// The framework's install folder: QTOF_INSTALL_FOLDER when set, else the
// install prefix when it holds the configuration, else the source tree's.
void chooseInstallFolder() {
    if (std::getenv("QTOF_INSTALL_FOLDER"))
        return;
    std::string folder;
    systemInfoItem(kSystemInfoInstallFolder, &folder);
    std::error_code ignored;
    if (!std::filesystem::exists(std::filesystem::path(folder) / "qvlmsconfiguration.xml", ignored))
        setenv("QTOF_INSTALL_FOLDER", METHODEDITORHOST_SOURCE_CONFIG, 1);
}

// The boxes of a run that saves pictures and ends: nobody is there to
// answer. Each is written to standard error and answered No where it asks,
// else with its default button, so that nothing is saved on the way out.
class UnattendedPrompt : public IPrompt {
  public:
    PromptAnswer Show(const PromptRequest& request) override {
        const std::vector<PromptAnswer> buttons = promptButtons(request.buttons);
        const bool no =
            std::find(buttons.begin(), buttons.end(), PromptAnswer::No) != buttons.end();
        const PromptAnswer answer = no ? PromptAnswer::No : defaultAnswer(request);
        std::fprintf(stderr, "methodEditorHost: box \"%s\": %s (answered %s)\n",
                     request.caption.c_str(), request.text.c_str(), promptAnswerName(answer));
        return answer;
    }
};

std::string settingOr(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    return value && *value ? value : fallback;
}

// Whether a plot the window shows holds a spectrum: a visible chart with a
// line of points (the tune spectrum display's plots stay empty until their
// first spectrum is drawn).
bool showsASpectrum(const QWidget& window) {
    for (const QChartView* view : window.findChildren<QChartView*>()) {
        if (!view->isVisible() || !view->chart())
            continue;
        for (const QAbstractSeries* series : view->chart()->series()) {
            const auto* line = qobject_cast<const QXYSeries*>(series);
            if (line && line->count() > 0)
                return true;
        }
    }
    return false;
}

// Serves the window's events until it shows a spectrum or `seconds` have
// passed; whether it shows one.
bool waitForASpectrum(const QWidget& window, double seconds) {
    QEventLoop events;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &events, [&] {
        if (showsASpectrum(window))
            events.quit();
    });
    look.start(50);
    QTimer::singleShot(static_cast<int>(seconds * 1000), &events, [&] { events.quit(); });
    if (!showsASpectrum(window))
        events.exec();
    return showsASpectrum(window);
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string_view(argv[1]) == "--check-classes")
        return checkServedClasses(QTOF_CLASS_LIBRARIES, stdout);
    const char* configuredMethod = std::getenv("METHODEDITORHOST_METHOD");
    std::string method = configuredMethod ? configuredMethod : "";
    std::string config;
    std::string screenshots;
    std::string examples;
    std::string host = settingOr("METHODEDITORHOST_HOST", "none");
    std::string base;
    std::string context = settingOr("METHODEDITORHOST_CONTEXT", "acquisition");
    std::string compliance = settingOr("METHODEDITORHOST_COMPLIANCE", "off");
    std::string tuneActions = settingOr("METHODEDITORHOST_TUNE_ACTIONS", "TUNEP.ENABLETUNING");
    std::string tunePanel = settingOr("METHODEDITORHOST_TUNE_PANEL", "");
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](std::string& into) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "methodEditorHost: %s needs a value\n", arg.c_str());
                return false;
            }
            into = argv[++i];
            return true;
        };
        if (arg == "--help" || arg == "-h") {
            usage(stdout);
            return 0;
        }
        if ((arg == "--method" && value(method)) || (arg == "--config" && value(config)) ||
            (arg == "--screenshots" && value(screenshots)) ||
            (arg == "--write-examples" && value(examples)) || (arg == "--host" && value(host)) ||
            (arg == "--base" && value(base)) || (arg == "--context" && value(context)) ||
            (arg == "--compliance" && value(compliance)) ||
            (arg == "--tune-actions" && value(tuneActions)) ||
            (arg == "--tune-panel" && value(tunePanel)))
            continue;
        usage(stderr);
        return 2;
    }
    if (context != "acquisition" && context != "tune") {
        std::fprintf(stderr, "methodEditorHost: --context is acquisition or tune, not %s\n",
                     context.c_str());
        return 2;
    }
    if (compliance != "on" && compliance != "off") {
        std::fprintf(stderr, "methodEditorHost: --compliance is on or off, not %s\n",
                     compliance.c_str());
        return 2;
    }
    const bool online = host != "none" && !host.empty();
    if (tunePanel.empty())
        tunePanel = online ? "on" : "off";
    if (tunePanel != "on" && tunePanel != "off") {
        std::fprintf(stderr, "methodEditorHost: --tune-panel is on or off, not %s\n",
                     tunePanel.c_str());
        return 2;
    }
    HostContextSettings contexts;
    contexts.compliance = compliance == "on";
    contexts.tuneActions = parseTuneActions(tuneActions);
    // Writing the examples needs no panel.
    contexts.tunePanel = tunePanel == "on" && examples.empty();
    if (!config.empty())
        setenv("QTOF_MS_CONFIGURATION", config.c_str(), 1);
    if (!base.empty())
        setenv("QTOF_BASE_FOLDER", base.c_str(), 1);
    if (online) {
        // The driver's settings as marrowickHost takes them.
        DriverHostSettings driverSettings;
        driverSettings.host = host;
        driverSettings.sourceConfig = METHODEDITORHOST_SOURCE_CONFIG;
        applyDriverHostSettings(driverSettings);
    } else {
        // An offline method editor talks to no instrument.
        setenv("MARROWICK_HOST", "none", 0);
    }
    chooseInstallFolder();
    std::string baseFolder;
    systemInfoItem(kSystemInfoBaseFolder, &baseFolder);
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(baseFolder) / "Instr" / "default",
                                        ignored);

    // The examples are written without a window: no display needed.
    if (!examples.empty())
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    int status = 0;
    {
        ExecutorBinding binding(std::make_shared<QtExecutor>());
        QtUiServices services;
        // The tune panel's manual ramps show the ramp server's chart window.
        installQtRampChartView();
        UnattendedPrompt unattended;
        std::optional<PromptOverride> noUser;
        if (!screenshots.empty())
            noUser.emplace(unattended);
        // The tune panel's pauses sleep in Qt's loop until the next event.
        const ScopedTuneEventPump pump([] { QCoreApplication::processEvents(); });
        const ScopedTuneEventWait wait(waitForQtEvents);
        std::unique_ptr<DriverHost> driverHost;
        if (online) {
            driverHost = std::make_unique<DriverHost>();
            if (FAILED(driverHost->status()) || !driverHost->registered()) {
                std::fprintf(stderr, "methodEditorHost: the driver did not start (%s)\n",
                             hresultText(driverHost->status()).c_str());
                return 1;
            }
            if (!driverHost->goOnline())
                std::fprintf(stderr, "methodEditorHost: no signal buffer; the calibration was "
                                     "taken without it\n");
        }
        MethodEditorSession session({}, online ? driverHost->driver() : ComPtr<IUnknown>(),
                                    contexts);
        if (!session.tunePanelError().empty())
            std::fprintf(stderr, "methodEditorHost: %s\n", session.tunePanelError().c_str());
        // Online, the driver's host steps once a second: the method at the
        // first data, Operate while the instrument stands by, the link's news.
        QTimer stepping;
        bool operateRefusalShown = false;
        if (driverHost) {
            QObject::connect(&stepping, &QTimer::timeout, [&] {
                const DriverHost::Step done = driverHost->step();
                if (!done.noInstrument.empty())
                    std::fprintf(stderr, "methodEditorHost: %s\n", done.noInstrument.c_str());
                if (done.linkLost)
                    std::fprintf(stderr, "methodEditorHost: the link to the controller was lost\n");
                if (done.linkBack) {
                    std::fprintf(stderr, "methodEditorHost: the link is back\n");
                    operateRefusalShown = false;
                }
                if (done.methodApplied)
                    std::fprintf(stderr, "methodEditorHost: method applied (time segment 0)\n");
                // A refusal once, until the link comes back.
                if (done.operateResult && (SUCCEEDED(*done.operateResult) || !operateRefusalShown))
                    std::fprintf(stderr, "methodEditorHost: Operate requested hr=0x%x\n",
                                 static_cast<unsigned>(*done.operateResult));
                if (done.operateResult)
                    operateRefusalShown = true;
            });
            stepping.start(1000);
        }
        if (!session.started()) {
            std::fprintf(stderr, "methodEditorHost: %s\n", session.lastError().c_str());
            return 1;
        }
        if (!examples.empty()) {
            std::string error;
            if (writeExampleMethods(session, examples, &error)) {
                for (const std::string& name : exampleMethodNames())
                    std::printf("%s/%s\n", examples.c_str(), name.c_str());
            } else {
                std::fprintf(stderr, "methodEditorHost: %s\n", error.c_str());
                status = 1;
            }
        } else {
            MethodEditorWindow window(session);
            window.resize(kHostWindowWidth, kHostWindowHeight);
            if (!screenshots.empty()) {
                // Pictures of another method than the one asked for would mislead.
                if (!method.empty() && !session.open(method)) {
                    std::fprintf(stderr, "methodEditorHost: %s\n", session.lastError().c_str());
                    status = 1;
                } else if (context == "tune") {
                    // The Tune context as a user sees it once the spectra
                    // run: the picture waits for the first spectrum drawn,
                    // at most the settle time.
                    window.show();
                    window.switchContext(kTuneContext);
                    const double settle =
                        std::atof(settingOr("METHODEDITORHOST_SETTLE", "30").c_str());
                    const auto switched = std::chrono::steady_clock::now();
                    const bool drawn = waitForASpectrum(window, settle);
                    if (drawn)
                        std::fprintf(stderr,
                                     "methodEditorHost: the first spectrum was drawn %.1f s "
                                     "after the switch to Tune\n",
                                     std::chrono::duration<double>(
                                         std::chrono::steady_clock::now() - switched)
                                         .count());
                    else
                        std::fprintf(stderr,
                                     "methodEditorHost: no spectrum was drawn within %g s; the "
                                     "picture shows none\n",
                                     settle);
                    const std::string path =
                        saveScreenshot(window, "methodEditorHost_Tune", screenshots);
                    if (path.empty() || !drawn)
                        status = 1;
                    if (!path.empty()) {
                        std::printf("%s\n", path.c_str());
                        std::fflush(stdout);
                    }
                } else {
                    window.refreshTitle();
                    window.show();
                    for (const std::string& path : saveAllTabScreenshots(window, screenshots))
                        std::printf("%s\n", path.c_str());
                }
            } else {
                window.show();
                if (context == "tune")
                    window.switchContext(kTuneContext);
                // Reported in the window, as File > Open reports it.
                if (!method.empty() && !window.openFile(method))
                    std::fprintf(stderr, "methodEditorHost: %s\n", session.lastError().c_str());
                status = application.exec();
            }
        }
        // A ramp server and its window end before the application.
        RampServer::waitUntilEnded(5000);
        RampServer::setChartPresenterFactory(nullptr);
    }
    Log_File::Close();
    return status;
}
