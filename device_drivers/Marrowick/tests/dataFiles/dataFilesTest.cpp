// The data files of a run as CQTofISTD writes them, over the fake method
// object and the recording data writer with the correction off: scan
// identities, the storage modes, the scan record's kind on a Q-TOF, the
// writer's time segments, bounded profile ranges, failures that skip one
// spectrum and let the next go on, and a writer that fails itself (a full
// device), which ends the run. The correction's side (missed experiments,
// the corrector's profiles) is in referenceMassCorrectionTest.cpp.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "FakeMethodObject.h"
#include "RecordingDataWriter.h"
#include "calibration/CQTofISTD.h"
#include "instance/CDataInstance.h"
#include "parameterBlock.h"

namespace {

// Calls that begin with the text (an operation with its first arguments).
size_t started(const CallRecord& record, const std::string& prefix) {
    size_t n = 0;
    for (const std::string& call : record.calls())
        n += call.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
    return n;
}

// The recording writer, keeping each scan record too.
class CapturingWriter : public RecordingDataWriter {
  public:
    CapturingWriter(std::shared_ptr<CallRecord> record, std::vector<MSScanRecord>* scans)
        : RecordingDataWriter(std::move(record)), scans_(scans) {}
    HRESULT WriteProfileData(const MSScanRecord& r, double first, double width, int32_t points,
                             const int32_t* samples) override {
        scans_->push_back(r);
        // Every sample handed over is read, as the writer does.
        volatile int64_t sum = 0;
        for (int32_t i = 0; i < points; ++i)
            sum = sum + samples[i];
        return RecordingDataWriter::WriteProfileData(r, first, width, points, samples);
    }
    HRESULT WritePeakData(const MSScanRecord& r, int32_t peaks, const double* t,
                          const double* h) override {
        scans_->push_back(r);
        return RecordingDataWriter::WritePeakData(r, peaks, t, h);
    }

  private:
    std::vector<MSScanRecord>* scans_;
};

class DataFiles : public ::testing::Test {
  protected:
    DataFiles() {
        method = makeComObject<CFakeMethodObject>();
        set("RefMasses", 0);
        MassTimeParameters p;
        for (IQvlTskMTCalc* calc : {table.Calculator(0), table.Calculator(1)}) {
            calc->GetCalibrationParameters(&p);
            p.BinWidth = 0.5;
            calc->PutCalibrationParameters(p);
        }
    }
    void set(const std::string& name, double value, int32_t ss = 0) {
        ASSERT_EQ(method->put_SetpointValue(method->indexOf(name), 0, ss, Variant(value)), S_OK)
            << name;
    }
    void experiments(int32_t n) {
        for (int32_t i = 1; i < n; ++i)
            ASSERT_EQ(method->AppendScanSegment(0), S_OK);
    }
    void open() {
        istd = std::make_unique<CQTofISTD>(
            method.get(), &messageCatalogue(),
            [this](int32_t, int32_t id, const std::string& text, int32_t) {
                reports.push_back(id);
                reportTexts.push_back(text);
            });
        istd->SetWriterFactory(
            [this] { return std::make_unique<CapturingWriter>(writes, &scans); });
        ASSERT_EQ(istd->OpenDataFiles(method.get(), method.get(), nullptr, nullptr, &table,
                                      Bstr("model"), Bstr("US1"), 1, 0.0, Bstr("5.000"),
                                      Bstr("5.00.02")),
                  S_OK);
        reports.clear();
    }
    void word(int32_t n, float v) { sp[static_cast<size_t>(n)] = floatToWord(v); }
    // One spectrum of experiment e at time stamp `seconds`.
    HRESULT append(int32_t e, double seconds, int32_t msLevel = 1, int32_t msmsMode = 0) {
        word(48, static_cast<float>(seconds));
        ISTDSpectrum s;
        s.setpoints = method.get();
        s.dde = method.get();
        s.experiment = e;
        s.data = samples.data();
        s.points = static_cast<int32_t>(samples.size());
        s.msLevel = msLevel;
        s.msmsMode = msmsMode;
        s.blocks = {sp.data(), rb.data()};
        s.peaks = &peaks;
        s.timeMs = seconds * 1000.0;
        s.notice = notice;
        return istd->AppendSpectrum(s);
    }
    void peakList(const std::vector<std::pair<double, double>>& massHeight) {
        masses.clear();
        heights.clear();
        for (const auto& [m, h] : massHeight) {
            masses.push_back(m);
            heights.push_back(h);
        }
        times = masses;
        peaks = {static_cast<int32_t>(masses.size()), times.data(), masses.data(), heights.data()};
    }

