// The instrument globals object over the simulated driver: the road through
// the instrument manager (a recording manager shows which devices were
// asked for), identity and capabilities with the R&D overrides, options,
// scan rates through the driver's setpoints, the fault checks, the spectra's
// time range and the direct firmware access through a counting library.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "TOFGlobals.h"
#include "classRegistry.h"
#include "clsTOFGlobals.h"
#include "simulatedDriver.h"
#include "tuneTestSupport.h"

extern "C" {
void countingQuistrelReset(int32_t openAnswer);
int32_t countingQuistrelOpens();
int32_t countingQuistrelCloses();
}

namespace {

// The process's engine, with every device id asked for recorded.
std::mutex g_askedMutex;
std::vector<std::string> g_asked;

class RecordingEngine : public ComObjectRoot, public IQvlDaskAcqEngine {
  public:
    using Interfaces =
        ComInterfaces<ComInterface<IQvlDaskAcqEngine>, ComInterface<IDispatch, IQvlDaskAcqEngine>>;
    HRESULT GetSignalBufferService(Variant* service) override {
        return acquisitionEngine()->GetSignalBufferService(service);
    }
    HRESULT GetDevice(const Bstr& deviceId, Variant* device) override {
        {
            const std::lock_guard lock(g_askedMutex);
            g_asked.push_back(deviceId.str());
        }
        return acquisitionEngine()->GetDevice(deviceId, device);
    }
    HRESULT RegisterDevice(const Bstr& deviceId, IUnknown* device) override {
        return acquisitionEngine()->RegisterDevice(deviceId, device);
    }
    HRESULT RevokeDevice(const Bstr& deviceId) override {
        return acquisitionEngine()->RevokeDevice(deviceId);
    }
};

class RecordingManager : public ComObjectRoot, public IQvlInstrumentManager {
  public:
    using Interfaces = ComInterfaces<ComInterface<IQvlInstrumentManager>,
                                     ComInterface<IDispatch, IQvlInstrumentManager>>;
    HRESULT GetEngineCount(int32_t* count) override {
        *count = 1;
        return S_OK;
    }
    HRESULT GetEngine(const Bstr& name, IUnknown** engine) override {
        if (name.str() != kAcquisitionEngineName)
            return E_INVALIDARG;
        *engine = ComPtr<IUnknown>(
                      static_cast<IQvlDaskAcqEngine*>(makeComObject<RecordingEngine>().get()))
                      .detach();
        return S_OK;
    }
};

// A data access that answers every location with one value.
class FixedDataAccess : public ComObjectRoot, public BrolDataAccessGetSet {
  public:
    using Interfaces =
        ComInterfaces<ComInterface<IBrolDataAccess>, ComInterface<IDispatch, IBrolDataAccess>>;
    explicit FixedDataAccess(Variant value) : value_(std::move(value)) {}
    HRESULT Get(const Bstr&, int32_t, Variant* value) override {
        *value = value_;
        return S_OK;
    }
    HRESULT Set(const Bstr&, int32_t, const Variant&) override { return E_NOTIMPL; }

  private:
    Variant value_;
};

const char* const kOverrideElements[] = {
    "UseRnDInstrComponentFlagOverrides",
    "RnDOverride_ThisInstrIsZIDA",
    "RnDOverride_ThisInstrIsTOF",
    "RnDOverride_ThisInstrHasOct2DC",
    "RnDOverride_ThisInstrHas160cmFlightTube",
    "RnDOverride_ThisInstrHasIBC",
    "RnDOverride_ThisInstrHasHighVoltSlits",
    "RnDOverride_ThisInstrIsKVR",
    "RnDOverride_ThisInstrIsACorvane",
    "RnDOverride_ThisInstrHasIonFunnel",
};

class TofGlobalsTest : public TuneFolderTest {
  protected:
    TofGlobalsTest() {
        g_asked.clear();
        writePreferences({});
    }

    // TunePreferences.xml with every override element "No" unless named.
    void writePreferences(const std::map<std::string, std::string>& values) {
        std::string xml =
            "<?xml version=\"1.0\"?>\n<TunePreferences>\n  <AbortFlag>0</AbortFlag>\n";
        for (const char* element : kOverrideElements) {
            const auto it = values.find(element);
            xml += std::string("  <") + element + ">" + (it == values.end() ? "No" : it->second) +
                   "</" + element + ">\n";
        }
        write("TunePreferences.xml", xml + "</TunePreferences>\n");
    }

