// The parameter index tables against small instrument configurations served
// by the real configuration server (names, indexes, dependence flags, the
// experiment count, spray chambers and MS options), with zida_config.ini in
// a temporary folder for the Standby and Off sections.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "QvlMSConfig.h"
#include "commaLocale.h"
#include "configuration/Config_File.h"
#include "instance/CDataInstance.h"
#include "parameters/CParameterKeelboardTable.h"
#include "parameters/setpointDefinitions.h"
#include "tempFolder.h"

namespace {

struct SetpointSpec {
    std::string name;
    std::string flags; // "scan", "tune scan", ...
};

struct ConfigSpec {
    int maxExperiments = 4;
    std::vector<SetpointSpec> setpoints;
    std::vector<std::string> actuals;
    std::vector<std::string> msOptions;
    std::vector<std::string> sprayChambers;
    std::vector<std::string> calibrations;
    std::vector<std::string> dataDependent;

    ConfigSpec& experiments(int n) {
        maxExperiments = n;
        return *this;
    }
    ConfigSpec& withSetpoints(std::vector<SetpointSpec> list) {
        setpoints = std::move(list);
        return *this;
    }
    ConfigSpec& withActuals(std::vector<std::string> list) {
        actuals = std::move(list);
        return *this;
    }
    ConfigSpec& withOptions(std::vector<std::string> list) {
        msOptions = std::move(list);
        return *this;
    }
    ConfigSpec& withSprayChambers(std::vector<std::string> list) {
        sprayChambers = std::move(list);
        return *this;
    }
    ConfigSpec& withCalibrations(std::vector<std::string> list) {
        calibrations = std::move(list);
        return *this;
    }
    ConfigSpec& withDataDependent(std::vector<std::string> list) {
        dataDependent = std::move(list);
        return *this;
    }
};

// A list of numeric parameters indexed from 0.
std::string parameterList(const char* list, const char* element,
                          const std::vector<std::string>& names) {
    std::string xml = std::string("<") + list + ">";
    int index = 0;
    for (const std::string& name : names)
        xml += std::string("<") + element + " index=\"" + std::to_string(index++) + "\" name=\"" +
               name + "\" type=\"4\" default=\"0\"/>";
    return xml + "</" + list + ">\n";
}

// The six setpoints every configuration gives a role to come first (indexes 0-5).
std::string configurationXml(const ConfigSpec& spec) {
    std::string xml = "<QvlMSConfiguration version=\"ZIRI 1.0.0\" maxExperiments=\"" +
                      std::to_string(spec.maxExperiments) + "\" maxSignals=\"4\">\n<SprayChambers>";
    for (const std::string& s : spec.sprayChambers)
        xml += "<SprayChamber name=\"" + s + "\"/>";
    xml += "</SprayChambers>\n<MSOptions>";
    for (const std::string& o : spec.msOptions)
        xml += "<MSOption name=\"" + o + "\"/>";
    xml += "</MSOptions>\n<Setpoints>\n"
           "<Setpoint index=\"0\" name=\"Polarity\" type=\"2\" min=\"0\" max=\"1\" default=\"0\" "
           "flags=\"time scan\" role=\"0\"/>\n"
           "<Setpoint index=\"1\" name=\"FastPolSwDel\" type=\"4\" default=\"1\" role=\"1\"/>\n"
           "<Setpoint index=\"2\" name=\"FastPolarityEnabled\" type=\"1\" default=\"false\" "
           "role=\"2\"/>\n"
           "<Setpoint index=\"3\" name=\"PolarityTune\" type=\"2\" min=\"0\" max=\"1\" "
           "default=\"0\" flags=\"tune\" role=\"3\"/>\n"
           "<Setpoint index=\"4\" name=\"ViewContext\" type=\"6\" min=\"0\" max=\"1\" "
           "default=\"0\" flags=\"tune excluded\" role=\"4\"/>\n"
           "<Setpoint index=\"5\" name=\"FastPolarityTuneEnabled\" type=\"1\" default=\"false\" "
           "flags=\"tune\" role=\"5\"/>\n";
    int index = 6;
    for (const SetpointSpec& s : spec.setpoints)
        xml += "<Setpoint index=\"" + std::to_string(index++) + "\" name=\"" + s.name +
               "\" type=\"4\" default=\"0\"" +
               (s.flags.empty() ? "" : " flags=\"" + s.flags + "\"") + "/>\n";
    xml += "</Setpoints>\n";
    xml += parameterList("Actuals", "Actual", spec.actuals);
    xml += parameterList("Calibrations", "Calibration", spec.calibrations);
    xml += parameterList("DataDependentSetpoints", "DataDependent", spec.dataDependent);
    xml += "</QvlMSConfiguration>\n";
    return xml;
}

class ParameterTableTest : public ::testing::Test {
  protected:
    ParameterTableTest() {
        globalEnumMSInstumentType = -1;
        globalNewGenerationFlag = 0;
        globalMaxExperiments = 0;
        WellKnownParameterIndexes::reset();
        std::filesystem::create_directories(folder.path() / "Instr" / "default");
        g_ConfigFile.Init((folder.path().string() + kConfigFolder).c_str(), kConfigFileName);
    }
    ~ParameterTableTest() override {
        globalEnumMSInstumentType = -1;
        globalNewGenerationFlag = 0;
        g_ConfigFile.Init(nullptr, nullptr);
    }

