// The detector gain tests' fixture: a tuning object over the simulated
// driver whose Ramp_Parameter is played by the test (the point table or the
// optimum of each ramp), a spectrum parser whose peak abundances the test
// answers, the autotune log recorded line by line, and the pauses and
// pulse-height measurements noted instead of slept or made.
#pragma once

#include <cmath>
#include <deque>

#include "autotuneTestSupport.h"
#include "textStream.h"
#include "tuning/CTuningAlgorithms.h"
#include "tuning/autotuneSupport.h"

namespace detectorGainFixture {

using namespace SetpointIndexes;

// One Ramp_Parameter call as the procedure made it.
struct RampCall {
    int32_t index;
    std::vector<double> masses;
    int32_t feature;
    double deltaMass;
    float start;
    float end;
    float step;
    int32_t settling;
    int16_t extend;
    int16_t table;
    bool suppress;
};

// The spectrum parser with GetPeakAttribute answered by the test: the
// abundance of (mass, window), or a raised error; the spectrum check
// passes. Every other member is not implemented.
class ScriptedParser : public ComObjectRoot, public _SpectrumParser {
  public:
    using Interfaces =
        ComInterfaces<ComInterface<_SpectrumParser>, ComInterface<IDispatch, _SpectrumParser>>;
    std::function<double(double mass, double window)> abundance;
    std::vector<std::pair<double, double>> asked; // (mass, window)

    HRESULT GetPeakAttribute(int32_t type, double mass, double window, bool okToReturnZero,
                             bool throwOnNoPeak, double* value) override {
        EXPECT_EQ(type, PeakCalculationtype::abund);
        EXPECT_FALSE(okToReturnZero);
        EXPECT_TRUE(throwOnNoPeak);
        asked.emplace_back(mass, window);
        return vbCall([&] {
            if (!abundance)
                throw VbError(-1, kNoPeaksDescription);
            *value = abundance(mass, window);
        });
    }
    int verifications = 0; // spectrum checks asked (each passes)
    HRESULT VerifyInstrumentIsShowingValidCalibrantSpectrum() override {
        ++verifications;
        return S_OK;
    }
    HRESULT GetPeakInfoForCalibrantMasses(const Variant&, double*, Variant*) override {
        return E_NOTIMPL;
    }
    HRESULT GetPeakListsForCalibrantMasses(const Variant&, Variant*) override { return E_NOTIMPL; }
    HRESULT FindPeakForMass(int32_t, double, const Variant&, PeakAttribs*, PeakAttribs*, double*,
                            IQvlTskMTCalc*, int32_t*) override {
        return E_NOTIMPL;
    }
    HRESULT FindPeakListForMass(int32_t, double, const Variant&, IQvlTskPeakList**, double,
                                IQvlTskMTCalc*, int32_t, int32_t*) override {
        return E_NOTIMPL;
    }
    HRESULT GetNewSpectrumAndVerifyDataIsPopulated(Variant*, Variant*, Variant*, double*,
                                                   bool*) override {
        return E_NOTIMPL;
    }
    HRESULT CalculateTimeIndex(const Variant&, IQvlTskMTCalc*, const SafeArray&, double,
                               float) override {
        return E_NOTIMPL;
    }
    HRESULT GetMassArrayIndexForThisMass(const Variant&, double, int32_t*) override {
        return E_NOTIMPL;
    }
    HRESULT GetPeakAttributes(double, double, int32_t, bool, PeakAttribs*) override {
        return E_NOTIMPL;
    }
    HRESULT GetPeakListOfOnlyThisOneMass(double, double, int32_t, IQvlTskPeakList**) override {
        return E_NOTIMPL;
    }
    HRESULT GetPeakList(double, double, int32_t, IQvlTskPeakList**) override { return E_NOTIMPL; }
    HRESULT AbundancesAreBelowDualGainThreshold(const Variant&, double, bool*) override {
        return E_NOTIMPL;
    }
    HRESULT BinaryAdjustAbundanceDownUsingThisSetpoint(int32_t, double, double, double,
                                                       const Variant&, double, double, double,
                                                       double*) override {
        return E_NOTIMPL;
    }
};

// The autotune log as lines in memory.
class RecordingLog : public ComObjectRoot, public ITextStream {
  public:
    using Interfaces =
        ComInterfaces<ComInterface<ITextStream>, ComInterface<IDispatch, ITextStream>>;
    std::vector<std::string> lines;
    HRESULT Write(const Bstr& text) override {
        lines.push_back(text.str());
        return S_OK;
    }
    HRESULT WriteLine(const Bstr& text) override {
        lines.push_back(text.str());
        return S_OK;
    }
    HRESULT ReadLine(Bstr*) override { return E_NOTIMPL; }
    HRESULT ReadAll(Bstr*) override { return E_NOTIMPL; }
    HRESULT get_AtEndOfStream(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT Close() override { return S_OK; }
};

// The tuning object with Ramp_Parameter played by the test: each call is
// noted, skipped while the last ramp status is set (as the real ramp does)
// and otherwise handed to `onRamp`, which fills the point table or moves the
// ramped setpoint to its optimum (or raises).
class GainTuning : public CTuningAlgorithms {
  public:
    GainTuning(TuningHost& host, ComPtr<ScriptedParser> parser, ComPtr<RecordingLog> log)
        : CTuningAlgorithms(host) {
        m_SpectrumParser = parser;
        m_AutotuneLogFile = log;
    }
    void Ramp_Parameter(int32_t index, Variant& masses, int32_t feature, double deltaMass,
                        float start, float end, float step, int32_t settling, int16_t extend,
                        int16_t table, bool suppress) override {
        ramps.push_back({index, kestrune::doublesOf(masses), feature, deltaMass, start, end, step,
                         settling, extend, table, suppress});
        if (module().g_lastRampStatus != 0)
            return;
        if (onRamp)
            onRamp(ramps.back());
    }
    AutotuneModule& moduleValues() { return module(); }
    // The pauses are noted and move the simulated clock; the pulse height
    // comes from the test.
    void detectorPause(uint32_t milliseconds) override {
        pauses.push_back(milliseconds);
        tunePause(milliseconds);
    }
    double measureDetectorGain(int32_t flightTimeNs, int32_t scans) override {
        measurements.emplace_back(flightTimeNs, scans);
        if (!pulseHeight)
            return CTuningAlgorithms::measureDetectorGain(flightTimeNs, scans);
        return pulseHeight();
    }
    using CTuningAlgorithms::measurePulseHeightThrough;

