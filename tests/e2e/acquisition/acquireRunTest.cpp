// The whole acquisition road as a user walks it: the real Velmond on the
// healthy emulated instrument with the decision engine installed, and
// `marrowickHost acquire` of a shipped example method (config/methods, as
// the editor wrote them) run as a program, its base folder of its own with
// the stored calibration of the board's mass axis. The run file the driver
// wrote is read back, its mzML export with the proteomics library, and
// every export is validated against the indexed mzML 1.1 schema. Faults:
// the firmware killed in the middle of a run, the host killed in the
// middle, and files that are no method.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include <pwiz/data/msdata/MSDataFile.hpp>

#include "QvlMSParameterInterfaces.h"
#include "acquisition/acquisitionFixture.h"
#include "acquisition/runObserver.h"
#include "classRegistry.h"
#include "mzmlExport.h"
#include "mzmlSchemaCheck.h"
#include "runFile.h"
#include "scopedSetting.h"
#include "spectrumModel.h"
#include "support/backgroundProgram.h"
#include "support/eventually.h"
#include "support/readyInstrument.h"
#include "support/sabrelleSession.h"
#include "support/storedCalibration.h"
#include "support/velmondServer.h"
#include "tempFolder.h"

namespace acquireRunTest {

namespace {

namespace fs = std::filesystem;

using namespace acquisitionFixture;

constexpr double kCalibrantPpm = 5.0;

// The targeted method's list as the method object reads it from the file:
// each switched-on row's m/z and its window (minutes).
struct Target {
    double mz, from, to;
};
std::vector<Target> targetsOf(const std::string& file) {
    ScopedSetting install("QTOF_INSTALL_FOLDER", frameworkConfig().c_str());
    ComPtr<IQvlMSSp> method;
    EXPECT_EQ(createInstance(CLSID_QvlMSSp, method, CLSCTX_INPROC_SERVER), S_OK);
    if (!method || FAILED(method->LoadMethod(Bstr(file))))
        return {};
    ComPtr<IQvlMSDataDependentExperiments> dde;
    ComPtr<IUnknown>(static_cast<IUnknown*>(method.get())).queryInterface(dde);
    const auto values = [&](const char* name) {
        int32_t index = -1;
        Variant value;
        std::vector<double> out;
        if (!dde || FAILED(dde->DDESetpointIndex(Bstr(name), &index)) ||
            FAILED(dde->get_DDEValues(0, index, &value)) || !(value.vt() & VT_ARRAY))
            return out;
        const SafeArray& array = *value.parray();
        int32_t lower = 0;
        array.lowerBound(1, &lower);
        for (size_t k = 0; k < array.elementCount(); ++k) {
            const int32_t i = lower + static_cast<int32_t>(k);
            Variant element, real;
            if (SUCCEEDED(array.getElement(std::span<const int32_t>(&i, 1), element)) &&
                SUCCEEDED(Variant::changeType(real, element, VT_R8)))
                out.push_back(real.dblVal());
        }
        return out;
    };
    const std::vector<double> mz = values("TargetMass"), on = values("TargetOn"),
                              rt = values("TargetRetTime"), width = values("TargetDeltaRetTime");
    std::vector<Target> targets;
    for (size_t i = 0; i < mz.size() && i < on.size() && i < rt.size() && i < width.size(); ++i)
        if (on[i] != 0.0)
            targets.push_back({mz[i], std::max(0.0, rt[i] - width[i] / 2), rt[i] + width[i] / 2});
    return targets;
}

// Every scan record of a run file in retention-time order.
std::vector<ScanRecordValues> scansOf(const RunFileReader& reader) {
    std::vector<ScanRecordValues> scans;
    for (const int32_t id : reader.scanIds())
        scans.push_back(reader.scanRecord(id));
    return scans;
}

size_t msmsCount(const std::vector<ScanRecordValues>& scans) {
    return static_cast<size_t>(
        std::count_if(scans.begin(), scans.end(), [](const auto& s) { return s.msLevel >= 2; }));
}

// The number after `key` on the last line of `text` that holds it; -1 when none.
long long lastNumberAfter(const std::string& text, const std::string& key) {
    const size_t at = text.rfind(key);
    if (at == std::string::npos)
        return -1;
    return std::atoll(text.c_str() + at + key.size());
}

// An MS method at the configuration's top rate, 40 spectra a second of the
// server's clock (304 transients of the 82 us the driver's points span at
// the default range: 25 ms a spectrum), kept until the host stops it.
bool writeTopRateMethod(const std::string& path) {
    ScopedSetting install("QTOF_INSTALL_FOLDER", frameworkConfig().c_str());
    ComPtr<IQvlMSSp> method;
    if (FAILED(createInstance(CLSID_QvlMSSp, method, CLSCTX_INPROC_SERVER)))
        return false;
    ComPtr<IQvlMSSetpoints> setpoints;
    ComPtr<IUnknown>(static_cast<IUnknown*>(method.get())).queryInterface(setpoints);
    const auto put = [&](const char* name, const Variant& value) {
        int32_t index = -1;
        return setpoints && SUCCEEDED(setpoints->SetpointIndex(Bstr(name), &index)) &&
               SUCCEEDED(setpoints->put_SetpointValue(index, 0, 0, value));
    };
    return put("MSMSMode", Variant(int16_t{0})) && put("StopMode", Variant(int16_t{1})) &&
           put("StorageMode", Variant(int16_t{2})) && put("numTrans", Variant(304.0)) &&
           put("AcquisitionRateMS", Variant(40.0)) && SUCCEEDED(method->SaveMethod(Bstr(path)));
}

// At the healthy instrument's wait scale: the runs' durations and
// retention-time windows are the host's seconds and minutes, and the board's
// spectra come at their real pace within them; only the server's start-up
// pauses are shorter.
class AcquireRunTest : public AcquisitionFixture {
  protected:
    AcquireRunTest() : AcquisitionFixture(kHealthyBoardWaitScale) {}