    void standUp(SimulatedInstrumentOptions options = {},
                 const std::string& deviceId = kQTofDeviceId) {
        driver_.reset();
        driver_.emplace(options, &time_.clock(), deviceId);
        ASSERT_EQ(driver_->status(), S_OK);
    }

    ComPtr<clsTOFGlobals> bound() {
        ComPtr<clsTOFGlobals> globals = makeComObject<clsTOFGlobals>();
        EXPECT_EQ(globals->Init(), S_OK);
        return globals;
    }

    static bool answer(HRESULT (_clsTOFGlobals::*member)(bool*), clsTOFGlobals& globals) {
        bool value = false;
        EXPECT_EQ((globals.*member)(&value), S_OK);
        return value;
    }

    ScopedClassRegistration recordingManager_ = scopedRegistration<RecordingManager>(
        {CLSID_InstrumentManager, "", "", "Recording InstrumentManager", "Both"});
    ScopedSetting type_{"QTOF_INSTRUMENT_TYPE", "ZIRI"};
    std::optional<SimulatedDriver> driver_;
};

template <class I>
bool holds(clsTOFGlobals& globals, HRESULT (_clsTOFGlobals::*get)(I**)) {
    ComPtr<I> held;
    EXPECT_EQ((globals.*get)(held.put()), S_OK);
    return static_cast<bool>(held);
}

bool holdsAllTen(clsTOFGlobals& g) {
    return holds(g, &_clsTOFGlobals::get_IDriver) && holds(g, &_clsTOFGlobals::get_IControl) &&
           holds(g, &_clsTOFGlobals::get_ISetpoints) && holds(g, &_clsTOFGlobals::get_IActuals) &&
           holds(g, &_clsTOFGlobals::get_ISignals) && holds(g, &_clsTOFGlobals::get_ICalibration) &&
           holds(g, &_clsTOFGlobals::get_ICDA) && holds(g, &_clsTOFGlobals::get_IDriverESetpoint) &&
           holds(g, &_clsTOFGlobals::get_IGeneral) && holds(g, &_clsTOFGlobals::get_ITune);
}

TEST_F(TofGlobalsTest, InitBindsTheQTofDriverWithoutAskingForTheTofOne) {
    standUp();
    const ComPtr<clsTOFGlobals> globals = bound();
    EXPECT_EQ(g_asked, std::vector<std::string>{"442_1"});
    EXPECT_TRUE(holdsAllTen(*globals));
    ComPtr<IBrolDataAccess> held;
    globals->get_IDriver(held.put());
    EXPECT_EQ(held.as<IUnknown>(), driver_->object().as<IUnknown>());
}

TEST_F(TofGlobalsTest, InitFallsBackToTheTofDriver) {
    standUp({}, kTofDeviceId);
    const ComPtr<clsTOFGlobals> globals = bound();
    EXPECT_EQ(g_asked, (std::vector<std::string>{"442_1", "427_1"}));
    EXPECT_TRUE(holdsAllTen(*globals));
}

TEST_F(TofGlobalsTest, InitWithoutADriverTracesTwoLinesAndReturnsNormally) {
    const TraceMark mark;
    const ComPtr<clsTOFGlobals> globals = bound();
    EXPECT_EQ(mark.count("pICDA Is Nothing (no TOF or ZIRI found)"), 1u);
    EXPECT_EQ(mark.count("Error IDriver is Nothing"), 1u);
    EXPECT_FALSE(holds(*globals, &_clsTOFGlobals::get_IDriver));
    EXPECT_FALSE(holds(*globals, &_clsTOFGlobals::get_ISetpoints));
    // A member that needs the driver then fails with the object error.
    double seconds = 0.0;
    EXPECT_EQ(errorOf(globals->GetBinWidthInSecondsAsDouble(&seconds)).number(), 91);
}

TEST_F(TofGlobalsTest, InitPassesOnAMissingOverrideElementWithTheInterfacesSet) {
    write("TunePreferences.xml", "<TunePreferences><AbortFlag>0</AbortFlag></TunePreferences>");
    standUp();
    const ComPtr<clsTOFGlobals> globals = makeComObject<clsTOFGlobals>();
    EXPECT_EQ(errorOf(globals->Init()).number(), -904);
    EXPECT_TRUE(holdsAllTen(*globals));
}

struct IdentityCase {
    std::optional<std::string> model;
    const char* type;
    bool tiny, oct2dc, tube160, hvSlits, kvr, corvane, ibc;
};

TEST_F(TofGlobalsTest, IdentityFollowsTheDriversModelAndTheSystemsInstrumentType) {
    const IdentityCase cases[] = {
        {"R4807A", "ZIRI", false, false, true, true, true, false, true},
        {"R4807A", "TOF", false, false, true, true, true, false, false},
        {"R4701A", "ZIRI", false, true, false, false, false, false, false},
        {"R4805B", "ZIRI", false, false, true, false, true, true, true},
        {"R4805B", "TOF", false, false, true, false, true, true, false},
        {"R4703A", "TOF", true, false, false, false, true, false, false},
        {std::nullopt, "ZIRI", false, false, false, false, true, false, false},
    };
    for (const IdentityCase& c : cases) {
        SCOPED_TRACE(c.model.value_or("(no model)") + " " + c.type);
        ScopedSetting type("QTOF_INSTRUMENT_TYPE", c.type);
        SimulatedInstrumentOptions options;
        options.model = c.model;
        standUp(options);
        const ComPtr<clsTOFGlobals> g = bound();
        Bstr model;
        g->GetInstrumentModelString(&model);
        EXPECT_EQ(model.str(), c.model.value_or(""));
        const bool qtof = std::string(c.type) == "ZIRI";
        EXPECT_EQ(answer(&_clsTOFGlobals::ThisIsAQTOF, *g), qtof);
        EXPECT_EQ(answer(&_clsTOFGlobals::ThisIsATOF, *g), !qtof);
        Bstr typeText;
        g->InstrumentTypeString(&typeText);
        EXPECT_EQ(typeText.str(), qtof ? "Q-TOF" : "TOF");
        EXPECT_EQ(answer(&_clsTOFGlobals::ThisIsATinyTOF, *g), c.tiny);
        EXPECT_EQ(answer(&_clsTOFGlobals::ThisInstrumentHasAnOct2DC, *g), c.oct2dc);
        EXPECT_EQ(answer(&_clsTOFGlobals::ThisIsA160cmFlightTube, *g), c.tube160);
        EXPECT_EQ(answer(&_clsTOFGlobals::ThisInstrumentHasHVSlitsAndMidSlit, *g), c.hvSlits);
        EXPECT_EQ(answer(&_clsTOFGlobals::ThisIsAnKVRPlatform, *g), c.kvr);
        EXPECT_EQ(answer(&_clsTOFGlobals::ThisIsAnCorvaneInstrument, *g), c.corvane);
        EXPECT_EQ(answer(&_clsTOFGlobals::ThisInstrumentHasAnIBC, *g), c.ibc);
        EXPECT_FALSE(answer(&_clsTOFGlobals::ThisInstrumentHasAnIonFunnel, *g));
    }
}

TEST_F(TofGlobalsTest, TheOverrideSwitchReplacesHardwareAnswersOnlyWhenExactlyYes) {
    standUp(); // R4807A, a Q-TOF: an IBC by its model
    struct Case {
        const char* switchText;
        const char* ibcText;
        const char* tofText;
        bool ibc, tof;
    };
    const Case cases[] = {
        {"No", "No", "Yes", true, false},  // switch off: the model and type answer
        {"Yes", "No", "Yes", false, true}, // switch on: the elements answer
        {"Yes", "Yes", "No", true, false},
        {"Yes", "yes", "yes", false, false}, // "yes" is not "Yes"
        {"yes", "No", "Yes", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.switchText) + " " + c.ibcText + " " + c.tofText);
        writePreferences({{"UseRnDInstrComponentFlagOverrides", c.switchText},
                          {"RnDOverride_ThisInstrHasIBC", c.ibcText},
                          {"RnDOverride_ThisInstrIsTOF", c.tofText},
                          {"RnDOverride_ThisInstrIsZIDA", "No"}});
        const ComPtr<clsTOFGlobals> g = bound();
        EXPECT_EQ(answer(&_clsTOFGlobals::ThisInstrumentHasAnIBC, *g), c.ibc);
        EXPECT_EQ(answer(&_clsTOFGlobals::ThisIsATOF, *g), c.tof);
    }
}

