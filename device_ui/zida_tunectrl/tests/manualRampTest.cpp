// The manual ramp over the simulated driver with a scripted ramp server (its
// RampDone or end notice raised from a thread of its own and posted to the
// panel's queue, as the server does), Lens1 (77) described by the test: the
// checks of the start in their order, the request field by field, the tune
// collision energy around every end of a ramp, and the completion handler
// with its log, its writes and its failures.
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include "Ombrevil.h"
#include "describedSetpoints.h"
#include "shell/tuneCalls.h"
#include "simulatedDriver.h"
#include "tunePanelTestSupport.h"

namespace manualRampTest {

namespace fs = std::filesystem;
namespace sp = SetpointIndexes;

constexpr int32_t kLens1 = 77;
constexpr double kCollisionEnergy = 12.5;
constexpr const char* kLogName = "Logfiles/ManualRampTuneLog_20120305_140709.txt";

OPTIMUM_POINT_LIST point(std::vector<float> x, int32_t y) {
    OPTIMUM_POINT_LIST p;
    p.x = SafeArray::vector(VT_R4, static_cast<uint32_t>(x.size()));
    std::copy(x.begin(), x.end(), p.x.data<float>().begin());
    p.y = y;
    return p;
}

// The ramp server: RampParameter records the request and raises its end
// (RampDone with the scripted result, the server's end notice, or nothing)
// from a thread of its own.
class ScriptedRamper : public ComObjectRoot, public _IRamper, public IConnectionPointContainer {
  public:
    using Interfaces = ComInterfaces<ComInterface<_IRamper>, ComInterface<IDispatch, _IRamper>,
                                     ComInterface<IConnectionPointContainer>>;
    enum class End { RampDone, ServerEnds };
    std::set<std::string> groups;
    std::vector<std::string> members;
    int32_t startResult = 0;
    HRESULT startFailure = S_OK;
    End end = End::RampDone;
    int32_t status = 0;
    std::string message = "Ramp Completed Successfully";
    int32_t fetchResult = 0;
    std::vector<OPTIMUM_POINT_LIST> optimum;
    RampArray2D<OPTIMUM_POINT_LIST> raw;
    std::function<void()> during;
    std::vector<int32_t> clientTypes;
    std::vector<OPTIMIZE_PARAMETERS> requests;

    HRESULT CloseOptimize(Variant*) override { return S_OK; }
    HRESULT
    CreateSetpointInternalNameArrayFromGroupParamName(Bstr*,
                                                      std::vector<std::string>* names) override {
        *names = members;
        return S_OK;
    }
    HRESULT RampParameter(int32_t* clientType, OPTIMIZE_PARAMETERS* params,
                          int32_t* result) override {
        clientTypes.push_back(*clientType);
        requests.push_back(*params);
        if (during)
            during();
        if (FAILED(startFailure))
            return startFailure;
        *result = startResult;
        if (startResult != 0)
            return S_OK;
        std::thread server([this] {
            if (end == End::ServerEnds) {
                ended_.raise([](__IRamperServer& sink) { return sink.ServerEnded(); });
                return;
            }
            events_.raise([this](__IRamper& sink) {
                int32_t r = status;
                Bstr text(message);
                return sink.RampDone(&r, &text);
            });
        });
        server.join();
        return S_OK;
    }
    HRESULT IsSupportedGroupParam(Bstr* name, bool* supported) override {
        *supported = groups.count(name->str()) > 0;
        return S_OK;
    }
    HRESULT GetResultData(std::vector<OPTIMUM_POINT_LIST>* outOptimum,
                          RampArray2D<OPTIMUM_POINT_LIST>* outRaw, int32_t* result) override {
        *result = fetchResult;
        if (fetchResult == 0) {
            *outOptimum = optimum;
            *outRaw = raw;
        }
        return S_OK;
    }
    HRESULT EnumConnectionPoints(void**) { return E_NOTIMPL; }
    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override {
        return findConnectionPoint(iid, point, events_, ended_);
    }