    ComPtr<CFakeMethodObject> method;
    CTimeToMassTable table;
    std::unique_ptr<CQTofISTD> istd;
    std::shared_ptr<CallRecord> writes = std::make_shared<CallRecord>();
    std::vector<MSScanRecord> scans;
    std::vector<int32_t> reports;
    std::vector<std::string> reportTexts;
    std::vector<uint32_t> sp = std::vector<uint32_t>(e_max_num_setpoints, 0u);
    std::vector<uint32_t> rb = std::vector<uint32_t>(e_max_num_setpoints, 0u);
    std::vector<int32_t> samples = std::vector<int32_t>(1000, 7);
    std::vector<double> masses, times, heights;
    ISTDPeaks peaks;
    int32_t notice[3] = {0, -1, -1};
};

TEST_F(DataFiles, AnExperimentBeyondTheCycleIsReportedAndNothingIsWritten) {
    experiments(3);
    open();
    ASSERT_EQ(istd->NumberOfMaxExperiments(), 3);
    EXPECT_EQ(append(3, 12.0), S_OK);
    EXPECT_EQ(reports, std::vector<int32_t>{8590});
    EXPECT_TRUE(scans.empty());
    EXPECT_EQ(writes->count("WritePeriodicActuals"), 0u);
    EXPECT_EQ(istd->NextExperiment(), 0);
}

TEST_F(DataFiles, ScanIdsComeFromTheTimeStampsAndWithoutCorrectionNothingCountsAsMissed) {
    experiments(3);
    open();
    ASSERT_EQ(append(2, 12.5), S_OK);
    ASSERT_EQ(scans.size(), 1u);
    EXPECT_EQ(scans[0].scanId, 12508);
    EXPECT_EQ(scans[0].parentScanId, 12508);
    EXPECT_EQ(scans[0].experimentId, 3);
    EXPECT_EQ(scans[0].timeSegmentId, 1);
    EXPECT_EQ(istd->AtomProperties().Count(), 1);
    EXPECT_EQ(istd->NextExperiment(), 1);
    // An MS/MS spectrum takes its parent's stamp for the ring, its own for the record.
    word(43, 12.5f);
    word(49, 622.5f);
    word(161, 20.004f);
    ASSERT_EQ(append(1, 13.0, 2), S_OK);
    ASSERT_EQ(scans.size(), 2u);
    EXPECT_EQ(scans[1].scanId, 13008);
    EXPECT_EQ(scans[1].msLevel, 2);
    EXPECT_EQ(scans[1].scanType, 512);
    EXPECT_DOUBLE_EQ(scans[1].precursorMass, 622.5);
    EXPECT_DOUBLE_EQ(scans[1].collisionEnergy, 20.0);
}

TEST_F(DataFiles, DataDependentMSMSTakesItsParentAndTheTransientScale) {
    open();
    const int32_t ts = 0;
    int32_t index = -1;
    ASSERT_EQ(method->DDESetpointIndex(Bstr("numTransIon"), &index), S_OK);
    ASSERT_EQ(method->put_DDEValues(ts, index, Variant(40.0)), S_OK);
    word(43, 3.0f);
    rb[17] = floatToWord(10.0f);
    sp[57] = intToWord(2); // the engine's charge: an integer word
    word(22, 501.25f);     // the quadrupole's mass: the window's centre
    set("QuadPeakWidth", 0.7);
    ASSERT_EQ(append(0, 4.0, 2, 2), S_OK);
    ASSERT_EQ(scans.size(), 1u);
    EXPECT_EQ(scans[0].chargeState, 2);
    EXPECT_FLOAT_EQ(scans[0].isolationTarget, 501.25);
    EXPECT_DOUBLE_EQ(scans[0].isolationLowerOffset, 0.35);
    EXPECT_DOUBLE_EQ(scans[0].isolationUpperOffset, 0.35);
    EXPECT_EQ(scans[0].scanId, 4008);
    EXPECT_EQ(scans[0].parentScanId, 3008);
    EXPECT_DOUBLE_EQ(scans[0].chromatogramScale, 4.0);
}

TEST_F(DataFiles, TheStorageModesWriteTheirKindsAndAnyOtherOnlyTheReadbacks) {
    experiments(2);
    set("StorageMode", 2);
    open();
    ASSERT_EQ(append(0, 1.0), S_OK);
    ASSERT_EQ(scans.size(), 1u);
    EXPECT_EQ(started(*writes, "WritePeakData(1008,0)"), 1u); // an empty peak list
    EXPECT_EQ(scans[0].format1.storageMode, 3);
    EXPECT_EQ(scans[0].format1.firstMass, 0.0);
    EXPECT_EQ(scans[0].format1.lastMass, 0.0);
    EXPECT_EQ(scans[0].totalAbundance, 0.0);

    // Storage mode 5 from the next time segment on: the readbacks, and the cycle advances.
    ASSERT_EQ(istd->ClosePeriods(0, notice), S_OK);
    set("StorageMode", 5);
    ASSERT_EQ(append(0, 2.0), S_OK);
    EXPECT_EQ(scans.size(), 1u);
    EXPECT_EQ(writes->count("WritePeriodicActuals"), 2u);
    EXPECT_EQ(istd->NextExperiment(), 0); // on from experiment 1
}

TEST_F(DataFiles, PeaksGiveTheCentroidScansTicBasePeakAndRange) {
    set("StorageMode", 2);
    open();
    peakList({{100.0, 5.0}, {200.0, 9.0}, {300.0, 9.0}, {400.0, -1.0}});
    ASSERT_EQ(append(0, 1.0), S_OK);
    ASSERT_EQ(scans.size(), 1u);
    EXPECT_EQ(scans[0].totalAbundance, 22.0);
    EXPECT_EQ(scans[0].basePeakAbundance, 9.0);
    EXPECT_EQ(scans[0].basePeakMass, 200.0); // the first of equal heights
    EXPECT_EQ(scans[0].format1.firstMass, 100.0);
    EXPECT_EQ(scans[0].format1.lastMass, 400.0);
    EXPECT_EQ(started(*writes, "WritePeakData(1008,4)"), 1u);
}

TEST_F(DataFiles, AProfileRangeIsBoundedByTheSamplesTheSpectrumHolds) {
    set("StorageMode", 1);
    open();
    sp[361] = 100;   // the range words are integers on the wire
    sp[369] = 50000; // far beyond the 1000 samples
    ASSERT_EQ(append(0, 1.0), S_OK);
    EXPECT_EQ(started(*writes, "WriteProfileData(1008,50,0.5,979)"), 1u);
    EXPECT_EQ(scans.at(0).format1.storageMode, 2);
    samples.resize(30);
    ASSERT_EQ(append(0, 2.0), S_OK);
    EXPECT_EQ(started(*writes, "WriteProfileData(2008,50,0.5,9)"), 1u);
}

TEST_F(DataFiles, TheTransientCountTakesTheAbundanceScale) {
    set("SaveDelta", 2);
    set("GainChannel", 3);
    set("DualGainLowHighRatio", 16);
    open();
    word(17, 2.0f);
    ASSERT_EQ(append(0, 1.0), S_OK);
    ASSERT_EQ(scans.size(), 1u);
    EXPECT_EQ(scans[0].transientsValue, 2.0 * 4096.0);
}

TEST_F(DataFiles, TheIonSourceGivesTheIonizationMode) {
    open();
    struct Case {
        int32_t source;
        float corona, capillary;
        int32_t mode;
    } cases[] = {{0, 0, 0, 64}, {1, 0, 0, 32},  {2, 0, 0, 16},  {3, 0, 5, 64}, {3, 1, 5, 1},
                 {3, 1, 0, 32}, {4, 0, 0, 128}, {5, 0, 0, 512}, {7, 0, 0, 8},  {11, 0, 0, 0}};
    int32_t t = 1;
    for (const Case& c : cases) {
        rb[121] = floatToWord(c.corona);
        rb[105] = floatToWord(c.capillary);
        word(48, static_cast<float>(t));
        ISTDSpectrum s;
        s.setpoints = method.get();
        s.blocks = {sp.data(), rb.data()};
        s.ionSourceType = c.source;
        s.timeMs = 1000.0 * t++;
        ASSERT_EQ(istd->AppendSpectrum(s), S_OK);
        EXPECT_EQ(scans.back().ionMode, c.mode) << c.source;
    }
}

TEST_F(DataFiles, OnAQTofAnExperimentAboveTheLowestEnergyIsWrittenAsMSMS) {
    experiments(3);
    set("CollEnergy", 5.0, 0);
    set("CollEnergy", 20.0, 1);
    set("CollEnergy", 5.0, 2);
    const int32_t modelClass = globalEnumMSInstumentType;
    globalEnumMSInstumentType = 1;
    open();
    for (int32_t e = 0; e < 3; ++e)
        ASSERT_EQ(append(e, 1.0 + e), S_OK);
    globalEnumMSInstumentType = modelClass;
    ASSERT_EQ(scans.size(), 3u);
    const int32_t levels[] = {1, 2, 1};
    const int32_t types[] = {1, 512, 1};
    const double energies[] = {5.0, 20.0, 5.0};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(scans[i].msLevel, levels[i]) << i;
        EXPECT_EQ(scans[i].scanType, types[i]) << i;
        EXPECT_EQ(scans[i].collisionEnergy, energies[i]) << i;
    }
}