TEST_F(TofGlobalsTest, CallTimeOverridesFollowThePreferencesFileAndTheModelIsReadOnce) {
    standUp();
    writePreferences({{"UseRnDInstrComponentFlagOverrides", "Yes"}});
    const ComPtr<clsTOFGlobals> g = bound();
    EXPECT_FALSE(answer(&_clsTOFGlobals::ThisIsA160cmFlightTube, *g));
    writePreferences({{"UseRnDInstrComponentFlagOverrides", "Yes"},
                      {"RnDOverride_ThisInstrHas160cmFlightTube", "Yes"}});
    EXPECT_TRUE(answer(&_clsTOFGlobals::ThisIsA160cmFlightTube, *g));
    // The tiny-TOF test has no element: the model answers.
    EXPECT_FALSE(answer(&_clsTOFGlobals::ThisIsATinyTOF, *g));

    Bstr model;
    g->GetInstrumentModelString(&model);
    driver_->instrument().setModel("R4701A");
    EXPECT_EQ(g->Init(), S_OK);
    g->GetInstrumentModelString(&model);
    EXPECT_EQ(model.str(), "R4807A");
}

TEST_F(TofGlobalsTest, OptionsComeFromTheConfigurationExactlyAsWritten) {
    standUp();
    const ComPtr<clsTOFGlobals> g = bound();
    bool supported = false;
    EXPECT_EQ(g->CurrentConfigurationSupportsThisMSOption(Bstr("4Ghz"), &supported), S_OK);
    EXPECT_TRUE(supported);
    EXPECT_EQ(g->CurrentConfigurationSupportsThisMSOption(Bstr("4ghz"), &supported), S_OK);
    EXPECT_FALSE(supported);
    EXPECT_EQ(g->CurrentConfigurationSupportsThisMSOption(Bstr("IonFunnel"), &supported), S_OK);
    EXPECT_FALSE(supported);
    EXPECT_EQ(errorOf(g->CurrentConfigurationSupportsThisMSOption(Bstr("10"), &supported)),
              VbError(-1, "Received an MSOption that was a number rather than a string.",
                      "CurrentConfigurationSupportsThisMSOption"));

    Variant option;
    EXPECT_EQ(g->get_MSOptionDecoder(MSOptionsEnum::MSOption_1_2_4GHz, &option), S_OK);
    EXPECT_EQ(option.bstrVal().str(), "4Ghz");
    EXPECT_EQ(g->get_MSOptionDecoder(0, &option), S_OK);
    EXPECT_EQ(option.bstrVal().str(), "");
    EXPECT_EQ(errorOf(g->get_MSOptionDecoder(16, &option)).number(), 9);

    Bstr flag;
    EXPECT_EQ(g->GetQuickCalibOnlyXMLFlagName(&flag), S_OK);
    EXPECT_EQ(flag.str(), "EnableQuickCalibrationOnly");
    bool vortaline = true;
    EXPECT_EQ(g->ShouldEnableVortalineTechnology(&vortaline), S_OK);
    EXPECT_FALSE(vortaline);
}

