// The spectrum parser and the tune toolbox's calibration members against the
// real driver on the READY emulated board: every emulated calibrant in a
// spectrum is found at its flight time of the board's law with its
// resolution, the ns centres do not follow a change of the driver's
// calibration, the amu centres follow the board's axis once it is written to
// the driver, and the driver refuses a calculator of the other polarity.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>

#include "TOFTuneLib.h"
#include "classRegistry.h"
#include "spectrumModel.h"
#include "support/tuningInstrument.h"

namespace spectrumParserFirmwareTest {

namespace {

constexpr double kBoardT0Ns = 200.5;
constexpr double kBoardNsPerSqrtMz = 1400.0;
constexpr double kWindowPercent = 0.05;
// The method's mass range: the driver shows no signal outside it.
constexpr double kMethodLowMz = 100.0;
constexpr double kMethodHighMz = 1700.0;

struct Spectrum {
    Variant masses, abundances, metadata;
    double startNs = 0.0;
    double endNs = 0.0;
};

class SpectrumParserFirmwareTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TuningInstrumentOptions options;
        options.serverArgs = {"--mass-calibration",
                              std::to_string(kBoardT0Ns) + "," + std::to_string(kBoardNsPerSqrtMz)};
        instrument_.emplace(options);
        std::string why;
        ASSERT_TRUE(instrument_->start(&why)) << why;
        ASSERT_EQ(instrument_->driver().queryInterface(control_), S_OK);
        ASSERT_EQ(instrument_->driver().queryInterface(calibrations_), S_OK);
        ASSERT_EQ(createInstance(CLSID_SpectrumParser, parser_), S_OK);
        ASSERT_EQ(createInstance(CLSID_TuneGlobals, tune_), S_OK);
    }

    ComPtr<IQvlTskMTCalc> driverCalculator() {
        ComPtr<IUnknown> object;
        EXPECT_EQ(calibrations_->GetCalibrationCoefficients(0, object.put()), S_OK);
        return object.as<IQvlTskMTCalc>();
    }
    // The next spectrum whose mass axis is the calculator's (a spectrum the
    // driver converted before a calibration change is passed over).
    Spectrum spectrumOn(IQvlTskMTCalc* calculator) {
        for (int attempt = 0; attempt < 20; ++attempt) {
            Spectrum s;
            EXPECT_EQ(control_->GetNextSpectrum(nullptr, nullptr, nullptr, &s.masses, &s.abundances,
                                                &s.metadata, &s.startNs, &s.endNs),
                      S_OK)
                << instrument_->driverLog();
            if (!s.masses.parray() || s.masses.parray()->elementCount() == 0)
                continue;
            double first = 0.0;
            calculator->ConvertTimeToMass(s.startNs, &first);
            if (std::abs(s.masses.parray()->data<double>()[0] - first) <= 1e-9 * first)
                return s;
        }
        ADD_FAILURE() << "no spectrum on the calculator's axis";
        return {};
    }
    // The board's main calibrant peaks inside the spectrum and the method's
    // mass range, each the only peak above 1 % of it within its window.
    static std::vector<SpectrumModel::Peak> calibrantPeaks(const Spectrum& s) {
        SpectrumConfig config;
        config.calibration = MassCalibration{kBoardT0Ns, kBoardNsPerSqrtMz};
        const SpectrumModel model(config);
        double tallest = 0.0;
        for (const SpectrumModel::Peak& peak : model.peaks())
            tallest = std::max(tallest, peak.height);
        std::vector<SpectrumModel::Peak> out;
        for (const SpectrumModel::Peak& peak : model.peaks()) {
            const double half = kWindowPercent * peak.timeNs / 100.0;
            if (peak.timeNs - half < s.startNs || peak.timeNs + half > s.endNs ||
                peak.mz < kMethodLowMz || peak.mz > kMethodHighMz || peak.height < 0.3 * tallest)
                continue;
            bool isolated = true;
            for (const SpectrumModel::Peak& other : model.peaks())
                if (&other != &peak && std::abs(other.timeNs - peak.timeNs) <= half &&
                    other.height > 0.01 * peak.height)
                    isolated = false;
            if (isolated)
                out.push_back(peak);
        }
        return out;
    }
    // The highest peak of each mass's window: ns and amu records.
    std::vector<std::pair<PeakAttribs, PeakAttribs>>
    search(const Spectrum& s, IQvlTskMTCalc* calculator, const std::vector<double>& masses) {
        SafeArray list = SafeArray::vector(VT_R8, static_cast<uint32_t>(masses.size()));
        std::copy(masses.begin(), masses.end(), list.data<double>().begin());
        EXPECT_EQ(parser_->CalculateTimeIndex(s.masses, calculator, list, 0.0,
                                              static_cast<float>(kWindowPercent)),
                  S_OK);
        std::vector<std::pair<PeakAttribs, PeakAttribs>> out;
        for (size_t i = 0; i < masses.size(); ++i) {
            PeakAttribs ns{};
            PeakAttribs amu{};
            double baseline = 0.0;
            int32_t found = 0;
            EXPECT_EQ(parser_->FindPeakForMass(static_cast<int32_t>(i), s.startNs, s.abundances,
                                               &ns, &amu, &baseline, calculator, &found),
                      S_OK);
            EXPECT_EQ(found, 1) << masses[i];
            out.emplace_back(ns, amu);
        }
        return out;
    }

