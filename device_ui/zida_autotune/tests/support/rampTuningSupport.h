// A tuning object on the test's own thread for the ramp procedures' tests:
// a host that records the statuses (and answers a requested tune type),
// autotune logs kept as lines in memory, the simulated driver of
// AutotuneTest (spectra of the heavier calibrants) with the scripted ramp
// server, and helpers for the masses and the setpoints.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "autotuneTestSupport.h"
#include "scriptedRamper.h"
#include "tuning/CTuningAlgorithms.h"

// The error a call raises (a test failure when it raises none).
inline VbError errorRaisedBy(const std::function<void()>& call) {
    try {
        call();
    } catch (const VbError& e) {
        return e;
    }
    ADD_FAILURE() << "no error";
    return {};
}

// A text stream whose lines stay in memory.
class RecordingTextStream : public ComObjectRoot, public ITextStream {
  public:
    using Interfaces =
        ComInterfaces<ComInterface<ITextStream>, ComInterface<IDispatch, ITextStream>>;
    HRESULT Write(const Bstr& text) override {
        pending += text.str();
        return S_OK;
    }
    HRESULT WriteLine(const Bstr& text) override {
        if (closed)
            return E_HANDLE;
        lines.push_back(pending + text.str());
        pending.clear();
        return S_OK;
    }
    HRESULT ReadLine(Bstr*) override { return kTextStreamBadFileMode; }
    HRESULT ReadAll(Bstr*) override { return kTextStreamBadFileMode; }
    HRESULT get_AtEndOfStream(VARIANT_BOOL*) override { return kTextStreamBadFileMode; }
    HRESULT Close() override {
        closed = true;
        return S_OK;
    }
    std::vector<std::string> lines;
    std::string pending;
    bool closed = false;
};

class TestTuningHost final : public TuningHost {
  public:
    AutotuneModule& module() override { return module_; }
    int32_t requestedAutotuneMode() override { return mode; }
    void reportStatus(int32_t newStatus, const std::string& message) override {
        statuses.emplace_back(newStatus, message);
    }
    AutotuneModule module_;
    int32_t mode = AUTOTUNE_TYPES::AUTO_FULL;
    std::vector<std::pair<int32_t, std::string>> statuses;
};

// The calibrant instrument over the flight times of m/z 906.8 to 1178.8 only
// (the masses these tests measure), so that each spectrum renders quickly.
inline SimulatedInstrumentOptions heavyCalibrantsInstrument() {
    SimulatedInstrumentOptions options = calibrantInstrument();
    options.startNs = 42000.0;
    options.endNs = 51000.0;
    return options;
}

class RampTuningTest : public AutotuneTest {
  protected:
    explicit RampTuningTest(SimulatedInstrumentOptions options = heavyCalibrantsInstrument())
        : AutotuneTest(options) {
        setPreference("Override_EnablePerRampAbAdjForIonFunnel", "No");
        setPreference("AutotuneUI_HideRampUI", "Yes");
        setPreference("SkipTOFCalibrationDuringAutotunes", "Yes");
    }
    // The tuning object (made on first use, after the test's file changes).
    CTuningAlgorithms& tuning() {
        if (!tuning_) {
            tuning_ = std::make_unique<CTuningAlgorithms>(host);
            tuning_->m_AutotuneLogFile = ComPtr<ITextStream>(autotuneLog.get());
            tuning_->m_AutotuneRampDataLogFile = ComPtr<ITextStream>(dataLog.get());
        }
        return *tuning_;
    }
    // A new tuning object at the next use, with new logs (the old object
    // closes its own as it goes), so that it reads the files afresh.
    void renewTuning() {
        tuning_.reset();
        autotuneLog = makeComObject<RecordingTextStream>();
        dataLog = makeComObject<RecordingTextStream>();
    }
    // The instrument's and the ramp server's response at once.
    void respond(PeakResponse response) {
        driver->instrument().setPeakAbundance(response);
        *response_ = std::move(response);
    }
    std::vector<std::string> logLines() const { return autotuneLog->lines; }
    bool logged(const std::string& line) const {
        return std::find(autotuneLog->lines.begin(), autotuneLog->lines.end(), line) !=
               autotuneLog->lines.end();
    }
    std::vector<double> writesOf(int32_t index, size_t from = 0) {
        std::vector<double> out;
        const auto all = driver->instrument().setpointWrites();
        for (size_t i = from; i < all.size(); ++i)
            if (all[i].index == index)
                out.push_back(all[i].value);
        return out;
    }
    size_t writeCount() { return driver->instrument().setpointWrites().size(); }
    std::string nameOf(int32_t index) {
        Bstr name;
        EXPECT_EQ(driver->as<IQvlMSSetpoints>()->SetpointName(index, &name), S_OK);
        return name.str();
    }
    std::pair<double, double> limitsOf(int32_t index) {
        double min = 0.0;
        double max = 0.0;
        const ComPtr<IQvlMSSetpoints> s = driver->as<IQvlMSSetpoints>();
        EXPECT_EQ(s->SetpointMin(index, &min), S_OK);
        EXPECT_EQ(s->SetpointMax(index, &max), S_OK);
        return {min, max};
    }
    static Variant masses(const std::vector<double>& values) {
        SafeArray array = SafeArray::vector(VT_R8, static_cast<uint32_t>(values.size()));
        std::copy(values.begin(), values.end(), array.data<double>().begin());
        return Variant(std::move(array));
    }

    TestTuningHost host;
    ComPtr<RecordingTextStream> autotuneLog = makeComObject<RecordingTextStream>();
    ComPtr<RecordingTextStream> dataLog = makeComObject<RecordingTextStream>();
    std::shared_ptr<PeakResponse> response_ =
        std::make_shared<PeakResponse>([](const AcquisitionSettings&, double) { return 1.0; });
    ScriptedRampServer ramper{
        *driver, [r = response_](const AcquisitionSettings& s, double mz) { return (*r)(s, mz); }};
    std::unique_ptr<CTuningAlgorithms> tuning_;
};