TEST_F(TofGlobalsTest, ScanRateAndBinWidthUseTheDriversSetpoints) {
    SimulatedInstrumentOptions options;
    options.model = "R4701A"; // not a 160 cm tube
    standUp(options);
    const ComPtr<clsTOFGlobals> g = bound();
    ASSERT_EQ(driver_->putSetpoint(SetpointIndexes::eBinWidth, Variant(int16_t{1})), S_OK);
    ASSERT_EQ(driver_->putSetpoint(SetpointIndexes::enumPts, Variant(1000.0)), S_OK);
    ASSERT_EQ(driver_->putSetpoint(SetpointIndexes::eTunePolaritySwitch, Variant::fromBool(false)),
              S_OK);
    ASSERT_EQ(driver_->setpointValue(SetpointIndexes::enumPts), 1000.0);
    double value = 0.0;
    EXPECT_EQ(g->GetBinWidthInSecondsAsDouble(&value), S_OK);
    EXPECT_EQ(value, 1e-9);
    // A Q-TOF on a 4 GHz digitiser at 1 GHz: 969 transients at 1000 spectra/s, and back.
    EXPECT_EQ(g->CalcNumTransientsForScanRate(1000.0, &value), S_OK);
    EXPECT_EQ(value, 969.0);
    EXPECT_EQ(g->CalcScanRateBasedOnNumTransients(969.0, &value), S_OK);
    EXPECT_EQ(value, 1000.0);
    EXPECT_EQ(errorOf(g->CalcNumTransientsForScanRate(0.0, &value)).number(), 11);

    ASSERT_EQ(driver_->putSetpoint(SetpointIndexes::eBinWidth, Variant(int16_t{2})), S_OK);
    EXPECT_EQ(g->GetBinWidthInSecondsAsDouble(&value), S_OK);
    EXPECT_EQ(value, 5e-10);
}

