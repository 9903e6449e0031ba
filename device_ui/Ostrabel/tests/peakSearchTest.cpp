// The per-mass peak search and the peak attributes on the simulated driver:
// the emulated calibrant peaks of a real spectrum found at their flight
// times with their resolution, the strict window test on synthetic peaks,
// outputs untouched without a peak, and the attributes, lists and errors of
// a search around a mass.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <span>
#include <utility>

#include "spectrumModel.h"
#include "spectrumParserTestSupport.h"

namespace peakSearchTest {

namespace {

constexpr double kWindowPercent = 0.05;

struct Fetched {
    Variant masses, abundances, metadata;
    double startNs = 0.0;
};

class PeakSearchTest : public SimulatedInstrumentTest {
  protected:
    PeakSearchTest() {
        SpectrumParserTestAccess::bindControl(*parser_);
        EXPECT_EQ(
            driver().putSetpoint(SetpointIndexes::eBinWidth,
                                 Variant(int16_t{SamplingRateSetpoint::SamplingRateSetpoint_1GHz})),
            S_OK);
        ComPtr<IUnknown> object;
        EXPECT_EQ(driver().as<IQvlMSCalibrations>()->GetCalibrationCoefficients(0, object.put()),
                  S_OK);
        calculator_ = object.as<IQvlTskMTCalc>();
    }

    Fetched fetch() {
        Fetched f;
        bool cancelled = false;
        EXPECT_EQ(parser_->GetNewSpectrumAndVerifyDataIsPopulated(
                      &f.masses, &f.abundances, &f.metadata, &f.startNs, &cancelled),
                  S_OK);
        return f;
    }