    std::unique_ptr<CParameterKeelboardTable> build(const ConfigSpec& spec) {
        const MSConfigurationLoad load = parseMSConfiguration(configurationXml(spec), "test.xml");
        EXPECT_TRUE(load) << load.error.message;
        if (!load)
            return nullptr;
        server = makeComObject<CQvlMSConfig>(load.configuration);
        return std::make_unique<CParameterKeelboardTable>(
            static_cast<IQvlMSGeneral*>(server.get()));
    }
    int32_t setpointIndex(const std::string& name) const {
        return server->configuration().indexOf(MSParameterKind::Setpoint, name);
    }
    int32_t actualIndex(const std::string& name) const {
        return server->configuration().indexOf(MSParameterKind::Actual, name);
    }
    void writeIni(const std::string& text) { std::ofstream(g_ConfigFile.Path()) << text; }

    TempFolder folder;
    ComPtr<CQvlMSConfig> server;
};

struct WordExpectation {
    int32_t word;
    const char* name; // the setpoint that owns the word (null: the word is not mapped)
    int32_t experiment;
};

void expectSetpointWords(const CParameterKeelboardTable& table, const CQvlMSConfig& server,
                         std::initializer_list<WordExpectation> rows) {
    for (const WordExpectation& row : rows) {
        SCOPED_TRACE("block word " + std::to_string(row.word));
        const ParameterMapEntry* entry = table.FindByKeelboardIndex(row.word, ScanTimeParameters);
        if (!row.name) {
            EXPECT_EQ(entry, nullptr);
            continue;
        }
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->kind, ScanTimeParameters);
        EXPECT_EQ(entry->parameterIndex,
                  server.configuration().indexOf(MSParameterKind::Setpoint, row.name));
        EXPECT_EQ(entry->experiment, row.experiment);
        EXPECT_EQ(entry->blockWord, row.word);
    }
}

TEST_F(ParameterTableTest, AScanSegmentSetpointTakesOneWordPerExperiment) {
    const auto table = build(ConfigSpec().experiments(4).withSetpoints(
        {{"VLiner", "scan"}, {"FunnelDC", ""}, {"Vm2", ""}}));
    ASSERT_TRUE(table);
    EXPECT_EQ(globalMaxExperiments, 4);
    expectSetpointWords(*table, *server,
                        {{81, "VLiner", 0},
                         {82, "VLiner", 1},
                         {83, "VLiner", 2},
                         {84, "VLiner", 3},
                         {85, "FunnelDC", 0},
                         {86, nullptr, 0},
                         {89, "Vm2", 0},
                         {90, nullptr, 0}});
    int32_t word = -1;
    EXPECT_EQ(table->FromParameterIndexToKeelboardIndex(setpointIndex("VLiner"), 0, &word), S_OK);
    EXPECT_EQ(word, 81);
    const ParameterMapEntry* entry = table->FindByParameterIndex(setpointIndex("VLiner"), 0);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->wordCount, 4);
    EXPECT_EQ(entry->typeCode, kMSTypeDouble);
}

TEST_F(ParameterTableTest, EightExperimentsRunIntoTheNextRowsWhichTakeTheirWordsBack) {
    const auto table = build(ConfigSpec().experiments(8).withSetpoints(
        {{"VLiner", "scan"}, {"FunnelDC", ""}, {"SlicerPositionTune", ""}}));
    ASSERT_TRUE(table);
    expectSetpointWords(*table, *server,
                        {{81, "VLiner", 0},
                         {84, "VLiner", 3},
                         {85, "FunnelDC", 0},
                         {86, "SlicerPositionTune", 0},
                         {87, "VLiner", 6},
                         {88, "VLiner", 7},
                         {89, nullptr, 0}});
}