TEST_F(TofGlobalsTest, AFaultingControlStateIsAFaultAlsoAsTextWithBlanks) {
    standUp();
    const ComPtr<clsTOFGlobals> g = bound();
    bool faulted = true;
    EXPECT_EQ(g->InstrumentHasFaulted(&faulted), S_OK);
    EXPECT_FALSE(faulted);
    EXPECT_EQ(g->ThrowErrorIfInstrumentFaultIsActive(), S_OK);
    driver_->instrument().setControlState(ControlStates_Faulting);
    EXPECT_EQ(errorOf(g->ThrowErrorIfInstrumentFaultIsActive()),
              VbError(-9, "Instrument fault active"));

    struct Case {
        Variant state;
        HRESULT expected; // of the throwing check
        bool faulted;
    };
    const Case cases[] = {
        {Variant(" 6 "), vbErrorHresult(-9), true},
        {Variant(int32_t{6}), vbErrorHresult(-9), true},
        {Variant("5"), S_OK, false},
    };
    for (const Case& c : cases) {
        const ComPtr<FixedDataAccess> access = makeComObject<FixedDataAccess>(c.state);
        g->put_ICDA(access.get());
        EXPECT_EQ(g->ThrowErrorIfInstrumentFaultIsActive(), c.expected);
        EXPECT_EQ(g->InstrumentHasFaulted(&faulted), S_OK);
        EXPECT_EQ(faulted, c.faulted);
    }
    // An empty answer does not read as a number.
    g->put_ICDA(makeComObject<FixedDataAccess>(Variant()).get());
    EXPECT_EQ(errorOf(g->InstrumentHasFaulted(&faulted)).number(), kVbErrorTypeMismatch);
}

// A driver gone offline (its link to the instrument lost) ends a tune as a
// fault does, with the loss as its text.
TEST_F(TofGlobalsTest, ADriverOfflineIsAFaultWithTheLostLinkAsItsText) {
    standUp();
    const ComPtr<clsTOFGlobals> g = bound();
    constexpr int32_t kOffline = 4;
    driver_->instrument().setRunState(kOffline);
    bool faulted = false;
    EXPECT_EQ(g->InstrumentHasFaulted(&faulted), S_OK);
    EXPECT_TRUE(faulted);
    EXPECT_EQ(errorOf(g->ThrowErrorIfInstrumentFaultIsActive()),
              VbError(-9, "The link to the instrument is lost."));
    driver_->instrument().setRunState(2);
    EXPECT_EQ(g->InstrumentHasFaulted(&faulted), S_OK);
    EXPECT_FALSE(faulted);
    EXPECT_EQ(g->ThrowErrorIfInstrumentFaultIsActive(), S_OK);
}

TEST_F(TofGlobalsTest, ActualsAreShownInTheFormatOfTheConfigurationAndVortalineNeedsBoth) {
    standUp();
    const ComPtr<clsTOFGlobals> g = bound();
    driver_->instrument().setActual(ActualIndexes::eGasTemp, 123.6);
    Bstr text;
    EXPECT_EQ(g->GetFormattedActual(ActualIndexes::eGasTemp, &text), S_OK);
    EXPECT_EQ(text.str(), "124"); // "####0"
    // A Vortaline ESI hung on an instrument whose options lack the technology.
    driver_->instrument().setActual(ActualIndexes::eSprayChamType, 11);
    bool enable = true;
    EXPECT_EQ(g->ShouldEnableVortalineTechnology(&enable), S_OK);
    EXPECT_FALSE(enable);
}

TEST_F(TofGlobalsTest, TheTimeRangeComesFromTheNextSpectrum) {
    SimulatedInstrumentOptions options;
    options.startNs = 13500.0; // 13.5 us: to the even 14
    options.endNs = 22500.0;   // 22.5 us: to the even 22
    standUp(options);
    const ComPtr<clsTOFGlobals> g = bound();
    const int32_t before = driver_->instrument().fetches();
    int32_t microseconds = 0;
    EXPECT_EQ(g->GetMinSpectrumTimeInCurrentMassRange_usec(&microseconds), S_OK);
    EXPECT_EQ(microseconds, 14);
    EXPECT_EQ(g->GetMaxSpectrumTimeInCurrentMassRange_usec(&microseconds), S_OK);
    EXPECT_EQ(microseconds, 22);
    EXPECT_EQ(driver_->instrument().fetches(), before + 2);
    // A driver that times out leaves the times at 0.
    driver_->instrument().queueOutcomes({SpectrumOutcome::NoSpectrum});
    EXPECT_EQ(g->GetMaxSpectrumTimeInCurrentMassRange_usec(&microseconds), S_OK);
    EXPECT_EQ(microseconds, 0);
}