    bool outIsEmpty() const {
        std::error_code ignored;
        return !fs::exists(out_.path(), ignored) || fs::is_empty(out_.path(), ignored);
    }

    // The monoisotopic m/z of the board's calibrant cluster within `ppm`, or 0.
    double calibrantNear(double mz, double ppm) const {
        for (const SpectrumModel::Peak& p : model_->peaks())
            if (std::abs(p.mz - mz) <= ppm * 1e-6 * p.mz)
                return p.mz;
        return 0.0;
    }
};

TEST_F(AcquireRunTest, ASurveyRunWritesTheDriversSpectraAndItsExportOnTheCalibrantsAxis) {
    const int status = acquire("ms-survey.m", 15.0);
    ASSERT_EQ(status, 0) << why();
    const std::string run = runFile();
    ASSERT_FALSE(run.empty()) << why();
    const std::unique_ptr<RunFileReader> reader = openRun();
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->state(), "closed");
    std::string integrity;
    ASSERT_EQ(reader->integrityCheck(&integrity), S_OK);
    EXPECT_EQ(integrity, "ok");

    const std::vector<ScanRecordValues> scans = scansOf(*reader);
    ASSERT_GE(scans.size(), 10u) << why();
    EXPECT_EQ(msmsCount(scans), 0u);
    // The file holds what the host counted in it.
    EXPECT_EQ(lastNumberAfter(output(), "the run file holds "),
              static_cast<long long>(scans.size()))
        << output();
    // The run's clock starts at its start: scan times rise from 0 over the
    // 15 s, counted on the server's clock, which runs faster by the wait scale.
    const double runMinutes = 15.0 / kHealthyBoardWaitScale / 60.0;
    EXPECT_LT(scans.front().retentionTime, 0.2 * runMinutes);
    EXPECT_GT(scans.back().retentionTime, 0.6 * runMinutes);
    EXPECT_LT(scans.back().retentionTime, 1.4 * runMinutes);
    for (size_t i = 1; i < scans.size(); ++i)
        EXPECT_GT(scans[i].retentionTime, scans[i - 1].retentionTime) << i;
    // The method's polarity and mass range.
    for (const ScanRecordValues& s : scans) {
        EXPECT_EQ(s.polarity, 0);
        EXPECT_EQ(s.msLevel, 1);
        ASSERT_FALSE(s.spectra.empty());
        // The first and last peak of the spectrum: inside the method's range.
        EXPECT_GE(s.spectra[0].firstMass, 100.0 - 1.0);
        EXPECT_LE(s.spectra[0].lastMass, 1700.0 + 1.0);
        EXPECT_LT(s.spectra[0].firstMass, s.spectra[0].lastMass);
    }