TEST_F(ParameterTableTest, CopiesNeverLeaveTheBlock) {
    // 64 experiments from word 353 would reach word 416.
    const auto table = build(ConfigSpec().experiments(64).withSetpoints({{"PulseWidth", "scan"}}));
    ASSERT_TRUE(table);
    expectSetpointWords(*table, *server, {{353, "PulseWidth", 0}, {384, "PulseWidth", 31}});
    EXPECT_EQ(table->FindByKeelboardIndex(385, ScanTimeParameters), nullptr);
}

TEST_F(ParameterTableTest, ATuneSetpointGetsOneCopyWhateverItsScanDependence) {
    const auto table =
        build(ConfigSpec().withSetpoints({{"VLiner", "tune scan"}, {"Vm2", "time"}}));
    ASSERT_TRUE(table);
    expectSetpointWords(*table, *server,
                        {{81, "VLiner", 0}, {82, nullptr, 0}, {89, "Vm2", 0}, {90, nullptr, 0}});
    EXPECT_EQ(table->FindByParameterIndex(setpointIndex("VLiner"), 0)->tuneDependent, -1);
    EXPECT_EQ(table->FindByParameterIndex(setpointIndex("Vm2"), 0)->tuneDependent, 0);
}

TEST_F(ParameterTableTest, ReadbackAndControlKeysAreApartFromTheSetpointKeys) {
    // Setpoint GasTemp has index 6, the same number as actual RoughVac.
    const auto table = build(ConfigSpec()
                                 .withSetpoints({{"GasTemp", "time"}})
                                 .withActuals({"A0", "A1", "A2", "A3", "A4", "GasTemp", "RoughVac",
                                               "Status", "MSOptions"}));
    ASSERT_TRUE(table);
    ASSERT_EQ(setpointIndex("GasTemp"), actualIndex("RoughVac"));
    const int32_t roughVac = actualIndex("RoughVac");
    struct Lookup {
        int32_t index;
        int32_t kind;
        HRESULT hr;
        int32_t word;
    } lookups[] = {
        {roughVac, NonscanActuals, S_OK, 29},
        {roughVac, ScanTimeParameters, S_OK, 27}, // the setpoint of that number
        {actualIndex("GasTemp"), NonscanActuals, S_OK, 27},
        {actualIndex("MSOptions"), NonscanActuals, S_OK, 109},
        {actualIndex("Status"), NonscanActuals, S_OK, 62},
        {kControlStatus, ControlParameters, S_OK, 62},
        {kControlSprayChamType, ControlParameters, S_OK, 61},
        {kControlExtraValve3, ControlParameters, S_OK, 54},
        {actualIndex("A0"), NonscanActuals, E_INVALIDARG, -7},
        {999, ScanTimeParameters, E_INVALIDARG, -7},
    };
    for (const Lookup& l : lookups) {
        SCOPED_TRACE("index " + std::to_string(l.index) + " kind " + std::to_string(l.kind));
        int32_t word = -7;
        EXPECT_EQ(table->FromParameterIndexToKeelboardIndex(l.index, l.kind, &word), l.hr);
        EXPECT_EQ(word, l.word);
    }
    int32_t index = -7;
    EXPECT_EQ(table->FromKeelboardIndexToParameterIndex(29, NonscanActuals, &index), S_OK);
    EXPECT_EQ(index, roughVac);
    EXPECT_EQ(table->FromKeelboardIndexToParameterIndex(62, ControlParameters, &index), S_OK);
    EXPECT_EQ(index, kControlStatus);
    EXPECT_EQ(table->FromKeelboardIndexToParameterIndex(29, ScanTimeParameters, &index),
              E_INVALIDARG);
    EXPECT_EQ(index, kControlStatus);
}

