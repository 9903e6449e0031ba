// What the acquisition road records, measured against the emulated board's
// own calibrant: the real Velmond on the healthy instrument with the engine,
// `marrowickHost acquire` of each shipped example method (and of the
// automatic one with each isolation width, and of the survey one stored as
// profile and as both kinds), and the run file and its mzML export read
// back. Centroids lie on the clusters' m/z, none is missing and none stands
// where the board rendered no peak; the scans come at the method's rate,
// one spectrum each; an MS/MS record names the selected ion (its
// monoisotopic m/z and charge, on a centroid of the survey it names), the
// isolation window that holds it and the energy of the method's ramp at
// that ion; an MS/MS spectrum holds what that window passed and its
// fragments, not the survey.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <pwiz/data/msdata/MSDataFile.hpp>

#include "acquisition/acquisitionFixture.h"
#include "classRegistry.h"
#include "mzmlExport.h"
#include "mzmlSchemaCheck.h"
#include "runFile.h"
#include "scopedSetting.h"
#include "spectrumModel.h"
#include "support/backgroundProgram.h"
#include "support/readyInstrument.h"
#include "support/sabrelleSession.h"
#include "support/storedCalibration.h"
#include "support/velmondServer.h"
#include "tempFolder.h"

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
// The configuration's isolation windows as the examples keep them, by the
// method's setting (0 wide, 1 medium, 2 narrow): the narrow window on the
// selected ion, the medium and wide ones from half an m/z per charge step
// below it.
struct IsolationWindow {
    int setting;
    const char* name;
    double width;
    double factor; // of the medium and wide window's start; the narrow one's shift
};
constexpr IsolationWindow kWindows[] = {
    {2, "narrow", 1.3, 0.0}, {1, "medium", 4.0, -0.5}, {0, "wide", 9.0, -0.5}};
constexpr double kSurveyPeakPpm = 10.0;            // a selected ion on a centroid of its survey
constexpr double kLowMz = 100.0, kHighMz = 1700.0; // the examples' range
constexpr double kLowMsMsMz = 50.0;                // and their MS/MS range's start

