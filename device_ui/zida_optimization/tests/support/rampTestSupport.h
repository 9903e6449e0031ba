// Support for the ramp module's tests: a scripted instrument (setpoints with
// labels and limits, a queue of spectra that each fetch takes from, faults,
// access denied, a fetch that advances the simulated clock), a recording
// chart window, spectra with Gaussian peaks on a mass axis of the default
// calibration, and a fixture with the module on a temporary tune folder
// whose two XML files the test writes.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "BrolNotify.h"
#include "QvlTskMTCalc.h"
#include "comObject.h"
#include "connectionPoint.h"
#include "tof_optimize.h"
#include "tuneTestSupport.h"

struct ScriptedSpectrum {
    std::vector<double> masses;
    std::vector<int32_t> abundances;
    std::vector<Variant> metadata;
    double startNs = 0.0;
    double endNs = 0.0;
    int32_t experiment = 0;
};

struct ScriptedSetpoint {
    std::string name;
    std::string label;
    std::string units;
    double min = -1e6;
    double max = 1e6;
    double resolution = 0.01;
    double value = 0.0;
};

class ScriptedInstrument final : public RampInstrument {
  public:
    std::map<int32_t, ScriptedSetpoint> setpoints;
    std::map<int32_t, std::string> actualLabels;
    std::deque<ScriptedSpectrum> spectra; // one per fetch; none left: outputs untouched
    std::vector<std::string> description;
    std::optional<VbError> fetchError;
    bool faulted = false;
    bool faultAfterFetch = false;
    bool control = true;
    double binWidthSeconds = 1e-9;
    ManualClock* clock = nullptr;
    uint64_t fetchMs = 1000;
    std::function<void()> onFetch;
    int fetches = 0;
    std::vector<std::pair<int32_t, double>> writes;
    std::vector<int32_t> findPeakCounts;
    ComPtr<IUnknown> driver;

    int32_t SetpointIndex(const std::string& name) override {
        for (const auto& [index, s] : setpoints)
            if (s.name == name)
                return index;
        throw VbError(-2147024809, "The parameter is incorrect.", "SetpointIndex");
    }
    std::string SetpointLabel(int32_t index) override { return at(index).label; }
    std::string SetpointUnits(int32_t index) override { return at(index).units; }
    double SetpointMin(int32_t index) override { return at(index).min; }
    double SetpointMax(int32_t index) override { return at(index).max; }
    double SetpointResolution(int32_t index) override { return at(index).resolution; }
    double GetSetpointValue(int32_t index) override { return at(index).value; }
    void PutSetpointValue(int32_t index, double value) override {
        at(index).value = value;
        writes.emplace_back(index, value);
    }
    std::string ActualLabel(int32_t index) override { return actualLabels.at(index); }
    bool HasControl() override { return control; }
    void GetNextSpectrum(double& tic, double& minutes, int32_t& experimentIndex,
                         std::vector<double>& masses, std::vector<int32_t>& abundances,
                         std::vector<Variant>& metadata, double& startTimeNs,
                         double& endTimeNs) override {
        ++fetches;
        if (clock)
            clock->advance(fetchMs);
        if (onFetch)
            onFetch();
        if (!control)
            throw VbError(91, "Object variable or With block variable not set");
        if (fetchError)
            throw *fetchError;
        if (faultAfterFetch)
            faulted = true;
        if (spectra.empty())
            return;
        ScriptedSpectrum s = std::move(spectra.front());
        spectra.pop_front();
        tic = 0.0;
        minutes = 0.5;
        experimentIndex = s.experiment;
        masses = std::move(s.masses);
        abundances = std::move(s.abundances);
        metadata = std::move(s.metadata);
        startTimeNs = s.startNs;
        endTimeNs = s.endNs;
    }
    std::vector<std::string> MetadataDescription() override { return description; }
    void PutNumberOfFindPeaks(int32_t count) override { findPeakCounts.push_back(count); }
    bool InstrumentHasFaulted() override { return faulted; }
    void ThrowErrorIfInstrumentFaultIsActive() override {
        if (faulted)
            throw VbError(-9, "Instrument fault active");
    }
    double GetBinWidthInSecondsAsDouble() override { return binWidthSeconds; }
    ComPtr<IUnknown> DriverObject() override { return driver; }

  private:
    ScriptedSetpoint& at(int32_t index) {
        const auto found = setpoints.find(index);
        if (found == setpoints.end())
            throw VbError(-2147024809, "The parameter is incorrect.");
        return found->second;
    }
};

// A driver object that raises change notifications to its sinks.
class NotifyingDriver : public ComObjectRoot,
                        public BrolDataAccessGetSet,
                        public IConnectionPointContainer {
  public:
    using Interfaces =
        ComInterfaces<ComInterface<IBrolDataAccess>, ComInterface<IConnectionPointContainer>,
                      ComInterface<IDispatch, IBrolDataAccess>>;
    HRESULT Get(const Bstr&, int32_t, Variant*) override { return E_NOTIMPL; }
    HRESULT Set(const Bstr&, int32_t, const Variant&) override { return E_NOTIMPL; }
    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override {
        return findConnectionPoint(iid, point, sinks_);
    }
    void notify(const std::string& location, const Variant& value) {
        sinks_.raise([location, value](IBrolNotifySink& sink) {
            return sink.NotifyChanged(1, Bstr(location), Bstr("VARIANT"), value);
        });
    }
    size_t sinkSlots() const { return sinks_.slotCount(); }

  private:
    ConnectionPoint<IBrolNotifySink> sinks_{static_cast<IBrolDataAccess&>(*this), objectLock()};
};

