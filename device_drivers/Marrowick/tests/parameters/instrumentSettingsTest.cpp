// The instrument settings of the data instance against the fake method
// object: the configured ion source and its notifications, the control
// state written back, the tune file (loaded, created, refused), the mass
// range text, the inlet controls and their words in a parameter atom.
#include <bit>
#include <filesystem>

#include "configuration/Config_File.h"
#include "configuration/driverStrings.h"
#include "parameterBlock.h"
#include "privateProfile.h"
#include "tests/dataInstanceFixture.h"

namespace {

class InstrumentSettingsTest : public DataInstanceTest {
  protected:
    void start(const std::vector<std::string>& config = {}) {
        std::vector<std::string> lines = config;
        lines.push_back("TraceFile=" + logPath());
        writeConfig(lines);
        driver = &addDriver();
        ASSERT_TRUE(instance().Initialized());
        method = methodObjects.last();
        driver->clear();
    }
    std::string configured(const char* key) const {
        char text[256] = {};
        GetPrivateProfileString("ZIRI", key, "", text, sizeof text, configPath().c_str());
        return text;
    }
    int32_t actual(const char* name) const {
        return method->configuration().indexOf(MSParameterKind::Actual, name);
    }
    std::vector<RecordedNotification> sprayChamberNotices() const {
        return driver->notificationsAt(
            cFormat("NonscanActualsValueFromIndex(%d)", actual("SprayChamType")));
    }
    void put(const char* name, const Variant& v) {
        ASSERT_EQ(method->put_SetpointValue(method->indexOf(name), 0, 0, v), S_OK) << name;
    }
    void setReadback(int32_t word, uint32_t bits) {
        CriticalSectionLock lock(g_csGlobal);
        instance().ControlBlockCopy().at(static_cast<size_t>(kBlockWords + word)) = bits;
    }
    static float blockWord(const std::vector<uint32_t>& atom, int32_t n) {
        return std::bit_cast<float>(atom.at(static_cast<size_t>(kAtomHeaderWords + n)));
    }