    // The calibrants' main peaks inside the spectrum: the tallest peak of an
    // envelope, with no other peak above 1 % of it within its search window
    // (isotopic fine structure would blend into its centre).
    std::vector<SpectrumModel::Peak> searchablePeaks() {
        const SpectrumModel model(instrument().options().spectrum);
        const double start = instrument().options().startNs;
        const double end = instrument().options().endNs;
        double tallest = 0.0;
        for (const SpectrumModel::Peak& peak : model.peaks())
            if (peak.timeNs > start && peak.timeNs < end)
                tallest = std::max(tallest, peak.height);
        std::vector<SpectrumModel::Peak> out;
        for (const SpectrumModel::Peak& peak : model.peaks()) {
            const double half = kWindowPercent * peak.timeNs / 100.0;
            if (peak.timeNs - half < start || peak.timeNs + half > end ||
                peak.height < 0.3 * tallest)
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
    // The mass span of 0.05 ns at a peak.
    static double massTolerance(const SpectrumModel::Peak& peak) {
        return peak.mz * 2.0 * 0.05 / (peak.timeNs - kDefaultMassTimeB);
    }

    ComPtr<IQvlTskMTCalc> calculator_;
};

SafeArray realArray(const std::vector<double>& values) {
    SafeArray array = SafeArray::vector(VT_R8, static_cast<uint32_t>(values.size()));
    std::copy(values.begin(), values.end(), array.data<double>().begin());
    return array;
}

TEST_F(PeakSearchTest, FindsEveryEmulatedCalibrantAtItsFlightTimeAndResolution) {
    const std::vector<SpectrumModel::Peak> peaks = searchablePeaks();
    ASSERT_GE(peaks.size(), 2u);
    std::vector<double> masses;
    for (const SpectrumModel::Peak& peak : peaks)
        masses.push_back(peak.mz);
    const Fetched f = fetch();
    ASSERT_EQ(parser_->CalculateTimeIndex(f.masses, calculator_.get(), realArray(masses), 0.0,
                                          static_cast<float>(kWindowPercent)),
              S_OK);
    for (size_t i = 0; i < peaks.size(); ++i) {
        PeakAttribs ns{};
        PeakAttribs amu{};
        double baseline = 4.0;
        int32_t found = -1;
        ASSERT_EQ(parser_->FindPeakForMass(static_cast<int32_t>(i), f.startNs, f.abundances, &ns,
                                           &amu, &baseline, calculator_.get(), &found),
                  S_OK);
        ASSERT_EQ(found, 1) << peaks[i].mz;
        EXPECT_NEAR(ns.pkCenter, peaks[i].timeNs, 0.05) << peaks[i].mz;
        const double emulatedResolution = peaks[i].timeNs / (2.0 * 2.354820045 * peaks[i].sigmaNs);
        EXPECT_NEAR(ns.pkResolution, emulatedResolution, 0.05 * emulatedResolution) << peaks[i].mz;
        EXPECT_NEAR(amu.pkCenter, peaks[i].mz, massTolerance(peaks[i])) << peaks[i].mz;
        EXPECT_NEAR(amu.pkResolution, emulatedResolution, 0.05 * emulatedResolution);
        EXPECT_EQ(amu.pkHeight, ns.pkHeight);
        EXPECT_NE(baseline, 4.0);
        EXPECT_GE(baseline, 0.0);
    }
    EXPECT_EQ(occurrences(tuneLog(), "AUTOTUNE LOG: PeakFind: STATUS: Number of Peaks found in "
                                     "range: "),
              peaks.size());
}

TEST_F(PeakSearchTest, ListSearchHandsOutTheSortedListInTheUnitAskedFor) {
    const std::vector<SpectrumModel::Peak> peaks = searchablePeaks();
    ASSERT_FALSE(peaks.empty());
    const Fetched f = fetch();
    ASSERT_EQ(parser_->CalculateTimeIndex(f.masses, calculator_.get(), realArray({peaks[0].mz}),
                                          0.0, static_cast<float>(kWindowPercent)),
              S_OK);
    for (const int32_t units : {enumPeakInfoUnits::ns, enumPeakInfoUnits::amu}) {
        IQvlTskPeakList* raw = nullptr;
        int32_t found = -1;
        ASSERT_EQ(parser_->FindPeakListForMass(0, f.startNs, f.abundances, &raw, 4.0,
                                               calculator_.get(), units, &found),
                  S_OK);
        ComPtr<IQvlTskPeakList> list;
        list.attach(raw);
        ASSERT_EQ(found, 1);
        int32_t unit = -1;
        list->get_Units(&unit);
        EXPECT_EQ(unit, units == enumPeakInfoUnits::amu ? kPeakUnitsAmu : kPeakUnitsNs);
        PeakAttribs first{};
        ASSERT_EQ(list->GetPeakAttributeInfo(0, true, &first), S_OK);
        EXPECT_NEAR(first.pkCenter, units == enumPeakInfoUnits::amu ? peaks[0].mz : peaks[0].timeNs,
                    units == enumPeakInfoUnits::amu ? massTolerance(peaks[0]) : 0.05);
        int32_t count = 0;
        list->get_PeakCount(&count);
        for (int32_t k = 1; k < count; ++k) {
            PeakAttribs next{};
            list->GetPeakAttributeInfo(k, true, &next);
            EXPECT_LE(next.pkHeight, first.pkHeight);
        }
    }
}

// Synthetic spectra: a Gaussian of 1,000 counts over a baseline of 10 at a
// chosen sample, on a mass axis of 0.01 m/z a point from 100 m/z, searched
// in the window [105, 106] m/z = points [500, 600].
class SyntheticPeakTest : public PeakSearchTest {
  protected:
    SyntheticPeakTest() {
        std::vector<double> axis;
        for (int i = 0; i < kPoints; ++i)
            axis.push_back(100.0 + 0.01 * i);
        axis_ = Variant(realArray(axis));
        EXPECT_EQ(
            parser_->CalculateTimeIndex(axis_, calculator_.get(), realArray({105.5}), 0.5, 0.0f),
            S_OK);
    }
    static Variant spectrum(std::optional<double> centreSample) {
        SafeArray y = SafeArray::vector(VT_I4, kPoints);
        for (int i = 0; i < kPoints; ++i) {
            const double peak =
                centreSample ? 1000.0 * std::exp(-0.5 * std::pow((i - *centreSample) / 2.0, 2))
                             : 0.0;
            y.data<int32_t>()[i] = static_cast<int32_t>(std::lround(10.0 + peak));
        }
        return Variant(std::move(y));
    }
    static constexpr int kPoints = 1000;
    static constexpr double kStartNs = 5000.0;
    Variant axis_;
};

TEST_F(SyntheticPeakTest, WindowIsTheOneOfItsMass) {
    ASSERT_EQ(parser_->timeWindows().size(), 1u);
    EXPECT_EQ(parser_->timeWindows()[0].startIndex, 500.0);
    EXPECT_EQ(parser_->timeWindows()[0].endIndex, 600.0);
}

TEST_F(SyntheticPeakTest, PeakOnTheWindowStartIsNotFoundAndOutputsStay) {
    struct Case {
        std::optional<double> centre;
        int32_t found;
        const char* trace;
    };
    const Case cases[] = {
        {500.0, 0, "FindPeakForMass: NO Peaks Found IN the requested time range"},
        {600.0, 0, "FindPeakForMass: NO Peaks Found IN the requested time range"},
        {std::nullopt, 0, "FindPeakForMass: NO Peaks Found"},
        {520.0, 1, "FindPeakForMass: Found Peaks"},
    };
    for (const Case& c : cases) {
        PeakAttribs ns{};
        ns.pkHeight = -7.0;
        PeakAttribs amu{};
        amu.pkCenter = -7.0;
        double baseline = 4.0;
        int32_t found = -1;
        const TraceMark mark;
        ASSERT_EQ(parser_->FindPeakForMass(0, kStartNs, spectrum(c.centre), &ns, &amu, &baseline,
                                           calculator_.get(), &found),
                  S_OK);
        EXPECT_EQ(found, c.found) << c.trace;
        EXPECT_EQ(mark.count(c.trace), 1u) << c.trace;
        if (c.found == 0) {
            EXPECT_EQ(ns.pkHeight, -7.0);
            EXPECT_EQ(amu.pkCenter, -7.0);
            EXPECT_EQ(baseline, 4.0);
        } else {
            EXPECT_NEAR(ns.pkCenter, kStartNs + 520.0, 0.01);
            EXPECT_NEAR(ns.pkHeight, 1000.0, 10.0);
            EXPECT_NEAR(baseline, 10.0, 0.5);
        }
    }
}

// An integer spectrum is searched where it lies, one of reals through its
// rounded integer copy: the same values give the same records whatever the
// array's type or bounds, and an integer spectrum searched after a real one
// is not mistaken for the copy that search left.
TEST_F(SyntheticPeakTest, IntegerSpectraAreSearchedAsTheirRoundedCopiesAre) {
    struct Result {
        int32_t found = -1;
        PeakAttribs ns{};
        PeakAttribs amu{};
        double baseline = 0.0;
    };
    const auto search = [&](const Variant& y) {
        Result r;
        EXPECT_EQ(parser_->FindPeakForMass(0, kStartNs, y, &r.ns, &r.amu, &r.baseline,
                                           calculator_.get(), &r.found),
                  S_OK);
        return r;
    };
    const auto reals = [](const Variant& ints) {
        const std::span<const int32_t> in = std::as_const(*ints.parray()).data<int32_t>();
        SafeArray out = SafeArray::vector(VT_R8, static_cast<uint32_t>(in.size()));
        for (size_t i = 0; i < in.size(); ++i)
            out.data<double>()[i] = in[i] + 0.25; // rounds back to the integer
        return Variant(std::move(out));
    };
    const Variant ints = spectrum(520.0);
    const std::span<const int32_t> values = std::as_const(*ints.parray()).data<int32_t>();
    SafeArray fromOne = SafeArray::vector(VT_I4, kPoints, 1);
    std::copy(values.begin(), values.end(), fromOne.data<int32_t>().begin());
    const Result byCopy = search(reals(ints));
    ASSERT_EQ(byCopy.found, 1);
    const std::string traced = "SpectrumMax, #pts, #peaks, PeakAb = [" +
                               CStr(*std::max_element(values.begin(), values.end())) + ", " +
                               std::to_string(kPoints - 1) + ", 1, ";
    for (const Variant& y : {ints, Variant(std::move(fromOne))}) {
        EXPECT_EQ(search(reals(spectrum(std::nullopt))).found, 0); // another spectrum's copy
        const TraceMark mark;
        const Result r = search(y);
        EXPECT_EQ(r.found, 1);
        EXPECT_EQ(std::memcmp(&r.ns, &byCopy.ns, sizeof r.ns), 0);
        EXPECT_EQ(std::memcmp(&r.amu, &byCopy.amu, sizeof r.amu), 0);
        EXPECT_EQ(r.baseline, byCopy.baseline);
        EXPECT_EQ(mark.count(traced), 1u) << traced;
    }
}

TEST_F(SyntheticPeakTest, MassIndexOutsideTheTableFailsWithASubscriptError) {
    PeakAttribs ns{};
    PeakAttribs amu{};
    double baseline = 0.0;
    int32_t found = 0;
    const TraceMark mark;
    const VbError e = errorOf(parser_->FindPeakForMass(1, kStartNs, spectrum(520.0), &ns, &amu,
                                                       &baseline, calculator_.get(), &found));
    EXPECT_EQ(e.number(), 9);
    EXPECT_EQ(mark.count("FindPeakForMass: Error[9]: Subscript out of range"), 1u);
}

// ---- attributes around a mass

class PeakAttributeTest : public PeakSearchTest {
  protected:
    double attribute(int32_t calcType, double mass, bool okToReturnZero = false,
                     bool throwOnNoPeaks = true, HRESULT* hr = nullptr) {
        double value = -1.0;
        const HRESULT result = parser_->GetPeakAttribute(calcType, mass, kDefaultPeakMassWindow,
                                                         okToReturnZero, throwOnNoPeaks, &value);
        if (hr)
            *hr = result;
        else
            EXPECT_EQ(result, S_OK) << calcType;
        return value;
    }
    static constexpr double kNoPeakMass = 150.0; // no calibrant near it
};

TEST_F(PeakAttributeTest, AttributesOfTheHighestPeakNearAMass) {
    const SpectrumModel::Peak peak = searchablePeaks().at(0);
    const double emulatedResolution = peak.timeNs / (2.0 * 2.354820045 * peak.sigmaNs);
    EXPECT_NEAR(attribute(PeakCalculationtype::tof, peak.mz), peak.timeNs, 0.05);
    EXPECT_NEAR(attribute(PeakCalculationtype::exactmass, peak.mz), peak.mz, massTolerance(peak));
    EXPECT_NEAR(attribute(PeakCalculationtype::Resolution, peak.mz), emulatedResolution,
                0.05 * emulatedResolution);
    EXPECT_NEAR(attribute(PeakCalculationtype::fwhm, peak.mz), peak.mz / emulatedResolution,
                0.05 * peak.mz / emulatedResolution);
    const double height = attribute(PeakCalculationtype::abund, peak.mz);
    EXPECT_GT(height, 0.0);
    EXPECT_GT(attribute(PeakCalculationtype::Area, peak.mz), 0.0);

    PeakAttribs record{};
    ASSERT_EQ(parser_->GetPeakAttributes(peak.mz, kDefaultPeakMassWindow, enumPeakInfoUnits::ns,
                                         true, &record),
              S_OK);
    EXPECT_NEAR(record.pkCenter, peak.timeNs, 0.05);
}

TEST_F(PeakAttributeTest, EmptyWindowOnBothSpectra) {
    const int32_t before = instrument().fetches();
    HRESULT hr = S_OK;
    attribute(PeakCalculationtype::abund, kNoPeakMass, false, true, &hr);
    EXPECT_EQ(errorOf(hr), VbError(-1, "No peaks returned by peakfinder", "GetPeakAttribute()"));
    EXPECT_EQ(instrument().fetches() - before, 2); // a second spectrum before giving up

    const TraceMark mark;
    EXPECT_EQ(attribute(PeakCalculationtype::abund, kNoPeakMass, true, true), 0.0);
    EXPECT_EQ(mark.count("GetPeakAttribute: no peaks returned, returning 0 height"), 1u);
    for (const int32_t calcType : {PeakCalculationtype::Resolution, PeakCalculationtype::fwhm,
                                   PeakCalculationtype::abund, PeakCalculationtype::Area})
        EXPECT_EQ(attribute(calcType, kNoPeakMass, false, false), 0.0) << calcType;

    IQvlTskPeakList* list = nullptr;
    EXPECT_EQ(errorOf(parser_->GetPeakListOfOnlyThisOneMass(kNoPeakMass, kDefaultPeakMassWindow,
                                                            enumPeakInfoUnits::amu, &list))
                  .description(),
              "No peaks returned by peakfinder");
    EXPECT_EQ(list, nullptr);
}

TEST_F(PeakAttributeTest, ListOfOneMassIsSortedInMassUnits) {
    const SpectrumModel::Peak peak = searchablePeaks().at(0);
    IQvlTskPeakList* raw = nullptr;
    ASSERT_EQ(parser_->GetPeakListOfOnlyThisOneMass(peak.mz, 1.5, enumPeakInfoUnits::amu, &raw),
              S_OK);
    ComPtr<IQvlTskPeakList> list;
    list.attach(raw);
    int32_t unit = -1;
    list->get_Units(&unit);
    EXPECT_EQ(unit, kPeakUnitsAmu);
    PeakAttribs first{};
    ASSERT_EQ(list->GetPeakAttributeInfo(0, true, &first), S_OK);
    EXPECT_NEAR(first.pkCenter, peak.mz, massTolerance(peak));
}

TEST_F(PeakAttributeTest, TimeWindowListKeepsTheFindersOrderAndMaximum) {
    const double start = instrument().options().startNs;
    const double end = instrument().options().endNs;
    const auto listOf = [&](int32_t maxPeaks) {
        IQvlTskPeakList* raw = nullptr;
        EXPECT_EQ(parser_->GetPeakList(start, end, maxPeaks, &raw), S_OK);
        ComPtr<IQvlTskPeakList> list;
        list.attach(raw);
        int32_t count = 0;
        list->get_PeakCount(&count);
        return std::make_pair(list, count);
    };
    const auto [all, count] = listOf(0);
    ASSERT_GE(count, 2);
    int32_t unit = -1;
    all->get_Units(&unit);
    EXPECT_EQ(unit, kPeakUnitsNs);
    double previous = -1.0;
    for (int32_t k = 0; k < count; ++k) { // in time order, not sorted by height
        PeakAttribs peak{};
        all->GetPeakAttributeInfo(k, true, &peak);
        EXPECT_GT(peak.pkCenter, previous);
        previous = peak.pkCenter;
    }
    EXPECT_EQ(listOf(1).second, 1);
    EXPECT_GE(listOf(-5).second, 2); // 0 or below leaves the finder's own maximum
}

} // namespace

} // namespace peakSearchTest
