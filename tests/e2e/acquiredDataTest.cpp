// What the acquisition road records, measured against the emulated board's
// own calibrant: the real Velmond on the healthy instrument with the engine,
// `marrowickHost acquire` of each shipped example method, and the run file
// and its mzML export read back. Centroids lie on the clusters' m/z, none is
// missing and none stands where the board rendered no peak; the scans come
// at the method's rate; an MS/MS record names the selected ion (its
// monoisotopic m/z and charge), the isolation window beside it and the
// energy of the method's ramp at that ion; an MS/MS spectrum holds the
// isolated cluster and its fragments, not the survey.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <pwiz/data/msdata/MSDataFile.hpp>

#include "acquisitionFixture.h"
#include "backgroundProgram.h"
#include "classRegistry.h"
#include "mzmlExport.h"
#include "mzmlSchemaCheck.h"
#include "readyInstrument.h"
#include "runFile.h"
#include "sabrelleSession.h"
#include "scopedSetting.h"
#include "spectrumModel.h"
#include "storedCalibration.h"
#include "tempFolder.h"
#include "velmondServer.h"

namespace acquiredDataTest {

namespace {

namespace fs = std::filesystem;

using namespace acquisitionFixture;

// The bounds the recorded data must keep.
constexpr double kCentroidPpm = 2.0; // every calibrant centroid, resolving power 20,000
constexpr double kMatchPpm = 30.0;   // a centroid this near belongs to a rendered peak
// The ramp's energy as recorded (a hundredth, the double's own rounding allowed).
constexpr double kEnergyVolts = 0.01 + 1e-9;
constexpr double kLeastSpectraPerSecond = 3.8;     // the survey example
constexpr double kLeastMsMsSpectraPerSecond = 3.6; // and its MS/MS ones, survey and MS/MS
// The configuration's isolation windows (every one 0.7 m/z wide, a factor of
// 1 m/z) as the examples keep them.
constexpr double kIsolationWidth = 0.7;
constexpr double kIsolationFactor = 1.0;
constexpr double kLowMz = 100.0, kHighMz = 1700.0; // the examples' range

struct Centroids {
    std::vector<double> mz, height;
};

Centroids centroidsOf(pwiz::msdata::SpectrumList& list, size_t i) {
    const pwiz::msdata::SpectrumPtr s = list.spectrum(i, true);
    Centroids c;
    if (s->getMZArray())
        c.mz = s->getMZArray()->data;
    if (s->getIntensityArray())
        c.height = s->getIntensityArray()->data;
    return c;
}

int msLevelOf(pwiz::msdata::SpectrumList& list, size_t i) {
    return list.spectrum(i, false)->cvParam(pwiz::cv::MS_ms_level).valueAs<int>();
}

// At the healthy instrument's wait scale: the host's run of seconds is
// enough spectra for every figure.
class AcquiredDataTest : public AcquisitionFixture {
  protected:
    AcquiredDataTest() : AcquisitionFixture(kHealthyBoardWaitScale) {}

    std::vector<ScanRecordValues> scans() const {
        std::vector<ScanRecordValues> out;
        if (const std::unique_ptr<RunFileReader> reader = openRun())
            for (const int32_t id : reader->scanIds())
                out.push_back(reader->scanRecord(id));
        return out;
    }
    // The rendered peak nearest `mz` within `ppm`, or none.
    const SpectrumModel::Peak* renderedNear(double mz, double ppm) const {
        const SpectrumModel::Peak* best = nullptr;
        for (const SpectrumModel::Peak& p : model_->peaks())
            if (std::abs(p.mz - mz) <= ppm * 1e-6 * p.mz &&
                (!best || std::abs(p.mz - mz) < std::abs(best->mz - mz)))
                best = &p;
        return best;
    }

    // Every survey spectrum of the export: each calibrant cluster of the
    // range has its centroid within kCentroidPpm, and every centroid stands
    // on a peak the board rendered.
    void expectSurveysOnTheCalibrant(pwiz::msdata::SpectrumList& list, size_t* surveys) {
        const std::vector<SpectrumModel::Peak> clusters = monoisotopicPeaks(kLowMz, kHighMz);
        ASSERT_EQ(clusters.size(), 11u);
        *surveys = 0;
        for (size_t i = 0; i < list.size(); ++i) {
            if (msLevelOf(list, i) != 1)
                continue;
            ++*surveys;
            const Centroids c = centroidsOf(list, i);
            for (const SpectrumModel::Peak& cluster : clusters) {
                double nearest = 0.0;
                for (const double mz : c.mz)
                    if (std::abs(mz - cluster.mz) < std::abs(nearest - cluster.mz))
                        nearest = mz;
                const double ppm = (nearest - cluster.mz) / cluster.mz * 1e6;
                EXPECT_LE(std::abs(ppm), kCentroidPpm)
                    << "spectrum " << i << ": the cluster at " << cluster.mz << " m/z";
            }
            for (size_t k = 0; k < c.mz.size(); ++k)
                EXPECT_NE(renderedNear(c.mz[k], kMatchPpm), nullptr)
                    << "spectrum " << i << ": a centroid at " << c.mz[k] << " m/z of "
                    << c.height[k] << " where the board rendered no peak";
        }
    }