TEST_F(TofGlobalsTest, SmallUtilitiesAnswerThroughTheInterface) {
    const ComPtr<clsTOFGlobals> g = bound();
    bool yes = true;
    EXPECT_EQ(g->bUserPressedEnter(13, &yes), S_OK);
    EXPECT_TRUE(yes);
    EXPECT_EQ(g->bUserPressedEnter(10, &yes), S_OK);
    EXPECT_FALSE(yes);
    const TraceMark mark;
    EXPECT_EQ(g->bUserTypedSomethingAndPressedEnter(13, Bstr(""), &yes), S_OK);
    EXPECT_FALSE(yes);
    EXPECT_TRUE(mark.has("Pallowin 1 - bUserTypedSomethingAndPressedEnter: UserPressedEnter"));
    EXPECT_EQ(mark.count("User entered value"), 0u);
    EXPECT_EQ(g->bUserTypedSomethingAndPressedEnter(13, Bstr("5"), &yes), S_OK);
    EXPECT_TRUE(yes);
    double value = 0.0;
    EXPECT_EQ(g->RoundToValue(10, 5, false, &value), S_OK);
    EXPECT_EQ(value, 10.0);
    EXPECT_EQ(errorOf(g->RoundToValue(1, 0, true, &value)).number(), 11);
    EXPECT_EQ(g->ConverttorrTombar(1.0, &value), S_OK);
    EXPECT_EQ(value, 1.33322368);
    int32_t index = 0;
    EXPECT_EQ(g->GetIndexForActualFromNDRName(Bstr("roughvac"), &index), S_OK);
    EXPECT_EQ(index, -1);
    Bstr text;
    EXPECT_EQ(g->GetStringConstant(Bstr("OBJECT_TYPE"), &text), S_OK);
    EXPECT_EQ(text.str(), "ObjType");
    EXPECT_EQ(g->TimeWithMillisecond(&text), S_OK);
    EXPECT_EQ(text.str().rfind("14:7:9:", 0), 0u) << text.str();
}

// The direct access library is bound once per process: the missing library
// runs in a process of its own.
TEST_F(TofGlobalsTest, AMissingDirectAccessLibraryFailsTheFirstDirectCallNotInit) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ScopedSetting library("QUISTREL_LIBRARY", "/nonexistent/libQuistrel.so");
            const ComPtr<clsTOFGlobals> g = makeComObject<clsTOFGlobals>();
            if (FAILED(g->Init()))
                std::exit(2);
            double value = 0.0;
            const HRESULT hr = g->GetSetpointValueDirectToFW(22, &value);
            std::exit(FAILED(hr) && vbErrorFromCall(hr).number() == 53 ? 0 : 3);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(TofGlobalsTest, DirectAccessOpensUntilAnOpenSucceedsAndClosesWhatItOpened) {
    ScopedSetting library("QUISTREL_LIBRARY", COUNTING_QUISTREL_LIBRARY);
    countingQuistrelReset(0);
    {
        const ComPtr<clsTOFGlobals> g = bound();
        double value = -1.0;
        EXPECT_EQ(g->GetSetpointValueDirectToFW(22, &value), S_OK);
        EXPECT_EQ(value, 0.0) << "the value comes back although the open answered 0";
        EXPECT_EQ(g->GetSetpointValueDirectToFW(22, &value), S_OK);
        EXPECT_EQ(countingQuistrelOpens(), 2);
        countingQuistrelReset(1);
        float written = 0.0f;
        EXPECT_EQ(g->SetSetpointValueDirectToFW(22, 412.5f, &written), S_OK);
        EXPECT_EQ(written, 412.5f);
        EXPECT_EQ(g->GetSetpointValueDirectToFW(22, &value), S_OK);
        EXPECT_EQ(value, 412.5);
        EXPECT_EQ(countingQuistrelOpens(), 1) << "open once the flag is up";
        EXPECT_EQ(countingQuistrelCloses(), 0);
        // An instance that never used the direct access closes nothing.
        bound();
    }
    EXPECT_EQ(countingQuistrelCloses(), 1);
}

} // namespace