class RecordingChart final : public RampChart {
  public:
    std::vector<std::string> calls;
    OPTIMUM_POINT chosen{};
    bool visible = false;

    void ShowEmptyGraph(int32_t numParams, int32_t peakType) override {
        calls.push_back("ShowEmptyGraph(" + std::to_string(numParams) + ", " +
                        std::to_string(peakType) + ")");
    }
    void SetMessage(const std::string& text) override {
        calls.push_back("SetMessage(" + text + ")");
    }
    void UpdateGraph(int16_t steps) override {
        calls.push_back("UpdateGraph(" + std::to_string(steps) + ")");
    }
    void UpdateGraphSettings() override { calls.push_back("UpdateGraphSettings"); }
    OPTIMUM_POINT GetCurrentOptimum() override {
        calls.push_back("GetCurrentOptimum");
        return chosen;
    }
    void SetAcceptVisible(bool v) override {
        calls.push_back(std::string("SetAcceptVisible(") + (v ? "True" : "False") + ")");
    }
    void SetAcceptEnabled(bool e) override {
        calls.push_back(std::string("SetAcceptEnabled(") + (e ? "True" : "False") + ")");
    }
    void SetAbortCaption(const std::string& caption) override {
        calls.push_back("SetAbortCaption(" + caption + ")");
    }
    void StartProgressBarTicking() override { calls.push_back("StartProgressBarTicking"); }
    void Show() override {
        visible = true;
        calls.push_back("Show");
    }
    bool Visible() override { return visible; }
    void Close() override {
        visible = false;
        calls.push_back("Close");
    }
};

// The default calibration's mass of a flight time and back.
inline double massOfTime(double timeNs) {
    ComPtr<CQvlTskMTCalc> calc = makeComObject<CQvlTskMTCalc>();
    double mz = 0.0;
    EXPECT_EQ(calc->ConvertTimeToMass(timeNs, &mz), S_OK);
    return mz;
}
inline double timeOfMass(double mz) {
    ComPtr<CQvlTskMTCalc> calc = makeComObject<CQvlTskMTCalc>();
    double t = 0.0;
    EXPECT_EQ(calc->ConvertMassToTime(mz, &t), S_OK);
    return t;
}

struct GaussianPeak {
    double centreNs;
    double height;
    double sigmaNs = 2.0;
};

// Samples every 1 ns from startNs on a flat baseline, m/z by the default
// calibration, with the peaks added.
inline ScriptedSpectrum spectrumWithPeaks(double startNs, int samples,
                                          const std::vector<GaussianPeak>& peaks,
                                          double baseline = 10.0) {
    ScriptedSpectrum s;
    s.startNs = startNs;
    s.endNs = startNs + samples - 1;
    ComPtr<CQvlTskMTCalc> calc = makeComObject<CQvlTskMTCalc>();
    for (int n = 0; n < samples; ++n) {
        const double t = startNs + n;
        double mz = 0.0;
        calc->ConvertTimeToMass(t, &mz);
        s.masses.push_back(mz);
        double y = baseline;
        for (const GaussianPeak& p : peaks)
            y += p.height * std::exp(-0.5 * std::pow((t - p.centreNs) / p.sigmaNs, 2));
        s.abundances.push_back(static_cast<int32_t>(std::lround(y)));
    }
    s.metadata = {Variant(int32_t{0})};
    return s;
}

// An array of masses as a request carries it.
inline Variant massList(const std::vector<double>& masses) {
    SafeArray array = SafeArray::vector(VT_R8, static_cast<uint32_t>(masses.size()));
    std::copy(masses.begin(), masses.end(), array.data<double>().begin());
    return Variant(std::move(array));
}

inline constexpr int32_t kPolaritySetpoint = 119;
inline constexpr int32_t kExperimentActual = 23;

// The error a call raises (a test failure when it raises none).
inline VbError raisedBy(const std::function<void()>& call) {
    try {
        call();
    } catch (const VbError& e) {
        return e;
    }
    ADD_FAILURE() << "no error";
    return {};
}

