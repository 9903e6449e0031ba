// The driver object's data access over the real data instance and the real
// method and setpoint object with the shipped configuration: the location
// rules, the key answers before and after the first parameter block, the
// writable keys, the unreachable link address and the members that do nothing.
#include <gtest/gtest.h>

#include <bit>
#include <filesystem>
#include <fstream>

#include "diagnostics/Log_File.h"
#include "instance/CDataInstance.h"
#include "offlineDriverFolders.h"
#include "prompt.h"
#include "tests/driverTestSupport.h"
#include "traceLibrary.h"

namespace {

constexpr const char* kRunState = "REG[ACTUAL].OBJ[1].NDR[RUNSTATE]";

// A host sink for the driver's device events (the error reports).
class DeviceSink : public ComObjectRoot, public IBrolNotifyDevice {
  public:
    using Interfaces = ComInterfaces<ComInterface<IBrolNotifyDevice>>;
    HRESULT OnError(IDispatch*) override {
        ++errors;
        return S_OK;
    }
    HRESULT OnEvent(IDispatch*) override { return S_OK; }
    std::atomic<int> errors{0};
};

// The answer's type and, by type, its number or text.
void expectAnswer(const Variant& value, VARTYPE type, double number, const char* text,
                  const std::string& where) {
    ASSERT_EQ(value.vt(), type) << where;
    if (type == VT_R8) {
        EXPECT_EQ(value.dblVal(), number) << where;
    } else if (type == VT_I4) {
        EXPECT_EQ(value.lVal(), static_cast<int32_t>(number)) << where;
    } else if (type == VT_BSTR) {
        EXPECT_EQ(value.bstrVal().str(), text) << where;
    }
}

class DataAccessTest : public ::testing::Test {
  protected:
    DataAccessTest() {
        folders.writeConfig({"Model=R4801A", "FirmwareVersion=B.04.17"});
        setDataInstanceSource({});
        EXPECT_EQ(createDriver(driver), S_OK);
        access = as<IBrolDataAccess>(driver);
        uint32_t cookie = 0;
        connectionPoint(driver.get(), IBrolNotifySink::iid)
            ->Advise(static_cast<IBrolNotifySink*>(host.get()), &cookie);
        connectionPoint(driver.get(), IBrolNotifyDevice::iid)
            ->Advise(static_cast<IBrolNotifyDevice*>(device.get()), &cookie);
    }
    ~DataAccessTest() override {
        globalEnumMSInstumentType = 1;
        access.reset();
        driver.reset();
        Log_File::Close();
    }

    CDataInstance& instance() { return CDataInstance::Shared(); }

    Variant get(const std::string& location, HRESULT* hr = nullptr) {
        Variant value;
        const HRESULT result = access->Get(Bstr(location), -1, &value);
        if (hr)
            *hr = result;
        else
            EXPECT_EQ(result, S_OK) << location;
        return value;
    }
    // The first parameter block (a parameter response), then its words.
    void receiveParameterBlock() {
        CWrapperAtom response(ATOMTYPE_GENERIC, 0);
        response.m_blocks.assign(kBlockPairWords, 0);
        ASSERT_EQ(instance().UpdateMetadataAtom(response), S_OK);
        ASSERT_NE(instance().LatestParameterBlock(), nullptr);
    }
    void putWord(int32_t word, float value) {
        CriticalSectionLock lock(g_csGlobal);
        instance().ControlBlockCopy()[static_cast<size_t>(word)] = std::bit_cast<uint32_t>(value);
    }
    size_t enabledNotifications() {
        size_t n = 0;
        for (const std::string& what : host->whats())
            n += what == "Changed REG[ACTUAL].OBJ[1].NDR[ENABLED]";
        return n;
    }

