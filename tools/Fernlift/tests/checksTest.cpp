// The controller checks against the stand-in (kernel release, firmware
// location, the installed version read from grep's output in a base whose
// folder names hold points) and against scripted consoles (adapter logic);
// the version rule of the update list; the model and list tables.
#include <gtest/gtest.h>

#include "controllerChecks.h"
#include "fakePeer.h"
#include "standInFixture.h"
#include "updateList.h"

namespace {

using Checks = StandInFixture;

// A program file as grep meets it: the version line, then the banner.
std::string programWith(const std::string& version, const char* banner) {
    return std::string("\x7f"
                       "ELF\0\0 build.1 tools.2\n",
                       23) +
           version + std::string(3, '\0') + banner + "(%s) %s Initialization Sequence*****\n\r" +
           std::string(10, '\0') + "$@(#)";
}

TEST_F(Checks, KernelReleaseDecidesTheControllerGeneration) {
    struct Case {
        const char* release;
        bool keelboard7;
        const char* message;
    } cases[] = {
        {"2.6.29", true, "Detected a Keelboard7!\r\n\nCurrent kernel version 2.6\r\n"},
        {"2.4.20", false, "Detected a Keelboard4+/5!\r\n\nCurrent kernel version 2.4\r\n"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(startStandIn({"--kernel-release", c.release}));
        console_.clear();
        UpdateFacts facts;
        EXPECT_EQ(getKeelboardVersion("127.0.0.1", &facts), 1) << console_;
        EXPECT_EQ(facts.isKeelboard7, c.keelboard7) << c.release;
        EXPECT_EQ(console_, std::string("\nGetting keelboard version.\n") + c.message);
    }
}

TEST_F(Checks, InstalledVersionIsReadFromTheLineGrepPrints) {
    ASSERT_TRUE(startStandIn());
    ASSERT_NE(standIn_.base().find('.'), std::string::npos);
    struct Case {
        std::string version;
        int code;
        const char* name;
    } cases[] = {{"14.570", 12, "4807A"}, {"7.123", 6, "4802B"}, {"15.001", 4, "4803B"}};
    for (const Case& c : cases) {
        writeWholeFile(inBase("ChutewayZIDA/Velmond"), programWith(c.version, "***QVelmond v"),
                       0755);
        console_.clear();
        UpdateFacts facts;
        ASSERT_EQ(readZidaFirmwareVersion("127.0.0.1", &facts), 1) << c.version << console_;
        EXPECT_EQ(facts.modelCode, c.code);
        EXPECT_EQ(facts.modelName, c.name);
        EXPECT_EQ(facts.currentVersion,
                  versionText({std::atoi(c.version.c_str()),
                               std::atoi(c.version.c_str() + c.version.find('.') + 1)}));
        EXPECT_NE(console_.find(std::string("This is configured as a ") + c.name + " instrument."),
                  std::string::npos);
    }
    // No version before the banner, and a major without a model.
    writeWholeFile(inBase("ChutewayZIDA/Velmond"), std::string("\n\0\0***QVelmond v(%s)\n", 21),
                   0755);
    console_.clear();
    UpdateFacts facts;
    EXPECT_EQ(readZidaFirmwareVersion("127.0.0.1", &facts), -1);
    EXPECT_NE(console_.find("Can't read Current TOF/ZIRI Firmware from \"Velmond\"!"),
              std::string::npos)
        << console_;
    writeWholeFile(inBase("ChutewayZIDA/Velmond"), programWith("13.000", "***QVelmond v"), 0755);
    console_.clear();
    EXPECT_EQ(readZidaFirmwareVersion("127.0.0.1", &facts), -1);
    EXPECT_NE(console_.find("Can't read Valid TOF/ZIRI Firmware Version from \"Velmond\"!"),
              std::string::npos);
}

TEST_F(Checks, TofLocationReadsItsOwnMarkerAndTheCeOption) {
    ASSERT_TRUE(startStandIn());
    writeWholeFile(inBase("Chuteway/Velmond"), programWith(" 6.100", "***Velmond v"), 0755);
    UpdateFacts facts;
    facts.ceOption = true;
    ASSERT_EQ(readTofFirmwareVersion("127.0.0.1", &facts), 1) << console_;
    EXPECT_EQ(facts.modelCode, 3);
    EXPECT_EQ(facts.modelName, "4702A_CE");
    EXPECT_EQ(facts.currentVersion, "6.100");
}

TEST_F(Checks, FirmwareLocationMustBeExactlyOne) {
    ASSERT_TRUE(startStandIn());
    EXPECT_EQ(findFirmwareLocation("127.0.0.1"), kNoLocation);
    EXPECT_NE(console_.find("MS Instrument Type Unknown!\r\n"), std::string::npos);
    writeWholeFile(inBase("Chuteway/Velmond"), "x", 0755);
    EXPECT_EQ(findFirmwareLocation("127.0.0.1"), kTofLocation);
    writeWholeFile(inBase("ChutewayZIDA/Velmond"), "x", 0755);
    console_.clear();
    EXPECT_EQ(findFirmwareLocation("127.0.0.1"), kNoLocation);
    EXPECT_EQ(console_,
              "Checking instrument type.\n"
              "More than one type of MS Firmware is installed, exiting installation!\r\n");
    std::filesystem::remove(inBase("Chuteway/Velmond"));
    EXPECT_EQ(findFirmwareLocation("127.0.0.1"), kQtofLocation);
}

TEST_F(Checks, ListVersionFollowsTheVersionRule) {
    struct Case {
        std::string line2;
        int result;
        const char* version;
        const char* message;
    } cases[] = {
        {"; 14.570", 1, "14.570", "Update Firmware Version 14.570\r\n"},
        {"; firmware 14.570", 1, "14.570", "14.570\r\n"},
        {"; 2.5", 1, "2.005", "2.005\r\n"},
        {";4.570", -1, "", "Could not read Current (TOF/ZIRI Firmware!\r\n"},
        {"14.570", -1, "",
         "Can't read Firmware Version from 'updatekb4.lst' file. \nUpdate aborted.\n"},
        {"; version none", -1, "", "Can't read Firmware Version from 'updatekb4.lst' file."},
    };
    for (const Case& c : cases) {
        writeWholeFile(folder_ + "/updatekb4.lst",
                       "; first line\n" + c.line2 + "\nsrc /home/kb4/dst\n");
        console_.clear();
        std::string version;
        EXPECT_EQ(readListVersion(folder_ + "/updatekb4.lst", &version), c.result) << c.line2;
        EXPECT_EQ(version, c.version) << c.line2;
        EXPECT_NE(console_.find(c.message), std::string::npos) << c.line2 << "\n" << console_;
    }
}

TEST_F(Checks, AdapterLogicIsReadFromItsSecondLine) {
    struct Case {
        std::string report;
        int result;
        const char* message;
    } cases[] = {
        {"PCI/MSEE Adapter  : 0x87\r\n", 0, ""},
        {"PCI/MSEE Adapter status\r\nPCI/MSEE Adapter  : 0x87\r\n", 0,
         "\r\nPCI/MSEE Adapter logic is 0x87.  Logic must be upgrated to 0x88 or later.\r\n\n"},
        {"PCI/MSEE Adapter status\r\nPCI/MSEE Adapter  : 0x88\r\n", 1,
         "\r\nPCI/MSEE Adapter logic is 0x88!\r\n\n"},
        {"PCI/MSEE Adapter status\r\nPCI/MSEE Adapter : unknown\r\n", 1, ""},
        {"PCI/MSEE Adapter status\r\nPCI/MSEE Adapter : absent\r\n", 0,
         "\r\nCannot find the 'PCI/MSEE Adapter logic'.\r\n"},
        {"PCI/MSEE Adapter status\r\nPCI/MSEE Adapter version\r\n", 0,
         "\r\nCannot find the 'PCI/MSEE Adapter version'.\r\n"},
    };
    for (const Case& c : cases) {
        FakePeer console;
        usePorts(1, console.port());
        console.serve([&](FakePeer::Connection& conn) {
            conn.send("->");
            std::string line;
            for (int i = 0; i < 8 && conn.readLine(&line); ++i) {
                if (line == "runstatereport")
                    conn.send("----------Run State Report:----------\r\n" + c.report);
                conn.send("->");
            }
        });
        console_.clear();
        EXPECT_EQ(checkAdapterLogic("127.0.0.1", 0x88), c.result) << c.report;
        console.join();
        // Each line end of the report shown as a tab; the message after them.
        std::string shown = console_;
        shown.erase(0, shown.find_first_not_of('\t'));
        EXPECT_EQ(shown, c.message) << c.report;
    }
}

TEST(ModelTables, MajorVersionsAndListDirectories) {
    struct Model {
        int location, major;
        bool ce;
        int code;
        const char* name;
    } models[] = {
        {kQtofLocation, 14, false, 12, "4807A"}, {kQtofLocation, 7, false, 6, "4802B"},
        {kQtofLocation, 2, false, 1, "4802A"},   {kTofLocation, 4, false, 5, "4704A"},
        {kTofLocation, 6, true, 3, "4702A_CE"},  {kTofLocation, 2, false, 1, nullptr},
        {kQtofLocation, 5, false, 0, nullptr},   {kTofLocation, 14, false, 0, nullptr},
        {kQtofLocation, 17, false, 0, nullptr},  {kQtofLocation, 1, false, 0, nullptr},
    };
    for (const Model& m : models) {
        int code = 0;
        const char* name = nullptr;
        EXPECT_EQ(modelForMajor(m.location, m.major, m.ce, &code, &name), m.code != 0) << m.major;
        if (m.code) {
            EXPECT_EQ(code, m.code) << m.major;
            EXPECT_STREQ(name, m.name) << m.major;
        }
    }
    struct List {
        int location;
        bool keelboard7, simulator;
        int code;
        const char* directory; // null: none
        SideStep step;
    } lists[] = {
        {kQtofLocation, true, false, 12, "4807A", SideStep::lineVoltage},
        {kQtofLocation, false, false, 12, "4807A", SideStep::lineVoltage},
        {kQtofLocation, true, false, 1, "4802A_KB7", SideStep::none},
        {kQtofLocation, false, false, 4, "4803A", SideStep::lineVoltage},
        {kTofLocation, true, false, 3, "4702A_CE", SideStep::adapterThenSerial},
        {kTofLocation, false, false, 5, "4704A", SideStep::lineVoltage},
        {kQtofLocation, true, true, 1, "4802A_S", SideStep::none},
        {kQtofLocation, false, true, 5, "4704A_S", SideStep::none},
        {kQtofLocation, true, true, 5, nullptr, SideStep::none},
        {kTofLocation, false, true, 1, "4702A_S", SideStep::serial},
        {kQtofLocation, true, true, 12, nullptr, SideStep::none},
        {kTofLocation, true, false, 7, nullptr, SideStep::none},
    };
    for (const List& l : lists) {
        UpdateFacts facts;
        facts.firmwareLocation = l.location;
        facts.isKeelboard7 = l.keelboard7;
        facts.simulator = l.simulator;
        facts.modelCode = l.code;
        std::string directory;
        SideStep step = SideStep::none;
        EXPECT_EQ(listDirectoryFor(facts, &directory, &step), l.directory != nullptr) << l.code;
        if (l.directory) {
            EXPECT_EQ(directory, l.directory);
            EXPECT_EQ(step, l.step) << l.directory;
        }
    }
}

TEST_F(Checks, SimulatorArgumentWithoutASimulatorListAborts) {
    UpdateFacts facts;
    facts.firmwareLocation = kQtofLocation;
    facts.isKeelboard7 = true;
    facts.modelCode = 12;
    facts.simulator = true;
    std::string list, directory;
    std::vector<std::string> written;
    EXPECT_FALSE(chooseUpdateList("127.0.0.1", folder_, &facts, &list, &directory, &written));
    EXPECT_EQ(console_, "ERROR: Don't know which TOF List file to use?\n");
}

TEST(VersionRule, NumberBeginsOneOrTwoBeforeThePoint) {
    struct Case {
        std::string text;
        VersionRead read;
        const char* version;
    } cases[] = {
        {"x14.570", VersionRead::ok, "14.570"},
        {std::string("\0"
                     "4.570",
                     6),
         VersionRead::ok, "4.570"},
        {" 4.570", VersionRead::ok, "4.570"},
        {";4.570", VersionRead::unreadable, ""},
        {"no point here", VersionRead::noPoint, ""},
        {std::string(120, 'a') + "1.2", VersionRead::noPoint, ""}, // beyond the window
    };
    for (const Case& c : cases) {
        Version v;
        EXPECT_EQ(readVersionAt(c.text, 0, 100, &v), c.read) << c.text;
        if (c.read == VersionRead::ok) {
            EXPECT_EQ(versionText(v), c.version);
        }
    }
}

} // namespace
