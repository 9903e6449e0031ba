// The readback digest against the fake method object (the shipped instrument
// configuration): what each changed word of a spectrum's blocks notifies,
// writes and switches, the full readback pass every 5 s on an injected
// clock, the polarity and lens-voltage fix-ups of the incoming blocks, the
// ion source, the firmware's run states driving a run, and the temperature
// not-ready bit.
#include <bit>
#include <cmath>

#include "configuration/Config_File.h"
#include "configuration/driverStrings.h"
#include "privateProfile.h"
#include "scopedSetting.h"
#include "tests/dataInstanceFixture.h"

namespace {

constexpr int32_t kMSOptionsWord = e_apciCap + 4; // readback 109

std::string actualAt(const char* name) {
    return std::string("REG[ACTUAL].OBJ[1].NDR[") + name + "]";
}

class MetadataDigestTest : public DataInstanceTest {
  protected:
    void start(const std::vector<std::string>& config = {}) {
        std::vector<std::string> lines = config;
        lines.push_back("TraceFile=" + logPath());
        writeConfig(lines);
        clock = &manualClock(100'000);
        driver = &addDriver();
        ASSERT_TRUE(instance().Initialized());
        method = methodObjects.last();
        driver->clear();
    }
    // A spectrum wrapper whose blocks hold `base`'s words, then the
    // readback and setpoint words given.
    std::unique_ptr<CWrapperAtom> spectrum(int32_t kind = ATOMTYPE_SPECTRUM) {
        auto wrapper = std::make_unique<CWrapperAtom>(kind, 16);
        std::copy(base.begin(), base.end(), wrapper->m_blocks.begin());
        return wrapper;
    }
    void readback(int32_t word, float value) {
        base[kReadbackOffset + word] = std::bit_cast<uint32_t>(value);
    }
    void readbackInt(int32_t word, int32_t value) {
        base[kReadbackOffset + word] = static_cast<uint32_t>(value);
    }
    void setpoint(int32_t word, float value) { base[word] = std::bit_cast<uint32_t>(value); }
    HRESULT digest(int32_t kind = ATOMTYPE_SPECTRUM) {
        last = spectrum(kind);
        return instance().UpdateMetadataAtom(*last);
    }
    uint32_t copyWord(int32_t n) {
        CriticalSectionLock lock(g_csGlobal);
        return instance().ControlBlockCopy().at(static_cast<size_t>(n));
    }
    int32_t actual(const char* name) const {
        return method->configuration().indexOf(MSParameterKind::Actual, name);
    }
    std::vector<double> valuesAt(const std::string& location) const {
        std::vector<double> out;
        for (const RecordedNotification& n : driver->notificationsAt(location))
            out.push_back(n.value.vt() == VT_R8 ? n.value.dblVal() : std::nan(""));
        return out;
    }
    // The ion-source values UpdateIonSource notified.
    std::vector<int32_t> ionSourceNotifications() const {
        std::vector<int32_t> out;
        for (const RecordedNotification& n : driver->notificationsAt(actualAt("IONSOURCE")))
            out.push_back(n.value.vt() == VT_I4 ? n.value.lVal() : INT32_MIN);
        return out;
    }
    std::vector<double> actualValues(const char* name) const {
        return valuesAt(cFormat(driverString(IDS_LOC_NONSCANACTUAL).c_str(), actual(name)));
    }
    std::string configured(const char* key) const {
        char text[256] = {};
        GetPrivateProfileString("ZIRI", key, "", text, sizeof text, configPath().c_str());
        return text;
    }
    bool hasErrorString(int32_t id) const {
        for (const ErrorString& e : CDataInstance::Shared().ErrorStrings())
            if (e.m_nResourceId == id)
                return true;
        return false;
    }
    void put(const char* name, const Variant& value) {
        ASSERT_EQ(method->put_SetpointValue(method->indexOf(name), 0, 0, value), S_OK) << name;
    }
    void walkTo(std::initializer_list<int32_t> states) {
        for (const int32_t s : states)
            ASSERT_TRUE(instance().UpdateRunStates(s)) << s;
    }

    ManualClock* clock = nullptr;
    FakeDriverObject* driver = nullptr;
    ComPtr<CFakeMethodObject> method;
    std::vector<uint32_t> base = blankBlocks();
    // Blocks whose MS-option word equals the copy's first value, so that
    // a test sees the MS option change only where it sets one.
    static std::vector<uint32_t> blankBlocks() {
        std::vector<uint32_t> blocks(kBlockPairWords, 0);
        blocks[kReadbackOffset + kMSOptionsWord] = std::bit_cast<uint32_t>(640.0f);
        return blocks;
    }
    std::unique_ptr<CWrapperAtom> last;
};

// ------------------------------------------------------ first call, kind 6

TEST_F(MetadataDigestTest, TheFirstSpectrumWithoutAnIonSourceRunsTheSourceStepsSilently) {
    start();
    ASSERT_EQ(instance().IonSourceType(), -3);
    EXPECT_EQ(digest(), S_OK);
    // Word 61 is forced to -3, differs from the copy's 0, and is digested.
    EXPECT_EQ(static_cast<int32_t>(last->ReadbackWord(e_sprayChamberType)), -3);
    EXPECT_EQ(static_cast<int32_t>(copyWord(kReadbackOffset + e_sprayChamberType)), -3);
    EXPECT_EQ(instance().IonSourceType(), -3);
    // Stored, and the ion source checked against the method and notified.
    EXPECT_EQ(configured("IonSourceType"), "-3");
    ASSERT_FALSE(ionSourceNotifications().empty());
    EXPECT_EQ(ionSourceNotifications().back(), -3);
    EXPECT_EQ(actualValues("SprayChamType"), std::vector<double>{-1.0});
    EXPECT_EQ(reportsOf(*driver, 8692), 0u);
    // The MS option's copy word starts at the initial option id less 3776.
    EXPECT_EQ(std::bit_cast<float>(copyWord(kReadbackOffset + kMSOptionsWord)), 640.0f);
}

TEST_F(MetadataDigestTest, AReadbackOnlyWrapperBeforeTheOptionsOnlySetsUpTheFirstCall) {
    start();
    setpoint(e_msstream_valve, 1.0f);
    setpoint(e_cds_valve, 2.7f);
    readback(e_gasTemp, 250.0f);
    EXPECT_EQ(digest(ATOMTYPE_GENERIC), S_OK);
    EXPECT_EQ(instance().LCStreamToMS(), 1);
    EXPECT_EQ(instance().CalibrateSolution(), 2);
    // Nothing compared, notified or kept.
    EXPECT_EQ(copyWord(kReadbackOffset + e_gasTemp), 0u);
    EXPECT_TRUE(driver->notifications().empty());
    EXPECT_TRUE(ionSourceNotifications().empty());
    // The next spectrum is no first call: the states stay.
    setpoint(e_msstream_valve, 0.0f);
    EXPECT_EQ(digest(), S_OK);
    EXPECT_EQ(instance().LCStreamToMS(), 1);
    EXPECT_EQ(valuesAt(actualAt("GASTEMP")), std::vector<double>{250.0});
}

// -------------------------------------------------------------- full pass

TEST_F(MetadataDigestTest, AReadbackChangedBetweenFullPassesIsNotifiedOnceWithTheNewestValue) {
    start();
    readback(e_gasTemp, 100.0f);
    ASSERT_EQ(digest(), S_OK); // the first pass is full
    EXPECT_EQ(valuesAt(actualAt("GASTEMP")), std::vector<double>{100.0});
    for (const float v : {150.0f, 180.0f}) {
        clock->advance(2000);
        readback(e_gasTemp, v);
        ASSERT_EQ(digest(), S_OK);
    }
    EXPECT_EQ(valuesAt(actualAt("GASTEMP")), std::vector<double>{100.0});
    EXPECT_EQ(std::bit_cast<float>(copyWord(kReadbackOffset + e_gasTemp)), 100.0f);
    clock->advance(1000); // 5 s after the first pass
    readback(e_gasTemp, 200.0f);
    ASSERT_EQ(digest(), S_OK);
    EXPECT_EQ(valuesAt(actualAt("GASTEMP")), (std::vector<double>{100.0, 200.0}));
    EXPECT_EQ(actualValues("GasTemp"), (std::vector<double>{100.0, 200.0}));
    // The always-digested words are seen with every spectrum.
    clock->advance(10);
    readback(e_msstream_valve, 1.0f);
    ASSERT_EQ(digest(), S_OK);
    EXPECT_EQ(valuesAt(actualAt("LCSTREAMTOMS")), std::vector<double>{1.0});
}

// ----------------------------------------------------- readback reactions

TEST_F(MetadataDigestTest, VacuumReadbacksAreScaledOnTheTofClassOnly) {
    struct Case {
        int32_t modelClass;
        float value;
        double expected;
    } cases[] = {{0, 1.0f, 0.76}, {1, 1.0f, 1.0}, {0, 2.0f, 1.52}, {2, 1.0f, 1.0}};
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.modelClass << " " << c.value);
        globalEnumMSInstumentType = c.modelClass;
        driver->clear();
        readback(e_roughVac, c.value);
        readback(e_highVac, c.value);
        clock->advance(5000);
        ASSERT_EQ(digest(), S_OK);
        for (const char* location : {"ROUGHVAC", "HIGHVAC"}) {
            const auto notified = valuesAt(actualAt(location));
            ASSERT_EQ(notified.size(), 1u) << location;
            EXPECT_NEAR(notified[0], c.expected, 1e-6) << location;
        }
        EXPECT_NEAR(actualValues("RoughVac").at(0), c.expected, 1e-6);
        // Each case changes the word: 1.0, then 1.0 again needs another value.
        readback(e_roughVac, 0.0f);
        readback(e_highVac, 0.0f);
        clock->advance(5000);
        ASSERT_EQ(digest(), S_OK);
    }
}