TEST_F(DataFiles, TwentyMinutesOfOneSegmentOpenTheWritersSegmentOnceAndUpdateItAbout40Times) {
    open();
    for (int32_t i = 0; i <= 1200; ++i) // one spectrum a second
        ASSERT_EQ(append(0, 1.0 * i), S_OK);
    EXPECT_EQ(writes->count("StartNewTimeSegment"), 1u);
    EXPECT_EQ(started(*writes, "StartNewTimeSegment(1,"), 1u);
    const size_t updates = writes->count("UpdateTimeSegment");
    EXPECT_GE(updates, 38u);
    EXPECT_LE(updates, 40u);
}

TEST_F(DataFiles, AFailedWriteSkipsThatSpectrumAndTheNextGoesOn) {
    set("StorageMode", 2);
    open();
    writes->setResult("WritePeakData", E_FAIL);
    EXPECT_EQ(append(0, 1.0), E_FAIL);
    EXPECT_EQ(reports, std::vector<int32_t>{8586});
    EXPECT_EQ(istd->NextExperiment(), 0);
    EXPECT_EQ(writes->count("WritePeriodicActuals"), 0u);
    writes->setResult("WritePeakData", S_OK);
    EXPECT_EQ(append(0, 2.0), S_OK);
    EXPECT_EQ(istd->NextExperiment(), 0); // one experiment a cycle
    EXPECT_EQ(writes->count("WritePeriodicActuals"), 1u);
    // A failing start of the writer's segment is reported too.
    ASSERT_EQ(istd->ClosePeriods(0, notice), S_OK);
    writes->setResult("StartNewTimeSegment", E_FAIL);
    EXPECT_EQ(append(0, 3.0), E_FAIL);
    EXPECT_EQ(reports.back(), 8480);
}

