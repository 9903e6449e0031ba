// tunebench's autotune command (see tunebenchAutotune.h).
#include "tunebenchAutotune.h"

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>

#include "AutotuneUI.h"
#include "Kestrune.h"
#include "QvlMSParameterInterfaces.h"
#include "TOFTuneLib.h"
#include "asciiText.h"
#include "autotuneView.h"
#include "classRegistry.h"
#include "comObject.h"
#include "connectionPoint.h"
#include "executor.h"
#include "qtServices.h"
#include "screenshot.h"
#include "server/autotuneServer.h"
#include "shell/TuneGlobals.h"
#include "tuneErrors.h"
#include "tuneFiles.h"
#include "tuneTime.h"
#include "tunebenchCommands.h"
#include "tunebenchOptions.h"

namespace {

class AutotuneStatusSink : public ComObjectRoot, public __IAutotune {
  public:
    using Interfaces =
        ComInterfaces<ComInterface<__IAutotune>, ComInterface<IDispatch, __IAutotune>>;
    HRESULT newAutotuneStatus(int32_t* status, Bstr* message) override {
        const AutotuneStatusLine line{*status, message->str()};
        statuses.push_back(line);
        std::fputs(formatAutotuneStatus(line).c_str(), stdout);
        if (*status <= 1)
            finished = true;
        return S_OK;
    }
    std::vector<AutotuneStatusLine> statuses;
    bool finished = false;
};

// The newest log of the tune folder's Logfiles with the prefix, written
// since `since`; empty when there is none.
std::string newestLog(const std::string& prefix, std::filesystem::file_time_type since) {
    const VbResult<std::string> folder = tuneFolder();
    if (!folder)
        return {};
    std::error_code ec;
    std::string newest;
    for (const auto& entry :
         std::filesystem::directory_iterator(tunePath(folder.value() + "\\Logfiles"), ec)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(prefix) || entry.last_write_time(ec) < since)
            continue;
        if (newest.empty() || entry.path().string() > newest)
            newest = entry.path().string();
    }
    return newest;
}

} // namespace

bool parseAutotuneCommand(const std::vector<std::string>& arguments, bool showUi,
                          AutotuneCommand* command, std::string* error) {
    if (arguments.size() != 1) {
        *error = "autotune needs one TYPE (a number or a name such as test)";
        return false;
    }
    const std::string& word = arguments[0];
    AutotuneCommand parsed;
    parsed.showUi = showUi;
    double number = 0.0;
    bool found = false;
    if (parseTunebenchNumber(word, &number)) {
        if (number != static_cast<int32_t>(number)) {
            *error = "not a tune type: " + word;
            return false;
        }
        parsed.type = static_cast<int32_t>(number);
        found = true;
    }
    for (const TypeLibMember& m : AUTOTUNE_TYPES::members) {
        const std::string name(m.name);
        if (!found && (equalsIgnoringAsciiCase(word, name) ||
                       equalsIgnoringAsciiCase("AUTO_" + word, name))) {
            parsed.type = m.value;
            found = true;
        }
    }
    if (!found) {
        *error = "unknown tune type " + word;
        return false;
    }
    *command = parsed;
    return true;
}

std::string autotuneStatusName(int32_t code) {
    if (code == kRampInProgressStatus)
        return "RAMP_IN_PROGRESS";
    for (const TypeLibMember& m : AUTOTUNE_STATUS::members)
        if (m.value == code)
            return std::string(m.name);
    return {};
}

std::string formatAutotuneStatus(const AutotuneStatusLine& status) {
    return "status " + std::to_string(status.code) + " " + autotuneStatusName(status.code) + " \"" +
           status.message + "\"\n";
}

std::string formatAutotuneFinal(const AutotuneReport& report) {
    std::string text;
    if (!report.finished) {
        text += "final none \"" + report.failure + "\"\n";
    } else {
        const AutotuneStatusLine& last = report.statuses.back();
        text += "final " + std::to_string(last.code) + " " + autotuneStatusName(last.code) + " \"" +
                last.message + "\"\n";
    }
    text += "autotune log: " + (report.autotuneLog.empty() ? "none" : report.autotuneLog) + "\n";
    text += "data log: " + (report.dataLog.empty() ? "none" : report.dataLog) + "\n";
    if (!report.screenshot.empty())
        text += "window: " + report.screenshot + "\n";
    return text;
}

