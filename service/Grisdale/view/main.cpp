// Grisdale: the service and diagnostics program. Reads its settings, binds
// the diagnostics library (at the first call), shows the main window and runs
// the event loop until the window closes or a missing library stops it.
#include <QApplication>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "TuvelinView.h"
#include "documentOpener.h"
#include "grisdaleSettings.h"
#include "qtServices.h"
#include "sarnwickBinding.h"

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    std::string error;
    const GrisdaleSettings settings = grisdaleSettings(arguments, &error);
    if (settings.help) {
        std::fputs(grisdaleHelp().c_str(), stdout);
        return 0;
    }
    if (settings.makePasswordHash) {
        std::string password;
        std::getline(std::cin, password);
        const std::string hash = makePasswordHash(password);
        std::fill(password.begin(), password.end(), '\0');
        if (hash.empty()) {
            std::fputs("Grisdale: no password, or it could not be hashed\n", stderr);
            return 2;
        }
        std::printf("%s\n", hash.c_str());
        return 0;
    }
    if (!error.empty()) {
        std::fprintf(stderr, "Grisdale: %s\n\n%s", error.c_str(), grisdaleHelp().c_str());
        return 2;
    }
    QApplication application(argc, argv);
    QtUiServices services;
    SarnwickLibrary library(settings.library);
    Tuvelin::Environment env;
    env.configPath = settings.configFile;
    env.defaultAddress = settings.controllerAddress;
    env.commandLine = settings.commandLine;
    env.timeScale = settings.timeScale;
    env.pumpEvents = [] { QCoreApplication::processEvents(); };
    env.sleep = [](double seconds) { QThread::usleep(static_cast<unsigned long>(seconds * 1e6)); };
    env.tuneFolder = settings.tuneFolder;
    env.reportFolder = settings.reportFolder;
    env.vacuumDataFolder = settings.vacuumDataFolder;
    env.factoryPasswordHash = settings.factoryPasswordHash;
    env.rndPasswordHash = settings.rndPasswordHash;
    DocumentOpener opener;
    env.openDocument = [&opener](const std::string& path) { return opener.open(path); };
    TuvelinView* shown = nullptr;
    env.printWindow = [&shown] { return shown && shown->printWindow(); };
    Tuvelin window(library, env);
    int status = 0;
    auto stop = window.StopRequested.connect([&](const std::string& why) {
        std::fprintf(stderr, "Grisdale: %s\n", why.c_str());
        status = 1;
        QCoreApplication::exit(1);
    });
    window.load();
    TuvelinView view(window);
    shown = &view;
    view.show();
    const int loop = application.exec();
    return status ? status : loop;
}