TEST_F(ParameterTableTest, NamesTheMethodObjectDoesNotKnowAreSkipped) {
    // Actual 0 is GasTemp; CapCur (31) and RoughVac are unknown.
    const auto table = build(ConfigSpec().withSetpoints({{"Vm2", ""}}).withActuals({"GasTemp"}));
    ASSERT_TRUE(table);
    EXPECT_EQ(table->FindByKeelboardIndex(81, ScanTimeParameters), nullptr);
    EXPECT_EQ(table->FindByKeelboardIndex(29, NonscanActuals), nullptr);
    EXPECT_EQ(table->FindByKeelboardIndex(31, NonscanActuals), nullptr);
    int32_t word = -1;
    // Actual 0 stays GasTemp's: no unknown actual took its key over.
    EXPECT_EQ(table->FromParameterIndexToKeelboardIndex(0, NonscanActuals, &word), S_OK);
    EXPECT_EQ(word, 27);
}

TEST_F(ParameterTableTest, ExtendedQTofModelsMapTheHexapoleNames) {
    const ConfigSpec spec = ConfigSpec().withSetpoints({{"Oct2RF", ""},
                                                        {"Hex2RF", ""},
                                                        {"OctDC2", ""},
                                                        {"Hex2DC", ""},
                                                        {"POSpare", ""},
                                                        {"ExtractorDC", ""}});
    struct ModelCase {
        int32_t modelClass;
        int32_t newGeneration;
        const char* word42;
        const char* word233;
        const char* word333;
    } cases[] = {
        {1, 1, "Hex2RF", "Hex2DC", "ExtractorDC"},
        {1, 0, "Oct2RF", "OctDC2", "POSpare"},
        {0, 1, "Oct2RF", "OctDC2", "POSpare"},
    };
    for (const ModelCase& c : cases) {
        SCOPED_TRACE("class " + std::to_string(c.modelClass) + " flag " +
                     std::to_string(c.newGeneration));
        globalEnumMSInstumentType = c.modelClass;
        globalNewGenerationFlag = c.newGeneration;
        const auto table = build(spec);
        ASSERT_TRUE(table);
        expectSetpointWords(*table, *server,
                            {{42, c.word42, 0}, {233, c.word233, 0}, {333, c.word333, 0}});
        const bool extended = c.modelClass == 1 && c.newGeneration == 1;
        EXPECT_EQ(table->FindByParameterIndex(setpointIndex("Oct2RF"), 0) != nullptr, !extended);
        EXPECT_EQ(table->FindByParameterIndex(setpointIndex("Hex2RF"), 0) != nullptr, extended);
    }
}

TEST_F(ParameterTableTest, DefinitionsCarryTheMethodTextsWithThePairingPrefix) {
    const auto table = build(ConfigSpec()
                                 .withSetpoints({{"Vaporizer", ""}, {"numPts", ""}})
                                 .withActuals({"Polarity", "FaultReg", "Status", "numPts"}));
    ASSERT_TRUE(table);
    const SetpointDefinitions& setpoints = table->SetpointDefs();
    const SetpointDefinitions& readbacks = table->ReadbackDefs();
    // Word 65 is paired and time- and scan-segment dependent: four copies.
    for (int32_t s = 0; s < 4; ++s) {
        SCOPED_TRACE("experiment " + std::to_string(s));
        EXPECT_EQ(setpoints[65 + s].label.str(), "(S) Polarity");
        EXPECT_EQ(setpoints[65 + s].experiment, s);
        EXPECT_EQ(setpoints[65 + s].parameterIndex, setpointIndex("Polarity"));
    }
    EXPECT_EQ(readbacks[65].label.str(), "(A) Polarity");
    EXPECT_EQ(readbacks[65].parameterIndex, actualIndex("Polarity"));
    // FaultReg: eight readback records, no prefix, no setpoint record.
    for (int32_t r = 0; r < 8; ++r) {
        EXPECT_EQ(readbacks[377 + r].label.str(), "FaultReg");
        EXPECT_EQ(readbacks[377 + r].experiment, r);
    }
    EXPECT_EQ(setpoints[377].parameterIndex, -1);
    // numPts is a setpoint-only row: bare label, no readback record.
    EXPECT_EQ(setpoints[16].label.str(), "numPts");
    EXPECT_TRUE(readbacks[16].label.empty());
    EXPECT_EQ(readbacks[16].parameterIndex, -1);
    // Status (display kind 2) gets the integer format.
    EXPECT_EQ(readbacks[62].label.str(), "(A) Status");
    EXPECT_EQ(readbacks[62].valueFormat.str(), "%d");
    EXPECT_EQ(readbacks[62].displayKind, 2);
    // Word 28's readback is asked under Vaporizer, which is no actual here.
    EXPECT_EQ(setpoints[28].label.str(), "(S) Vaporizer");
    EXPECT_TRUE(readbacks[28].label.empty());
    // A word without a row keeps the initial record.
    EXPECT_EQ(setpoints[1].parameterIndex, -1);
    EXPECT_EQ(readbacks[1].experiment, -1);
    EXPECT_TRUE(setpoints[1].label.empty());

    const std::vector<Bstr> labels = metadataDescription(*table);
    ASSERT_EQ(labels.size(), 770u);
    EXPECT_EQ(labels[65].str(), "(A) Polarity");
    EXPECT_EQ(labels[385 + 65].str(), "(S) Polarity");
    EXPECT_EQ(labels[385 + 16].str(), "numPts");
    EXPECT_TRUE(labels[1].empty());
    EXPECT_TRUE(labels[385 + 1].empty());
}