    // The export holds as many spectra; their calibrant centroids lie on the
    // clusters' m/z.
    const std::string mzml = mzmlPathFor(run);
    ASSERT_TRUE(fs::exists(mzml)) << why();
    EXPECT_EQ(mzmlSchemaErrors(mzml), "");
    pwiz::msdata::MSDataFile file(mzml);
    pwiz::msdata::SpectrumList& list = *file.run.spectrumListPtr;
    ASSERT_EQ(list.size(), scans.size());
    const std::vector<SpectrumModel::Peak> calibrants = monoisotopicPeaks(400.0, 1650.0);
    ASSERT_GE(calibrants.size(), 5u);
    size_t matched = 0;
    double worst = 0.0;
    for (size_t i = 0; i < list.size(); i += std::max<size_t>(1, list.size() / 8)) {
        const pwiz::msdata::SpectrumPtr spectrum = list.spectrum(i, true);
        const std::vector<double>& mz = spectrum->getMZArray()->data;
        const std::vector<double>& height = spectrum->getIntensityArray()->data;
        ASSERT_EQ(mz.size(), height.size());
        // The calibrant's clusters that stand out: a tenth of the base peak.
        const double base = height.empty() ? 0.0 : *std::max_element(height.begin(), height.end());
        for (const SpectrumModel::Peak& c : calibrants) {
            size_t nearest = mz.size();
            for (size_t k = 0; k < mz.size(); ++k)
                if (height[k] >= 0.1 * base &&
                    (nearest == mz.size() || std::abs(mz[k] - c.mz) < std::abs(mz[nearest] - c.mz)))
                    nearest = k;
            if (nearest == mz.size() || std::abs(mz[nearest] - c.mz) > 50e-6 * c.mz)
                continue;
            const double ppm = (mz[nearest] - c.mz) / c.mz * 1e6;
            worst = std::max(worst, std::abs(ppm));
            ++matched;
            EXPECT_LE(std::abs(ppm), kCalibrantPpm)
                << c.mz << " in spectrum " << i << ", height " << height[nearest] / base;
        }
    }
    EXPECT_GE(matched, 8u) << "worst " << worst << " ppm";
}

// Every container the firmware sent in its run state up to the run file's
// last spectrum is in the file, the first of the run among them, and the
// rest came on the stop's way: the driver ends the run at once at its stop,
// while the firmware stays in its run state until it takes the STOP. At the
// wait scale the board sends five times the method's rate in real time.
TEST_F(AcquireRunTest, EverySpectrumTheFirmwareSentWhileTheRunWasOnIsInTheRunFile) {
    const std::string method = (base_.path() / "top-rate.m").string();
    ASSERT_TRUE(writeTopRateMethod(method));
    startServer();
    ASSERT_FALSE(HasFatalFailure());
    ObservedRun run;
    observeRun(acquireArgs(method, 4.0), &run);
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<ObservedContainer>& sent = run.sent;
    const RunAccount& account = run.account;
    // About 40 a second of the server's time for some 20 s of it.
    ASSERT_GE(account.written, 200u) << why();
    EXPECT_NEAR(1.0 / sent.back().seconds, 40.0, 1.0);
    EXPECT_EQ(account.unmatched, 0u);
    EXPECT_EQ(account.writtenInRun, account.sentInRun)
        << account.sentInRun << " sent up to the last written, " << account.written << " written, "
        << account.tail << " after it";
    EXPECT_EQ(account.written, account.sentInRun);
    EXPECT_EQ(lastNumberAfter(output(), "the run file holds "),
              static_cast<long long>(account.written));
    // The first of the run is the file's first.
    EXPECT_NEAR(static_cast<double>(sent.front().runMs),
                std::llround(run.minutes.front() * 60'000.0), 1.0);
    // What came after the last written came within the stop's way.
    EXPECT_LT(account.tailSeconds, 3.0) << account.tail << " after the last written";
}

// The instrument's top rate in real time: the shipped ms-top-rate.m, as the
// editor wrote it (50 spectra a second, the editor's cap, over 100-3200 m/z
// at 4 GHz: some 1 MB a container), for 10 s of spectra (the run's arming
// takes some 4 s of the host's 14 before them). Every container the
// firmware sent in its run state up to the run file's last spectrum is in
// the file, and the board's own numbers of those containers run without a
// gap, so the file's count is the firmware's; three live clients of the
// signal buffer watch meanwhile.
class TopRateRunTest : public AcquisitionFixture {
  protected:
    TopRateRunTest() : AcquisitionFixture(1.0) {}
};

TEST_F(TopRateRunTest, AtFiftySpectraASecondTheRunFileHoldsEverySpectrumTheFirmwareSent) {
    startServer();
    ASSERT_FALSE(HasFatalFailure());
    std::vector<std::string> args = acquireArgs(methodFile("ms-top-rate.m"), 14.0);
    args.insert(args.end(), {"--live-clients", "3"});
    ObservedRun run;
    observeRun(args, &run);
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<ObservedContainer>& sent = run.sent;
    const RunAccount& account = run.account;
    ASSERT_FALSE(sent.empty()) << why();
    // The board's pace is the method's: 243 transients of 328,608 points at
    // 4 GHz, 20.0 ms.
    EXPECT_NEAR(1.0 / sent.back().seconds, 50.0, 0.5);
    // Some 500 in the 10 s where the emulated board keeps its pace; on a
    // loaded machine it renders fewer (238 on two cores beside a sanitizer
    // build), and the rate is the benchmark's to measure (bench_acquireRoad).
    // What this case checks, that none of them is lost, stands on a hundred.
    EXPECT_GE(account.written, 100u) << why();
    EXPECT_EQ(account.unmatched, 0u);
    EXPECT_EQ(account.writtenInRun, account.sentInRun)
        << account.sentInRun << " sent up to the last written, " << account.written << " written, "
        << account.tail << " after it";
    EXPECT_EQ(account.written, account.sentInRun);
    EXPECT_EQ(account.skipped, 0u) << "gaps in the board's numbers";
    EXPECT_EQ(lastNumberAfter(output(), "the run file holds "),
              static_cast<long long>(account.written));
    // Three live clients of the signal buffer took what the driver let
    // through to it (five spectra in 4.5 s), and the service refused none.
    EXPECT_GE(lastNumberAfter(output(), "live clients took "), 3 * 5) << output();
    EXPECT_EQ(lastNumberAfter(output(), "points); "), 0) << output();
}

TEST_F(AcquireRunTest, AnAutomaticMsMsRunFollowsSurveysWithTheEnginesCalibrantPrecursors) {
    const std::string method = autoMsMsReleasedAfter(2.0);
    ASSERT_FALSE(method.empty());
    const int status = acquire(method, 12.0);
    ASSERT_EQ(status, 0) << why();
    const std::unique_ptr<RunFileReader> reader = openRun();
    ASSERT_TRUE(reader);
    const std::vector<ScanRecordValues> scans = scansOf(*reader);
    const size_t msms = msmsCount(scans);
    ASSERT_GT(msms, 0u) << why();
    EXPECT_EQ(scans.front().msLevel, 1);
    size_t sinceSurvey = 0;
    for (const ScanRecordValues& s : scans) {
        if (s.msLevel == 1) {
            sinceSurvey = 0;
            continue;
        }
        // At most three precursors a cycle, each a cluster of the calibrant
        // within the isolation window, at the method's ramp: 2 V per 100 m/z + 5 V.
        EXPECT_LE(++sinceSurvey, 3u);
        EXPECT_GT(calibrantNear(s.precursorMass, 4000.0), 0.0) << s.precursorMass;
        EXPECT_NEAR(s.collisionEnergy, 2.0 * s.precursorMass / 100.0 + 5.0, 0.5) << s.precursorMass;
    }
    EXPECT_EQ(lastNumberAfter(output(), "spectra, "), static_cast<long long>(msms)) << output();
    // Each MS/MS spectrum names its survey's spectrum, which the schema
    // checks resolves.
    EXPECT_EQ(mzmlSchemaErrors(mzmlPathFor(runFile())), "");
}

TEST_F(AcquireRunTest, ATargetedRunHasMsMsOnlyOfTheListedMassesInsideTheirWindows) {
    const int status = acquire("targeted-msms.m", 12.0);
    ASSERT_EQ(status, 0) << why();
    const std::unique_ptr<RunFileReader> reader = openRun();
    ASSERT_TRUE(reader);
    const std::vector<ScanRecordValues> scans = scansOf(*reader);
    ASSERT_GT(msmsCount(scans), 0u) << why();
    const std::vector<Target> targets = targetsOf(methodFile("targeted-msms.m"));
    ASSERT_EQ(targets.size(), 2u);
    std::vector<size_t> hits(targets.size(), 0);
    constexpr double kSlackMinutes = 0.01;
    for (const ScanRecordValues& s : scans) {
        if (s.msLevel < 2)
            continue;
        const auto target = std::find_if(targets.begin(), targets.end(), [&](const Target& t) {
            return std::abs(s.precursorMass - t.mz) < 0.01;
        });
        if (target == targets.end()) {
            ADD_FAILURE() << "MS/MS of " << s.precursorMass << " at " << s.retentionTime;
            continue;
        }
        ++hits[static_cast<size_t>(target - targets.begin())];
        EXPECT_GE(s.retentionTime, target->from - kSlackMinutes) << target->mz;
        EXPECT_LE(s.retentionTime, target->to + kSlackMinutes) << target->mz;
    }
    for (size_t i = 0; i < targets.size(); ++i) {
        EXPECT_GT(hits[i], 0u) << targets[i].mz;
        // Each target is a calibrant cluster of the board.
        EXPECT_GT(calibrantNear(targets[i].mz, 5.0), 0.0) << targets[i].mz;
    }
    EXPECT_EQ(mzmlSchemaErrors(mzmlPathFor(runFile())), "");
}

// The run is closed as aborted as soon as the closed connection tells the
// driver (a target of 3 s), never by its watchdog's "does not answer".
TEST_F(AcquireRunTest, TheFirmwareKilledInARunLeavesAClosedSoundFileAndItsExport) {
    startServer();
    ASSERT_FALSE(HasFatalFailure());
    startHost(acquireArgs(methodFile("ms-survey.m"), 120.0));
    ASSERT_TRUE(eventually([&] { return lastNumberAfter(output(), "spectra=") >= 5; }, 200.0))
        << why();
    const auto killed = std::chrono::steady_clock::now();
    ASSERT_EQ(kill(server_.pid(), SIGKILL), 0);
    ASSERT_TRUE(eventually(
        [&] { return output().find("link to the firmware was lost") != std::string::npos; }, 60.0))
        << output();
    const double closedSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - killed).count();
    RecordProperty("run_aborted_after_kill_s", std::to_string(closedSeconds));
    EXPECT_LT(closedSeconds, 10.0);
    server_.waitExit(10.0);
    server_.removeIpcObjects();
    const int status = host_.waitExit(90.0);
    EXPECT_EQ(status, 3) << output();
    EXPECT_EQ(output().find("The instrument does not answer."), std::string::npos) << output();
    const std::unique_ptr<RunFileReader> reader = openRun();
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->state(), "closed");
    std::string integrity;
    ASSERT_EQ(reader->integrityCheck(&integrity), S_OK);
    EXPECT_EQ(integrity, "ok");
    const size_t written = reader->scanIds().size();
    EXPECT_GE(written, 5u);
    EXPECT_EQ(reader->aborted(), "the link to the instrument was lost");
    EXPECT_EQ(mzmlSchemaErrors(mzmlPathFor(runFile())), "");
    pwiz::msdata::MSDataFile file(mzmlPathFor(runFile()));
    EXPECT_EQ(file.run.spectrumListPtr->size(), written);
}

TEST_F(AcquireRunTest, TheHostKilledInARunLeavesAFileThatExportsWhatWasCommitted) {
    startServer();
    ASSERT_FALSE(HasFatalFailure());
    startHost(acquireArgs(methodFile("ms-survey.m"), 120.0));
    ASSERT_TRUE(eventually([&] { return lastNumberAfter(output(), "spectra=") >= 5; }, 200.0))
        << why();
    EXPECT_EQ(host_.stop(SIGKILL, 10.0), 128 + SIGKILL);
    const std::string run = runFile();
    ASSERT_FALSE(run.empty());
    size_t committed = 0;
    {
        const std::unique_ptr<RunFileReader> reader = openRun();
        ASSERT_TRUE(reader);
        EXPECT_EQ(reader->state(), "open");
        committed = reader->scanIds().size();
    }
    EXPECT_GE(committed, 5u);
    // Exported with what it holds, the export saying the run did not end.
    const std::string mzml = (out_.path() / "after-kill.mzML").string();
    std::string text;
    ASSERT_EQ(runProgram({EXPORT_MZML_TOOL, run, mzml}, logPath() + ".export", &text, 60.0), 3)
        << text;
    const std::string note = "the run did not end: the file holds the " +
                             std::to_string(committed) +
                             " spectra committed before its writer "
                             "stopped, the last at ";
    EXPECT_NE(text.find("exportMzML: " + run + ": " + note), std::string::npos) << text;
    EXPECT_EQ(mzmlSchemaErrors(mzml), "");
    pwiz::msdata::MSDataFile file(mzml);
    EXPECT_EQ(file.run.spectrumListPtr->size(), committed);
    const pwiz::data::UserParam ended = file.run.userParam(kRunDidNotEndParam);
    EXPECT_EQ(ended.value.rfind(note, 0), 0u) << ended.value;
}

// A run that ends before the firmware began it: the host says why, the run
// file is closed as aborted with that reason and holds no spectrum, and its
// export is a valid file of none.
TEST_F(AcquireRunTest, ARunShorterThanTheWayToItsFirstSpectrumSaysWhyAndExportsAFileOfNone) {
    // At the server's pace the first spectrum comes a second after the start:
    // a tenth of one is shorter however loaded the machine is.
    const int status = acquire("ms-survey.m", 0.1);
    EXPECT_EQ(status, 1) << why();
    const std::string reason = "no spectrum came in the run's 0.1 s: it was still WAITING for its "
                               "start, and a run's first spectrum comes some seconds after the "
                               "start";
    EXPECT_NE(output().find("marrowickHost: " + reason + "\n"), std::string::npos) << output();
    EXPECT_NE(output().find("(closed, aborted: " + reason + ")"), std::string::npos) << output();
    const std::unique_ptr<RunFileReader> reader = openRun();
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->state(), "closed");
    EXPECT_EQ(reader->aborted(), reason);
    EXPECT_TRUE(reader->scanIds().empty());
    const std::string mzml = mzmlPathFor(runFile());
    EXPECT_EQ(mzmlSchemaErrors(mzml), "");
    pwiz::msdata::MSDataFile file(mzml);
    EXPECT_TRUE(!file.run.spectrumListPtr || file.run.spectrumListPtr->size() == 0);
}

