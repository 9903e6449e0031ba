// What each test of the tune panel starts from: a tune folder of its own
// with the shipped preferences (elements replaced or removed per test) and
// simulated time, the test thread as the user-interface thread with an
// executor it pumps, manual timers, scripted message boxes, and a recording
// spectrum display registered under the display's class id.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "Corriban.h"
#include "classRegistry.h"
#include "comObject.h"
#include "executor.h"
#include "prompt.h"
#include "trace.h"
#include "tuneTestSupport.h"
#include "uiServices.h"
#include "zida_tunecntrl.h"

// The spectrum display as the panel calls it: every call by name.
class RecordingSpecCtl : public ComObjectRoot, public _ZIDATuneSpecCtl {
  public:
    using Interfaces =
        ComInterfaces<ComInterface<_ZIDATuneSpecCtl>, ComInterface<IDispatch, _ZIDATuneSpecCtl>>;
    std::vector<std::string> calls;

    HRESULT TriggerResize() override { return note("TriggerResize"); }
    HRESULT CreateReport() override { return note("CreateReport"); }
    HRESULT PrintGraph() override { return note("PrintGraph"); }
    HRESULT ClearAll() override { return note("ClearAll"); }
    HRESULT Init(IUnknown*) override { return note("Init"); }
    HRESULT PrepareSpecCtlForAutotune() override { return note("PrepareSpecCtlForAutotune"); }
    HRESULT ResetSpecDisplay() override { return note("ResetSpecDisplay"); }
    HRESULT SetSpecDisplay(int32_t mode, bool attach, int16_t masses, const std::vector<float>&,
                           const std::vector<float>&) override {
        return note("SetSpecDisplay(" + std::to_string(mode) + "," + (attach ? "1" : "0") + "," +
                    std::to_string(masses) + ")");
    }
    HRESULT FreezeCurrent() override { return note("FreezeCurrent"); }
    HRESULT FreezeAllVisiblePlots() override { return note("FreezeAllVisiblePlots"); }
    HRESULT UnfreezeAllVisiblePlots() override { return note("UnfreezeAllVisiblePlots"); }
    HRESULT UnFreezeAll() override { return note("UnFreezeAll"); }
    HRESULT FreezeAll() override { return note("FreezeAll"); }
    HRESULT UnFreezeNext() override { return note("UnFreezeNext"); }
    HRESULT DisableAllPlots() override { return note("DisableAllPlots"); }
    HRESULT EnableAllPlots() override { return note("EnableAllPlots"); }
    HRESULT InitProfileSpectrumDisplay(int16_t, int32_t, int16_t, int32_t, float,
                                       Variant*) override {
        return note("InitProfileSpectrumDisplay");
    }
    HRESULT DisplayProfileSpectrum(int16_t, const std::vector<float>&, const std::vector<int32_t>&,
                                   double) override {
        return note("DisplayProfileSpectrum");
    }
    HRESULT PrepSpecPlotsForTuneReportScreenCaptures() override {
        return note("PrepSpecPlotsForTuneReportScreenCaptures");
    }
    HRESULT RestoreSpecPlotsAfterGettingTuneReportScreenCaptures() override {
        return note("RestoreSpecPlotsAfterGettingTuneReportScreenCaptures");
    }
    HRESULT GenerateGraphics(const std::string&, const std::string&) override {
        return note("GenerateGraphics");
    }
    HRESULT ZoomInOnAMass(double, double) override { return note("ZoomInOnAMass"); }
    HRESULT SetMassRangeTop(double top) override {
        std::ostringstream text;
        text << "SetMassRangeTop(" << top << ")";
        return note(text.str());
    }

  private:
    HRESULT note(std::string call) {
        calls.push_back(std::move(call));
        return S_OK;
    }
};

// A factory that hands out one object (the test keeps it to look at).
class OneObjectFactory : public ComObjectRoot, public IClassFactory {
  public:
    using Interfaces = ComInterfaces<ComInterface<IClassFactory>>;
    explicit OneObjectFactory(ComPtr<IUnknown> object) : object_(std::move(object)) {}
    HRESULT CreateInstance(IUnknown*, REFIID iid, void** object) override {
        return object_->QueryInterface(iid, object);
    }
    HRESULT LockServer(bool) override { return S_OK; }

  private:
    ComPtr<IUnknown> object_;
};