TEST_F(MetadataDigestTest, TheFirmwareVersionIsCheckedWrittenAndNotified) {
    struct Case {
        const char* check; // FWVersionCheck, null: missing
        float version;
        bool tooOld;
    } cases[] = {
        {"1", 5.560f, true},
        {"1", 5.561f, false},
        {nullptr, 5.560f, false},
        {"0", 4.100f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        std::vector<std::string> config;
        if (c.check)
            config.push_back(std::string("FWVersionCheck=") + c.check);
        start(config);
        readback(e_parm_version, c.version);
        ASSERT_EQ(digest(), S_OK);
        EXPECT_EQ(hasErrorString(8589), c.tooOld);
        const std::string text = cFormat("%7.3f", static_cast<double>(c.version));
        // "%7.3f" pads to seven; the file keeps the value without the padding.
        EXPECT_EQ(configured("FirmwareVersion"), text.substr(text.find_first_not_of(' ')));
        const auto notes =
            driver->notificationsAt("REG[CONFIGURATION].OBJ[1].NDR[FIRMWAREVERSION]");
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(notes[0].value.bstrVal().str(), text);
        drivers.clear();
        CDataInstance::DeleteShared();
    }
}

TEST_F(MetadataDigestTest, SerialNumberAndMSOptionComeFromTheirReadbacks) {
    start();
    readbackInt(e_long_extra1, 12345678);
    readback(kMSOptionsWord, 40.0f);
    ASSERT_EQ(digest(), S_OK);
    EXPECT_EQ(instance().SerialNumber().str(), "US12345678");
    EXPECT_EQ(configured("SerialNumber"), "US12345678");
    const auto serial = driver->notificationsAt("REG[CONFIGURATION].OBJ[1].NDR[COMPONENTSN]");
    ASSERT_EQ(serial.size(), 1u);
    EXPECT_EQ(serial[0].value.bstrVal().str(), "US12345678");
    EXPECT_EQ(instance().MSOptionId(), 4416 + 40);
    // Characters that are no text (a readback not filled in yet) keep the number.
    readbackInt(e_long_extra4, -1);
    readbackInt(e_long_extra1, 65535);
    clock->advance(5000);
    ASSERT_EQ(digest(), S_OK);
    EXPECT_EQ(instance().SerialNumber().str(), "US12345678");
    readbackInt(e_long_extra4, 'S' | 'G' << 8 | 'Q' << 16 | 'T' << 24);
    readbackInt(e_long_extra1, 2418 << 16 | 7);
    clock->advance(5000);
    ASSERT_EQ(digest(), S_OK);
    EXPECT_EQ(instance().SerialNumber().str(), "SG2418QT07");
    EXPECT_TRUE(instance().MSOptionsKnown());
}

TEST_F(MetadataDigestTest, TheRunTimeIsReportedInMinutesUpToTheStopTimeAndOnlyInARun) {
    start();
    put("StopMode", Variant(int16_t{0}));
    put("StopTime", Variant(2.0));
    ASSERT_EQ(instance().UpdateStopTime(), S_OK);
    readback(e_runRetentionTime, 30'000.0f);
    ASSERT_EQ(digest(), S_OK); // ready: ignored, the copy keeps 0
    EXPECT_TRUE(valuesAt(actualAt("RUNTIME")).empty());
    EXPECT_EQ(copyWord(kReadbackOffset + e_runRetentionTime), 0u);

    walkTo({kTofConnecting, kTofReady});
    ASSERT_EQ(instance().PrepareRun(0), S_OK);
    walkTo({kTofWaiting, kTofRun});
    for (const float ms : {60'000.0f, 500'000.0f}) {
        clock->advance(5000);
        readback(e_runRetentionTime, ms);
        ASSERT_EQ(digest(), S_OK);
    }
    EXPECT_EQ(valuesAt(actualAt("RUNTIME")), (std::vector<double>{1.0, 2.0}));
    EXPECT_EQ(std::bit_cast<float>(copyWord(kReadbackOffset + e_runRetentionTime)), 2.0f);
}

TEST_F(MetadataDigestTest, AReportedSprayChamberBecomesTheConfiguredSource) {
    struct Case {
        int32_t modelClass;
        int32_t configured; // before
        int32_t reported;
        int32_t expected;
        int32_t message; // the host value the report names, -1 none
    } cases[] = {
        {1, -3, 1, 1, 7},                        // APCI
        {1, -3, 14, 14, 11}, {1, -3, 8, 8, -1},  // no host value: no report
        {1, 1, 0, 0, 0},     {1, 1, 12, 1, 7},   // unknown codes keep the source
        {1, 1, -1, 1, 7},    {0, -3, 0, -3, -1}, // TOF class without a source
        {-1, 2, 0, 2, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reported);
        start();
        globalEnumMSInstumentType = c.modelClass;
        instance().SetIonSourceType(c.configured);
        readbackInt(e_sprayChamberType, c.configured);
        ASSERT_EQ(digest(), S_OK); // first call: the configured source, no change
        driver->clear();
        readbackInt(e_sprayChamberType, c.reported);
        ASSERT_EQ(digest(), S_OK);
        EXPECT_EQ(instance().IonSourceType(), c.expected);
        EXPECT_EQ(configured("IonSourceType"), std::to_string(c.expected));
        ASSERT_FALSE(ionSourceNotifications().empty());
        EXPECT_EQ(ionSourceNotifications().back(), c.expected);
        EXPECT_EQ(static_cast<int32_t>(copyWord(kReadbackOffset + e_sprayChamberType)), c.reported);
        const std::string taken = messageCatalogue().text(8692).value();
        std::vector<std::string> reported;
        for (const RecordedReport& r : driver->reports())
            if (r.fields.message.str().rfind(taken, 0) == 0)
                reported.push_back(r.fields.message.str().substr(taken.size()));
        if (c.message >= 0)
            EXPECT_EQ(reported, std::vector<std::string>{std::to_string(c.message)});
        else
            EXPECT_TRUE(reported.empty());
        EXPECT_EQ(actualValues("SprayChamType").size(), 1u);
        drivers.clear();
        CDataInstance::DeleteShared();
        base = blankBlocks();
    }
}

// ----------------------------------------------------- incoming fix-ups

TEST_F(MetadataDigestTest, LensVoltagesTurnAbsoluteForAtMostEightExperiments) {
    struct Case {
        int32_t experiments;
        int32_t absolute; // experiments whose words turn positive
    } cases[] = {{0, 0}, {1, 1}, {3, 3}, {8, 8}, {12, 8}, {-2, 0}};
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.experiments);
        for (int32_t w = e_esCap; w < e_esCap + 8 * 17; ++w)
            setpoint(w, -1.0f); // every array from 73 to 208
        base[e_experiment_tag] = static_cast<uint32_t>(c.experiments);
        ASSERT_EQ(digest(), S_OK);
        for (int32_t i = 0; i < kBlockArrayEntries; ++i) {
            const float want = i < c.absolute ? 1.0f : -1.0f;
            for (const int32_t first : {e_esCap, e_fragment, e_skim1})
                EXPECT_EQ(std::bit_cast<float>(last->BlockWord(first + i)), want) << first + i;
        }
        // Beyond the three arrays nothing changes, whatever the count says.
        for (const int32_t w : {+e_esChamber, e_esChamber + 3, +e_skim2, e_skim2 + 3})
            EXPECT_EQ(std::bit_cast<float>(last->BlockWord(w)), -1.0f) << w;
    }
}