    std::optional<TuningInstrument> instrument_;
    ComPtr<IMSControl> control_;
    ComPtr<IQvlMSCalibrations> calibrations_;
    ComPtr<_SpectrumParser> parser_;
    ComPtr<_TuneGlobals> tune_;
};

TEST_F(SpectrumParserFirmwareTest, CalibrantsAtTheBoardsFlightTimesWhateverTheDriversCalibration) {
    // 1. On the driver's own calibration: the window of each calibrant is
    // the one of the mass that calibration gives its true flight time.
    ComPtr<IQvlTskMTCalc> calculator = driverCalculator();
    Spectrum s = spectrumOn(calculator.get());
    const std::vector<SpectrumModel::Peak> peaks = calibrantPeaks(s);
    ASSERT_GE(peaks.size(), 3u);
    const auto driverMasses = [&](IQvlTskMTCalc* calc) {
        std::vector<double> masses;
        for (const SpectrumModel::Peak& peak : peaks) {
            double mass = 0.0;
            calc->ConvertTimeToMass(peak.timeNs, &mass);
            masses.push_back(mass);
        }
        return masses;
    };
    const auto expectAtFlightTimes =
        [&](const std::vector<std::pair<PeakAttribs, PeakAttribs>>& found) {
            for (size_t i = 0; i < peaks.size(); ++i) {
                EXPECT_NEAR(found[i].first.pkCenter, peaks[i].timeNs, 0.05) << peaks[i].mz;
                const double emulated = peaks[i].timeNs / (2.0 * 2.354820045 * peaks[i].sigmaNs);
                EXPECT_NEAR(found[i].first.pkResolution, emulated, 0.05 * emulated) << peaks[i].mz;
            }
        };
    const auto first = search(s, calculator.get(), driverMasses(calculator.get()));
    expectAtFlightTimes(first);

    // 2. A 0.1 % change of the driver's calibration moves no ns centre.
    IQvlTskMTCalc* raw = nullptr;
    ASSERT_EQ(tune_->GetCurrentCalibrationObjFromDD(&raw), S_OK);
    ComPtr<IQvlTskMTCalc> changed;
    changed.attach(raw);
    MassTimeCoefficients c{};
    changed->GetCoefficients(&c);
    c.values[0] *= 1.001;
    changed->PutCoefficients(c);
    ASSERT_EQ(tune_->WriteThisCalibrationObjToDD(changed.get()), S_OK);
    calculator = driverCalculator();
    s = spectrumOn(calculator.get());
    const auto second = search(s, calculator.get(), driverMasses(calculator.get()));
    expectAtFlightTimes(second);
    for (size_t i = 0; i < peaks.size(); ++i)
        EXPECT_NEAR(second[i].first.pkCenter, first[i].first.pkCenter, 0.05) << peaks[i].mz;

    // 3. The board's axis written as A (per microsecond) and t0 (us): the
    // amu centres are the calibrant masses.
    ASSERT_EQ(tune_->SetNewCalibrationWithTheseAAndt0Values_usec(1000.0 / kBoardNsPerSqrtMz,
                                                                 kBoardT0Ns / 1000.0),
              S_OK);
    calculator = driverCalculator();
    MassTimeCoefficients stored{};
    calculator->GetCoefficients(&stored);
    EXPECT_DOUBLE_EQ(stored.values[0], 1.0 / kBoardNsPerSqrtMz);
    EXPECT_DOUBLE_EQ(stored.values[1], kBoardT0Ns);
    s = spectrumOn(calculator.get());
    std::vector<double> trueMasses;
    for (const SpectrumModel::Peak& peak : peaks)
        trueMasses.push_back(peak.mz);
    const auto third = search(s, calculator.get(), trueMasses);
    for (size_t i = 0; i < peaks.size(); ++i)
        EXPECT_NEAR(third[i].second.pkCenter, peaks[i].mz, 10e-6 * peaks[i].mz) << peaks[i].mz;

    // 4. A calculator of the other polarity is refused; the calibration stays.
    ASSERT_EQ(tune_->GetCurrentCalibrationObjFromDD(&raw), S_OK);
    ComPtr<IQvlTskMTCalc> negative;
    negative.attach(raw);
    MassTimeParameters p{};
    negative->GetCalibrationParameters(&p);
    p.Polarity = 1;
    negative->PutCalibrationParameters(p);
    MassTimeCoefficients moved = stored;
    moved.values[0] *= 1.01;
    negative->PutCoefficients(moved);
    EXPECT_TRUE(FAILED(tune_->WriteThisCalibrationObjToDD(negative.get())));
    MassTimeCoefficients after{};
    driverCalculator()->GetCoefficients(&after);
    EXPECT_EQ(after.values, stored.values);
}

} // namespace

} // namespace spectrumParserFirmwareTest