    FakeDriverObject* driver = nullptr;
    ComPtr<CFakeMethodObject> method;
};

TEST_F(InstrumentSettingsTest, TheHostsIonSourceIsConfiguredStoredAndNotified) {
    start();
    globalEnumMSInstumentType = 0;
    ASSERT_EQ(instance().PutInstrumentIonSource(8), S_OK);
    EXPECT_EQ(instance().IonSourceType(), 2);
    EXPECT_EQ(configured("IonSourceType"), "2");
    ASSERT_FALSE(sprayChamberNotices().empty());
    EXPECT_EQ(sprayChamberNotices().back().value.dblVal(), 8.0);
    const auto source = driver->notificationsAt("REG[ACTUAL].OBJ[1].NDR[IONSOURCE]");
    ASSERT_FALSE(source.empty());
    EXPECT_EQ(source.front().value.lVal(), 2);
    int32_t host = 0;
    EXPECT_EQ(instance().GetInstrumentIonSource(&host), S_OK);
    EXPECT_EQ(host, 8);

    ASSERT_EQ(instance().PutInstrumentIonSource(-1), S_OK);
    EXPECT_EQ(instance().IonSourceType(), -1);
    EXPECT_EQ(sprayChamberNotices().back().value.dblVal(), -1.0);
    EXPECT_EQ(instance().GetInstrumentIonSource(&host), S_OK);
    EXPECT_EQ(host, -1);
}

TEST_F(InstrumentSettingsTest, AQTofTakesTheHostsSourceOnlyWhileTheFirmwareReportsNone) {
    start();
    globalEnumMSInstumentType = 1;
    instance().SetIonSourceType(0);
    setReadback(e_sprayChamberType, 4u);
    EXPECT_EQ(instance().PutInstrumentIonSource(7), E_ACCESSDENIED);
    EXPECT_EQ(instance().IonSourceType(), 0);
    setReadback(e_sprayChamberType, static_cast<uint32_t>(-1));
    EXPECT_EQ(instance().PutInstrumentIonSource(7), S_OK);
    EXPECT_EQ(instance().IonSourceType(), 1);
}

TEST_F(InstrumentSettingsTest, ASourceThatDiffersFromTheMethodMarksNotReadyUntilTheyAgree) {
    start();
    put("SprayChamType", Variant(int16_t{7})); // APCI
    instance().SetIonSourceType(0);
    ASSERT_EQ(instance().UpdateIonSource(), S_OK);
    EXPECT_NE(instance().States().NotReadyWord() & kNotReadyIonSource, 0);
    instance().SetIonSourceType(1);
    ASSERT_EQ(instance().UpdateIonSource(), S_OK);
    EXPECT_EQ(instance().States().NotReadyWord() & kNotReadyIonSource, 0);
}

TEST_F(InstrumentSettingsTest, TheControlStateIsWrittenBackOnlyForItsThreeStates) {
    start();
    g_ConfigFile.SetValue("ControlState", 99);
    instance().PutControlStateToRegistry(ACQ_Operating); // still suppressed
    EXPECT_EQ(configured("ControlState"), "99");
    instance().SetControlStateWriteBackSuppressed(false);
    const struct {
        int32_t state;
        const char* stored;
    } cases[] = {{ACQ_PumpingDown, "99"},
                 {ACQ_Operating, "10"},
                 {ACQ_Off, "12"},
                 {ACQ_StandingBy, "1"},
                 {ACQ_Faulting, "1"}};
    for (const auto& c : cases) {
        instance().PutControlStateToRegistry(c.state);
        EXPECT_EQ(configured("ControlState"), c.stored) << c.state;
    }
}

TEST_F(InstrumentSettingsTest, TheMassRangeTextFollowsTheTransientLength) {
    start();
    const struct {
        int16_t length;
        double mass;
        const char* text;
    } cases[] = {{0, 1700.0, "Low (1700)"}, {1, 3200.0, "Standard (3200)"}};
    for (const auto& c : cases) {
        put("enumLenOfTrans", Variant(c.length));
        ASSERT_EQ(instance().LoadTuneFileName(Variant(Bstr("other.tune.xml"))), S_OK);
        Bstr text;
        EXPECT_EQ(instance().GetMassRangeDescription(&text), c.mass);
        EXPECT_EQ(text.str(), c.text);
        put("TuneFileName", Variant(Bstr("atunes.tune.xml")));
    }
    put("enumLenOfTrans", Variant(int16_t{2}));
    ASSERT_EQ(instance().LoadTuneFileName(Variant(Bstr("high.tune.xml"))), S_OK);
    Bstr text;
    EXPECT_EQ(instance().GetMassRangeDescription(&text), 20000.0);
    EXPECT_EQ(text.str(), "High (20000)");
    EXPECT_EQ(instance().GetMassRangeDescription(nullptr), 20000.0);
}

TEST_F(InstrumentSettingsTest, ATuneFileNameIsLoadedFromTheTuneFolderOnlyWhenNew) {
    start();
    put("TuneFileName", Variant(Bstr("Mine.tune.xml")));
    const size_t loads = method->callCount("IQvlMSSTune.7");
    EXPECT_EQ(instance().LoadTuneFileName(Variant(Bstr("MINE.TUNE.XML"))), S_OK);
    EXPECT_EQ(method->callCount("IQvlMSSTune.7"), loads);
    for (const char* name : {"../escape.tune.xml", "sub/x.tune.xml", "a\\b.tune.xml", ""})
        EXPECT_EQ(instance().LoadTuneFileName(Variant(Bstr(name))), E_INVALIDARG) << name;
    EXPECT_EQ(instance().LoadTuneFileName(Variant(int32_t{3})), E_INVALIDARG);
    EXPECT_EQ(method->callCount("IQvlMSSTune.7"), loads);

    put("PolarityTune", Variant(int16_t{1}));
    put("FastPolarityTuneEnabled", Variant::fromBool(true));
    put("SaveDelta", Variant(int16_t{2})); // the loaded file's sampling rate
    ASSERT_EQ(instance().LoadTuneFileName(Variant(Bstr("next.tune.xml"))), S_OK);
    // Its bin width is in both calculators.
    for (const int32_t polarity : {0, 1}) {
        double binWidth = 0.0;
        instance().TimeToMassTable()->Calculator(polarity)->GetBinWidth(&binWidth);
        EXPECT_EQ(binWidth, BinWidthOfSamplingCode(2)) << polarity;
    }
    EXPECT_EQ(
        method->callCount("IQvlMSSTune.7(" + (base.path() / "Tune").string() + "/next.tune.xml)"),
        1u);
    EXPECT_EQ(instance().IonPolarityInTuneMode(), 1);
    EXPECT_EQ(instance().FastPolarityEnabledInTuneMode(), 1);
    Variant name;
    method->get_SetpointValue(method->indexOf("TuneFileName"), 0, 0, &name);
    EXPECT_EQ(name.bstrVal().str(), "next.tune.xml");
}

TEST_F(InstrumentSettingsTest, AViewChangeIsStoredAndRecomputesTheDisplayRange) {
    start();
    CMinMaxRangeDisplay& display = *instance().MinMaxRangeDisplay();
    int32_t first = 0, last = 0, mode = 0;
    ASSERT_EQ(display.GetMinMaxRangeMS1(1, 0, &first, &last, &mode), S_OK);
    ASSERT_TRUE(display.CacheValid());
    ASSERT_EQ(instance().PutViewContext(1), S_OK);
    EXPECT_FALSE(display.CacheValid()) << "the tune view's range comes with the next spectrum";
    EXPECT_EQ(configured("ViewContext"), "1");
    ASSERT_EQ(display.GetMinMaxRangeMS1(1, 0, &first, &last, &mode), S_OK);
    ASSERT_EQ(instance().PutViewContext(1), S_OK); // unchanged: the cache stays
    EXPECT_TRUE(display.CacheValid());
}

TEST_F(InstrumentSettingsTest, AStartUpWithoutATuneFileCreatesTheDefaultOrMarksNotReady) {
    // The configured name leaves the tune folder: the method's default is taken.
    start({"TuneFile=../../outside.tune.xml"});
    EXPECT_EQ(
        method->callCount("IQvlMSSTune.7(" + (base.path() / "Tune").string() + "/atunes.tune.xml)"),
        1u);
    EXPECT_EQ(
        method->callCount("IQvlMSSTune.7(" + (base.path() / "Tune").string() + "/../../outside"),
        0u);
    EXPECT_EQ(instance().States().NotReadyWord() & kNotReadyTuneFile, 0);
}

// A tune file that is there but does not load is damaged: the method's
// default file is kept beside under a name of its own before a default is
// written in its place, a configured one stays where it is while the
// default loads; either way the driver says which file and what it loaded,
// in its log and in its notice (the data access's TUNEFILENOTICE).
TEST_F(InstrumentSettingsTest, ADamagedTuneFileIsKeptAndTheUserToldWhatWasLoadedInstead) {
    const std::filesystem::path tune = base.path() / "Tune";
    const std::string defaultFile = (tune / "atunes.tune.xml").string();
    const std::string mine = (tune / "mine.tune.xml").string();
    struct Case {
        const char* what;
        std::vector<std::string> config;
        std::vector<std::string> damaged; // files there that do not load
        std::string notice;               // its start ("" none)
        bool defaultKept;                 // the default file moved aside
    };
    const Case cases[] = {
        {"the default file damaged",
         {},
         {defaultFile},
         "The tune file " + defaultFile + " cannot be read; it was kept as " + defaultFile +
             ".damaged-",
         true},
        {"the configured file damaged, the default one loads",
         {"TuneFile=mine.tune.xml"},
         {mine},
         "The tune file " + mine + " cannot be read; the tune file " + defaultFile +
             " was loaded in its place.",
         false},
        {"every file loads", {"TuneFile=mine.tune.xml"}, {}, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(tune);
        std::filesystem::create_directories(tune);
        for (const std::string& file : {defaultFile, mine})
            writeWholeFile(file, "\x7f\x01 cut short");
        methodObjects.onCreate([&](CFakeMethodObject& object) {
            for (const std::string& file : c.damaged)
                object.failTuneFile(file, STG_E_FILEALREADYEXISTS);
        });
        start(c.config);
        const std::string notice = instance().TuneFileNotice();
        EXPECT_EQ(notice.substr(0, c.notice.size()), c.notice) << notice;
        EXPECT_EQ(notice.empty(), c.notice.empty()) << notice;
        if (!notice.empty()) {
            EXPECT_NE(readWholeFile(logPath()).find(notice), std::string::npos);
        }
        // The damaged default file's bytes are kept beside it, and the
        // default tune was written under its name; nothing else moved.
        std::vector<std::string> kept;
        for (const auto& entry : std::filesystem::directory_iterator(tune))
            if (entry.path().filename().string().find(".damaged-") != std::string::npos)
                kept.push_back(entry.path().string());
        ASSERT_EQ(kept.size(), c.defaultKept ? 1u : 0u);
        if (c.defaultKept) {
            EXPECT_EQ(readWholeFile(kept[0]), "\x7f\x01 cut short");
            EXPECT_NE(notice.find(kept[0]), std::string::npos) << notice;
            EXPECT_EQ(method->callCount("IQvlMSSTune.8(" + defaultFile + ")"), 1u);
        }
        EXPECT_TRUE(std::filesystem::exists(mine));
        EXPECT_EQ(instance().States().NotReadyWord() & kNotReadyTuneFile, 0);
        // The next case starts a driver of its own.
        drivers.clear();
        CDataInstance::DeleteShared();
        Log_File::Close();
        std::filesystem::remove(logPath());
    }
}

TEST_F(InstrumentSettingsTest, CalibrantBWithTheStreamOnDivertsTheStreamAndNotifiesBoth) {
    start();
    // Held so that the worker cannot take the queued atom meanwhile.
    CriticalSectionLock lock(g_csGlobal);
    instance().SetLCStreamToMS(1);
    const size_t queued = instance().OutgoingCount();
    ASSERT_EQ(instance().PutCalibrateSolution(2), S_OK);
    int32_t stream = -1;
    int32_t calibrant = -1;
    instance().GetLCStreamToMS(&stream);
    instance().GetCalibrateSolution(&calibrant);
    EXPECT_EQ(stream, 0);
    EXPECT_EQ(calibrant, 2);
    ASSERT_EQ(driver->notificationsAt("LCStreamToMS").size(), 1u);
    EXPECT_EQ(driver->notificationsAt("LCStreamToMS")[0].value.iVal(), 0);
    ASSERT_EQ(driver->notificationsAt("CalibrateSolution").size(), 1u);
    EXPECT_EQ(driver->notificationsAt("CalibrateSolution")[0].value.lVal(), 2);
    EXPECT_GT(instance().OutgoingCount(), queued);
    // The same selection again changes nothing.
    ASSERT_EQ(instance().PutCalibrateSolution(2), S_OK);
    EXPECT_EQ(driver->notificationsAt("CalibrateSolution").size(), 1u);
}

TEST_F(InstrumentSettingsTest, TheAppiLampFollowsTheOperatorOnlyForAnAppiSourceOutsideARun) {
    start();
    CriticalSectionLock lock(g_csGlobal);
    instance().SetIonSourceType(0);
    ASSERT_EQ(instance().PutAPPIUVOn(1), S_OK);
    EXPECT_FALSE(instance().AppiLampOn());
    instance().SetIonSourceType(2);
    instance().SetDataFilesOpen(true);
    ASSERT_EQ(instance().PutAPPIUVOn(1), S_OK);
    EXPECT_FALSE(instance().AppiLampOn());
    instance().SetDataFilesOpen(false);
    const size_t queued = instance().OutgoingCount();
    ASSERT_EQ(instance().PutAPPIUVOn(1), S_OK);
    EXPECT_TRUE(instance().AppiLampOn());
    // The readback answers once a block holds it.
    EXPECT_GT(instance().OutgoingCount(), queued);
    setReadback(11, std::bit_cast<uint32_t>(0.0f));
    int32_t lamp = -1;
    instance().GetAPPIUVOn(&lamp);
    EXPECT_EQ(lamp, 0);
}

TEST_F(InstrumentSettingsTest, TheInletControlsGoIntoTheParameterAtomsWords) {
    start();
    std::vector<uint32_t> atom(kParmAtomWords, 0u);
    const auto nebulizer = std::bit_cast<uint32_t>(30.0f);
    struct Case {
        int32_t stream, calibrant, source, view;
        bool filesOpen;
        float word52, word53, word45, word11;
    };
    // Words not written keep a marker of -7.
    const Case cases[] = {
        {1, 1, 0, 0, false, 1.0f, 1.0f, 30.0f, -7.0f},
        {0, 2, 0, 1, false, 2.0f, 0.0f, 0.0f, -7.0f},   // tune view: no nebulizer
        {0, 2, 10, 1, false, 2.0f, 0.0f, 30.0f, -7.0f}, // sheath gas keeps it
        {1, 0, 2, 0, false, 0.0f, 1.0f, 30.0f, 1.0f},   // APPI: the lamp
        {1, 1, 0, 0, true, -7.0f, -7.0f, 30.0f, -7.0f}, // a run keeps the method's
    };
    for (const Case& c : cases) {
        for (int32_t n : {11, 52, 53})
            CDataInstance::SetBlockWord(&atom, n, -7.0f);
        atom[kAtomHeaderWords + 45] = nebulizer;
        instance().SetLCStreamToMS(c.stream);
        instance().SetCalibrateSolution(c.calibrant);
        instance().SetIonSourceType(c.source);
        instance().SetViewContext(c.view);
        instance().SetDataFilesOpen(c.filesOpen);
        instance().PutAPPIUVOn(1);
        ASSERT_EQ(instance().OverrideLCStreamAndCDS(&atom, 0), S_OK);
        EXPECT_EQ(blockWord(atom, 52), c.word52) << c.calibrant << c.source;
        EXPECT_EQ(blockWord(atom, 53), c.word53) << c.calibrant << c.source;
        EXPECT_EQ(blockWord(atom, 45), c.word45) << c.calibrant << c.source;
        EXPECT_EQ(blockWord(atom, 11), c.word11) << c.calibrant << c.source;
    }
    // Without an atom only the method is read.
    EXPECT_EQ(instance().OverrideLCStreamAndCDS(nullptr, 0), S_OK);
    EXPECT_EQ(CDataInstance::GetBlockWord(nullptr, 3), 0.0);
    EXPECT_EQ(CDataInstance::SetBlockWord(&atom, 800, 1.0f), E_POINTER);
}

} // namespace