// The host in a user and mount namespace of its own (where the machine
// allows one) with a small file system of `megabytes` at `small`; once the
// host has ended, what the file system holds (but `filler`) is copied to
// `copy`. The namespace's processes end with the first (its pid the
// host's BackgroundProgram holds).
std::vector<std::string> onASmallFileSystem(const std::string& small, int megabytes,
                                            const std::string& copy,
                                            const std::vector<std::string>& host) {
    std::vector<std::string> args{"/usr/bin/unshare",
                                  "--user",
                                  "--map-root-user",
                                  "--mount",
                                  "--pid",
                                  "--fork",
                                  "--kill-child",
                                  "/bin/sh",
                                  "-c",
                                  "small=$1; size=$2; copy=$3; shift 3; "
                                  "mount -t tmpfs -o size=${size}m tmpfs \"$small\" || exit 97; "
                                  "\"$@\"; status=$?; rm -f \"$small/filler\"; "
                                  "cp -a \"$small/.\" \"$copy/\"; exit $status",
                                  "sh",
                                  small,
                                  std::to_string(megabytes),
                                  copy};
    args.insert(args.end(), host.begin(), host.end());
    return args;
}

// Whether this machine lets a test mount a file system of its own.
bool smallFileSystemsMountable(const std::string& at, const std::string& log) {
    std::error_code ignored;
    if (!fs::exists("/usr/bin/unshare", ignored))
        return false;
    fs::create_directories(at, ignored);
    std::string output;
    return runProgram({"/usr/bin/unshare", "--user", "--map-root-user", "--mount", "--pid",
                       "--fork", "--kill-child", "/bin/sh", "-c",
                       "mount -t tmpfs -o size=1m tmpfs \"$1\"", "sh", at},
                      log, &output, 30.0) == 0;
}