    // Every MS/MS spectrum of the export (in the order of `records`' MS/MS
    // ones) as the emulated board renders MS/MS: only the part of the
    // precursor's cluster that the quadrupole passes about the isolation
    // target, and the fragments of those ions one to three HCOONa units
    // below, the selected ion's first fragment among them; nothing of the
    // survey beyond.
    void expectMsMsOfTheIsolatedCluster(pwiz::msdata::SpectrumList& list,
                                        const std::vector<ScanRecordValues>& records) {
        // Where the pass band lets through a centroid's worth of ions.
        const double reach = 2.0 * kMsMsPassHalfWidthMz;
        std::vector<const ScanRecordValues*> msms;
        for (const ScanRecordValues& r : records)
            if (r.msLevel >= 2)
                msms.push_back(&r);
        size_t k = 0;
        for (size_t i = 0; i < list.size() && k < msms.size(); ++i) {
            if (msLevelOf(list, i) < 2)
                continue;
            const ScanRecordValues& r = *msms[k++];
            const Centroids c = centroidsOf(list, i);
            bool firstFragment = false;
            size_t fragments = 0;
            for (const double mz : c.mz) {
                bool passed = std::abs(mz - r.isolationTarget) <= reach;
                for (const MsMsFragment& f : kMsMsFragments) {
                    const double loss = f.lossesOfSodiumFormate * kSodiumFormateMass;
                    if (!passed && std::abs(mz + loss - r.isolationTarget) <= reach) {
                        passed = true;
                        ++fragments;
                    }
                }
                EXPECT_TRUE(passed) << "MS/MS spectrum " << i << " of " << r.precursorMass
                                    << " (window on " << r.isolationTarget << "): a centroid at "
                                    << mz << " m/z, neither isolated nor a fragment";
                const double first = r.precursorMass - kSodiumFormateMass;
                firstFragment = firstFragment || std::abs(mz - first) <= kMatchPpm * 1e-6 * first;
            }
            EXPECT_TRUE(firstFragment) << "MS/MS spectrum " << i << " of " << r.precursorMass;
            EXPECT_GE(fragments, std::size(kMsMsFragments)) << "MS/MS spectrum " << i;
        }
        EXPECT_EQ(k, msms.size());
    }
};

TEST_F(AcquiredDataTest, SurveyCentroidsLieOnEveryCalibrantAtTheMethodsRate) {
    ASSERT_EQ(acquire("ms-survey.m", 10.0), 0) << why();
    const std::vector<ScanRecordValues> records = scans();
    ASSERT_GE(records.size(), 10u) << why();
    // Four spectra a second: scan times over the run.
    const double seconds = (records.back().retentionTime - records.front().retentionTime) * 60.0;
    EXPECT_GE(static_cast<double>(records.size() - 1) / seconds, kLeastSpectraPerSecond)
        << records.size() << " spectra in " << seconds << " s";

    pwiz::msdata::MSDataFile file(mzmlPathFor(runFile()));
    size_t surveys = 0;
    expectSurveysOnTheCalibrant(*file.run.spectrumListPtr, &surveys);
    EXPECT_EQ(surveys, records.size());
}

// The energy of the examples' ramp (2 V per 100 m/z + 5 V) at an m/z, as
// the record rounds it.
double rampEnergy(double mz) {
    return std::floor((2.0 * mz / 100.0 + 5.0) * 100.0 + 0.5) / 100.0;
}

TEST_F(AcquiredDataTest, AutomaticMsMsRecordsTheSelectedIonItsWindowAndTheRampsEnergy) {
    const std::string method = autoMsMsReleasedAfter(2.0);
    ASSERT_FALSE(method.empty());
    ASSERT_EQ(acquire(method, 12.0), 0) << why();
    const std::vector<ScanRecordValues> records = scans();
    const std::vector<SpectrumModel::Peak> clusters = monoisotopicPeaks(0.0, 1e9);
    std::vector<const ScanRecordValues*> msms;
    for (const ScanRecordValues& s : records) {
        if (s.msLevel < 2)
            continue;
        msms.push_back(&s);
        // The engine's decision: a cluster's monoisotopic peak at charge 1.
        const auto selected = std::find_if(clusters.begin(), clusters.end(), [&](const auto& c) {
            return std::abs(s.precursorMass - c.mz) <= kCentroidPpm * 1e-6 * c.mz;
        });
        EXPECT_NE(selected, clusters.end()) << "precursor " << s.precursorMass;
        EXPECT_EQ(s.chargeState, 1) << s.precursorMass;
        EXPECT_NEAR(s.collisionEnergy, rampEnergy(s.precursorMass), kEnergyVolts)
            << s.precursorMass;
        // The quadrupole's window beside it, placed as the engine places
        // it for the recorded charge: one step (charge 1) or two (none,
        // charge 2) of the window factor above the selected ion, then half
        // the window's width.
        const int steps = std::abs(s.chargeState) == 1 ? 1 : std::abs(s.chargeState) <= 2 ? 2 : 3;
        EXPECT_NEAR(s.isolationTarget,
                    s.precursorMass + steps * kIsolationFactor + kIsolationWidth / 2.0, 0.01)
            << s.precursorMass << " charge " << s.chargeState;
        EXPECT_NEAR(s.isolationLowerOffset, kIsolationWidth / 2.0, 1e-9);
        EXPECT_NEAR(s.isolationUpperOffset, kIsolationWidth / 2.0, 1e-9);
    }
    ASSERT_FALSE(msms.empty()) << why();

    pwiz::msdata::MSDataFile file(mzmlPathFor(runFile()));
    pwiz::msdata::SpectrumList& list = *file.run.spectrumListPtr;
    ASSERT_EQ(list.size(), records.size());
    size_t surveys = 0;
    expectSurveysOnTheCalibrant(list, &surveys);
    EXPECT_EQ(surveys + msms.size(), records.size());
    size_t k = 0;
    for (size_t i = 0; i < list.size() && k < msms.size(); ++i) {
        const pwiz::msdata::SpectrumPtr s = list.spectrum(i, false);
        if (s->cvParam(pwiz::cv::MS_ms_level).valueAs<int>() < 2)
            continue;
        const ScanRecordValues& r = *msms[k++];
        ASSERT_EQ(s->precursors.size(), 1u) << i;
        const pwiz::msdata::Precursor& p = s->precursors[0];
        ASSERT_EQ(p.selectedIons.size(), 1u);
        const pwiz::msdata::SelectedIon& ion = p.selectedIons[0];
        EXPECT_NEAR(ion.cvParam(pwiz::cv::MS_selected_ion_m_z).valueAs<double>(), r.precursorMass,
                    1e-6);
        EXPECT_EQ(ion.cvParam(pwiz::cv::MS_charge_state).valueAs<int>(), r.chargeState) << i;
        const pwiz::msdata::IsolationWindow& w = p.isolationWindow;
        EXPECT_NEAR(w.cvParam(pwiz::cv::MS_isolation_window_target_m_z).valueAs<double>(),
                    r.isolationTarget, 1e-6);
        EXPECT_NEAR(w.cvParam(pwiz::cv::MS_isolation_window_lower_offset).valueAs<double>(),
                    r.isolationLowerOffset, 1e-9);
        EXPECT_NEAR(w.cvParam(pwiz::cv::MS_isolation_window_upper_offset).valueAs<double>(),
                    r.isolationUpperOffset, 1e-9);
    }
    EXPECT_EQ(k, msms.size());
    expectMsMsOfTheIsolatedCluster(list, records);
    EXPECT_EQ(mzmlSchemaErrors(mzmlPathFor(runFile())), "");
}

TEST_F(AcquiredDataTest, TargetedMsMsRecordsTheListsChargeAndSurveysAtTheMethodsRate) {
    ASSERT_EQ(acquire("targeted-msms.m", 12.0), 0) << why();
    const std::vector<ScanRecordValues> records = scans();
    size_t msms = 0;
    std::vector<double> surveyTimes;
    for (const ScanRecordValues& s : records) {
        if (s.msLevel == 1) {
            surveyTimes.push_back(s.retentionTime * 60.0);
            continue;
        }
        ++msms;
        // The list's charge and energy; a narrow window (no shift) on the
        // listed m/z.
        EXPECT_EQ(s.chargeState, 1) << s.precursorMass;
        EXPECT_TRUE(std::abs(s.collisionEnergy - 20.0) < 1e-9 ||
                    std::abs(s.collisionEnergy - 30.0) < 1e-9)
            << s.collisionEnergy;
        EXPECT_NEAR(s.isolationTarget, s.precursorMass, 1e-3);
        EXPECT_NEAR(s.isolationLowerOffset + s.isolationUpperOffset, kIsolationWidth, 1e-9);
    }
    ASSERT_GT(msms, 0u) << why();
    ASSERT_GE(surveyTimes.size(), 2u);
    // Every scan, survey and MS/MS, at about the method's four a second.
    const double seconds = (records.back().retentionTime - records.front().retentionTime) * 60.0;
    EXPECT_GE(static_cast<double>(records.size() - 1) / seconds, kLeastMsMsSpectraPerSecond)
        << records.size() << " spectra in " << seconds << " s";

    pwiz::msdata::MSDataFile file(mzmlPathFor(runFile()));
    size_t surveys = 0;
    expectSurveysOnTheCalibrant(*file.run.spectrumListPtr, &surveys);
    EXPECT_EQ(surveys, surveyTimes.size());
    expectMsMsOfTheIsolatedCluster(*file.run.spectrumListPtr, records);
}

} // namespace

} // namespace acquiredDataTest