    OfflineDriverFolders folders{QTOF_CONFIG_DIR, "0.002"};
    ComPtr<IUnknown> driver;
    ComPtr<IBrolDataAccess> access;
    ComPtr<HostSink> host = makeComObject<HostSink>();
    ComPtr<DeviceSink> device = makeComObject<DeviceSink>();
};

TEST_F(DataAccessTest, LocationsAreTrimmedUpperCasedAndCompletedFromTheShortForm) {
    ASSERT_TRUE(access);
    const int32_t runState = instance().States().get_RunState();
    for (const char* location :
         {"REG[ACTUAL].OBJ[1].NDR[RUNSTATE]", "actual.ndr[runstate]",
          "  REG[ACTUAL].OBJ[1].NDR[RUNSTATE]\t ", " Actual.Ndr[RunState] "}) {
        const Variant value = get(location);
        ASSERT_EQ(value.vt(), VT_I4) << location;
        EXPECT_EQ(value.lVal(), runState) << location;
    }
    // "ObjType" has no point: upper-cased it is the bare key OBJTYPE.
    const Variant type = get("ObjType");
    ASSERT_EQ(type.vt(), VT_I4);
    EXPECT_EQ(type.lVal(), 442);
    globalEnumMSInstumentType = 0;
    EXPECT_EQ(get("objtype").lVal(), 427);
}

TEST_F(DataAccessTest, MembersRefuseANullOutputAndAnEmptyLocation) {
    EXPECT_EQ(access->Get(Bstr(kRunState), -1, nullptr), E_POINTER);
    Variant value(1.0);
    EXPECT_EQ(access->Get(Bstr(""), -1, &value), E_INVALIDARG);
}

struct NoBlockCase {
    const char* location;
    VARTYPE type;
    double number; // VT_R8 and VT_I4 answers
    const char* text;
};

TEST_F(DataAccessTest, BeforeTheFirstParameterBlockKeysAnswerTheirNoBlockValues) {
    ASSERT_EQ(instance().LatestParameterBlock(), nullptr);
    const NoBlockCase cases[] = {
        {"REG[ACTUAL].OBJ[1].NDR[GASTEMP]", VT_R8, 0.0, nullptr},
        {"REG[ACTUAL].OBJ[1].NDR[ROUGHVAC]", VT_R8, 0.0, nullptr},
        {"REG[ACTUAL].OBJ[1].NDR[FRAGMENTOR:3]", VT_R8, 0.0, nullptr},
        {"REG[ACTUAL].OBJ[1].NDR[RUNTIME]", VT_R8, 1.0, nullptr},
        {"REG[ACTUAL].OBJ[1].NDR[BASEADCINTERVAL]", VT_R8, 1.0, nullptr},
        {"REG[CONFIGURATION].OBJ[1].NDR[FIRMWAREVERSION]", VT_BSTR, 0.0, "B.04.17"},
        {"REG[CONFIGURATION].OBJ[1].NDR[COMPONENTMODEL]", VT_BSTR, 0.0, "R4801A"},
        {"REG[CONFIGURATION].OBJ[1].NDR[COMPONENTBARCODE]", VT_BSTR, 0.0, "111"},
        {"REG[CONFIGURATION].OBJ[1].NDR[SUBMASK]", VT_BSTR, 0.0, "255.255.255.0"},
        {"REG[CONFIGURATION].OBJ[1].NDR[LINKADDRESS]", VT_BSTR, 0.0, "none"},
        {"REG[CONFIGURATION].OBJ[1].NDR[BOOTPHOST]", VT_EMPTY, 0.0, nullptr},
        {"REG[CONFIGURATION].OBJ[1].NDR[DIRTY]", VT_I4, 0.0, nullptr},
        {"REG[CONFIGURATION].OBJ[1].NDR[COMPONENTORDINAL]", VT_R8, 1.0, nullptr},
        {"OBJID", VT_BSTR, 0.0, "{DECCA895-0688-4948-AC7F-AC54DFBD4A71}"},
        {"OBJREVISION", VT_I4, 1.0, nullptr},
        {"REG[ACTUAL].OBJ[1].NDR[IONSOURCE]", VT_I4, -3.0, nullptr},
        {"REG[ACTUAL].OBJ[1].NDR[REFMASSESIONSFOUND]", VT_I4, -1.0, nullptr},
        {"REG[ACTUAL].OBJ[1].NDR[ISSETPOINTDIRTY]", VT_R8, 1.0, nullptr},
        {"REG[ACTUAL].OBJ[1].NDR[STOPTIME]", VT_R8, 1.7976931348623157e308, nullptr},
        {"REG[ACTUAL].OBJ[1].NDR[ENABLED]", VT_EMPTY, 0.0, nullptr},
        // The tune file loaded as it was: nothing to tell.
        {"REG[ACTUAL].OBJ[1].NDR[TUNEFILENOTICE]", VT_BSTR, 0.0, ""},
        // No key and no table: nothing, and no failure.
        {"REG[ACTUAL].OBJ[1].NDR[NOSUCHRECORD]", VT_EMPTY, 0.0, nullptr},
        {"ACTUAL.NDR[FRAGMENTOR:5]", VT_EMPTY, 0.0, nullptr},
    };
    for (const NoBlockCase& c : cases)
        expectAnswer(get(c.location), c.type, c.number, c.text, c.location);
}

TEST_F(DataAccessTest, TheCoreInstrumentNameIsTheConfiguredNameElseTheModel) {
    // Any case and the short form name the same location.
    expectAnswer(get("reg[core].obj[1].ndr[instrument_name]"), VT_BSTR, 0.0, "R4801A", "model");
    folders.writeConfig({"Model=R4801A", "InstrumentName=Bench 3"});
    expectAnswer(get("reg[core].obj[1].ndr[instrument_name]"), VT_BSTR, 0.0, "Bench 3", "name");
    expectAnswer(get("CORE.NDR[INSTRUMENT_NAME]"), VT_BSTR, 0.0, "Bench 3", "short form");
}

TEST_F(DataAccessTest, KeysAnswerTheLatestParameterBlock) {
    receiveParameterBlock();
    putWord(kReadbackOffset + e_roughVac, 2.5f);
    putWord(kReadbackOffset + e_gasTemp, 301.0f);
    putWord(e_fragment + 1, -120.0f); // scan segment 2
    putWord(e_esCap, 3500.0f);
    putWord(kReadbackOffset + e_runRetentionTime, 0.75f);
    putWord(e_acquisitionSpeed, 4.0f);
    putWord(kReadbackOffset + e_parm_version, 4.25f);
    EXPECT_EQ(get("REG[ACTUAL].OBJ[1].NDR[ROUGHVAC]").dblVal(), 2.5);
    EXPECT_EQ(get("REG[ACTUAL].OBJ[1].NDR[GASTEMP]").dblVal(), 301.0);
    EXPECT_EQ(get("REG[ACTUAL].OBJ[1].NDR[FRAGMENTOR:2]").dblVal(), 120.0);
    EXPECT_EQ(get("REG[ACTUAL].OBJ[1].NDR[FRAGMENTOR:1]").dblVal(), 0.0);
    EXPECT_EQ(get("REG[ACTUAL].OBJ[1].NDR[CAPILLARY:1]").dblVal(), 3500.0);
    EXPECT_EQ(get("REG[ACTUAL].OBJ[1].NDR[RUNTIME]").dblVal(), 0.75);
    EXPECT_EQ(get("REG[ACTUAL].OBJ[1].NDR[BASEADCINTERVAL]").dblVal(), 0.25);
    EXPECT_EQ(get("REG[CONFIGURATION].OBJ[1].NDR[FIRMWAREVERSION]").bstrVal().str(), "4.250");
    // A TOF scales the vacuum readbacks.
    globalEnumMSInstumentType = 0;
    EXPECT_DOUBLE_EQ(get("REG[ACTUAL].OBJ[1].NDR[ROUGHVAC]").dblVal(), 0.76 * 2.5);
    EXPECT_EQ(get("REG[CONFIGURATION].OBJ[1].NDR[COMPONENTTYPE]").bstrVal().str(),
              "Q-TOF control stack R4801A Time Of Flight Detector");
}

TEST_F(DataAccessTest, ABaseAdcRateOfZeroAnswersOneInsteadOfDividingByIt) {
    receiveParameterBlock();
    putWord(e_acquisitionSpeed, 0.0f);
    const Variant value = get("REG[ACTUAL].OBJ[1].NDR[BASEADCINTERVAL]");
    ASSERT_EQ(value.vt(), VT_R8);
    EXPECT_EQ(value.dblVal(), 1.0);
    putWord(kReadbackOffset + e_parm_version, 0.0f);
    EXPECT_EQ(get("REG[CONFIGURATION].OBJ[1].NDR[FIRMWAREVERSION]").bstrVal().str(), "Unknown");
}

TEST_F(DataAccessTest, StopTimeIsAnsweredInMinutes) {
    ComPtr<IQvlMSSetpoints> setpoints = as<IQvlMSSetpoints>(driver);
    int32_t mode = -1;
    int32_t time = -1;
    ASSERT_EQ(setpoints->SetpointIndex(Bstr("StopMode"), &mode), S_OK);
    ASSERT_EQ(setpoints->SetpointIndex(Bstr("StopTime"), &time), S_OK);
    Variant modeValue;
    ASSERT_EQ(setpoints->get_SetpointValue(mode, 0, 0, &modeValue), S_OK);
    Variant zero;
    ASSERT_EQ(Variant::changeType(zero, Variant(0.0), modeValue.vt()), S_OK);
    ASSERT_EQ(setpoints->put_SetpointValue(mode, 0, 0, zero), S_OK);
    ASSERT_EQ(setpoints->put_SetpointValue(time, 0, 0, Variant(1.5)), S_OK);
    ASSERT_EQ(instance().UpdateStopTime(), S_OK);
    ASSERT_EQ(instance().StopTimeMs(), 90000.0);
    EXPECT_EQ(get("REG[ACTUAL].OBJ[1].NDR[STOPTIME]").dblVal(), 1.5);
}

TEST_F(DataAccessTest, ErrorReportsReadTheObjectsIdentity) {
    // The error report reads OBJID, OBJTYPE, OBJREVISION and COMPONENTMODEL
    // through the driver's own data access; with them it reaches the host.
    const int before = device->errors;
    EXPECT_EQ(instance().ReportErrorById(8714), S_OK);
    EXPECT_EQ(device->errors, before + 1);
}

TEST_F(DataAccessTest, MalformedCapabilitySelectorsFail) {
    HRESULT hr = S_OK;
    get("REG[CAPABILITIES].OBJ[1].NDR[ACTUALCAP].TABCELL[X,VALUE]", &hr);
    EXPECT_EQ(hr, E_FAIL);
    get("REG[CAPABILITIES].OBJ[1].NDR[ACTUALCAP].TABCELL[3]", &hr);
    EXPECT_EQ(hr, E_FAIL);
    get("REG[CAPABILITIES].OBJ[1].NDR[ACTUALCAP].TABCELL[3,]", &hr);
    EXPECT_EQ(hr, E_FAIL);
    get("REG[CAPABILITIES].OBJ[1].NDR[MSOPTIMCAP].SOMETHING", &hr);
    EXPECT_EQ(hr, E_FAIL);
    const Variant rows = get("capabilities.ndr[actualcap].tabhdr[numberofrows]");
    ASSERT_EQ(rows.vt(), VT_R8);
    EXPECT_EQ(rows.dblVal(), 42.0);
}

TEST_F(DataAccessTest, EnabledNotifiesOncePerChange) {
    const std::string enabled = "REG[ACTUAL].OBJ[1].NDR[ENABLED]";
    ASSERT_TRUE(instance().GetEnabled());
    EXPECT_EQ(access->Set(Bstr(enabled), -1, Variant(int16_t{0})), S_OK);
    EXPECT_EQ(access->Set(Bstr("actual.ndr[enabled]"), -1, Variant(0.0)), S_OK);
    EXPECT_FALSE(instance().GetEnabled());
    EXPECT_EQ(enabledNotifications(), 1u);
    // A text carries no flag: ignored.
    EXPECT_EQ(access->Set(Bstr(enabled), -1, Variant("1")), S_OK);
    EXPECT_FALSE(instance().GetEnabled());
    EXPECT_EQ(access->Set(Bstr(enabled), -1, Variant::fromBool(true)), S_OK);
    EXPECT_TRUE(instance().GetEnabled());
    EXPECT_EQ(enabledNotifications(), 2u);
    EXPECT_EQ(get(enabled).vt(), VT_EMPTY);
}

TEST_F(DataAccessTest, ObjTypeIsWrittenOnlyInItsExactCase) {
    EXPECT_EQ(instance().FrameworkInstrumentClass(), -1);
    EXPECT_EQ(access->Set(Bstr("objtype"), -1, Variant("442")), S_OK);
    EXPECT_EQ(access->Set(Bstr("OBJTYPE"), -1, Variant("442")), S_OK);
    EXPECT_EQ(instance().FrameworkInstrumentClass(), -1);
    EXPECT_EQ(access->Set(Bstr("ObjType"), -1, Variant("442")), S_OK);
    EXPECT_EQ(instance().FrameworkInstrumentClass(), 1);
    EXPECT_EQ(access->Set(Bstr("ObjType"), -1, Variant(int32_t{427})), S_OK);
    EXPECT_EQ(instance().FrameworkInstrumentClass(), 0);
}

TEST_F(DataAccessTest, BootHostChangesMarkTheConfigurationDirty) {
    const std::string boot = "REG[CONFIGURATION].OBJ[1].NDR[BOOTPHOST]";
    EXPECT_EQ(access->Set(Bstr(boot), -1, Variant(int32_t{7})), S_OK);
    EXPECT_EQ(get("REG[CONFIGURATION].OBJ[1].NDR[DIRTY]").lVal(), 0);
    EXPECT_EQ(access->Set(Bstr(boot), -1, Variant("bootserver")), S_OK);
    EXPECT_EQ(get(boot).bstrVal().str(), "bootserver");
    EXPECT_EQ(get("REG[CONFIGURATION].OBJ[1].NDR[DIRTY]").lVal(), 1);
    // Nothing else is writable.
    EXPECT_EQ(access->Set(Bstr("REG[ACTUAL].OBJ[1].NDR[RUNSTATE]"), -1, Variant(int32_t{3})), S_OK);
}

TEST_F(DataAccessTest, AnUnreachableLinkAddressShowsTheDeviceErrorAndFails) {
    ScopedScriptedPrompt prompt;
    const int before = device->errors;
    const HRESULT hr =
        access->Set(Bstr("REG[CONFIGURATION].OBJ[1].NDR[LINKADDRESS]"), -1, Variant("127.0.0.1:1"));
    EXPECT_EQ(hr, E_FAIL);
    ASSERT_EQ(prompt.count(), 1u);
    const PromptRequest request = prompt.requests().front();
    EXPECT_EQ(request.caption, "Device Error");
    EXPECT_EQ(request.icon, PromptIcon::Error);
    EXPECT_EQ(request.text, *messageCatalogue().text(8714));
    EXPECT_GE(device->errors, before + 1);
    bool pending = false;
    for (const ErrorString& e : instance().ErrorStrings())
        pending |= e.m_nResourceId == 8714 && e.m_nPriority == 900;
    EXPECT_TRUE(pending);
    // The address was stored and written as the configuration's Host.
    EXPECT_EQ(get("REG[CONFIGURATION].OBJ[1].NDR[LINKADDRESS]").bstrVal().str(), "127.0.0.1:1");
    EXPECT_EQ(get("REG[CONFIGURATION].OBJ[1].NDR[DIRTY]").lVal(), 1);
    std::ifstream ini(folders.base.path() / "Instr" / "default" / "zida_config.ini");
    const std::string text((std::istreambuf_iterator<char>(ini)), {});
    EXPECT_NE(text.find("Host=127.0.0.1:1"), std::string::npos) << text;
}

// ---- the capability tables

struct CellCase {
    const char* cell; // after "REG[CAPABILITIES].OBJ[1].NDR[ACTUALCAP]."
    HRESULT hr;
    VARTYPE type;
    const char* text; // VT_BSTR answers
    double number;    // VT_R8 and VT_I4 answers
};

TEST_F(DataAccessTest, ActualCapAnswersItsCellsByRowAndColumn) {
    const CellCase cases[] = {
        {"TABHDR[NUMBEROFROWS]", S_OK, VT_R8, nullptr, 42.0},
        {"TABHDR[SOMETHING]", S_OK, VT_R8, nullptr, 42.0},
        {"TABHDR[DEVICENAME]", S_OK, VT_BSTR, "Q-TOF", 0.0},
        {"TABCELL[43,DISPLAYNAME]", E_INVALIDARG, VT_EMPTY, nullptr, 0.0},
        {"TABCELL[0,DISPLAYNAME]", E_INVALIDARG, VT_EMPTY, nullptr, 0.0},
        {"TABCELL[1,NOSUCHCOLUMN]", S_OK, VT_EMPTY, nullptr, 0.0},
        {"TABCELL[1,DISPLAYNAME]", S_OK, VT_BSTR, "Rough Vac", 0.0},
        {"TABCELL[13,DISPLAYNAME]", S_OK, VT_BSTR, "Fragmentor:2", 0.0},
        {"TABCELL[31,DISPLAYNAME]", S_OK, VT_BSTR, "Corona:4", 0.0},
        {"TABCELL[12,LABELTEXT]", S_OK, VT_BSTR, "Q-TOF: Fragmentor:1", 0.0},
        {"TABCELL[40,DEFAULTLABELTEXT]", S_OK, VT_BSTR, "Q-TOF: Control State", 0.0},
        {"TABCELL[1,DISPLAYLABEL]", S_OK, VT_BSTR, "Q-TOF: ", 0.0},
        {"TABCELL[33,FORMAT]", S_OK, VT_BSTR, "###0.00", 0.0},
        {"TABCELL[33,UNIT]", S_OK, VT_BSTR, "min", 0.0},
        {"TABCELL[34,UNIT]", S_OK, VT_BSTR, "", 0.0},
        {"TABCELL[11,UNIT]", S_OK, VT_BSTR, "", 0.0},
        {"TABCELL[12,UNIT]", S_OK, VT_BSTR, "V", 0.0},
        {"TABCELL[1,FORMAT]", S_OK, VT_BSTR, "0.00E+00", 0.0},
        {"TABCELL[1,DATATYPE]", S_OK, VT_BSTR, "1", 0.0},
        {"TABCELL[11,DATATYPE]", S_OK, VT_BSTR, "2", 0.0},
        {"TABCELL[33,DATATYPE]", S_OK, VT_BSTR, "1", 0.0},
        {"TABCELL[35,DATATYPE]", S_OK, VT_BSTR, "4", 0.0},
        {"TABCELL[37,DATATYPE]", S_OK, VT_BSTR, "0", 0.0},
        {"TABCELL[11,ENUMTEXT]", S_OK, VT_BSTR, "Waste, MS", 0.0},
        {"TABCELL[35,ENUMTEXT]", S_OK, VT_BSTR, "False, True", 0.0},
        {"TABCELL[35,ENUMVALUES]", S_OK, VT_BSTR, "-1,0", 0.0},
        {"TABCELL[41,ENUMVALUES]", S_OK, VT_BSTR, "-1,0,1,2", 0.0},
        {"TABCELL[11,USEFORMATSTRING]", S_OK, VT_I4, nullptr, 0.0},
        {"TABCELL[12,USEFORMATSTRING]", S_OK, VT_I4, nullptr, 1.0},
        {"TABCELL[33,USEFORMATSTRING]", S_OK, VT_I4, nullptr, 1.0},
        {"TABCELL[42,USEFORMATSTRING]", S_OK, VT_I4, nullptr, 0.0},
        {"TABCELL[1,DEFAULTVALUE]", S_OK, VT_BSTR, "0.00e+00", 0.0},
        {"TABCELL[12,DEFAULTVALUE]", S_OK, VT_BSTR, "175.0", 0.0},
        {"TABCELL[33,DEFAULTVALUE]", S_OK, VT_BSTR, "", 0.0},
        {"TABCELL[5,VALUE]", S_OK, VT_BSTR, "", 0.0},
        {"TABCELL[5,BGCOLOR]", S_OK, VT_R8, nullptr, 16777215.0},
        {"TABCELL[36,DEFAULTTEXTCOLOR]", S_OK, VT_R8, nullptr, 0.0},
        {"TABCELL[5,POSITION]", S_OK, VT_R8, nullptr, -1.0},
        {"TABCELL[5,STATUSVALUE]", S_OK, VT_R8, nullptr, 1.0},
        {"TABCELL[1,LOCATION]", S_OK, VT_BSTR, "REG[ACTUAL].OBJ[1].NDR[ROUGHVAC]", 0.0},
        {"TABCELL[42,LOCATION]", S_OK, VT_BSTR, "REG[ACTUAL].OBJ[1].NDR[IONSOURCE]", 0.0},
        {"tabcell[ 24,displayname]", S_OK, VT_BSTR, "Capillary (ESI):1", 0.0},
        {"TABCELL[24 ,DISPLAYNAME]", E_FAIL, VT_EMPTY, nullptr, 0.0},
        {"TABCELL[2x,DISPLAYNAME]", E_FAIL, VT_EMPTY, nullptr, 0.0},
    };
    for (const CellCase& c : cases) {
        HRESULT hr = S_OK;
        const Variant value =
            get(std::string("REG[CAPABILITIES].OBJ[1].NDR[ACTUALCAP].") + c.cell, &hr);
        EXPECT_EQ(hr, c.hr) << c.cell;
        expectAnswer(value, c.type, c.number, c.text, c.cell);
    }
}

TEST_F(DataAccessTest, ActualCapNamesTheTofModels) {
    globalEnumMSInstumentType = 2;
    const std::string table = "REG[CAPABILITIES].OBJ[1].NDR[ACTUALCAP].";
    EXPECT_EQ(get(table + "TABHDR[NUMBEROFROWS]").dblVal(), 42.0);
    EXPECT_EQ(get(table + "TABHDR[DEVICENAME]").bstrVal().str(), "TOF");
    EXPECT_EQ(get(table + "TABCELL[3,DISPLAYLABEL]").bstrVal().str(), "TOF: ");
}

TEST_F(DataAccessTest, MSOptimCapListsTheOptimisableSetpointsThenTheDataDependentOnes) {
    ComPtr<IQvlMSSetpoints> setpoints = as<IQvlMSSetpoints>(driver);
    ComPtr<IQvlMSDataDependentExperiments> dde = as<IQvlMSDataDependentExperiments>(driver);
    std::vector<std::string> labels;
    const auto collect = [&](auto* itf, auto numberOf, auto isOptimizable, auto labelOf) {
        int32_t n = 0;
        ASSERT_EQ((itf->*numberOf)(&n), S_OK);
        for (int32_t i = 0; i < n; ++i) {
            VARIANT_BOOL is = VARIANT_FALSE;
            Bstr label;
            (itf->*isOptimizable)(i, &is);
            (itf->*labelOf)(i, &label);
            if (is != VARIANT_FALSE)
                labels.push_back(label.str());
        }
    };
    collect(setpoints.get(), &IQvlMSSetpoints::NumberOfSetpoints,
            &IQvlMSSetpoints::SetpointIsOptimizable, &IQvlMSSetpoints::SetpointLabel);
    const size_t setpointRows = labels.size();
    collect(dde.get(), &IQvlMSDataDependentExperiments::NumberOfDDESetpoints,
            &IQvlMSDataDependentExperiments::DDESetpointIsOptimizable,
            &IQvlMSDataDependentExperiments::DDESetpointLabel);
    ASSERT_GT(setpointRows, 0u);
    ASSERT_GT(labels.size(), setpointRows);
    const std::string table = "REG[CAPABILITIES].OBJ[1].NDR[MSOPTIMCAP].";
    EXPECT_EQ(get(table + "TABHDR[NUMBEROFROWS]").dblVal(), static_cast<double>(labels.size()));
    for (size_t row = 1; row <= labels.size(); ++row)
        EXPECT_EQ(get(table + "TABCELL[" + std::to_string(row) + ",SETPOINTNAMES]").bstrVal().str(),
                  labels[row - 1])
            << row;
    HRESULT hr = S_OK;
    get(table + "TABCELL[" + std::to_string(labels.size() + 1) + ",SETPOINTNAMES]", &hr);
    EXPECT_EQ(hr, E_INVALIDARG);
    get(table + "TABCELL[1,NUMBEROFROWS]", &hr);
    EXPECT_EQ(hr, E_INVALIDARG);
    EXPECT_EQ(get(table + "TABCELL[1,SOMETHINGELSE]").vt(), VT_EMPTY);
    // On a TOF the header counts the setpoints only; the rows go on.
    globalEnumMSInstumentType = 0;
    EXPECT_EQ(get(table + "TABHDR[NUMBEROFROWS]").dblVal(), static_cast<double>(setpointRows));
    EXPECT_EQ(get(table + "TABCELL[" + std::to_string(setpointRows + 1) + ",SETPOINTNAMES]")
                  .bstrVal()
                  .str(),
              labels[setpointRows]);
}

TEST_F(DataAccessTest, TheMembersBesideGetAndSetTraceOnlyAndLeaveTheirResults) {
    TraceCapture capture("all");
    const Bstr location(kRunState);
    Variant keywords(1.0), formats(2.0), types(3.0);
    Bstr type("kept"), description("kept too");
    const struct {
        const char* member;
        HRESULT hr;
    } calls[] = {
        {"Add", access->Add(location, -1, Bstr(kNotifyTypeVariant), Variant(5.0))},
        {"Delete", access->Delete(location, -1)},
        {"LocKeywords", access->LocKeywords(location, &keywords)},
        {"Formats", access->Formats(location, &formats)},
        {"SubStructureTypes", access->SubStructureTypes(location, &types)},
        {"GetSubStructureType", access->GetSubStructureType(location, 0, &type)},
        {"GetSubStructureDescription", access->GetSubStructureDescription(type, &description)},
    };
    for (const auto& call : calls) {
        EXPECT_EQ(call.hr, S_OK) << call.member;
        EXPECT_EQ(capture.count(std::string("> MSMODELCLASS_DEVICEDRIVER::") + call.member), 1u)
            << call.member;
    }
    EXPECT_EQ(keywords, Variant(1.0));
    EXPECT_EQ(formats, Variant(2.0));
    EXPECT_EQ(types, Variant(3.0));
    EXPECT_EQ(type.str(), "kept");
    EXPECT_EQ(description.str(), "kept too");
    // Nothing is written, so no result is needed either; and nothing was added.
    EXPECT_EQ(access->LocKeywords(location, nullptr), S_OK);
    EXPECT_EQ(access->GetSubStructureType(location, 0, nullptr), S_OK);
    EXPECT_EQ(access->GetSubStructureDescription(type, nullptr), S_OK);
    EXPECT_EQ(get(kRunState).lVal(), instance().States().get_RunState());
}

TEST_F(DataAccessTest, ACleanSetpointStateIsTheMethodObjectsAnswer) {
    const std::string location = "actual.ndr[issetpointdirty]";
    const Variant dirty = get(location);
    ASSERT_EQ(dirty.vt(), VT_R8);
    EXPECT_EQ(dirty.dblVal(), 1.0);
    instance().SetSetpointsDirty(false);
    ComPtr<IBrolDataAccess> method;
    ASSERT_EQ(instance().MethodInterfaces().sp.queryInterface(method), S_OK);
    Variant expected;
    const HRESULT methodHr = method->Get(Bstr(location), -1, &expected);
    HRESULT hr = S_OK;
    const Variant passed = get(location, &hr);
    EXPECT_EQ(hr, methodHr);
    EXPECT_EQ(passed, expected);
}

} // namespace