  private:
    ConnectionPoint<__IRamper> events_{static_cast<_IRamper&>(*this), objectLock()};
    ConnectionPoint<__IRamperServer> ended_{static_cast<_IRamper&>(*this), objectLock()};
};

// The class factory that counts the objects it hands out (each the same one).
class CountingFactory : public ComObjectRoot, public IClassFactory {
  public:
    using Interfaces = ComInterfaces<ComInterface<IClassFactory>>;
    explicit CountingFactory(ComPtr<IUnknown> object) : object_(std::move(object)) {}
    HRESULT CreateInstance(IUnknown*, REFIID iid, void** out) override {
        ++made;
        return object_->QueryInterface(iid, out);
    }
    HRESULT LockServer(bool) override { return S_OK; }
    int made = 0;

  private:
    ComPtr<IUnknown> object_;
};

class ManualRampTest : public TunePanelTest {
  protected:
    ManualRampTest() {
        EXPECT_EQ(driver.status(), S_OK);
        writePreferences({{"WaitForReady_SkipAll", "Yes"}, {"AbortFlag", "1"}});
        panel = createPanel();
        described = makeComObject<DescribedSetpoints>(driver.as<IQvlMSSetpoints>());
        EXPECT_EQ(panel->m_Globals->put_ISetpoints(described.get()), S_OK);
        DescribedSetpoints::Descriptor& lens = (*described)[kLens1];
        lens.type = 4;
        lens.min = 0;
        lens.max = 200;
        lens.resolution = 0.5;
        lens.toggle = true;
        lens.label = "Lens 1 (V)";
        lens.value = Variant(100.0);
        (*described)[sp::eTuneCollisionEnergy].value = Variant(kCollisionEnergy);
        EXPECT_EQ(driver.putSetpoint(119, Variant(int16_t(0))), S_OK);
        masses({118.086});
        panel->form.get<Label>("lblRampParamName").setCaption(name(kLens1));
        inputs("10", "20", "1", "200");
        ramper->optimum = {point({12.3f}, 900)};
        ramper->raw.redim(0, 2);
        for (int p = 0; p < 3; ++p)
            ramper->raw(0, p) = point({10.0f + 1.0f * p}, 100 * (p + 1));
        prompts.clear();
        described->puts.clear();
    }
    std::string name(int32_t index) {
        Bstr text;
        EXPECT_EQ(driver.as<IQvlMSSetpoints>()->SetpointName(index, &text), S_OK);
        return text.str();
    }
    void masses(const std::vector<double>& list) {
        panel->calMassListGrid().setDataSource(panel->GetRecordSet());
        for (const double mass : list)
            panel->UltraGridRowInsert({"true", CStr(mass)});
    }
    void inputs(const std::string& from, const std::string& to, const std::string& by,
                const std::string& settling) {
        box("txtRampParamFrom").setText(from);
        box("txtRampParamTo").setText(to);
        box("txtRampParamStep").setText(by);
        box("txtSettlingTime").setText(settling);
    }
    TextBox& box(const char* name) { return panel->form.get<TextBox>(name); }
    void press() { panel->form.get<CommandButton>("cmdRamp(1)").Click(); }
    double collisionEnergy() { return CDbl(*(*described)[sp::eTuneCollisionEnergy].value).value(); }
    std::string preference(const char* name) {
        Bstr value;
        EXPECT_EQ(panel->m_TunePrefs->GetTunePreference(Bstr(name), true, &value), S_OK);
        return value.str();
    }
    bool rampErrorShown() {
        for (const std::string& text : prompts.texts())
            if (text.rfind("Ramp Error(", 0) == 0)
                return true;
        return false;
    }
    std::vector<int32_t> writtenIndexes() {
        std::vector<int32_t> out;
        for (const auto& [index, value] : described->puts)
            if (index != sp::eTuneCollisionEnergy)
                out.push_back(index);
        return out;
    }
    // The completion as the server raises it, with this object's results.
    void complete(int32_t result, std::string message = "Ramp Completed Successfully") {
        panel->objRamper = ComPtr<_IRamper>(static_cast<_IRamper*>(ramper.get()));
        panel->m_bOptimizeNotificationDone = false;
        panel->objRamper_RampDone(result, message);
    }
    bool logExists() { return fs::exists(file(kLogName)); }