TEST_F(MetadataDigestTest, PolarityWordsFollowExperimentZero) {
    struct Case {
        int32_t view;
        int32_t methodFast;
        int32_t tuneFast;
        float polarity;
        float second;      // word 66 after
        float thirdFourth; // words 67, 68 after (fast: untouched)
    } cases[] = {
        {0, 1, 0, 0.0f, 1.0f, 9.0f}, {0, 1, 0, 1.0f, 0.0f, 9.0f}, {1, 0, 1, 0.0f, 1.0f, 9.0f},
        {0, 0, 1, 1.0f, 1.0f, 1.0f}, {1, 1, 0, 0.0f, 0.0f, 0.0f},
    };
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.view << c.methodFast << c.tuneFast << c.polarity);
        instance().SetViewContext(c.view);
        instance().SetFastPolarityRequested(c.methodFast);
        instance().SetFastPolarityEnabledInTuneMode(c.tuneFast);
        setpoint(e_ion_polarity, c.polarity);
        for (const int32_t w : {e_ion_polarity + 1, e_ion_polarity + 2, e_ion_polarity + 3}) {
            setpoint(w, 9.0f);
            readback(w, 9.0f);
        }
        setpoint(e_vLiner, 11.0f);
        setpoint(e_vMcpBack, 12.0f);
        setpoint(e_esChamber, 0.0f);
        setpoint(e_apciExtra3, 0.0f);
        ASSERT_EQ(digest(), S_OK);
        const auto sp = [&](int32_t w) { return std::bit_cast<float>(last->BlockWord(w)); };
        const auto rb = [&](int32_t w) { return std::bit_cast<float>(last->ReadbackWord(w)); };
        EXPECT_EQ(sp(e_ion_polarity + 1), c.second);
        EXPECT_EQ(rb(e_ion_polarity + 1), c.second);
        EXPECT_EQ(sp(e_ion_polarity + 3), c.thirdFourth);
        EXPECT_EQ(rb(e_ion_polarity + 2), c.thirdFourth);
        const bool fast = c.view == 1 ? c.tuneFast == 1 : c.methodFast == 1;
        // Fast switching: experiment 0 of the arrays takes the scalars.
        EXPECT_EQ(sp(e_esChamber), fast ? 11.0f : 0.0f);
        EXPECT_EQ(sp(e_apciExtra3), fast ? 12.0f : 0.0f);
    }
}

