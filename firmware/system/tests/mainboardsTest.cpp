// Mainboards and the acquisition board: presence detection, the status poll's
// readbacks, revisions and their table, the flavour, the override files,
// "config.txt" and the link check.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>

#include "atom.h"
#include "faults.h"
#include "ionSource.h"
#include "mainboards.h"
#include "settings.h"
#include "systemAtoms.h"
#include "systemEngine.h"
#include "systemTestSupport.h"
#include "trace.h"

namespace mainboardsTest {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::string revisionText(const uint32_t* atom, int device, bool name) {
    const char* p = reinterpret_cast<const char*>(atom + 26 + 40 * device) + (name ? 0 : 80);
    return std::string(p, strnlen(p, kRevisionTextBytes));
}

TEST(Presence, ScratchReadBackDecidesForTheMainboardsAndTheVersionForTheBoard) {
    struct Case {
        const char* name;
        uint32_t scratch1, scratch2;
        uint32_t acqVersion;
        bool fault48, fault49, fault24;
    };
    const Case cases[] = {
        {"all present", 0x123, 0x123, 0x8012, false, false, false},
        {"mainboard 2 silent", 0x123, 0, 0x7FFF, false, true, false},
        {"mainboard 1 answers all ones", 0xFFFFFFFF, 0x123, 1, true, false, false},
        {"board version 0", 0x123, 0x123, 0, false, false, true},
        {"board version negative", 0x123, 0x123, 0x80000000u, false, false, true},
    };
    for (const Case& c : cases) {
        EngineHarness h(BusPreset::zero);
        h.start(); // starts the record afresh
        uint32_t* mb = makeBusReply({busReadOp(1026, kTagMainboardPresence),
                                     busWriteOp(1144, 0x123, kTagMainboardPresence),
                                     busWriteOp(1279, 4095, kTagMainboardPresence),
                                     {kBusRead, 1144, c.scratch1, kNoTag},
                                     busReadOp(1538, kTagMainboardPresence),
                                     busWriteOp(1656, 0x123, kTagMainboardPresence),
                                     busWriteOp(1791, 4095, kTagMainboardPresence),
                                     {kBusRead, 1656, c.scratch2, kTagMainboardPresence}});
        h.state().internalUnrecoverableFaultRegs[0] = 0;
        h.state().internalUnrecoverableFaultRegs[1] = 0;
        checkMBPresenceDetectResponse(mb);
        bFree(mb);
        uint32_t* acq = makeBusReply({busWriteOp(1279, 0xFFFFFFFF, kTagAcqPresence),
                                      {kBusRead, 8, c.acqVersion, kTagAcqPresence}});
        checkAcqPresenceDetectResponse(acq);
        bFree(acq);
        EXPECT_EQ(internalFaultActive(48) != 0, c.fault48) << c.name;
        EXPECT_EQ(internalFaultActive(49) != 0, c.fault49) << c.name;
        EXPECT_EQ(internalFaultActive(24) != 0, c.fault24) << c.name;
    }
}

TEST(Presence, HealthyInstrumentAnswersEveryDetect) {
    EngineHarness h;
    h.start();
    EXPECT_FALSE(internalFaultActive(24));
    EXPECT_FALSE(internalFaultActive(48));
    EXPECT_FALSE(internalFaultActive(49));
    EXPECT_EQ(std::string(getRevision(1)), "3.7") << "the board's software version";
}

TEST(StatusPoll, SlicerHeaterAndRfReadbacksRaiseTheirFaults) {
    EngineHarness h(BusPreset::zero);
    h.start();
    h.bus().poke(1210, 1700); // undervoltage
    h.bus().poke(1209, 400);  // current low
    h.bus().poke(1761, 3841); // collision-cell RF at the fault level
    h.bus().poke(1764, 3840); // hexapole 2 RF just below it
    h.ticks(5);
    EXPECT_TRUE(internalFaultActive(kFaultSlicerHeaterVoltageLow));
    EXPECT_TRUE(internalFaultActive(kFaultCollisionCellRF));
    EXPECT_FALSE(internalFaultActive(kFaultHexapole2RF));
    EXPECT_FALSE(internalFaultActive(kFaultSlicerHeaterCurrentLow)) << "five polls are suspicion";
    h.tick();
    EXPECT_TRUE(internalFaultActive(kFaultSlicerHeaterCurrentLow)) << "the sixth raises it";
    h.command(kCommandRecover);
    h.bus().poke(1209, 5000); // overshoot
    h.ticks(2);
    EXPECT_TRUE(internalFaultActive(kFaultSlicerHeaterCurrentHigh));
    EXPECT_FALSE(internalFaultActive(kFaultSlicerHeaterCurrentLow));
}

TEST(StatusPoll, ReplyOfAnotherTypeOrCutShortIsHandledSafely) {
    instrumentStateType s;
    uint32_t* poll = makePollAtom();
    EXPECT_EQ(busOpCount(poll), 21);
    processStatusReadbacks(&s, poll, 0.0); // the request itself, not a reply
    EXPECT_EQ(s.mainboard1Status1, 0u);
    poll[CAtom::ulType] = replyType(eMSEWrite);
    poll[kAtomHeaderWords] = 1000; // claims more operations than it holds
    writeRecord(poll + 27, xActionType{kBusRead, 1024, 0x55, kTagStatusPoll});
    processStatusReadbacks(&s, poll, 0.0);
    EXPECT_EQ(s.mainboard1Status1, 0x55u);
    bFree(poll);
}

class Revisions : public ::testing::Test {
  protected:
    void SetUp() override { h.start(); }
    void detect(uint32_t acq, uint32_t mb1, uint32_t mb2) {
        uint32_t* reply = makeBusReply({{kBusRead, 8, acq, kTagRevisionDetect},
                                        {kBusRead, 1026, mb1, kNoTag},
                                        {kBusRead, 1538, mb2, kNoTag}});
        setMSERevisions(&h.state(), reply);
        bFree(reply);
    }
    EngineHarness h{BusPreset::zero};
};

TEST_F(Revisions, TableHoldsElevenDevicesWithTheirNamesAndTexts) {
    detect(0x8012, 0x1B000013, 0x1C000013);
    setRevision(2, "an engine revision that is much longer than thirty-nine characters");
    setRevision(11, "ignored");
    EXPECT_EQ(getRevision(11), nullptr);
    uint32_t* atom = makeSubsystemRevisionAtom();
    ASSERT_EQ(atom[CAtom::ulLen], 466u);
    EXPECT_EQ(atom[CAtom::ulType], 0x40000074u);
    EXPECT_EQ(atom[CAtom::ulSrc], 3u);
    EXPECT_EQ(atom[25], 11u);
    EXPECT_EQ(revisionText(atom, 0, true), "Instrument Firmware    ");
    EXPECT_EQ(revisionText(atom, 0, false), "14.570");
    EXPECT_EQ(revisionText(atom, 2, false), "an engine revision that is much longer ");
    EXPECT_EQ(revisionText(atom, 4, false), "0x1b000013");
    EXPECT_EQ(revisionText(atom, 5, false), "0x1c000013");
    EXPECT_EQ(revisionText(atom, 6, true), "Acquisition Board Logic");
    EXPECT_EQ(revisionText(atom, 6, false), "0x8012");
    EXPECT_EQ(revisionText(atom, 10, true), "Funnel RF Firmware     ");
    bFree(atom);
    EXPECT_EQ(h.state().mainBoardRev, 0x1B);
    EXPECT_EQ(h.state().mainBoardZoneRev, 3);
}

TEST_F(Revisions, FlavourFollowsBit15OfTheBoardLogicUnlessForced) {
    detect(0x8000, 0x1B000013, 0);
    EXPECT_EQ(getInstrumentFlavor(), 40);
    detect(0x7FFF, 0x1B000013, 0);
    EXPECT_EQ(getInstrumentFlavor(), 19);
    g_forceInstrumentFlavor = 1;
    EXPECT_EQ(getInstrumentFlavor(), 23);
    g_forceInstrumentFlavor = 0;
    // The flavour setting stands in for the logic register; the console's
    // force still wins over it.
    setSetting(Setting::instrumentFlavour, "R4802A");
    EXPECT_EQ(getInstrumentFlavor(), 23);
    g_forceInstrumentFlavor = 1;
    g_forceInstrumentFlavorValue = 41;
    EXPECT_EQ(getInstrumentFlavor(), 41);
    g_forceInstrumentFlavor = 0;
    g_forceInstrumentFlavorValue = 23;
    setSetting(Setting::instrumentFlavour, "");
    EXPECT_EQ(getInstrumentFlavor(), 19);
}

TEST_F(Revisions, OverrideFilesChangeZoneRevisionTurbosPowerLineAndGauges) {
    const std::string folder = controllerFolder();
    detect(0x8012, 0x12000004, 0); // old logic (0x12 = 18), zone revision 4
    EXPECT_EQ(h.state().vaporizerHeaterNotAllowed, 1);
    EXPECT_EQ(g_modelTurboManufacture, 1);
    EXPECT_DOUBLE_EQ(g_xesiPowerLineVoltage, 0.1);

    writeFile(folder + "/EdwardsOverride.txt", "");
    writeFile(folder + "/powerLineVoltage.txt", "55\n");
    writeFile(folder + "/MainBoardACOverride.txt", "1\n");
    detect(0x8012, 0x1B000003, 0);
    EXPECT_EQ(g_modelTurboManufacture, 0);
    EXPECT_DOUBLE_EQ(g_xesiPowerLineVoltage, 0.55);
    EXPECT_EQ(g_mainACBoardRev, 1);

    writeFile(folder + "/MainBoardOverride.txt", "");
    detect(0x8012, 0x1B000003, 0);
    EXPECT_EQ(h.state().mainBoardZoneRev, 4) << "Rev C forced";
    h.state().apciHeaterSetpointActual = 100.0f;
    uint32_t* heaters = makeHeaterControlAtom(&h.state());
    EXPECT_EQ(busOp(heaters, 0).value, 399u); // 100 x 3.999
    bFree(heaters);

    struct Case {
        const char* text;
        double fraction;
        int ac;
    };
    const Case cases[] = {
        {"101", 0.1, 0}, {"-1", 0.1, 0}, {"abc", 0.1, 0}, {"0", 0.0, 0}, {"1", 0.01, 1},
    };
    for (const Case& c : cases) {
        writeFile(folder + "/powerLineVoltage.txt", c.text);
        writeFile(folder + "/MainBoardACOverride.txt", c.text);
        EXPECT_DOUBLE_EQ(readPowerLineVoltage(folder + "/powerLineVoltage.txt"), c.fraction)
            << c.text;
        EXPECT_EQ(mainBoardACRev(folder + "/MainBoardACOverride.txt"), c.ac) << c.text;
    }
    g_mainACBoardRev = 0;
    g_modelTurboManufacture = 0;
    g_xesiPowerLineVoltage = 0.1;
}

TEST(ConfigFile, GenerationFromTheKernelRelease) {
    struct Case {
        const char* kernel;
        const char* processor;
        int generation;
    };
    const Case cases[] = {
        {"2.4.31", "i686", 4},         {"2.4.33.3", "i686", 5},         {"2.6.29.6-smp", "Atom", 6},
        {"2.6.29.6-smp", "x86_64", 7}, {"6.1.0-13-amd64", "x86_64", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(keelboardGeneration(c.kernel, c.processor), c.generation) << c.kernel;
}

TEST(ConfigFile, WrittenFromTheSystemWithTabsAndCrLf) {
    EngineHarness h; // writes it at the end of the start sequence
    setRevision(1, "UNKNOWN");
    h.start();
    char kernel[20];
    ASSERT_EQ(getKernelVersion(kernel, sizeof kernel), 0);
    const std::string path = controllerFile("config.txt");
    const std::string expected = std::string("KeelboardType\t0\r\n") +
                                 "FirmwareVersion\t14.570\r\n" + "DSPVersion\tUNKNOWN\r\n" +
                                 "DecisionEngineVersion\t" + getRevision(2) + "\r\n" +
                                 "KernelVersion\t" + kernel + "\r\n" + "PlxDriverVersion\t4.2\r\n" +
                                 "Funnel DC Firmware Version\t" + getRevision(9) + "\r\n" +
                                 "Funnel RF Firmware Version\t" + getRevision(10) + "\r\n";
    EXPECT_EQ(readFile(path), expected) << "the DSP had not answered yet";

    // With the driver's folder under the base folder, the newer driver.
    ASSERT_EQ(mkdir((h.base() + "/PlxLinux").c_str(), 0755), 0);
    setRevision(1, "3.7");
    ASSERT_EQ(writeConfigToFile(), 1);
    const std::string text = readFile(path);
    EXPECT_NE(text.find("DSPVersion\t3.7\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("PlxDriverVersion\t6.10\r\n"), std::string::npos) << text;

    // A folder that cannot be written: -1 and a trace.
    setSetting(Setting::baseFolder, h.base() + "/missing");
    const int before = traceLinesWith("Can not open: ");
    EXPECT_EQ(writeConfigToFile(), -1);
    EXPECT_EQ(traceLinesWith("Can not open: "), before + 1);
}

TEST(LinkCheck, OneCorruptedOperationPassesTwoFail) {
    uint32_t* atom = makeLinkCheckAtom();
    ASSERT_EQ(busOpCount(atom), kLinkCheckOps);
    EXPECT_EQ(busOp(atom, 4999).value, 4999u);
    EXPECT_EQ(busOp(atom, 0).address, 1279u);
    atom[CAtom::ulType] = replyType(eMSEWrite);
    resetLinkCheckExpectation();
    EXPECT_EQ(validateLinkCheckAtom(atom), 0);
    incrementLinkCheckAtom(atom); // the second copy: mainboard 2's address
    EXPECT_EQ(busOp(atom, 17).address, 1791u);
    atom[27 + 4 * 10 + 2] = 9; // one value corrupted
    const int passed = traceLinesWith("validateLinkCheck():  PASSED");
    EXPECT_EQ(validateLinkCheckAtom(atom), 1);
    EXPECT_EQ(traceLinesWith("validateLinkCheck():  PASSED"), passed + 1);
    incrementLinkCheckAtom(atom);
    atom[27 + 4 * 11 + 1] = 1280; // and an address
    EXPECT_EQ(validateLinkCheckAtom(atom), 2);
    EXPECT_GE(traceLinesWith("validateLinkCheck():  FAIL!! 2 errors"), 1);
    // A reply cut short counts its missing operations as errors.
    incrementLinkCheckAtom(atom);
    atom[0] = 27 + 4 * 4000;
    EXPECT_EQ(validateLinkCheckAtom(atom), 1000 + 1);
    bFree(atom);
}

} // namespace mainboardsTest