LargestCalibrantFigures measureLargestCalibrant() {
    LargestCalibrantFigures figures;
    try {
        const ComPtr<TuneGlobals> tune = makeComObject<TuneGlobals>();
        const std::vector<double> masses = calibrantsInTuneRange(*tune);
        if (masses.empty()) {
            figures.failure = "no calibrant inside the tune range";
            return figures;
        }
        figures.mz = *std::max_element(masses.begin(), masses.end());
        ComPtr<_SpectrumParser> parser;
        HRESULT hr = createInstance(CLSID_SpectrumParser, parser);
        if (FAILED(hr)) {
            figures.failure = vbErrorFromCall(hr).description();
            return figures;
        }
        constexpr int kSpectra = 3;
        constexpr double kWindow = 2.0;
        for (int k = 0; k < kSpectra; ++k) {
            double resolution = 0.0;
            double abundance = 0.0;
            hr = parser->GetPeakAttribute(PeakCalculationtype::Resolution, figures.mz, kWindow,
                                          true, false, &resolution);
            if (SUCCEEDED(hr))
                hr = parser->GetPeakAttribute(PeakCalculationtype::abund, figures.mz, kWindow, true,
                                              false, &abundance);
            if (FAILED(hr)) {
                figures.failure = vbErrorFromCall(hr).description();
                return figures;
            }
            figures.resolution += resolution / kSpectra;
            figures.abundance += abundance / kSpectra;
        }
        figures.measured = true;
    } catch (const VbError& e) {
        figures.failure = e.description();
    }
    return figures;
}

std::string formatLargestCalibrant(const std::string& when,
                                   const LargestCalibrantFigures& figures) {
    char line[200];
    if (!figures.measured)
        std::snprintf(line, sizeof line, "%s: largest calibrant not measured: %s\n", when.c_str(),
                      figures.failure.c_str());
    else
        std::snprintf(line, sizeof line,
                      "%s: largest calibrant m/z %.6f: resolution %.0f, abundance %.0f\n",
                      when.c_str(), figures.mz, figures.resolution, figures.abundance);
    return line;
}

int autotuneExitStatus(const AutotuneReport& report) {
    if (!report.finished)
        return 2;
    const int32_t code = report.statuses.back().code;
    return code == 0 ? 0 : code == 1 ? 1 : 2;
}

KeptTune keepTune(IQvlMSSTune* tune) {
    constexpr const char* kTuneFileName = "Autotune.tun";
    KeptTune kept;
    const VbResult<std::string> folder = tuneFolder();
    if (!folder) {
        kept.failure = folder.error().description();
        return kept;
    }
    if (!tune) {
        kept.failure = "the driver has no tune interface";
        return kept;
    }
    const HRESULT hr = tune->SaveTuneToFile(Bstr(kTuneFileName));
    if (FAILED(hr)) {
        kept.failure = "the driver did not save the tune: " + vbErrorFromCall(hr).description();
        return kept;
    }
    kept.tuneFile = tunePath(folder.value() + kTuneFileName);
    const TuneLocalTime now = tuneLocalTime();
    const std::filesystem::path log =
        tunePath(folder.value() + "\\Logfiles\\Autotun_" + tuneDateText(now) + "_" +
                 tuneTimeText(now) + ".tun");
    std::error_code ec;
    std::filesystem::create_directories(log.parent_path(), ec);
    std::filesystem::copy_file(kept.tuneFile, log,
                               std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) {
        kept.failure = "no copy in the tune log: " + ec.message();
        return kept;
    }
    kept.tuneLog = log.string();
    kept.ok = true;
    return kept;
}

std::string formatKeptTune(const KeptTune& kept) {
    if (!kept.ok)
        return "tune not kept: " + kept.failure + "\n";
    return "tune file: " + kept.tuneFile + "\ntune log: " + kept.tuneLog + "\n";
}

