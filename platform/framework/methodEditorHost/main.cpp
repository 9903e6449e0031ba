// methodEditorHost: the stand-in of the acquisition framework's host for
// editing acquisition methods. It starts the driver as an offline method
// editor, registers it with the instrument manager, shows the method editor
// control in a window with a File and a Context menu and opens the method
// file given. Options (and their variables):
//   --method FILE   (METHODEDITORHOST_METHOD) the method file opened at start;
//                   none: a new method
//   --config FILE   (QTOF_MS_CONFIGURATION) the instrument configuration;
//                   default: the install folder's qvlmsconfiguration.xml
//   --screenshots FOLDER  saves a picture of the window for each main tab
//                   and each MS/MS sub-tab into FOLDER and ends (with
//                   QT_QPA_PLATFORM=offscreen it needs no display); ends
//                   with status 1 when the method given cannot be opened
//   --write-examples FOLDER  writes the example methods (exampleMethods.h)
//                   into FOLDER through the editor and ends
//   --check-classes  looks up every class of the libraries it loads and
//                   ends (classCheck.h)
//   --help
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "classCheck.h"
#include "Log_File.h"
#include "SystemInfo.h"
#include "exampleMethods.h"
#include "executor.h"
#include "hostScreenshots.h"
#include "methodEditorSession.h"
#include "methodEditorWindow.h"
#include "qtExecutor.h"
#include "qtServices.h"

namespace {

void usage(FILE* out) {
    std::fprintf(
        out,
        "usage: methodEditorHost [--method FILE] [--config FILE] [--screenshots FOLDER]\n"
        "                        [--write-examples FOLDER] [--help]\n"
        "  Edits acquisition methods: the driver runs as an offline method editor (no\n"
        "  instrument); File opens and saves method files, Context switches between\n"
        "  the acquisition and the tune context.\n"
        "  --method FILE        method file opened at start (default: METHODEDITORHOST_METHOD,\n"
        "                       else a new method)\n"
        "  --config FILE        instrument configuration (default: QTOF_MS_CONFIGURATION, else\n"
        "                       the install folder's qvlmsconfiguration.xml)\n"
        "  --screenshots FOLDER save a PNG of the window for each main tab and each MS/MS\n"
        "                       sub-tab into FOLDER, then end (status 1: the method given\n"
        "                       could not be opened)\n"
        "  --write-examples FOLDER  write the example methods into FOLDER through the editor,\n"
        "                       then end (config/methods holds the shipped ones)\n"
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

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string_view(argv[1]) == "--check-classes")
        return checkServedClasses(QTOF_CLASS_LIBRARIES, stdout);
    const char* configuredMethod = std::getenv("METHODEDITORHOST_METHOD");
    std::string method = configuredMethod ? configuredMethod : "";
    std::string config;
    std::string screenshots;
    std::string examples;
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
            (arg == "--write-examples" && value(examples)))
            continue;
        usage(stderr);
        return 2;
    }
    if (!config.empty())
        setenv("QTOF_MS_CONFIGURATION", config.c_str(), 1);
    // An offline method editor talks to no instrument.
    setenv("MARROWICK_HOST", "none", 0);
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
        MethodEditorSession session;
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
                } else {
                    window.refreshTitle();
                    window.show();
                    for (const std::string& path : saveAllTabScreenshots(window, screenshots))
                        std::printf("%s\n", path.c_str());
                }
            } else {
                window.show();
                // Reported in the window, as File > Open reports it.
                if (!method.empty() && !window.openFile(method))
                    std::fprintf(stderr, "methodEditorHost: %s\n", session.lastError().c_str());
                status = application.exec();
            }
        }
    }
    Log_File::Close();
    return status;
}