// A host context of a given name.
class ContextInfo : public ComObjectRoot, public IQvlTskContextInfo {
  public:
    using Interfaces = ComInterfaces<ComInterface<IQvlTskContextInfo>>;
    explicit ContextInfo(std::string name) : name_(std::move(name)) {}
    HRESULT get_Name(Bstr* name) override {
        *name = Bstr(name_);
        return S_OK;
    }
    HRESULT get_DisplayName(Bstr* name) override { return get_Name(name); }
    HRESULT get_Reserved9(Variant*) override { return S_OK; }
    HRESULT get_Reserved10(Variant*) override { return S_OK; }
    HRESULT GetActionsAndPrivileges(Variant*, Variant*) override { return S_OK; }

  private:
    std::string name_;
};

// The elements of the shipped TunePreferences.xml.
inline std::map<std::string, std::string> shippedTunePreferences() {
    // Read once: the file does not change while the tests run, and the
    // expression is slow under the sanitizers (every fixture asked for it).
    static const std::map<std::string, std::string> shipped = [] {
        std::map<std::string, std::string> values;
        const std::string text =
            readWholeFile(std::string(QTOF_SHIPPED_TUNE_FOLDER) + "/TunePreferences.xml");
        const std::regex element("<([A-Za-z0-9_]+)>([^<]*)</\\1>");
        for (auto it = std::sregex_iterator(text.begin(), text.end(), element);
             it != std::sregex_iterator(); ++it)
            values[(*it)[1].str()] = (*it)[2].str();
        return values;
    }();
    return shipped;
}

class TunePanelTest : public TuneFolderTest {
  protected:
    using Preferences = std::map<std::string, std::optional<std::string>>;

    TunePanelTest() {
        // As the panel starts tracing before it makes the buffer.
        TR_INIT("vavode_tune");
        writePreferences({});
        // The shipped tune parameters (the initialisation reads the
        // calibration's abundance targets).
        write("TuneParams.xml",
              readWholeFile(std::string(QTOF_SHIPPED_TUNE_FOLDER) + "/TuneParams.xml"));
        // The shipped calibrant mass lists (the initialisation opens them).
        std::filesystem::create_directories(folder() + "MassLists");
        write("MassLists/default_calibration_mass_list.xml",
              readWholeFile(std::string(QTOF_SHIPPED_TUNE_FOLDER) +
                            "/MassLists/default_calibration_mass_list.xml"));
    }
    ~TunePanelTest() override { ui->close(); }

    // The shipped preferences with these replaced (or, for nullopt, left out).
    void writePreferences(const Preferences& changes) {
        std::map<std::string, std::string> all = shippedTunePreferences();
        all["AbortFlag"] = "0";
        all["UseRnDInstrComponentFlagOverrides"] = "No";
        for (const auto& [name, value] : changes) {
            if (value)
                all[name] = *value;
            else
                all.erase(name);
        }
        std::string xml = "<?xml version=\"1.0\"?>\n<TunePreferences>\n";
        for (const auto& [k, v] : all)
            xml += "  <" + k + ">" + v + "</" + k + ">\n";
        write("TunePreferences.xml", xml + "</TunePreferences>\n");
    }

    // The panel made and created as a container makes it.
    ComPtr<zida_tunecntrl> createPanel(HRESULT expected = S_OK) {
        ComPtr<zida_tunecntrl> panel;
        EXPECT_EQ(zida_tunecntrl::create(panel), expected);
        return panel;
    }
    // The host's switch into a context.
    void switchTo(zida_tunecntrl& panel, const std::string& name) {
        ComPtr<ContextInfo> info = makeComObject<ContextInfo>(name);
        EXPECT_EQ(panel.SetContext(info.get()), S_OK);
    }
    // The newest manual timer made.
    ManualTimer& timer() { return *timers.back(); }

    std::shared_ptr<QueueExecutor> ui = std::make_shared<QueueExecutor>();
    ExecutorBinding uiBinding{ui};
    std::vector<ManualTimer*> timers;
    TimerFactoryOverride timerFactory{[this] {
        auto made = std::make_unique<ManualTimer>();
        timers.push_back(made.get());
        return std::unique_ptr<ITimer>(std::move(made));
    }};
    ScopedScriptedPrompt prompts;
    ComPtr<RecordingSpecCtl> display = makeComObject<RecordingSpecCtl>();
    ScopedClassRegistration displayClass{
        ClassInfo{CLSID_ZIDATuneSpecCtl, "", "", "recording display", "Apartment"},
        ComPtr<IClassFactory>(makeComObject<OneObjectFactory>(ComPtr<IUnknown>(
            static_cast<IUnknown*>(static_cast<_ZIDATuneSpecCtl*>(display.get())))))};
};