    std::function<void(const RampCall&)> onRamp;
    std::vector<RampCall> ramps;
    std::vector<uint32_t> pauses;
    std::vector<std::pair<int32_t, int32_t>> measurements; // (flight time, scans)
    std::function<double()> pulseHeight;
};

class GainHost final : public TuningHost {
  public:
    AutotuneModule& module() override { return module_; }
    int32_t requestedAutotuneMode() override { return AUTOTUNE_TYPES::AUTO_SET_DETECTOR_GAIN; }
    void reportStatus(int32_t status, const std::string& message) override {
        statuses.push_back(status);
        messages.push_back(message);
    }
    std::vector<int32_t> statuses;
    std::vector<std::string> messages;

  private:
    AutotuneModule module_;
};

inline SimulatedInstrumentOptions modelInstrument(const std::string& model) {
    SimulatedInstrumentOptions options = calibrantInstrument();
    options.model = model;
    options.endNs = 14'000; // the spectra only carry the setpoints here
    return options;
}

class DetectorGainTest : public AutotuneTest {
  protected:
    explicit DetectorGainTest(const std::string& model = "R4807A")
        : AutotuneTest(modelInstrument(model)) {}

    GainTuning& tuning() {
        if (!tuning_)
            tuning_.emplace(host, parser, log);
        return *tuning_;
    }
    void resetTuning() { tuning_.reset(); }
    // The tune transients setpoint of the current sampling rate.
    void setTransients(double n) {
        int32_t index = 0;
        ASSERT_EQ(tuning().m_TuneGlobals->GetNumTransTuneSPForCurrentSamplingRate(&index), S_OK);
        ASSERT_EQ(driver->putSetpoint(index, Variant(n)), S_OK);
    }
    // A setpoint in its own type: a double, a whole number or a switch.
    void set(int32_t index, double value) {
        if (driver->putSetpoint(index, Variant(value)) == S_OK)
            return;
        if (driver->putSetpoint(index, Variant(static_cast<int16_t>(value))) == S_OK)
            return;
        ASSERT_EQ(driver->putSetpoint(index, Variant::fromBool(value != 0)), S_OK) << index;
    }
    double value(int32_t index) { return driver->setpointValue(index); }
    // Abundances answered one by one, in order (a test fault when they run out).
    void answers(std::vector<double> values) {
        auto queue = std::make_shared<std::deque<double>>(values.begin(), values.end());
        parser->abundance = [queue](double, double) {
            if (queue->empty()) {
                ADD_FAILURE() << "more abundances asked than scripted";
                return -2.0;
            }
            const double v = queue->front();
            queue->pop_front();
            return v;
        };
    }
    // The writes of one setpoint since the last mark.
    std::vector<double> writesOf(int32_t index) {
        std::vector<double> out;
        const auto all = driver->instrument().setpointWrites();
        for (size_t i = writeMark_; i < all.size(); ++i)
            if (all[i].index == index)
                out.push_back(all[i].value);
        return out;
    }
    void markWrites() { writeMark_ = driver->instrument().setpointWrites().size(); }
    bool logged(const std::string& line) {
        return std::find(log->lines.begin(), log->lines.end(), line) != log->lines.end();
    }
    size_t loggedStarting(const std::string& start) {
        size_t n = 0;
        for (const std::string& line : log->lines)
            n += line.starts_with(start);
        return n;
    }
    template <class F>
    VbError errorFrom(F&& f) {
        try {
            f();
        } catch (const VbError& e) {
            return e;
        }
        ADD_FAILURE() << "no error raised";
        return {};
    }

    GainHost host;
    ComPtr<ScriptedParser> parser = makeComObject<ScriptedParser>();
    ComPtr<RecordingLog> log = makeComObject<RecordingLog>();

  private:
    std::optional<GainTuning> tuning_;
    size_t writeMark_ = 0;
};

class FourGigahertzTest : public DetectorGainTest {
  protected:
    FourGigahertzTest() : DetectorGainTest("R4802A") {}
};
} // namespace detectorGainFixture