AutotuneReport autotuneThroughServer(const AutotuneCommand& command, int timeoutSeconds,
                                     const std::function<void()>& idle,
                                     const std::function<void()>& ended) {
    AutotuneReport report;
    // The logs of this tune are those written from now on (to the second the
    // file system keeps).
    const auto since = std::filesystem::file_time_type::clock::now() - std::chrono::seconds(1);
    const auto queue = std::make_shared<QueueExecutor>();
    const ExecutorBinding binding(queue);
    const ComPtr<AutotuneStatusSink> sink = makeComObject<AutotuneStatusSink>();
    {
        ComPtr<_IAutotune> autotune;
        HRESULT hr = createInstance(kProgId_IAutotune, autotune);
        if (FAILED(hr)) {
            report.failure =
                "the autotune server did not start: " + vbErrorFromCall(hr).description();
            return report;
        }
        ComPtr<IConnectionPointContainer> container;
        ComPtr<IConnectionPoint> point;
        uint32_t cookie = 0;
        if (FAILED(autotune.queryInterface(container)) ||
            FAILED(container->FindConnectionPoint(__IAutotune::iid, point.put())) ||
            FAILED(point->Advise(static_cast<__IAutotune*>(sink.get()), &cookie))) {
            report.failure = "the autotune server raises no status";
            return report;
        }
        int32_t type = command.type;
        bool show = command.showUi;
        hr = autotune->StartAutotune(&type, &show, Variant());
        if (FAILED(hr)) {
            const VbError e = vbErrorFromCall(hr);
            report.failure =
                "StartAutotune failed: " + std::to_string(e.number()) + " " + e.description();
            point->Unadvise(cookie);
            return report;
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
        while (!sink->finished && std::chrono::steady_clock::now() < until) {
            queue->pumpFor(idle ? 5 : 50);
            if (idle)
                idle();
        }
        if (sink->finished && ended)
            ended();
        point->Unadvise(cookie);
        if (!sink->finished)
            report.failure = "no final status within " + std::to_string(timeoutSeconds) + " s";
    }
    // What the server posted here before its last release (statuses, its
    // end) runs before the queue goes, so that nothing it holds outlives it.
    queue->pump();
    report.finished = sink->finished;
    report.statuses = sink->statuses;
    if (report.finished) {
        // Only the first final status counts (a second one can follow an
        // error after the normal end).
        const auto final = std::find_if(report.statuses.begin(), report.statuses.end(),
                                        [](const AutotuneStatusLine& s) { return s.code <= 1; });
        report.statuses.erase(final + 1, report.statuses.end());
    }
    report.autotuneLog = newestLog("AutotuneLog_", since);
    report.dataLog = newestLog("AutotuneDataLog_", since);
    return report;
}

AutotuneReport runAutotuneCommand(const AutotuneCommand& command, int timeoutSeconds) {
    if (!command.showUi)
        return autotuneThroughServer(command, timeoutSeconds);
    static int argc = 1;
    static char name[] = "tunebench";
    static char* argv[] = {name, nullptr};
    std::unique_ptr<QApplication> application;
    if (!QApplication::instance())
        application = std::make_unique<QApplication>(argc, argv);
    const QtUiServices services;
    installQtAutotuneView();
    std::string screenshot;
    const auto events = [] { QApplication::processEvents(QEventLoop::AllEvents, 5); };
    const auto ended = [&] {
        // What the window shows once the last status was drawn.
        events();
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* window = dynamic_cast<AutotuneUI*>(w);
            if (window && window->isVisible() && !command.screenshots.empty())
                screenshot = saveScreenshot(*window, "autotuneWindow", command.screenshots);
        }
    };
    AutotuneReport report = autotuneThroughServer(command, timeoutSeconds, events, ended);
    report.screenshot = screenshot;
    // The object's end unloads its window on this thread.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (AutotuneServer::running() > 0 && std::chrono::steady_clock::now() < until)
        events();
    events();
    uninstallQtAutotuneView();
    return report;
}