TEST_F(ParameterTableTest, WordTwentyEightReadsBackUnderVapor) {
    const auto table = build(
        ConfigSpec().withSetpoints({{"Vaporizer", "time"}}).withActuals({"Vapor", "Vaporizer"}));
    ASSERT_TRUE(table);
    const ParameterMapEntry* entry = table->FindByKeelboardIndex(28, NonscanActuals);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->parameterIndex, actualIndex("Vapor"));
}

TEST_F(ParameterTableTest, SprayChambersWellKnownIndexesAndTheExperimentCountAreRead) {
    const auto table = build(ConfigSpec()
                                 .experiments(8)
                                 .withSetpoints({{"MSMSMode", ""}, {"enumLenOfTrans", ""}})
                                 .withActuals({"Vapor", "SlicerPosition"})
                                 .withSprayChambers({"ESI", "APCI", "APPI"})
                                 .withCalibrations({"CalNumCoefs", "CoefA"})
                                 .withDataDependent({"DDECollEng", "Isolation Width"}));
    ASSERT_TRUE(table);
    EXPECT_EQ(globalMaxExperiments, 8);
    ASSERT_EQ(table->SprayChamberCount(), 3);
    EXPECT_EQ(table->GetSprayChamberName(0).str(), "ESI");
    EXPECT_EQ(table->GetSprayChamberName(2).str(), "APPI");
    EXPECT_TRUE(table->GetSprayChamberName(3).isNull());
    EXPECT_TRUE(table->GetSprayChamberName(-1).isNull());
    EXPECT_EQ(WellKnownParameterIndexes::setpoint("MSMSMode"), setpointIndex("MSMSMode"));
    EXPECT_EQ(WellKnownParameterIndexes::setpoint("enumLenOfTrans"), 7);
    EXPECT_EQ(WellKnownParameterIndexes::setpoint("Polarity"), 0);
    EXPECT_EQ(WellKnownParameterIndexes::setpoint("FastPolSwDel"), 1);
    EXPECT_EQ(WellKnownParameterIndexes::setpoint("GasTemp"), 0); // unknown
    EXPECT_EQ(WellKnownParameterIndexes::actual("SlicerPosition"), 1);
    EXPECT_EQ(WellKnownParameterIndexes::calibration("CoefA"), 1);
    EXPECT_EQ(WellKnownParameterIndexes::dataDependent("Isolation Width"), 1);
    EXPECT_EQ(WellKnownParameterIndexes::dataDependent("NotAName"), 0);
}

// ------------------------------------------------------ Standby and Off tables

double overrideValue(const ParameterOverrideTable& table, int32_t index) {
    for (const ParameterOverrideEntry& e : table.entries)
        if (e.parameterIndex == index)
            return e.value;
    ADD_FAILURE() << "no entry for index " << index;
    return -1;
}

ConfigSpec overrideSpec(std::vector<std::string> msOptions) {
    return ConfigSpec()
        .withSetpoints({{"VCapES", ""},
                        {"GasTemp", ""},
                        {"GasTempTune", ""},
                        {"DryingGas", ""},
                        {"DryingGasTune", ""},
                        {"OctPeak", ""},
                        {"VLiner", ""}})
        .withOptions(std::move(msOptions));
}