    SimulatedDriver driver{{}, &time_.clock()};
    ComPtr<zida_tunecntrl> panel;
    ComPtr<DescribedSetpoints> described;
    ComPtr<ScriptedRamper> ramper = makeComObject<ScriptedRamper>();
    ComPtr<CountingFactory> factory = makeComObject<CountingFactory>(
        ComPtr<IUnknown>(static_cast<IUnknown*>(static_cast<_IRamper*>(ramper.get()))));
    ScopedClassRegistration ramperClass{
        ClassInfo{CLSID_IRamper, kProgId_IRamper, "", "scripted ramp server", "Apartment"},
        ComPtr<IClassFactory>(factory)};
};

// ---- the start -------------------------------------------------------------

TEST_F(ManualRampTest, NoParameterIsRefusedByButtonAndProcedureBeforeTheAbortFlag) {
    panel->form.get<Label>("lblRampParamName").setCaption("");
    press();
    std::vector<double> list{118.086};
    panel->RunManualRamp(list);
    EXPECT_EQ(prompts.texts(),
              (std::vector<std::string>{"No parameter has been selected to ramp",
                                        "No parameter has been selected to ramp"}));
    EXPECT_EQ(preference("AbortFlag"), "1");
    EXPECT_EQ(factory->made, 0);
    // A ramp that starts clears it.
    panel->form.get<Label>("lblRampParamName").setCaption(name(kLens1));
    press();
    EXPECT_EQ(preference("AbortFlag"), "0");
    EXPECT_EQ(factory->made, 1);
}

TEST_F(ManualRampTest, TheStartChecksRefuseInTheirOrderOneFailingInputEach) {
    const std::string startStopRefusal = "Invalid input for Ramp Start or Stop parameter.\r\n"
                                         "Allowed for Lens 1 (V): 0 to 200 (its sign follows the "
                                         "polarity).";
    struct Row {
        const char* what;
        std::function<void()> spoil;
        std::string message;
    };
    const std::vector<Row> rows = {
        {"peak window", [&] { box("txtMassOrTime").setText("0"); },
         "Invalid input for Peak Location Window Width in Manual Tune - Ramp tab, input = 0"},
        {"settling time", [&] { box("txtSettlingTime").setText("5"); },
         "Invalid input for Ramp Settling Time parameter (min=10, max=5000) in Manual Tune tab, "
         "input = 5"},
        // The refusal names the range the driver allows the parameter.
        {"from", [&] { box("txtRampParamFrom").setText("-5"); }, startStopRefusal},
        {"to", [&] { box("txtRampParamTo").setText("300"); }, startStopRefusal},
        {"mass list",
         [&] {
             panel->calMassListGrid().setDataSource(panel->GetRecordSet());
             panel->UltraGridRowInsert({"false", "118.086"});
         },
         "No more than 5 masses can be selected for ramping!"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        inputs("10", "20", "1", "200");
        box("txtMassOrTime").setText("1");
        masses({118.086});
        row.spoil();
        prompts.clear();
        press();
        ASSERT_FALSE(prompts.texts().empty());
        EXPECT_EQ(prompts.texts().back(), row.message);
        EXPECT_EQ(factory->made, 0);
        EXPECT_EQ(collisionEnergy(), kCollisionEnergy);
    }
    // The start-or-stop box has its own title and icon.
    inputs("-5", "20", "1", "200");
    masses({118.086});
    prompts.clear();
    press();
    ASSERT_FALSE(prompts.requests().empty());
    EXPECT_EQ(prompts.requests().back().caption, "Invalid Ramp Parameter");
    EXPECT_EQ(prompts.requests().back().icon, PromptIcon::Warning);
}

TEST_F(ManualRampTest, TheRequestCarriesEveryFieldAsTheInputsGiveIt) {
    box("txtMassOrTime").setText("2");
    panel->form.getOptionGroup("optUse").option(3).setValue(true);
    press();
    ASSERT_EQ(ramper->requests.size(), 1u);
    const OPTIMIZE_PARAMETERS& r = ramper->requests[0];
    EXPECT_EQ(ramper->clientTypes, std::vector<int32_t>{UIType::FULL_UI});
    EXPECT_TRUE(r.massTimeDLL);
    EXPECT_EQ(r.parameterNames, std::vector<std::string>{name(kLens1)});
    EXPECT_EQ(r.groupParamTitle, name(kLens1));
    EXPECT_EQ(r.stepStart, 10.0);
    EXPECT_EQ(r.stepEnd, 20.0);
    EXPECT_EQ(r.stepSize, 1.0);
    EXPECT_EQ(r.percentT, 2.0);
    EXPECT_EQ(r.deltaMass, 0.0);
    EXPECT_EQ(r.settlingTime, 200);
    EXPECT_EQ(tunecalls::realsOfArray(r.massList), std::vector<double>{118.086});
    EXPECT_EQ(r.peakType, PeakFeatureToOptimizeEnum::ResxHeight);
    EXPECT_EQ(r.ptsTosmooth, -1);

    // "m/z" and five masses, "Baseline".
    panel->form.getOptionGroup("optPercentT").option(1).setValue(true);
    panel->form.getOptionGroup("optUse").option(4).setValue(true);
    masses({118.086, 322.048, 622.029, 922.01, 1221.99});
    press();
    ASSERT_EQ(ramper->requests.size(), 2u);
    const OPTIMIZE_PARAMETERS& m = ramper->requests[1];
    EXPECT_EQ(m.percentT, 0.0);
    EXPECT_EQ(m.deltaMass, 2.0);
    EXPECT_EQ(tunecalls::realsOfArray(m.massList),
              (std::vector<double>{118.086, 322.048, 622.029, 922.01, 1221.99}));
    EXPECT_EQ(m.peakType, PeakFeatureToOptimizeEnum::baseLine);
}

TEST_F(ManualRampTest, FromAboveToSwapsTheBoxesAndTheRequestKeepsTheTypedValues) {
    inputs("20", "10", "1", "200");
    press();
    EXPECT_EQ(box("txtRampParamFrom").text(), "10");
    EXPECT_EQ(box("txtRampParamTo").text(), "20");
    ASSERT_EQ(ramper->requests.size(), 1u);
    EXPECT_EQ(ramper->requests[0].stepStart, 20.0);
    EXPECT_EQ(ramper->requests[0].stepEnd, 10.0);
}

TEST_F(ManualRampTest, TheSingleRangeCheckByItsStepAndTheSetpointsBounds) {
    struct Row {
        const char *from, *to, *by;
        std::optional<std::string> error; // the description of error -1
        const char *fromAfter, *toAfter;
    };
    const Row rows[] = {
        {"0", "200", "0.5", std::nullopt, "0", "200"},
        {"300", "-50", "-1", std::nullopt, "300", "-50"}, // a negative step checks nothing
        {"250", "10", "1", "Ramp From and To values must both be between 0 and 200.", "10", "250"},
        {"-1", "10", "1", "Ramp From and To values must both be between 0 and 200.", "-1", "10"},
        {"0", "10", "0.4", "Ramp Step value must be larger than 0.5.", "0", "10"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.from) + " " + row.to + " " + row.by);
        inputs(row.from, row.to, row.by, "200");
        try {
            panel->ValidateSingleRampRange();
            EXPECT_FALSE(row.error);
        } catch (const VbError& error) {
            ASSERT_TRUE(row.error) << error.description();
            EXPECT_EQ(error.number(), -1);
            EXPECT_EQ(error.description(), *row.error);
        }
        EXPECT_EQ(box("txtRampParamFrom").text(), row.fromAfter);
        EXPECT_EQ(box("txtRampParamTo").text(), row.toAfter);
    }
}

TEST_F(ManualRampTest, AGroupRampChecksItsLimitsAndTheCollisionEnergyOffsetFollowsPolarity) {
    ramper->groups = {"TOF Energy Offset", "Collision Energy Offset"};
    ramper->members = {name(kLens1), name(70)};
    panel->form.get<Label>("lblRampParamName").setCaption("TOF Energy Offset");
    inputs("-10", "10", "0.1", "200");
    press();
    ASSERT_EQ(ramper->requests.size(), 1u);
    EXPECT_EQ(ramper->requests[0].parameterNames, ramper->members);
    EXPECT_EQ(ramper->requests[0].groupParamTitle, "TOF Energy Offset");
    ASSERT_FALSE(prompts.requests().empty());
    EXPECT_EQ(prompts.requests()[0].caption, "Information");
    EXPECT_EQ(prompts.texts()[0],
              "The value shown for TOF Energy Offset will not be changed after this ramp.\r\n"
              "Changes will be applied to the individual setpoint voltage values.");

    inputs("-10", "10", "0.09", "200");
    prompts.clear();
    press();
    EXPECT_EQ(ramper->requests.size(), 1u);
    EXPECT_EQ(prompts.texts().back(),
              "error[-1] in cmdRamp_Click(): Ramp Step value must be larger than 0.1 and To and "
              "From must be between -10 and 10.");
    EXPECT_EQ(collisionEnergy(), kCollisionEnergy);

    EXPECT_EQ(driver.putSetpoint(119, Variant(int16_t(1))), S_OK);
    panel->form.get<Label>("lblRampParamName").setCaption("Collision Energy Offset");
    inputs("-20", "50", "1", "200");
    press();
    ASSERT_EQ(ramper->requests.size(), 2u);
    EXPECT_EQ(ramper->requests[1].stepStart, -50.0);
    EXPECT_EQ(ramper->requests[1].stepEnd, 20.0);
    EXPECT_EQ(box("txtRampParamFrom").text(), "-20");
}

TEST_F(ManualRampTest, TheCollisionEnergyIsZeroDuringTheRampAndRestoredAtEveryEnd) {
    struct Row {
        const char* what;
        std::function<void()> script;
        bool rampError;
        std::string lastMessage;
    };
    const std::vector<Row> rows = {
        {"success", [] {}, false, ""},
        {"aborted", [&] { ramper->status = 1; }, false, ""},
        {"cancelled", [&] { ramper->status = 2; }, false, ""},
        {"failed",
         [&] {
             ramper->status = -8;
             ramper->message = "No spectrum";
         },
         true, "Ramp Error(-8): No spectrum"},
        {"not accepted", [&] { ramper->startResult = -1; }, true,
         "Ramp Error(-1): The ramp server did not accept the ramp."},
        {"server ended", [&] { ramper->end = ScriptedRamper::End::ServerEnds; }, true,
         "Ramp Error(-1): The ramp server ended without completing the ramp."},
        {"start call failed", [&] { ramper->startFailure = E_FAIL; }, false,
         "error[-2147467259] in cmdRamp_Click(): Unspecified error."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ramper->status = 0;
        ramper->message = "Ramp Completed Successfully";
        ramper->startResult = 0;
        ramper->startFailure = S_OK;
        ramper->end = ScriptedRamper::End::RampDone;
        row.script();
        double during = -1.0;
        bool buttonDuring = true;
        bool switchDuring = true;
        ramper->during = [&] {
            during = collisionEnergy();
            buttonDuring = panel->form.get<CommandButton>("cmdRamp(1)").enabled();
            switchDuring = panel->m_bOKToSwitchContext;
        };
        prompts.clear();
        press();
        EXPECT_EQ(during, 0.0);
        EXPECT_FALSE(buttonDuring);
        EXPECT_FALSE(switchDuring);
        EXPECT_EQ(collisionEnergy(), kCollisionEnergy);
        EXPECT_EQ(rampErrorShown(), row.rampError);
        if (!row.lastMessage.empty()) {
            ASSERT_FALSE(prompts.texts().empty());
            EXPECT_EQ(prompts.texts().back(), row.lastMessage);
        }
        EXPECT_FALSE(panel->objRamper);
        EXPECT_TRUE(panel->form.get<CommandButton>("cmdRamp(1)").enabled());
        EXPECT_TRUE(panel->m_bOKToSwitchContext);
        EXPECT_TRUE(panel->m_bOptimizeNotificationDone || row.lastMessage.rfind("error[", 0) == 0);
    }
}

// ---- the completion --------------------------------------------------------

TEST_F(ManualRampTest, AbortedAndCancelledOnlySetTheFlag) {
    for (int32_t result : {1, 2}) {
        complete(result);
        EXPECT_TRUE(panel->m_bOptimizeNotificationDone);
        EXPECT_EQ(panel->m_RampResult, result);
    }
    EXPECT_FALSE(logExists());
    EXPECT_TRUE(writtenIndexes().empty());
    EXPECT_EQ(prompts.count(), 0u);
}

TEST_F(ManualRampTest, AFailedFetchShowsTheRampStatusTextWithoutLogOrWrite) {
    ramper->fetchResult = -1;
    complete(0);
    EXPECT_EQ(prompts.texts(),
              std::vector<std::string>{
                  "error[-1] in objRamper_RampDone(): Ramp failed: Unexpected Error"});
    EXPECT_EQ(prompts.requests()[0].icon, PromptIcon::Warning);
    EXPECT_EQ(panel->m_RampResult, -1);
    EXPECT_TRUE(panel->m_bOptimizeNotificationDone);
    EXPECT_FALSE(logExists());
    EXPECT_TRUE(writtenIndexes().empty());
}

TEST_F(ManualRampTest, TheRampStatusTexts) {
    const std::pair<int32_t, const char*> rows[] = {
        {2, "Ramp failed:  Unexpected Error"},
        {0, "Ramp failed:  Unexpected Error"},
        {-1, "Ramp failed: Unexpected Error"},
        {-2, "Ramp failed:  Invalid parameter value."},
        {-3, "Ramp failed:  Masslist is not consistent."},
        {-4, "Ramp failed:  One or more parameter values do not have enough information."},
        {-5, "Ramp failed:  One or more mass values are incorrect"},
        {-6, "Ramp failed:  Too many masses in current mode of optimization."},
        {-7, "Ramp failed:  Could not obtain SBS reference."},
        {-8, "Ramp failed:  TIMEOUT - No new spectrum received or values of the parameter did not "
             "reach expected values."},
        {-9, "Ramp failed:  Unexpected Error"},
        {-11, "Ramp failed: Peak Finding Process failed"},
        {-12, "Ramp failed: Unable to get ICDA interface to MS instrument"},
        {-21, "Ramp failed: Abundance too low."},
        {-22, "Ramp failed:  Unexpected Error"},
        {-99, "Ramp failed:  Unexpected Error"},
    };
    for (const auto& [status, text] : rows) {
        const VbError error = zida_tunecntrl::SetErrObjectInfoBasedOnRampStatus(status);
        EXPECT_EQ(error.number(), status);
        EXPECT_EQ(error.description(), text) << status;
    }
}

TEST_F(ManualRampTest, AGroupOverFourSetpointsLogsAndWritesEachInOrder) {
    const std::vector<int32_t> indexes = {kLens1, 70, 54, 62};
    for (int32_t index : indexes)
        panel->m_InternalNamesOfParametersUserHasRequestedToRamp.push_back(name(index));
    panel->m_RampParams.parameterNames = panel->m_InternalNamesOfParametersUserHasRequestedToRamp;
    panel->m_RampParams.groupParamTitle = "Slits Offset";
    panel->m_RampParams.massList = tunecalls::realArray({118.086});
    ramper->optimum = {point({1.5f, 2.5f, 3.5f, 4.5f}, 900)};
    ramper->raw.redim(0, 1);
    ramper->raw(0, 0) = point({1, 2, 3, 4}, 10);
    ramper->raw(0, 1) = point({2, 3, 4, 5}, 20);
    complete(0);
    EXPECT_EQ(prompts.count(), 0u) << (prompts.count() ? prompts.texts()[0] : "");
    EXPECT_EQ(writtenIndexes(), indexes);
    EXPECT_EQ(CDbl(*(*described)[kLens1].value).value(), 1.5);
    const std::string log = read(kLogName);
    for (int i = 0; i < 4; ++i)
        EXPECT_NE(log.find(std::to_string(i) + ", " + name(indexes[i]) + ", " +
                           std::to_string(i + 1) + "\r\n"),
                  std::string::npos);
    EXPECT_NE(log.find("Number of setpoints in group = 4\r\nSelected Optimal Value(s):\r\n1.5\r\n"
                       "2.5\r\n3.5\r\n4.5\r\n"),
              std::string::npos);
}

TEST_F(ManualRampTest, PointLinesBySeriesAndPeakType) {
    panel->m_InternalNamesOfParametersUserHasRequestedToRamp = {name(kLens1)};
    panel->m_RampParams.parameterNames = {name(kLens1)};
    panel->m_RampParams.massList = tunecalls::realArray({118.086});
    ramper->raw.redim(3, 1);
    for (int s = 0; s < 4; ++s)
        for (int p = 0; p < 2; ++p)
            ramper->raw(s, p) = point({static_cast<float>(p)}, 10 * s + p);
    struct Row {
        int32_t peakType;
        const char* typeLine;   // "" none
        const char* header;     // "" none
        const char* pointLines; // after the mass line
    };
    const Row rows[] = {
        {PeakFeatureToOptimizeEnum::ResxHeight, "Ramp Type: ResxHeight\r\n",
         "Product, Height, Resolution\r\n", "0, 10, 20\r\n1, 11, 21\r\n"},
        {PeakFeatureToOptimizeEnum::Height, "Ramp Type: Abundance\r\n", "Abundance\r\n",
         "0, 10, 20, 30\r\n1, 11, 21, 31\r\n"},
        {7, "", "", "0, 10, 20, 30\r\n1, 11, 21, 31\r\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.peakType);
        fs::remove(file(kLogName));
        panel->m_RampParams.peakType = row.peakType;
        complete(0);
        const std::string log = read(kLogName);
        EXPECT_EQ(log.find("Ramp Type:") != std::string::npos, *row.typeLine != 0);
        if (*row.typeLine) {
            EXPECT_NE(log.find("===\r\n" + std::string(row.typeLine) + "Ramping Setpoint["),
                      std::string::npos);
        }
        EXPECT_NE(log.find(std::string("Starting X\r\n0, ") + name(kLens1) + ", 0\r\n" +
                           row.header + "NumberMasses[1], 118.086\r\n" + row.pointLines +
                           "Number of setpoints"),
                  std::string::npos)
            << log;
    }
}

TEST_F(ManualRampTest, TheSmoothingLineFollowsPointsToSmooth) {
    const std::string shipped = read("TuneParams.xml");
    for (const auto& [points, line] : {std::pair{"3", "Ramp Data has been smoothed"},
                                       {"1", "Ramp Data has not been smoothed"},
                                       {"5", "Ramp Data has not been smoothed"}}) {
        std::string params = shipped;
        const std::string element = "<PointsToSmooth>3</PointsToSmooth>";
        ASSERT_NE(params.find(element), std::string::npos);
        params.replace(params.find(element), element.size(),
                       std::string("<PointsToSmooth>") + points + "</PointsToSmooth>");
        write("TuneParams.xml", params);
        double reloaded = 0.0; // read again from the file
        ASSERT_EQ(panel->m_TuneParams->GetAutotuneLimitValue(
                      Bstr("RampParams"), Bstr("PointsToSmooth"), true, &reloaded),
                  S_OK);
        fs::remove(file(kLogName));
        complete(0);
        EXPECT_NE(read(kLogName).find(std::string("Settling Time[0]\r\n") + line + "\r\n"),
                  std::string::npos)
            << points;
    }
}

TEST_F(ManualRampTest, TheLogOfAFixedResultEqualsItsGoldenTextAndTwoRampsShareTheSecondsFile) {
    panel->m_InternalNamesOfParametersUserHasRequestedToRamp = {name(kLens1)};
    panel->m_RampParams.parameterNames = {name(kLens1)};
    panel->m_RampParams.groupParamTitle = name(kLens1);
    panel->m_RampParams.settlingTime = 200;
    panel->m_RampParams.peakType = PeakFeatureToOptimizeEnum::Height;
    panel->m_RampParams.massList = tunecalls::realArray({118.086, 322.048});
    ramper->raw.redim(2, 2);
    for (int s = 0; s < 3; ++s)
        for (int p = 0; p < 3; ++p)
            ramper->raw(s, p) = point({10.0f + 1.1f * p}, 1000 * (s + 1) + 7 * p);
    // No Logfiles folder: the completion makes it.
    fs::remove_all(file("Logfiles"));
    ASSERT_FALSE(fs::exists(file("Logfiles")));
    complete(0);
    EXPECT_EQ(prompts.count(), 0u) << (prompts.count() ? prompts.texts()[0] : "");
    const std::string golden =
        readWholeFile(std::string(QTOF_GOLDEN_DIR) + "/ManualRampTuneLog.txt");
    EXPECT_EQ(read(kLogName), golden);
    EXPECT_EQ(CDbl(*(*described)[kLens1].value).value(), static_cast<double>(12.3f));
    complete(0);
    EXPECT_EQ(read(kLogName), golden + golden);
}

// ---- the completion's failures ---------------------------------------------

TEST_F(ManualRampTest, AnInjectedFaultIsReportedWithItsOwnNumberAndTheFlagIsSet) {
    writePreferences({{"WaitForReady_SkipAll", "Yes"},
                      {"TriggerError_RampDone", "Yes"},
                      {"TriggerErrorin_TriggerErrorNumber", "1234"},
                      {"TriggerErrorin_TriggerErrorString", "Injected test error"}});
    complete(0);
    EXPECT_EQ(prompts.texts(),
              std::vector<std::string>{"error[1234] in objRamper_RampDone(): Injected test error"});
    EXPECT_TRUE(panel->m_bOptimizeNotificationDone);
    EXPECT_FALSE(logExists());
    EXPECT_TRUE(writtenIndexes().empty());
}

TEST_F(ManualRampTest, ALogThatCannotBeWrittenIsReportedAndTheOptimumStillApplied) {
    panel->m_InternalNamesOfParametersUserHasRequestedToRamp = {name(kLens1)};
    panel->m_RampParams.parameterNames = {name(kLens1)};
    // Logfiles is a file: no folder can be made there.
    fs::remove_all(file("Logfiles"));
    write("Logfiles", "not a folder");
    complete(0);
    ASSERT_EQ(prompts.count(), 1u);
    EXPECT_EQ(prompts.texts()[0].rfind("error[", 0), 0u);
    EXPECT_EQ(prompts.texts()[0].find("error[0]"), std::string::npos);
    EXPECT_NE(prompts.texts()[0].find("] in objRamper_RampDone(): "), std::string::npos);
    EXPECT_EQ(writtenIndexes(), std::vector<int32_t>{kLens1});
    EXPECT_EQ(panel->m_RampResult, 0);
    EXPECT_TRUE(panel->m_bOptimizeNotificationDone);
}

TEST_F(ManualRampTest, AMalformedResultOrAFailedWriteEndsInTheFailureWithItsOwnNumber) {
    panel->m_InternalNamesOfParametersUserHasRequestedToRamp = {name(kLens1)};
    panel->m_RampParams.parameterNames = {name(kLens1)};
    panel->m_RampParams.peakType = PeakFeatureToOptimizeEnum::Area;
    // One point: no step can be formed.
    ramper->raw.redim(0, 0);
    ramper->raw(0, 0) = point({10.0f}, 100);
    complete(0);
    EXPECT_EQ(prompts.texts(),
              std::vector<std::string>{"error[9] in objRamper_RampDone(): Subscript out of range"});
    EXPECT_TRUE(writtenIndexes().empty());
    const std::string log = read(kLogName);
    EXPECT_EQ(log.substr(log.find("===\r\n")), "===\r\nRamp Type: Area\r\n");

    // An optimum with more values than ramped names.
    ramper->raw.redim(0, 1);
    ramper->raw(0, 0) = point({10.0f}, 100);
    ramper->raw(0, 1) = point({11.0f}, 200);
    ramper->optimum = {point({12.0f, 13.0f}, 900)};
    prompts.clear();
    complete(0);
    EXPECT_EQ(prompts.texts(),
              std::vector<std::string>{"error[9] in objRamper_RampDone(): Subscript out of range"});
    // The first is written, the failure stops the rest.
    EXPECT_EQ(writtenIndexes(), std::vector<int32_t>{kLens1});
    described->puts.clear();

    // A setpoint that refuses the write.
    ramper->optimum = {point({12.0f}, 900)};
    panel->m_RampParams.parameterNames = {name(kLens1)};
    (*described)[kLens1].putFailure = E_FAIL;
    prompts.clear();
    complete(0);
    EXPECT_EQ(
        prompts.texts(),
        std::vector<std::string>{"error[-2147467259] in objRamper_RampDone(): Unspecified error."});
    EXPECT_TRUE(panel->m_bOptimizeNotificationDone);
}

} // namespace manualRampTest