// The data folder on a small file system that fills in the middle of the
// run: the first failed write ends the run as aborted with the reason, in
// one line of the driver's, the run file is closed and marked so, sound,
// with the spectra committed before, and they export (status 4).
TEST_F(AcquireRunTest, AFullDiskEndsTheRunAsAbortedWithTheReasonAndItsSpectraExport) {
    const std::string small = (base_.path() / "small").string();
    if (!smallFileSystemsMountable(small, logPath() + ".probe"))
        GTEST_SKIP() << "no file system of its own for a test here; the writer's full device "
                        "is tested on a device of its own file layer (dataWriter_tests)";
    startServer();
    ASSERT_FALSE(HasFatalFailure());
    std::vector<std::string> host = acquireArgs(methodFile("ms-survey.m"), 120.0);
    host[6] = small; // --out
    startHost(onASmallFileSystem(small, 16, out_.path().string(), host),
              {{"QTOF_DATA_MIN_FREE_MB", "8"}});
    ASSERT_TRUE(eventually([&] { return lastNumberAfter(output(), "spectra=") >= 3; }, 200.0))
        << why();
    // Filled from outside, through the namespace's own view of its folders.
    {
        const std::string filler =
            "/proc/" + std::to_string(host_.pid()) + "/root" + small + "/filler";
        std::ofstream fill(filler, std::ios::binary);
        ASSERT_TRUE(fill.is_open()) << filler;
        const std::string block(65536, 'x');
        for (int i = 0; i < 1024 && fill.write(block.data(), block.size()); ++i)
            fill.flush();
    }
    EXPECT_EQ(host_.waitExit(90.0), 4) << why();
    const std::string reason = "no space left on the device holding " + small + "/";
    size_t lines = 0;
    for (size_t at = output().find("cannot be written to the data file"); at != std::string::npos;
         at = output().find("cannot be written to the data file", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << output();
    EXPECT_NE(output().find(". No space left on the device holding " + small + "/"),
              std::string::npos)
        << output();
    EXPECT_NE(output().find("(closed, aborted: " + reason), std::string::npos) << output();

    const std::unique_ptr<RunFileReader> reader = openRun();
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->state(), "closed");
    EXPECT_EQ(reader->aborted().rfind(reason, 0), 0u) << reader->aborted();
    std::string integrity;
    ASSERT_EQ(reader->integrityCheck(&integrity), S_OK);
    EXPECT_EQ(integrity, "ok");
    const size_t written = reader->scanIds().size();
    EXPECT_GE(written, 3u);
    EXPECT_EQ(lastNumberAfter(output(), "the run file holds "), static_cast<long long>(written));
    EXPECT_EQ(mzmlSchemaErrors(mzmlPathFor(runFile())), "");
    pwiz::msdata::MSDataFile file(mzmlPathFor(runFile()));
    EXPECT_EQ(file.run.spectrumListPtr->size(), written);
}

// No firmware needed: the file is refused before the driver goes online,
// and nothing is written into the data folder.
TEST_F(AcquireRunTest, AFileThatIsNoMethodIsRefusedByNameAndNothingIsWritten) {
    std::string shipped;
    {
        std::ifstream in(methodFile("ms-survey.m"), std::ios::binary);
        shipped.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_GT(shipped.size(), 1024u);
    std::mt19937 random(7);
    std::string noise(4096, '\0');
    for (char& c : noise)
        c = static_cast<char>(random());
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {{"random.m", noise},
                 {"truncated.m", shipped.substr(0, shipped.size() / 2)},
                 {"empty.m", std::string()}};
    for (const auto& c : cases) {
        const std::string path = (base_.path() / c.name).string();
        std::ofstream(path, std::ios::binary) << c.bytes;
        std::vector<std::string> args = acquireArgs(path, 5.0);
        args[10] = "1"; // no controller: the method is refused first
        startHost(args);
        const int status = host_.waitExit(30.0);
        EXPECT_EQ(status, 2) << c.name << "\n" << output();
        EXPECT_NE(output().find(path), std::string::npos) << output();
        EXPECT_NE(output().find("is not a method file"), std::string::npos) << output();
        EXPECT_TRUE(outIsEmpty()) << c.name;
    }
}

} // namespace

} // namespace acquireRunTest
