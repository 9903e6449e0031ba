// tunebench as make run-tune runs it: its own process against the real
// Velmond on the healthy emulated board (READY first through a client of
// the test), with a driver settings file under a temporary base folder and
// a temporary copy of config/tune; identity prints the instrument's identity
// as the tuning side's globals object answers it, and the program exits 0.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <regex>
#include <string>

#include "emfReader.h"
#include "scopedSetting.h"
#include "support/readyInstrument.h"
#include "support/velmondServer.h"
#include "tempFolder.h"

namespace {

// The folders of one run as make run-tune lays them out: a driver base with
// an empty settings file, a copy of the shipped tune folder and a folder for
// pictures, with the install folder and instrument type set for the run.
struct TunebenchFolders {
    TunebenchFolders() {
        std::filesystem::copy(std::string(QTOF_CONFIG_DIR) + "/tune", tune.path(),
                              std::filesystem::copy_options::recursive);
        std::filesystem::create_directories(ini.parent_path());
        writeWholeFile(ini.string(), "[ZIRI]\r\n");
    }

    TempFolder base;
    TempFolder tune;
    TempFolder shots;
    const std::filesystem::path ini = base.path() / "Instr" / "default" / "zida_config.ini";
    ScopedSetting install{"QTOF_INSTALL_FOLDER",
                          (std::string(QTOF_CONFIG_DIR) + "/framework").c_str()};
    ScopedSetting type{"QTOF_INSTRUMENT_TYPE", "ZIRI"};
};

// The model follows the flavour the firmware reports: its logic register's
// (40) by default, the setting's when one is given. A tune file of the
// installation that is damaged (bytes that are no tune file) is kept beside
// it, and the host says which one and what it loaded instead.
TEST(TunebenchTest, IdentityPrintsTheInstrumentsIdentityOverTheRealFirmware) {
    const struct {
        const char* flavour;
        const char* model;
        bool damagedTuneFile;
    } cases[] = {{nullptr, "R4807A", false}, {"23", "R4802A", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        VelmondServer server;
        ServerOptions options = healthyBoardOptions(server);
        if (c.flavour)
            options.extraArgs.insert(options.extraArgs.end(), {"--instrument-flavour", c.flavour});
        ASSERT_TRUE(server.start(options)) << server.log();
        AtomClient client;
        ASSERT_TRUE(client.connectTo(server.atomPort()));
        ASSERT_FALSE(reachReady(server, client).empty()) << server.log();
        // Nobody reads it from here on: left open it would hold up the server's
        // sends to the program's driver until the server cut it.
        client.close();

        TempFolder base;
        TempFolder tune;
        std::filesystem::copy(std::string(QTOF_CONFIG_DIR) + "/tune", tune.path(),
                              std::filesystem::copy_options::recursive);
        const std::filesystem::path ini = base.path() / "Instr" / "default" / "zida_config.ini";
        std::filesystem::create_directories(ini.parent_path());
        const std::filesystem::path driverLog = base.path() / "driver.log";
        writeWholeFile(ini.string(), "[ZIRI]\r\nTraceFile=" + driverLog.string() + "\r\n");
        ScopedSetting install("QTOF_INSTALL_FOLDER",
                              (std::string(QTOF_CONFIG_DIR) + "/framework").c_str());
        ScopedSetting type("QTOF_INSTRUMENT_TYPE", "ZIRI");
        ScopedSetting source("LINKWELL_SOURCE_ADDRESS", nullptr);
        const std::string tuneFile = (tune.path() / "atunes.tune.xml").string();
        const std::string damaged = "\x89\x01\xfe no tune file";
        if (c.damagedTuneFile)
            writeWholeFile(tuneFile, damaged);
        std::string output;
        const int status =
            runProgram({TUNEBENCH_PROGRAM, "--host", "127.0.0.1", "--port",
                        std::to_string(server.atomPort()), "--ini", ini.string(), "--tune-folder",
                        tune.path().string() + "/", "--seconds", "80", "identity"},
                       (base.path() / "tunebench.log").string(), &output, 100.0);
        const std::string told = "event: The tune file " + tuneFile +
                                 " cannot be read; it was kept as " + tuneFile + ".damaged-";
        const std::string rest = ", and a default tune file was created in its place.\n";
        const size_t at = output.find(told);
        EXPECT_EQ(at != std::string::npos, c.damagedTuneFile) << output;
        if (c.damagedTuneFile && at != std::string::npos) {
            const size_t from = at + told.size() - tuneFile.size() - std::strlen(".damaged-");
            const size_t end = output.find(rest, from);
            ASSERT_NE(end, std::string::npos) << output;
            EXPECT_EQ(readFile(output.substr(from, end - from)), damaged);
        }
        EXPECT_TRUE(std::filesystem::exists(tuneFile));
        EXPECT_EQ(status, 0) << output << readFile(driverLog.string());
        EXPECT_NE(output.find(std::string("\nmodel: ") + c.model + "\ntype: Q-TOF\noptions: "),
                  std::string::npos)
            << output;
        EXPECT_NE(output.find("\nbin width: 1e-09 s\n"), std::string::npos) << output;
        std::smatch range;
        ASSERT_TRUE(
            std::regex_search(output, range, std::regex("\ntime range: (\\d+) to (\\d+) us\n")))
            << output;
        EXPECT_LT(std::stoi(range[1]), std::stoi(range[2])) << output;
        // The driver took its settings from the file named.
        EXPECT_TRUE(std::filesystem::exists(driverLog));
    }
}

// display shows the tune spectrum display off screen for its seconds, the
// full plot zoomed to a calibrant, saves it where screenshots go and writes
// the report images of the displayed spectra.
TEST(TunebenchTest, DisplayShowsTheLiveSpectraAndSavesTheWindow) {
    VelmondServer server;
    ASSERT_TRUE(server.start(healthyBoardOptions(server))) << server.log();
    AtomClient client;
    ASSERT_TRUE(client.connectTo(server.atomPort()));
    ASSERT_FALSE(reachReady(server, client).empty()) << server.log();
    client.close();

    const TunebenchFolders folders;
    const TempFolder& base = folders.base;
    const TempFolder& tune = folders.tune;
    const TempFolder& shots = folders.shots;
    const std::filesystem::path& ini = folders.ini;
    ScopedSetting source("LINKWELL_SOURCE_ADDRESS", nullptr);
    ScopedSetting platform("QT_QPA_PLATFORM", "offscreen");
    ScopedSetting folder("QTOF_SCREENSHOT_FOLDER", shots.path().string().c_str());
    const std::filesystem::path report = base.path() / "Report";
    std::string output;
    const int status = runProgram({TUNEBENCH_PROGRAM, "--host", "127.0.0.1", "--port",
                                   std::to_string(server.atomPort()), "--ini", ini.string(),
                                   "--tune-folder", tune.path().string() + "/", "--seconds", "3",
                                   "display", "--zoom", "498.9012", "--report", report.string()},
                                  (base.path() / "tunebench.log").string(), &output, 140.0);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("display: shown for 3 s"), std::string::npos) << output;
    EXPECT_NE(output.find("zoomed to m/z 498.9012"), std::string::npos) << output;
    for (const char* image : {"FullSpectrum.emf", "Mass226.9515.emf", "Mass498.9012.emf"}) {
        SCOPED_TRACE(image);
        EXPECT_NE(output.find("display: wrote " + (report / image).string()), std::string::npos)
            << output;
        const EmfFile emf = readEmfFile((report / image).string());
        EXPECT_EQ(emf.error, "");
        EXPECT_EQ(emf.bounds.right + 1, 672);
        EXPECT_EQ(emf.bounds.bottom + 1, 288);
        // The displayed trace is in it.
        size_t longest = 0;
        for (const auto& line : emf.polylines)
            longest = std::max(longest, line.size());
        EXPECT_GT(longest, 100u);
    }
    EXPECT_TRUE(std::filesystem::exists(shots.path() / "tunebenchDisplay.png")) << output;
    // Kept with the other screenshots, to be looked at.
    std::filesystem::create_directories(QTOF_SCREENSHOT_DIR);
    std::error_code ignored;
    std::filesystem::copy_file(shots.path() / "tunebenchDisplay.png",
                               std::string(QTOF_SCREENSHOT_DIR) + "/tunebenchDisplay.png",
                               std::filesystem::copy_options::overwrite_existing, ignored);
}

// panel shows the tune panel off screen over the driver it brought online
// and, with --screenshots, saves a picture of each main tab and ends.
TEST(TunebenchTest, PanelSavesAPictureOfEachMainTab) {
    VelmondServer server;
    ASSERT_TRUE(server.start(healthyBoardOptions(server))) << server.log();
    AtomClient client;
    ASSERT_TRUE(client.connectTo(server.atomPort()));
    ASSERT_FALSE(reachReady(server, client).empty()) << server.log();
    client.close();

    const TunebenchFolders folders;
    const TempFolder& base = folders.base;
    const TempFolder& tune = folders.tune;
    const TempFolder& shots = folders.shots;
    const std::filesystem::path& ini = folders.ini;
    ScopedSetting source("LINKWELL_SOURCE_ADDRESS", nullptr);
    ScopedSetting platform("QT_QPA_PLATFORM", "offscreen");
    std::string output;
    const int status =
        runProgram({TUNEBENCH_PROGRAM, "--host", "127.0.0.1", "--port",
                    std::to_string(server.atomPort()), "--ini", ini.string(), "--tune-folder",
                    tune.path().string() + "/", "--screenshots", shots.path().string(), "panel"},
                   (base.path() / "tunebench.log").string(), &output, 140.0);
    EXPECT_EQ(status, 0) << output;
    // Six main tabs show; the engineering tab stays hidden.
    EXPECT_NE(output.find("panel: 6 pictures in "), std::string::npos) << output;
    for (int tab = 1; tab <= 6; ++tab)
        EXPECT_TRUE(
            std::filesystem::exists(shots.path() / ("tunePanel_" + std::to_string(tab) + ".png")))
            << tab << "\n"
            << output;
    std::filesystem::create_directories(QTOF_SCREENSHOT_DIR);
    std::error_code ignored;
    std::filesystem::copy_file(shots.path() / "tunePanel_5.png",
                               std::string(QTOF_SCREENSHOT_DIR) + "/tunebenchPanel.png",
                               std::filesystem::copy_options::overwrite_existing, ignored);
}

// A controller where no firmware listens: tunebench says the connection
// was refused and gives up within seconds with its own status, 3, where
// every other wait for spectra lasts --seconds.
TEST(TunebenchTest, ARefusedConnectionEndsWithinSecondsWithItsOwnStatus) {
    // A loopback port nothing listens on: one the kernel chose, closed again.
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    close(listener);
    const std::string port = std::to_string(ntohs(address.sin_port));

    const TunebenchFolders folders;
    const TempFolder& base = folders.base;
    const TempFolder& tune = folders.tune;
    const std::filesystem::path& ini = folders.ini;
    std::string output;
    // Far longer than the refusal takes, far shorter than the 120 s of --seconds.
    const int status =
        runProgram({TUNEBENCH_PROGRAM, "--host", "127.0.0.1", "--port", port, "--ini", ini.string(),
                    "--tune-folder", tune.path().string() + "/", "autotune", "standard"},
                   (base.path() / "tunebench.log").string(), &output, 60.0);
    EXPECT_EQ(status, 3) << output;
    EXPECT_NE(output.find("tunebench: the controller 127.0.0.1 refused the connection to its "
                          "atom port " +
                          port + ": no firmware listens there"),
              std::string::npos)
        << output;
}

} // namespace