// ---------------------------------------------------------- run states

TEST_F(MetadataDigestTest, TheFirmwareRunStatesDriveTheRun) {
    start();
    readbackInt(e_run_state, 2);
    ASSERT_EQ(digest(), S_OK);
    walkTo({kTofConnecting, kTofReady});
    ASSERT_EQ(instance().PrepareRun(0), S_OK);
    ASSERT_EQ(instance().GetInstrumentRunState(), kTofPreparing);
    EXPECT_EQ(instance().ClockWhileNotData(), 100'000);

    // ARMED: waiting, the run time back to 0.
    clock->advance(40);
    readbackInt(e_run_state, 3);
    driver->clear();
    ASSERT_EQ(digest(), S_OK);
    EXPECT_EQ(instance().GetInstrumentRunState(), kTofWaiting);
    EXPECT_EQ(valuesAt(actualAt("RUNTIME")), std::vector<double>{0.0});
    EXPECT_EQ(actualValues("Status"), (std::vector<double>{0.0, 3.0}));

    // RUNNING: the start clock from the spectrum, the chromatogram clock on.
    ASSERT_EQ(instance().StartRun(0), S_OK);
    clock->advance(250);
    readbackInt(e_run_state, 4);
    last = spectrum();
    last->m_nCurrentTimeMs = 1234;
    ASSERT_EQ(instance().UpdateMetadataAtom(*last), S_OK);
    EXPECT_EQ(instance().LastStartClock(), 1234u);
    EXPECT_EQ(instance().ChromatogramTime(), 290); // since the first readback
    EXPECT_EQ(instance().ClockWhileNotData(), 100'290);

    // READY again during the run: the run ends.
    walkTo({kTofRun});
    clock->advance(10);
    readbackInt(e_run_state, 2);
    ASSERT_EQ(digest(), S_OK);
    EXPECT_TRUE(instance().StopRequested());
}

TEST_F(MetadataDigestTest, ArmedWhileReadyWithAPreparedRunClearsThePreparation) {
    start();
    readbackInt(e_run_state, 2);
    ASSERT_EQ(digest(), S_OK);
    walkTo({kTofConnecting, kTofReady});
    ASSERT_EQ(instance().PrepareRun(0), S_OK);
    walkTo({kTofReady}); // the host stopped before the firmware armed
    ASSERT_TRUE(instance().RunPrepared());
    readbackInt(e_run_state, 3);
    ASSERT_EQ(digest(), S_OK);
    EXPECT_FALSE(instance().RunPrepared());
    EXPECT_EQ(instance().GetInstrumentRunState(), kTofReady);
}

// --------------------------------------------------- temperature readiness

TEST_F(MetadataDigestTest, TemperatureReadinessWaitsForFiveSecondsInsideTolerance) {
    start();
    instance().SetIonSourceType(0); // ESI: no vaporizer, no sheath gas
    readbackInt(e_sprayChamberType, 0);
    instance().UpdateNotReadyStates(kNotReadyTemperature, 1);
    const auto notReady = [&] { return instance().States().IsNotReady(kNotReadyTemperature); };
    // Gas temperature 300 +- 10, drying gas 5, nebulizer 30 (the defaults).
    readback(e_gasTemp, 250.0f);
    readback(e_dryingGas, 5.0f);
    readback(e_nebPres, 30.0f);
    readback(e_vaporizer, 0.0f); // far off, but not this source's
    ASSERT_EQ(digest(), S_OK);
    EXPECT_TRUE(notReady());
    // The readback is seen inside at the next full pass (105,000); the last
    // outside check, at 104,999, starts the 5 s.
    clock->advance(4999);
    ASSERT_EQ(digest(), S_OK);
    readback(e_gasTemp, 295.0f);
    clock->advance(1);
    ASSERT_EQ(digest(), S_OK);
    EXPECT_TRUE(notReady()) << "inside since now";
    clock->advance(4998);
    ASSERT_EQ(digest(), S_OK);
    EXPECT_TRUE(notReady());
    clock->advance(1);
    ASSERT_EQ(digest(), S_OK);
    EXPECT_FALSE(notReady());
    // Outside again holds nothing once the bit is clear.
    readback(e_gasTemp, 100.0f);
    clock->advance(5000);
    ASSERT_EQ(digest(), S_OK);
    EXPECT_FALSE(notReady());
}

// A test's wait scale shortens the hold as it does the driver's other waits.
TEST_F(MetadataDigestTest, TemperatureHoldFollowsTheWaitScale) {
    const ScopedSetting scale("MARROWICK_WAIT_SCALE", "0.2");
    start();
    instance().SetIonSourceType(0);
    readbackInt(e_sprayChamberType, 0);
    readback(e_gasTemp, 300.0f);
    readback(e_dryingGas, 5.0f);
    readback(e_nebPres, 30.0f);
    ASSERT_EQ(digest(), S_OK); // the hold starts: 1 s at this scale
    instance().UpdateNotReadyStates(kNotReadyTemperature, 1);
    clock->advance(999);
    ASSERT_EQ(digest(), S_OK);
    EXPECT_TRUE(instance().States().IsNotReady(kNotReadyTemperature));
    clock->advance(1);
    ASSERT_EQ(digest(), S_OK);
    EXPECT_FALSE(instance().States().IsNotReady(kNotReadyTemperature));
}

TEST_F(MetadataDigestTest, ASetpointOfAnotherSprayChamberNeverHoldsTheTemperatureBit) {
    start();
    instance().SetIonSourceType(1); // APCI: vaporizer and VaporAPCI apply, Vaporizer does not
    readbackInt(e_sprayChamberType, 1);
    put("Vaporizer", Variant(450.0));
    put("VaporAPCI", Variant(325.0));
    readback(e_gasTemp, 300.0f);
    readback(e_dryingGas, 5.0f);
    readback(e_nebPres, 30.0f);
    readback(e_vaporizer, 325.0f);
    ASSERT_EQ(digest(), S_OK);
    instance().UpdateNotReadyStates(kNotReadyTemperature, 1);
    clock->advance(5000);
    ASSERT_EQ(digest(), S_OK);
    EXPECT_FALSE(instance().States().IsNotReady(kNotReadyTemperature));
    // The same readback far from the APCI vaporizer holds it.
    instance().UpdateNotReadyStates(kNotReadyTemperature, 1);
    put("VaporAPCI", Variant(200.0));
    clock->advance(5000);
    ASSERT_EQ(digest(), S_OK);
    clock->advance(5000);
    ASSERT_EQ(digest(), S_OK);
    EXPECT_TRUE(instance().States().IsNotReady(kNotReadyTemperature));
}

// ------------------------------------------------------- setpoint words

TEST_F(MetadataDigestTest, ChangedSetpointsNotifyTheirExperimentLocations) {
    start();
    setpoint(e_fragment + 1, 150.0f);
    setpoint(e_esCap, 3500.0f);
    setpoint(e_octpeak + 3, 700.0f);
    setpoint(e_fragment + 5, 120.0f); // beyond the four notified experiments
    ASSERT_EQ(digest(), S_OK);
    EXPECT_EQ(valuesAt(actualAt("FRAGMENTOR:2")), std::vector<double>{150.0});
    EXPECT_EQ(valuesAt(actualAt("CAPILLARY:1")), std::vector<double>{3500.0});
    EXPECT_EQ(valuesAt(actualAt("OCTRFV:4")), std::vector<double>{700.0});
    EXPECT_TRUE(valuesAt(actualAt("FRAGMENTOR:6")).empty());
    EXPECT_EQ(std::bit_cast<float>(copyWord(e_fragment + 5)), 120.0f);
    // The sequence number in word 54 is the acknowledgement's: a spectrum
    // carrying it, or a negative one, leaves the copy to the response.
    for (const float sequence : {-1.0f, 16384.0f}) {
        setpoint(e_extra_valve3, sequence);
        ASSERT_EQ(digest(), S_OK);
        EXPECT_EQ(copyWord(e_extra_valve3), 0u);
    }
    EXPECT_EQ(instance().UpdateParameterAtom(16384.0f), S_OK);
    EXPECT_EQ(std::bit_cast<float>(copyWord(e_extra_valve3)), 16384.0f);
}

} // namespace