// The energy of the examples' ramp (2 V per 100 m/z + 5 V) at an m/z, as
// the record rounds it.
double rampEnergy(double mz) {
    return std::floor((2.0 * mz / 100.0 + 5.0) * 100.0 + 0.5) / 100.0;
}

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

    std::vector<ScanRecordValues> scans(const std::string& sub = "") const {
        std::vector<ScanRecordValues> out;
        if (const std::unique_ptr<RunFileReader> reader = openRun(sub))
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
    // ones) as the emulated board renders MS/MS: only what the quadrupole
    // passed of the precursor's cluster (the recorded window, its soft edges
    // reaching half a window further) and the fragments of those ions one to
    // three HCOONa units below, the selected ion itself and each of its
    // fragments in the range among them; nothing of the survey beyond. With
    // `isotopes` the window passed the selected ion's first isotope as well,
    // else at most a twentieth of the ion's height of it.
    void expectMsMsOfTheIsolatedCluster(pwiz::msdata::SpectrumList& list,
                                        const std::vector<ScanRecordValues>& records,
                                        bool isotopes) {
        std::vector<const ScanRecordValues*> msms;
        for (const ScanRecordValues& r : records)
            if (r.msLevel >= 2)
                msms.push_back(&r);
        size_t k = 0;
        for (size_t i = 0; i < list.size() && k < msms.size(); ++i) {
            if (msLevelOf(list, i) < 2)
                continue;
            const ScanRecordValues& r = *msms[k++];
            const double lowest = r.isolationTarget - 2.0 * r.isolationLowerOffset;
            const double highest = r.isolationTarget + 2.0 * r.isolationUpperOffset;
            const auto passed = [&](double mz) { return mz >= lowest && mz <= highest; };
            const Centroids c = centroidsOf(list, i);
            const auto heightNear = [&](double mz) {
                double h = 0.0;
                for (size_t j = 0; j < c.mz.size(); ++j)
                    if (std::abs(c.mz[j] - mz) <= kMatchPpm * 1e-6 * mz)
                        h = std::max(h, c.height[j]);
                return h;
            };
            for (const double mz : c.mz) {
                bool explained = passed(mz);
                for (const MsMsFragment& f : kMsMsFragments)
                    explained =
                        explained || passed(mz + f.lossesOfSodiumFormate * kSodiumFormateMass);
                EXPECT_TRUE(explained)
                    << "MS/MS spectrum " << i << " of " << r.precursorMass << " (window " << lowest
                    << " to " << highest << "): a centroid at " << mz
                    << " m/z, neither isolated nor a fragment";
            }
            const double ion = heightNear(r.precursorMass);
            EXPECT_GT(ion, 0.0) << "MS/MS spectrum " << i << ": no " << r.precursorMass;
            for (const MsMsFragment& f : kMsMsFragments) {
                const double fragment =
                    r.precursorMass - f.lossesOfSodiumFormate * kSodiumFormateMass;
                EXPECT_TRUE(fragment < kLowMsMsMz || heightNear(fragment) > 0.0)
                    << "MS/MS spectrum " << i << ": no fragment of " << r.precursorMass << " at "
                    << fragment;
            }
            const double isotope = heightNear(r.precursorMass + kIsotopeStep);
            if (isotopes)
                EXPECT_GT(isotope, 0.0) << "MS/MS spectrum " << i << " of " << r.precursorMass;
            else
                EXPECT_LE(isotope, 0.05 * ion)
                    << "MS/MS spectrum " << i << " of " << r.precursorMass;
        }
        EXPECT_EQ(k, msms.size());
    }

    // Every MS/MS record of an automatic run with the window `w`: the
    // engine's decision (a cluster's monoisotopic peak at charge 1), the
    // ramp's energy, the window placed as the engine places it for the
    // recorded charge and holding the selected ion; in the export, one
    // spectrum a scan, each precursor as recorded and on a centroid of the
    // survey it names, and the MS/MS spectra of what the window passed.
    // The number of MS/MS records.
    size_t expectAutomaticMsMs(const IsolationWindow& w, const std::string& sub) {
        const std::vector<ScanRecordValues> records = scans(sub);
        const std::vector<SpectrumModel::Peak> clusters = monoisotopicPeaks(0.0, 1e9);
        std::vector<const ScanRecordValues*> msms;
        for (const ScanRecordValues& s : records) {
            if (s.msLevel < 2)
                continue;
            msms.push_back(&s);
            const auto selected =
                std::find_if(clusters.begin(), clusters.end(), [&](const auto& c) {
                    return std::abs(s.precursorMass - c.mz) <= kCentroidPpm * 1e-6 * c.mz;
                });
            EXPECT_NE(selected, clusters.end()) << w.name << ": precursor " << s.precursorMass;
            EXPECT_EQ(s.chargeState, 1) << s.precursorMass;
            EXPECT_NEAR(s.collisionEnergy, rampEnergy(s.precursorMass), kEnergyVolts)
                << s.precursorMass;
            // The narrow window on the ion (shifted by its factor), the
            // others from one step (charge 1) or two (none, charge 2) of
            // their factor above the ion, each as wide as its width.
            const int steps = std::abs(s.chargeState) == 1   ? 1
                              : std::abs(s.chargeState) <= 2 ? 2
                                                             : 3;
            const double target = w.setting == 2
                                      ? s.precursorMass + w.factor
                                      : s.precursorMass + steps * w.factor + w.width / 2.0;
            EXPECT_NEAR(s.isolationTarget, target, 0.01) << w.name << " " << s.precursorMass;
            EXPECT_NEAR(s.isolationLowerOffset, w.width / 2.0, 1e-9) << w.name;
            EXPECT_NEAR(s.isolationUpperOffset, w.width / 2.0, 1e-9) << w.name;
            EXPECT_GT(s.precursorMass, s.isolationTarget - s.isolationLowerOffset) << w.name;
            EXPECT_LT(s.precursorMass, s.isolationTarget + s.isolationUpperOffset) << w.name;
        }
        if (msms.empty())
            return 0;

        pwiz::msdata::MSDataFile file(mzmlPathFor(runFile(sub)));
        pwiz::msdata::SpectrumList& list = *file.run.spectrumListPtr;
        EXPECT_EQ(list.size(), records.size()) << w.name;
        size_t surveys = 0;
        expectSurveysOnTheCalibrant(list, &surveys);
        EXPECT_EQ(surveys + msms.size(), records.size());
        size_t k = 0;
        for (size_t i = 0; i < list.size() && k < msms.size(); ++i) {
            const pwiz::msdata::SpectrumPtr s = list.spectrum(i, false);
            if (s->cvParam(pwiz::cv::MS_ms_level).valueAs<int>() < 2)
                continue;
            const ScanRecordValues& r = *msms[k++];
            EXPECT_EQ(s->id, "scan=" + std::to_string(i + 1));
            if (s->precursors.size() != 1u || s->precursors[0].selectedIons.size() != 1u) {
                ADD_FAILURE() << s->id << ": not one precursor with one selected ion";
                continue;
            }
            const pwiz::msdata::Precursor& p = s->precursors[0];
            const pwiz::msdata::SelectedIon& ion = p.selectedIons[0];
            const double mz = ion.cvParam(pwiz::cv::MS_selected_ion_m_z).valueAs<double>();
            EXPECT_NEAR(mz, r.precursorMass, 1e-6);
            EXPECT_EQ(ion.cvParam(pwiz::cv::MS_charge_state).valueAs<int>(), r.chargeState) << i;
            const pwiz::msdata::IsolationWindow& window = p.isolationWindow;
            EXPECT_NEAR(window.cvParam(pwiz::cv::MS_isolation_window_target_m_z).valueAs<double>(),
                        r.isolationTarget, 1e-6);
            EXPECT_NEAR(
                window.cvParam(pwiz::cv::MS_isolation_window_lower_offset).valueAs<double>(),
                r.isolationLowerOffset, 1e-9);
            EXPECT_NEAR(
                window.cvParam(pwiz::cv::MS_isolation_window_upper_offset).valueAs<double>(),
                r.isolationUpperOffset, 1e-9);
            // The survey it names holds the ion.
            const size_t survey = list.find(p.spectrumID);
            if (survey >= list.size()) {
                ADD_FAILURE() << "MS/MS " << s->id << " names " << p.spectrumID;
                continue;
            }
            double nearest = 0.0;
            for (const double c : centroidsOf(list, survey).mz)
                if (std::abs(c - mz) < std::abs(nearest - mz))
                    nearest = c;
            EXPECT_LE(std::abs(nearest - mz) / mz * 1e6, kSurveyPeakPpm)
                << w.name << ": " << s->id << " selects " << mz << ", " << p.spectrumID
                << " has its nearest centroid at " << nearest;
        }
        EXPECT_EQ(k, msms.size());
        expectMsMsOfTheIsolatedCluster(list, records, w.setting != 2);
        EXPECT_EQ(mzmlSchemaErrors(mzmlPathFor(runFile(sub))), "");
        return msms.size();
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

// The automatic example with each isolation width on one instrument: every
// MS/MS selects a calibrant's monoisotopic peak that its survey holds (no
// noise peak below a cluster, which would also bring an excluded cluster
// back under another m/z), inside the window the quadrupole was set to.
TEST_F(AcquiredDataTest, AutomaticMsMsSelectsSurveyPeaksInsideTheirWindowForEachWidth) {
    for (const IsolationWindow& w : kWindows) {
        const std::string method =
            autoMsMsReleasedAfter(2.0, std::string("auto-msms-") + w.name + ".m",
                                  {{"Isolation Width", Variant(static_cast<int16_t>(w.setting))}});
        ASSERT_FALSE(method.empty()) << w.name;
        ASSERT_EQ(acquire(method, 12.0, w.name), 0) << w.name << "\n" << why();
        EXPECT_GT(expectAutomaticMsMs(w, w.name), 0u) << w.name << "\n" << why();
    }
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
        // The list's charge and energy; a narrow window on the listed m/z.
        EXPECT_EQ(s.chargeState, 1) << s.precursorMass;
        EXPECT_TRUE(std::abs(s.collisionEnergy - 20.0) < 1e-9 ||
                    std::abs(s.collisionEnergy - 30.0) < 1e-9)
            << s.collisionEnergy;
        EXPECT_NEAR(s.isolationTarget, s.precursorMass, 1e-3);
        EXPECT_NEAR(s.isolationLowerOffset + s.isolationUpperOffset, kWindows[0].width, 1e-9);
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
    expectMsMsOfTheIsolatedCluster(*file.run.spectrumListPtr, records, false);
}

// The survey example stored as profile and as both kinds on one instrument:
// one spectrum a scan, the profile ones as stored (their counts as the run
// file holds them, read back from zlib-compressed 32-bit floats), a scan
// stored both ways as its centroid spectrum unless the profile is asked for.
TEST_F(AcquiredDataTest, ProfileAndBothKindsRunsExportOneSpectrumAScan) {
    const struct {
        const char* name;
        int16_t storage; // 1 profile, 3 both
    } runs[] = {{"profile", 1}, {"both", 3}};
    for (const auto& r : runs) {
        const std::string method =
            methodVariant("ms-survey.m", std::string("ms-survey-") + r.name + ".m",
                          {{"StorageMode", Variant(r.storage)}}, {});
        ASSERT_FALSE(method.empty()) << r.name;
        ASSERT_EQ(acquire(method, 6.0, r.name), 0) << r.name << "\n" << why();
        const std::unique_ptr<RunFileReader> reader = openRun(r.name);
        ASSERT_TRUE(reader);
        const std::vector<int32_t> ids = reader->scanIds();
        ASSERT_GE(ids.size(), 5u) << r.name;
        const std::string mzml = mzmlPathFor(runFile(r.name));
        EXPECT_EQ(mzmlSchemaErrors(mzml), "") << r.name;
        pwiz::msdata::MSDataFile file(mzml);
        pwiz::msdata::SpectrumList& list = *file.run.spectrumListPtr;
        ASSERT_EQ(list.size(), ids.size()) << r.name;
        for (size_t i = 0; i < list.size(); ++i)
            EXPECT_EQ(list.spectrum(i, false)->hasCVParam(pwiz::cv::MS_profile_spectrum),
                      r.storage == 1)
                << r.name << " " << i;
        if (r.storage == 3) {
            const std::string profiles = (out_.path() / "both-profile.mzML").string();
            MzMLExportOptions options;
            options.spectra = MzMLExportOptions::Spectra::Profile;
            std::string error;
            ASSERT_EQ(exportRunToMzML(runFile(r.name), profiles, &error, options), S_OK) << error;
            pwiz::msdata::MSDataFile asked(profiles);
            ASSERT_EQ(asked.run.spectrumListPtr->size(), ids.size());
            EXPECT_TRUE(asked.run.spectrumListPtr->spectrum(0, false)->hasCVParam(
                pwiz::cv::MS_profile_spectrum));
            continue;
        }
        // The counts of the first scan as stored, through the export.
        const std::optional<StoredScan> first = reader->scan(ids[0]);
        ASSERT_TRUE(first);
        std::vector<int32_t> stored;
        for (const StoredPoints& p : first->points)
            if (p.pointKind == 15 && p.count > 0) {
                stored.resize(static_cast<size_t>(p.count));
                std::memcpy(stored.data(), p.raw.data(), stored.size() * sizeof(int32_t));
            }
        const pwiz::msdata::SpectrumPtr exported = list.spectrum(0, true);
        const std::vector<double>& counts = exported->getIntensityArray()->data;
        ASSERT_EQ(counts.size(), stored.size());
        ASSERT_FALSE(stored.empty());
        for (size_t i = 0; i < counts.size(); ++i)
            ASSERT_EQ(counts[i], stored[i]) << i;
    }
}

} // namespace

} // namespace acquiredDataTest