// The elements of the shipped TunePreferences.xml (one a line).
inline std::map<std::string, std::string> shippedPreferences() {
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

// The module on a tune folder of its own with simulated time; the scripted
// instrument is the globals object of every Initialize.
class RampTest : public TuneFolderTest {
  protected:
    RampTest() {
        instrument->clock = &time_.clock();
        instrument->setpoints[kPolaritySetpoint] = {"TunePolarity", "Polarity", "", 0, 1, 1, 0};
        instrument->actualLabels[kExperimentActual] = "Experiment Index";
        writePreferences({});
        writeParams({});
        engine = std::make_unique<tof_optimize>(chart, [this] { return instrument; });
    }

    // TunePreferences.xml: the shipped settings, those the module reads at
    // known values, and the given elements replacing or adding to them.
    void writePreferences(std::map<std::string, std::string> values) {
        std::map<std::string, std::string> all = shippedPreferences();
        for (auto& [k, v] :
             std::map<std::string, std::string>{{"AbortFlag", "0"},
                                                {"Ramper_AllowNegativeStepSize", "No"},
                                                {"AbThresholdToMeasureResolution", "1000"},
                                                {"RecordZeroResolutionIfAbundanceIsTooLow", "No"},
                                                {"UseRnDInstrComponentFlagOverrides", "No"},
                                                {"RnDOverride_ThisInstrIsZIDA", "No"},
                                                {"RnDOverride_ThisInstrIsTOF", "No"}})
            all[k] = v;
        for (auto& [k, v] : values)
            all[k] = v;
        std::string xml = "<?xml version=\"1.0\"?>\n<TunePreferences>\n";
        for (const auto& [k, v] : all)
            xml += "  <" + k + ">" + v + "</" + k + ">\n";
        write("TunePreferences.xml", xml + "</TunePreferences>\n");
    }
    // TuneParams.xml with a RampParams group.
    void writeParams(std::map<std::string, std::string> values) {
        std::map<std::string, std::string> all = {{"FirstPointSettlingTimeInms", "500"},
                                                  {"OutlierDetection_deltaPct_Gentle", "50"},
                                                  {"OutlierDetection_deltaPct_NotGentle", "25"},
                                                  {"OutlierDetection_MinAnchor", "1000"},
                                                  {"PointsToSmooth", "3"}};
        for (auto& [k, v] : values)
            all[k] = v;
        std::string xml = "<?xml version=\"1.0\"?>\n<ZIDATuneParams>\n  <TOF>\n    "
                          "<AutotuneParameters>\n      <RampParams>\n";
        for (const auto& [k, v] : all)
            xml += "        <" + k + ">" + v + "</" + k + ">\n";
        write("TuneParams.xml",
              xml +
                  "      </RampParams>\n    </AutotuneParameters>\n  </TOF>\n</ZIDATuneParams>\n");
    }
    // The opening of a run: the request taken apart, the setpoints' details,
    // the steps and the data arrays (no validation, no spectrum).
    struct Request {
        std::vector<std::string> names;
        std::string title;
        int32_t peakType = PeakFeatureToOptimizeEnum::Height;
        std::vector<double> masses = {500.0};
        double start = 0.0;
        double end = 10.0;
        double step = 1.0;
        int32_t clientType = UIType::NO_UI;
    };
    void prepare(const Request& r) {
        engine->Initialize();
        RampState& s = engine->state;
        s.g_lClientType = r.clientType;
        s.g_lPeakType = r.peakType;
        engine->CopyMassListArgumentIntoModuleScope(massList(r.masses));
        s.paramExternalName = r.title.empty() ? r.names.at(0) : r.title;
        s.g_lNumParams = static_cast<int32_t>(r.names.size());
        s.g_bIsGroupRamp = s.g_lNumParams > 1;
        engine->InitLocalCopyOfSetpointDetails(r.names);
        engine->VerifyRampParametersAndSaveToModuleScope(r.start, r.end, r.step);
        engine->InitStructuresToHoldRampData();
    }
    void addSetpoint(int32_t index, const std::string& name, double min = -1e6, double max = 1e6,
                     double value = 0.0, double resolution = 0.01) {
        instrument->setpoints[index] = {name, name + " label", "V", min, max, resolution, value};
    }

    // A fresh module, so that it reads the files again.
    void reopen() {
        engine = std::make_unique<tof_optimize>(chart, [this] { return instrument; });
    }

    std::string abortFlag() {
        const std::string text = read("TunePreferences.xml");
        const size_t at = text.find("<AbortFlag>");
        return text.substr(at + 11, text.find("</AbortFlag>") - at - 11);
    }

    std::shared_ptr<ScriptedInstrument> instrument = std::make_shared<ScriptedInstrument>();
    RecordingChart chart;
    std::unique_ptr<tof_optimize> engine;
};

// The lines of the log file in the tune folder's Logfiles whose name starts
// with the prefix ("RampLog_", "OutlierLog_"); the test expects one.
inline std::vector<std::string> logLines(const std::string& tuneFolder, const std::string& prefix) {
    std::vector<std::string> lines;
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(tuneFolder + "Logfiles")) {
        if (entry.path().filename().string().rfind(prefix, 0) != 0)
            continue;
        ++files;
        const std::string text = readWholeFile(entry.path().string());
        size_t from = 0;
        for (size_t at; (at = text.find("\r\n", from)) != std::string::npos; from = at + 2)
            lines.push_back(text.substr(from, at - from));
    }
    EXPECT_EQ(files, 1) << prefix;
    return lines;
}

inline bool hasLine(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}