TEST_F(ParameterTableTest, OverrideTablesHoldTheTemplateValuesOfKnownNames) {
    const auto table = build(overrideSpec({"4Ghz"}));
    ASSERT_TRUE(table);
    const ParameterOverrideTable& standby = *table->StandbyTable();
    const ParameterOverrideTable& off = *table->OffTable();
    // OctPeak stands twice in both templates; VLiner only in Off.
    EXPECT_EQ(standby.count(), 7);
    EXPECT_EQ(off.count(), 8);
    EXPECT_EQ(overrideValue(standby, setpointIndex("GasTemp")), 300);
    EXPECT_EQ(overrideValue(standby, setpointIndex("DryingGasTune")), 3);
    EXPECT_EQ(overrideValue(off, setpointIndex("GasTemp")), 0);
    EXPECT_EQ(overrideValue(off, setpointIndex("DryingGas")), 3);
    EXPECT_EQ(overrideValue(off, setpointIndex("VLiner")), 0);
    for (const ParameterOverrideEntry& e : standby.entries)
        EXPECT_EQ(e.typeCode, kMSTypeDouble);
    EXPECT_EQ(standby.entries.front().parameterIndex, setpointIndex("VCapES"));
}

TEST_F(ParameterTableTest, TheIonFunnelOptionRaisesTheGasInBothTables) {
    const auto table = build(overrideSpec({"4Ghz", "ionfunnel"}));
    ASSERT_TRUE(table);
    for (const ParameterOverrideTable* t : {table->StandbyTable(), table->OffTable()}) {
        EXPECT_EQ(overrideValue(*t, setpointIndex("GasTemp")), 225);
        EXPECT_EQ(overrideValue(*t, setpointIndex("GasTempTune")), 225);
        EXPECT_EQ(overrideValue(*t, setpointIndex("DryingGas")), 15);
        EXPECT_EQ(overrideValue(*t, setpointIndex("DryingGasTune")), 15);
        EXPECT_EQ(overrideValue(*t, setpointIndex("VCapES")), 0);
    }
}

// The sections of zida_config.ini replace template values by the number at
// the start of each value; the C locale reads them whatever the process uses.
void expectConfiguredOverrides(const CParameterKeelboardTable& table, const CQvlMSConfig& server) {
    const auto index = [&](const char* n) {
        return server.configuration().indexOf(MSParameterKind::Setpoint, n);
    };
    const ParameterOverrideTable& standby = *table.StandbyTable();
    const ParameterOverrideTable& off = *table.OffTable();
    EXPECT_EQ(overrideValue(off, index("GasTemp")), 150);
    EXPECT_EQ(overrideValue(off, index("DryingGas")), 15)
        << "a value that is no number keeps the template's";
    EXPECT_EQ(overrideValue(off, index("VCapES")), 1500.25);
    EXPECT_EQ(overrideValue(off, index("DryingGasTune")), 2.5) << "the number's start counts";
    EXPECT_EQ(overrideValue(standby, index("GasTemp")), 225)
        << "IonFunnel, Off's key not Standby's";
    EXPECT_EQ(overrideValue(standby, index("VCapES")), -12.5);
}

const char* const kOverrideIni = "[ZIRI]\r\nGasTemp=99\r\n"
                                 "[OffParameters]\r\nGasTemp=150\r\nDryingGas=high\r\n"
                                 "VCapES = 1500.25\r\nDryingGasTune=2.5 psi\r\n"
                                 "[StandbyParameters]\r\nVCapES=-12.5\r\n";

TEST_F(ParameterTableTest, ConfiguredSectionsReplaceTemplateValues) {
    writeIni(kOverrideIni);
    const auto table = build(overrideSpec({"IonFunnel"}));
    ASSERT_TRUE(table);
    expectConfiguredOverrides(*table, *server);
}

TEST_F(ParameterTableTest, ConfiguredSectionsReadInTheCLocaleUnderADecimalCommaLocale) {
    writeIni(kOverrideIni);
    CommaDecimalLocale comma;
    if (!comma.active())
        GTEST_SKIP() << "no comma-decimal locale can be built here";
    const auto table = build(overrideSpec({"IonFunnel"}));
    ASSERT_TRUE(table);
    expectConfiguredOverrides(*table, *server);
}

TEST_F(ParameterTableTest, AMissingMethodObjectLeavesAnEmptyTable) {
    CParameterKeelboardTable table(nullptr);
    EXPECT_EQ(table.FindByKeelboardIndex(65, ScanTimeParameters), nullptr);
    EXPECT_EQ(table.StandbyTable()->count(), 0);
    EXPECT_EQ(table.SprayChamberCount(), 0);
}

} // namespace
