// The spectrum parser without an instrument: creation through its class id,
// the per-mass window table (percent of flight time and mass windows, the
// refusal of a negative mass window, window ends outside the spectrum),
// the mass index of the interface, and the members that fail or answer
// before they need a spectrum.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "TOFGlobals.h"
#include "TOFTuneLib.h"
#include "classRegistry.h"
#include "spectra/SpectrumParser.h"
#include "spectra/peakWindows.h"
#include "tuneTestSupport.h"

namespace {

// The default calculator's law: t = 120 + 1450 sqrt(m) (ns).
double flightTime(double mass) {
    return kDefaultMassTimeB + std::sqrt(mass) / kDefaultMassTimeA;
}
double massAt(double timeNs) {
    const double root = (timeNs - kDefaultMassTimeB) * kDefaultMassTimeA;
    return root * root;
}

// The masses of points 1 ns apart from 5,000 ns on (about 11 to 1,100 m/z).
Variant massAxis(int points = 45'000) {
    SafeArray axis = SafeArray::vector(VT_R8, points);
    for (int k = 0; k < points; ++k)
        axis.data<double>()[k] = massAt(5000.0 + k);
    return Variant(std::move(axis));
}

SafeArray masses(std::initializer_list<double> values) {
    SafeArray array = SafeArray::vector(VT_R8, static_cast<uint32_t>(values.size()));
    std::copy(values.begin(), values.end(), array.data<double>().begin());
    return array;
}

int32_t expectedIndex(const Variant& axis, double mass) {
    const std::span<const double> points = axis.parray()->data<double>();
    return nearestMassIndex(points, mass);
}

class SpectrumParserWindowsTest : public TuneFolderTest {
  protected:
    SpectrumParserWindowsTest() {
        std::filesystem::copy(QTOF_SHIPPED_TUNE_FOLDER, tuneFolder_.path(),
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::overwrite_existing);
        EXPECT_EQ(createInstance(CLSID_QvlTskMTCalc, calculator_), S_OK);
        parser_ = makeComObject<SpectrumParser>();
    }