// A writer whose own file fails once told to: every call fails then, with
// the writer's reason, and its close answers for the run it closed.
class FailingFileWriter : public RecordingDataWriter {
  public:
    using RecordingDataWriter::RecordingDataWriter;
    void fail() { failed_ = true; }
    std::string WriterFailure() const override {
        return failed_ ? "no space left on the device holding /data/run1" : std::string();
    }
    HRESULT WritePeakData(const MSScanRecord& r, int32_t peaks, const double* t,
                          const double* h) override {
        const HRESULT hr = RecordingDataWriter::WritePeakData(r, peaks, t, h);
        return failed_ ? STG_E_MEDIUMFULL : hr;
    }
    HRESULT UpdateTimeSegment(int32_t id, double minutes, int32_t result) override {
        const HRESULT hr = RecordingDataWriter::UpdateTimeSegment(id, minutes, result);
        return failed_ ? STG_E_MEDIUMFULL : hr;
    }
    HRESULT EndTimeSegment(int32_t id, double minutes, int32_t result) override {
        const HRESULT hr = RecordingDataWriter::EndTimeSegment(id, minutes, result);
        return failed_ ? STG_E_MEDIUMFULL : hr;
    }

  private:
    bool failed_ = false;
};

// The first failure of the writer's own file is reported once, with its
// reason, and marks the run to be ended; the failures that follow it (the
// next spectra, the segment's end at the close) say nothing more, and the
// close answers the writer's close. The next run starts clean.
TEST_F(DataFiles, AWriterWhoseFileFailsIsReportedOnceWithItsReasonAndEndsTheRun) {
    set("StorageMode", 2);
    FailingFileWriter* writer = nullptr;
    istd =
        std::make_unique<CQTofISTD>(method.get(), &messageCatalogue(),
                                    [this](int32_t, int32_t id, const std::string& text, int32_t) {
                                        reports.push_back(id);
                                        reportTexts.push_back(text);
                                    });
    istd->SetWriterFactory([&] {
        auto w = std::make_unique<FailingFileWriter>(writes);
        writer = w.get();
        return w;
    });
    const auto openFiles = [&] {
        return istd->OpenDataFiles(method.get(), method.get(), nullptr, nullptr, &table,
                                   Bstr("model"), Bstr("US1"), 1, 0.0, Bstr("5.000"),
                                   Bstr("5.00.02"));
    };
    ASSERT_EQ(openFiles(), S_OK);
    ASSERT_EQ(append(0, 1.0), S_OK);
    EXPECT_FALSE(istd->DataFileFailed());
    writer->fail();
    EXPECT_EQ(append(0, 2.0), STG_E_MEDIUMFULL);
    EXPECT_TRUE(istd->DataFileFailed());
    EXPECT_EQ(istd->DataFileFailure(), "no space left on the device holding /data/run1");
    ASSERT_EQ(reports, std::vector<int32_t>{8586});
    EXPECT_EQ(reportTexts[0],
              " No space left on the device holding /data/run1. The run is ended (0x80030070).");
    EXPECT_EQ(append(0, 40.0), STG_E_MEDIUMFULL); // past the segment's update too
    EXPECT_EQ(istd->CloseDataFiles(0, notice), S_OK);
    EXPECT_EQ(reports, std::vector<int32_t>{8586}) << "consequences say nothing";
    EXPECT_EQ(writes->count("CloseDataWriting"), 1u);

    ASSERT_EQ(openFiles(), S_OK);
    EXPECT_FALSE(istd->DataFileFailed());
    EXPECT_EQ(istd->DataFileFailure(), "");
}

