// What each test of the quad tune module starts from: the tune panel's test
// ground (tune folder, simulated time, scripted boxes, the test thread as the
// user-interface thread) with the shipped tune folder copied in, the
// simulated driver, a host whose wait-for-ready answers as told, a display
// that records the profile calls with their arguments, and profile scripts
// for the simulated instrument.
#pragma once

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ProfilePeakFinder.h"
#include "QuadTune.h"
#include "QvlTskPeakFind.h"
#include "quadTuneSupport.h"
#include "simulatedDriver.h"
#include "tunePanelTestSupport.h"

// The wait-for-ready form as the panel will show it: counted, answering `ready`.
class ScriptedQuadHost : public QuadTuneHost {
  public:
    bool WaitForReady() override {
        ++waits;
        if (onWait)
            onWait();
        return ready;
    }
    bool ready = true;
    int waits = 0;
    std::function<void()> onWait;
};

// The profile plots' calls with their arguments.
class ProfileDisplay : public RecordingSpecCtl {
  public:
    struct Drawn {
        int16_t plot;
        size_t points;
        double step;
    };
    struct Prepared {
        int16_t plot;
        int32_t deviceId;
        int16_t streamId;
        int32_t polarity;
        float mass;
    };
    std::vector<float> layoutMasses;
    std::vector<float> layoutWindows;
    std::vector<Prepared> prepared;
    std::vector<Drawn> drawn;

    HRESULT SetSpecDisplay(int32_t mode, bool attach, int16_t masses,
                           const std::vector<float>& arrMass,
                           const std::vector<float>& arrWindow) override {
        layoutMasses = arrMass;
        layoutWindows = arrWindow;
        return RecordingSpecCtl::SetSpecDisplay(mode, attach, masses, arrMass, arrWindow);
    }
    HRESULT InitProfileSpectrumDisplay(int16_t plot, int32_t deviceId, int16_t streamId,
                                       int32_t polarity, float mass, Variant* result) override {
        prepared.push_back({plot, deviceId, streamId, polarity, mass});
        return RecordingSpecCtl::InitProfileSpectrumDisplay(plot, deviceId, streamId, polarity,
                                                            mass, result);
    }
    HRESULT DisplayProfileSpectrum(int16_t plot, const std::vector<float>& mz,
                                   const std::vector<int32_t>& abundances, double step) override {
        drawn.push_back({plot, mz.size(), step});
        return RecordingSpecCtl::DisplayProfileSpectrum(plot, mz, abundances, step);
    }
};

// A Gaussian quadrupole profile of one peak per calibrant mass on a baseline
// with a little noise (as the summed time-of-flight data has it: the peak
// finder takes its threshold from the noise).
struct ProfilePeakShape {
    double offset = 0.0; // measured centre minus the profiled mass
    double fwhm = 1.0;
    double height = 10000.0;
};
using Request = SimulatedInstrument::ProfileRequestRecord;

inline void renderProfile(const Request& r, const ProfilePeakShape& peak, int points,
                          std::vector<double>* masses, std::vector<double>* intensities) {
    // The profiled mass is the request's centre.
    const double centre = r.startMass + r.stepSize * (r.steps - 1) / 2.0 + peak.offset;
    const double sigma = peak.fwhm / 2.354820045;
    for (int i = 0; i < points && i < r.steps; ++i) {
        const double m = r.startMass + r.stepSize * i;
        masses->push_back(m);
        const double x = (m - centre) / sigma;
        const double noise = 4.0 * std::sin(2.3 * i) + 3.0 * std::cos(5.1 * i);
        intensities->push_back(std::round(50.0 + noise + peak.height * std::exp(-0.5 * x * x)));
    }
}

// Every point at the first call.
inline SimulatedInstrument::ProfileScript wholeProfile(ProfilePeakShape peak = {}) {
    return [peak](const Request& r, int, std::vector<double>* m, std::vector<double>* y) {
        renderProfile(r, peak, r.steps, m, y);
        return S_OK;
    };
}

// A peak finder whose lists the test gives (or none), and a hook run on each search.
class ScriptedPeakFinder : public ComObjectRoot, public IProfilePeakFinder {
  public:
    using Interfaces = ComInterfaces<ComInterface<IProfilePeakFinder>,
                                     ComInterface<IDispatch, IProfilePeakFinder>>;
    // Heights of the peaks of the next lists, in list order; nullopt: no list.
    std::optional<std::vector<double>> heights = std::vector<double>{};
    std::function<void()> onSearch;
    HRESULT FindPeaks(const SafeArray*, double firstMz, double mzStep, const Variant&,
                      IQvlTskPeakList** list) override {
        if (onSearch)
            onSearch();
        *list = nullptr;
        if (!heights)
            return S_FALSE;
        ComPtr<CQvlTskPeakList> made = makeComObject<CQvlTskPeakList>();
        for (size_t i = 0; i < heights->size(); ++i) {
            int32_t at = 0;
            made->Append(&at);
            PeakAttribs p{};
            p.pkCenter = firstMz + mzStep * static_cast<double>(10 * (i + 1));
            p.pkFWHM = 0.5 + 0.1 * static_cast<double>(i);
            p.pkHeight = (*heights)[i];
            made->Replace(at, p);
        }
        *list = made.detach();
        return S_OK;
    }
};

class QuadTuneTest : public TunePanelTest {
  protected:
    QuadTuneTest() {
        EXPECT_EQ(driver.status(), S_OK);
        std::filesystem::copy(QTOF_SHIPPED_TUNE_FOLDER, tuneFolder_.path(),
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::skip_existing);
        shippedParams = read("TuneParams.xml");
    }
    // The shipped parameters file with one text replaced.
    void replaceInParams(const std::string& from, const std::string& to) {
        std::string text = read("TuneParams.xml");
        const size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
        write("TuneParams.xml", text);
    }
    void initialize(bool manual = true, const std::string& peakWidth = "Wide",
                    const std::string& polarity = "Positive") {
        quad.InitializeQuadTune(
            manual, ComPtr<_ZIDATuneSpecCtl>(static_cast<_ZIDATuneSpecCtl*>(profiles.get())),
            controls, peakWidth, "ESI", polarity);
    }
    Variant setpoint(int32_t index) {
        Variant value;
        EXPECT_EQ(driver.as<IQvlMSSetpoints>()->get_SetpointValue(index, 0, 0, &value), S_OK);
        return value;
    }
    std::vector<double> dacArray(int32_t index) { return quadDoubles(setpoint(index)); }
    void putDacArray(int32_t index, const std::vector<double>& values) {
        EXPECT_EQ(driver.putSetpoint(index, quadDoubleArray(values)), S_OK);
    }
    // The files of the tune folder's Logfiles.
    std::vector<std::string> logFiles() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(file("Logfiles")))
            if (e.path().filename().string()[0] != '.')
                names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    SimulatedDriver driver{{}, &time_.clock()};
    std::string shippedParams;
    ScriptedQuadHost host;
    QuadTune quad{host};
    ComPtr<ProfileDisplay> profiles = makeComObject<ProfileDisplay>();
    TextBox status{"txtAutotuneStatus"};
    QuadTuneUIControls controls{nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &status};
};