    ComPtr<IQvlTskMTCalc> calculator_;
    ComPtr<SpectrumParser> parser_;
};

TEST_F(SpectrumParserWindowsTest, IsCreatedByItsClassAndProgrammaticIds) {
    ComPtr<_SpectrumParser> byClass;
    EXPECT_EQ(createInstance(CLSID_SpectrumParser, byClass), S_OK);
    ComPtr<_SpectrumParser> byName;
    EXPECT_EQ(createInstance("TOFTuneLib.SpectrumParser", byName), S_OK);
    EXPECT_TRUE(byClass && byName);
}

TEST_F(SpectrumParserWindowsTest, CreationFailsWithTheErrorOfAMissingPreferencesFile) {
    std::filesystem::remove(file("TunePreferences.xml"));
    ComPtr<_SpectrumParser> parser;
    const HRESULT hr = createInstance(CLSID_SpectrumParser, parser);
    EXPECT_EQ(errorOf(hr).number(), -904);
    EXPECT_FALSE(parser);
}

TEST_F(SpectrumParserWindowsTest, PercentWindowsSpanThePercentageOfEachFlightTime) {
    const Variant axis = massAxis();
    const SafeArray list = masses({118.0862, 322.0481, 622.0290, 922.0098});
    // A negative mass window is not looked at in percent mode.
    ASSERT_EQ(parser_->CalculateTimeIndex(axis, calculator_.get(), list, -5.0, 0.05f), S_OK);
    ASSERT_EQ(parser_->timeWindows().size(), 4u);
    const double percent = static_cast<double>(0.05f);
    for (size_t j = 0; j < 4; ++j) {
        const double t = flightTime(list.data<double>()[j]);
        const MassTimeWindow& w = parser_->timeWindows()[j];
        EXPECT_EQ(w.startIndex, expectedIndex(axis, massAt(t - percent * t / 100.0))) << j;
        EXPECT_EQ(w.endIndex, expectedIndex(axis, massAt(t + percent * t / 100.0))) << j;
        // Points are 1 ns apart: the window is 2 x 0.05 % of t wide.
        EXPECT_NEAR(w.endIndex - w.startIndex, 2 * percent * t / 100.0, 1.0) << j;
    }
}

TEST_F(SpectrumParserWindowsTest, MassWindowsSpanDeltaMassOnEitherSide) {
    const Variant axis = massAxis();
    const TraceMark mark;
    ASSERT_EQ(
        parser_->CalculateTimeIndex(axis, calculator_.get(), masses({200.0, 500.0}), 0.5, 0.0f),
        S_OK);
    for (size_t j = 0; j < 2; ++j) {
        const double m = j == 0 ? 200.0 : 500.0;
        EXPECT_EQ(parser_->timeWindows()[j].startIndex, expectedIndex(axis, m - 0.5));
        EXPECT_EQ(parser_->timeWindows()[j].endIndex, expectedIndex(axis, m + 0.5));
    }
    EXPECT_EQ(mark.count("CalculateTimeIndex: Using deltaMass window"), 1u);
    EXPECT_EQ(mark.count("CalculateTimeIndex: TimeWindow(1) = ["), 1u);

    // A zero mass window is one point wide.
    ASSERT_EQ(parser_->CalculateTimeIndex(axis, calculator_.get(), masses({300.0}), 0.0, 0.0f),
              S_OK);
    ASSERT_EQ(parser_->timeWindows().size(), 1u);
    EXPECT_EQ(parser_->timeWindows()[0].startIndex, parser_->timeWindows()[0].endIndex);
}

TEST_F(SpectrumParserWindowsTest, NegativeMassWindowFailsAndKeepsTheTable) {
    const Variant axis = massAxis();
    ASSERT_EQ(
        parser_->CalculateTimeIndex(axis, calculator_.get(), masses({200.0, 400.0}), 0.1, 0.0f),
        S_OK);
    const std::vector<MassTimeWindow> before = parser_->timeWindows();
    for (const double delta : {-0.1, std::nan("")}) {
        const VbError e = errorOf(
            parser_->CalculateTimeIndex(axis, calculator_.get(), masses({300.0}), delta, 0.0f));
        EXPECT_EQ(e.number(), -1);
        EXPECT_EQ(e.description(), "Invalid delta mass or percentage time");
        ASSERT_EQ(parser_->timeWindows().size(), before.size());
        EXPECT_EQ(parser_->timeWindows()[1].startIndex, before[1].startIndex);
    }
}

TEST_F(SpectrumParserWindowsTest, WindowEndsOutsideTheSpectrumAreItsFirstAndLastPoints) {
    const Variant axis = massAxis(10'000); // about 11 to 213 m/z
    const std::span<const double> points = axis.parray()->data<double>();
    const TraceMark mark;
    ASSERT_EQ(parser_->CalculateTimeIndex(
                  axis, calculator_.get(),
                  masses({points.front() + 0.2, points.back() - 0.2, 900.0}), 1.0, 0.0f),
              S_OK);
    const std::vector<MassTimeWindow>& w = parser_->timeWindows();
    EXPECT_EQ(w[0].startIndex, 0.0); // a calibrant near the low end is still searched
    EXPECT_GT(w[0].endIndex, 0.0);
    EXPECT_EQ(w[1].endIndex, 9'999.0); // near the high end
    EXPECT_LT(w[1].startIndex, 9'999.0);
    EXPECT_EQ(w[2].startIndex, 9'999.0); // wholly above: an empty window on the last point
    EXPECT_EQ(w[2].endIndex, 9'999.0);
    EXPECT_EQ(mark.count("outside the spectrum; window end set to point"), 4u);
}

TEST_F(SpectrumParserWindowsTest, MassIndexOfTheInterfaceIsTheNearestPoint) {
    const Variant axis(masses({100.0, 101.0, 102.0, 104.0}));
    struct Case {
        double mass;
        int32_t index;
    };
    for (const Case c : {Case{100.0, 0}, Case{100.3, 0}, Case{103.0, 2}, Case{102.0, 2},
                         Case{104.0, 3}, Case{99.0, -1}, Case{105.0, -1}}) {
        int32_t index = 77;
        EXPECT_EQ(parser_->GetMassArrayIndexForThisMass(axis, c.mass, &index), S_OK);
        EXPECT_EQ(index, c.index) << c.mass;
    }
    int32_t index = 0;
    EXPECT_EQ(errorOf(parser_->GetMassArrayIndexForThisMass(Variant(), 100.0, &index)).number(),
              kVbErrorTypeMismatch);
}

TEST_F(SpectrumParserWindowsTest, SearchOfEmptyAbundancesFailsWithError5) {
    PeakAttribs ns{};
    ns.pkHeight = 42.0;
    PeakAttribs amu{};
    double baseline = 4.0;
    int32_t result = -1;
    const TraceMark mark;
    const VbError e = errorOf(parser_->FindPeakForMass(0, 5000.0, Variant(), &ns, &amu, &baseline,
                                                       calculator_.get(), &result));
    EXPECT_EQ(e.number(), 5);
    EXPECT_EQ(mark.count("FindPeakForMass: Error : Empty Y Data"), 1u);
    EXPECT_EQ(ns.pkHeight, 42.0);
    EXPECT_EQ(baseline, 4.0);

    IQvlTskPeakList* list = nullptr;
    EXPECT_EQ(
        errorOf(parser_->FindPeakListForMass(0, 5000.0, Variant(), &list, 4.0, calculator_.get(),
                                             enumPeakInfoUnits::amu, &result))
            .number(),
        5);
    EXPECT_EQ(list, nullptr);
}

TEST_F(SpectrumParserWindowsTest, UnknownAttributeIsZeroWithoutASpectrum) {
    for (const int32_t calcType : {0, 7, -3}) {
        double value = -1.0;
        // No driver is bound: any spectrum fetch would fail.
        EXPECT_EQ(parser_->GetPeakAttribute(calcType, 322.0, 0.2, false, true, &value), S_OK);
        EXPECT_EQ(value, 0.0) << calcType;
    }
}

} // namespace