// A writer whose time-segment calls throw.
class ThrowingWriter : public RecordingDataWriter {
  public:
    using RecordingDataWriter::RecordingDataWriter;
    HRESULT StartNewTimeSegment(int32_t, double) override { throw std::runtime_error("start"); }
    HRESULT EndTimeSegment(int32_t, double, int32_t) override { throw std::runtime_error("end"); }
};

TEST_F(DataFiles, AnExceptionInTheWritersSegmentsCountsAsUnexpected) {
    open();
    istd->CloseDataFiles(0, notice);
    istd->SetWriterFactory([this] { return std::make_unique<ThrowingWriter>(writes); });
    ASSERT_EQ(istd->OpenDataFiles(method.get(), method.get(), nullptr, nullptr, &table,
                                  Bstr("model"), Bstr("US1"), 1, 0.0, Bstr("5.000"),
                                  Bstr("5.00.02")),
              S_OK);
    reports.clear();
    EXPECT_EQ(append(0, 1.0), E_UNEXPECTED);
    EXPECT_EQ(reports, std::vector<int32_t>{8480});
    EXPECT_EQ(istd->CloseDataFiles(0, notice), E_UNEXPECTED);
    EXPECT_EQ(reports, (std::vector<int32_t>{8480, 8234})); // the failed close reported once
    EXPECT_FALSE(istd->DataFilesOpen());
}

TEST_F(DataFiles, ClosingEndsTheSegmentAndClosesTheWriterOnce) {
    open();
    ASSERT_EQ(append(0, 1.0), S_OK);
    ASSERT_EQ(istd->CloseDataFiles(0, notice), S_OK);
    EXPECT_FALSE(istd->DataFilesOpen());
    EXPECT_EQ(started(*writes, "EndTimeSegment(1,"), 1u);
    EXPECT_EQ(writes->count("CloseDataWriting"), 1u);
    // A second close has no writer left to close.
    ASSERT_EQ(istd->CloseDataFiles(0, notice), S_OK);
    EXPECT_EQ(writes->count("CloseDataWriting"), 1u);
}

} // namespace
