// The data-file writer bridge against the recording writer components (call
// order and values) and against the real writer (the run file read back, its
// mzML read with the proteomics library's own reader, and a writer killed
// while it writes).
#include <gtest/gtest.h>

#include <pwiz/data/msdata/MSDataFile.hpp>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "CDataWriter.h"
#include "QvlTskMTCalc.h"
#include "RecordingWriterComponents.h"
#include "configuration/Config_File.h"
#include "dataFiles/CPellamDataWriter.h"
#include "dataWriter.h"
#include "mzmlExport.h"
#include "runFile.h"

namespace pellamDataWriterTest {

namespace fs = std::filesystem;
using datafile::RecordingDataWriter;

namespace {

// Whether this program runs under the thread sanitizer: g++ says so with
// __SANITIZE_THREAD__, clang through __has_feature.
#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif
#else
constexpr bool kThreadSanitizer = false;
#endif

class TempFolder {
  public:
    TempFolder() {
        char name[] = "/tmp/pellamXXXXXX";
        path_ = mkdtemp(name);
    }
    ~TempFolder() { fs::remove_all(path_); }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

void useShippedInstallFolder() {
    setenv("QTOF_INSTALL_FOLDER", QTOF_CONFIG_DIR, 1);
}

MSScanRecord msRecord(int32_t scanId, double minutes, int32_t storage) {
    MSScanRecord r;
    r.scanId = scanId;
    r.experimentId = 1;
    r.timeSegmentId = 1;
    r.retentionTime = minutes;
    r.msLevel = 1;
    r.scanType = 1;
    r.ionMode = 4;
    r.polarity = 0;
    r.totalAbundance = 100.0 * scanId;
    r.basePeakMass = 322.0;
    r.basePeakAbundance = 50.0;
    r.parentScanId = scanId;
    r.format1.storageMode = storage;
    return r;
}

DefaultCalibrationRecord calibration(double a, double t0) {
    DefaultCalibrationRecord c;
    c.coefA = a;
    c.coefB = t0;
    c.calMinTime = 1000.0;
    c.calMaxTime = 90000.0;
    c.calTraditionalWeighting = 1;
    c.calPolynomialWeighting = 2;
    return c;
}

std::vector<std::string> withPrefix(const std::vector<std::string>& calls, const std::string& p) {
    std::vector<std::string> out;
    for (const std::string& c : calls)
        if (c.rfind(p, 0) == 0)
            out.push_back(c);
    return out;
}

class RecordingBridge : public ::testing::Test {
  protected:
    void SetUp() override { useShippedInstallFolder(); }
    RecordingDataWriter recording;
};

struct InitCase {
    bool qtof;
    bool variable;
    bool both;
    const char* description;
    const char* actuals;
    const char* kind;
    int32_t typeCode;
};

class InitializeSequence : public RecordingBridge,
                           public ::testing::WithParamInterface<InitCase> {};

TEST_P(InitializeSequence, CallsTheComponentsInOrderWithTheirValues) {
    const InitCase& c = GetParam();
    CPellamDataWriter bridge(c.qtof, "Z1000", "SN0001", 1, "5.123", "5.00.02");
    ASSERT_EQ(bridge.InitializeDataWriting(Bstr("D:\\Data\\run1.d"), true, c.both, c.variable),
              S_OK);
    const std::vector<std::string> calls = recording.log().calls();
    const std::string folder = std::string(QTOF_CONFIG_DIR) + "/bin/";
    EXPECT_EQ(calls.front(),
              "DataWriter.OpenDataFile(\"D:\\Data\\run1.d\",\"" + folder + c.description + "\")");
    const std::string t = std::to_string(c.typeCode);
    EXPECT_EQ(
        withPrefix(calls, "DeviceInformation."),
        (std::vector<std::string>{
            "DeviceInformation.put_FirstNumber(1)",
            std::string("DeviceInformation.put_InstrumentKind(\"") + c.kind + "\")",
            "DeviceInformation.put_DeviceTypeCode(" + t + ")",
            "DeviceInformation.put_ModelName(\"Z1000\")", "DeviceInformation.put_SecondNumber(1)",
            "DeviceInformation.put_SerialNumber(\"SN0001\")", "DeviceInformation.put_Code(8)",
            "DeviceInformation.put_DriverVersion(\"5.00.02\")",
            "DeviceInformation.put_FirmwareVersion(\"5.123\")"}));
    EXPECT_EQ(withPrefix(calls, "ScanHeader."),
              (std::vector<std::string>{
                  "ScanHeader.put_DeviceTypeCode(" + t + ")",
                  std::string("ScanHeader.put_SpectraPerScan(") + (c.both ? "2" : "1") + ")",
                  "ScanHeader.AddSpectrumFormat(1)", "ScanHeader.AddSpectrumFormat(2)"}));
    EXPECT_EQ(withPrefix(calls, "SpectrumFormat."),
              (std::vector<std::string>{
                  "SpectrumFormat.put_FormatId(1)", "SpectrumFormat.put_StorageMode(2)",
                  "SpectrumFormat.put_Fourth(512)", "SpectrumFormat.put_Third(1)",
                  "SpectrumFormat.AddPointFormat(7)", "SpectrumFormat.AddPointFormat(15)",
                  "SpectrumFormat.put_FormatId(2)", "SpectrumFormat.put_StorageMode(3)",
                  "SpectrumFormat.put_Fourth(0)", "SpectrumFormat.put_Third(8)",
                  "SpectrumFormat.AddPointFormat(7)", "SpectrumFormat.AddPointFormat(15)"}));
    const std::vector<std::string> points = withPrefix(calls, "PointValueFormat.");
    ASSERT_EQ(points.size(), 16u);
    EXPECT_EQ(points[2], "PointValueFormat.put_DataType(6)");
    EXPECT_EQ(points[6], "PointValueFormat.put_DataType(3)");
    EXPECT_EQ(points[10], "PointValueFormat.put_DataType(6)");
    EXPECT_EQ(points[11], "PointValueFormat.put_Fourth(2)");
    EXPECT_EQ(points[14], "PointValueFormat.put_DataType(5)");
    EXPECT_EQ(withPrefix(calls, "DataWriter.BeginWritingData"),
              (std::vector<std::string>{"DataWriter.BeginWritingData(object,object,-1)"}));
    EXPECT_EQ(
        withPrefix(calls, "DataWriter.DeclareActuals"),
        (std::vector<std::string>{"DataWriter.DeclareActuals(\"" + folder + c.actuals + "\")"}));
    EXPECT_EQ(bridge.SpectraPerScan(), c.both ? 2 : 1);
    EXPECT_EQ(bridge.ActualIds(), recording.log().actualIds);
    EXPECT_EQ(bridge.LastRetentionTime(), -1.0);
}

INSTANTIATE_TEST_SUITE_P(
    Instruments, InitializeSequence,
    ::testing::Values(InitCase{true, true, false, "ZIRI/zida_msscan.xsd",
                               "ZIRI/zida_MSActualDefs_Example.xml", "ZIRI", 6},
                      InitCase{true, false, true, "ZIRI/zida_msscan_novartrans.xsd",
                               "ZIRI/zida_MSActualDefs_Example.xml", "ZIRI", 6},
                      InitCase{false, true, false, "TOF/tof_msscan.xsd",
                               "TOF/tof_MSActualDefs_Example.xml", "TOF", 4}));

// The configuration's NoCompression goes into the scan header (only when
// set, after the spectra per scan); the writer's own reason of a failure
// is the bridge's to ask.
TEST_F(RecordingBridge, NoCompressionGoesIntoTheScanHeaderAndTheWritersReasonIsAnswered) {
    TempFolder config;
    const std::string saved = g_ConfigFile.Path();
    ASSERT_TRUE(g_ConfigFile.Init(config.path().c_str(), "zida_config.ini"));
    for (const char* value : {"1", "0"}) {
        SCOPED_TRACE(value);
        std::ofstream(config.path() + "/zida_config.ini")
            << "[ZIRI]\r\nNoCompression=" << value << "\r\n";
        recording.log().clear();
        CPellamDataWriter bridge(true, "m", "s", 1, "5.0", "5.00.02");
        ASSERT_EQ(bridge.InitializeDataWriting(Bstr("/tmp/x"), false, false, false), S_OK);
        std::vector<std::string> expected{
            "ScanHeader.put_DeviceTypeCode(6)", "ScanHeader.put_SpectraPerScan(1)",
            "ScanHeader.AddSpectrumFormat(1)", "ScanHeader.AddSpectrumFormat(2)"};
        if (std::string(value) == "1")
            expected.insert(expected.begin() + 2, "ScanHeader.put_NoCompression(1)");
        EXPECT_EQ(withPrefix(recording.log().calls(), "ScanHeader."), expected);
        EXPECT_EQ(bridge.WriterFailure(), "");
        recording.log().setFailureReason("no space left on the device holding /tmp/x");
        EXPECT_EQ(bridge.WriterFailure(), "no space left on the device holding /tmp/x");
        recording.log().setFailureReason("");
    }
    g_ConfigFile.Init(saved.c_str(), nullptr);
}

TEST_F(RecordingBridge, TimeSegmentsRefuseBadIdsAndEarlyEndsAndIgnoreUpdatesBeforeAStart) {
    CPellamDataWriter bridge(true, "m", "s", 1, "5.0", "5.00.02");
    ASSERT_EQ(bridge.InitializeDataWriting(Bstr("/tmp/x"), false, false, false), S_OK);
    recording.log().clear();
    EXPECT_EQ(bridge.UpdateTimeSegment(1, 2.0, 1), S_OK);
    EXPECT_EQ(bridge.StartNewTimeSegment(0, 1.0), E_INVALIDARG);
    EXPECT_TRUE(recording.log().calls().empty());
    ASSERT_EQ(bridge.StartNewTimeSegment(1, 1.0), S_OK);
    EXPECT_EQ(bridge.EndTimeSegment(1, 0.5, 1), E_INVALIDARG);
    EXPECT_EQ(bridge.UpdateTimeSegment(2, 2.0, 1), E_INVALIDARG);
    EXPECT_EQ(bridge.EndTimeSegment(1, 3.0, 0), S_OK);
    EXPECT_EQ(withPrefix(recording.log().calls(), "DataWriter."),
              (std::vector<std::string>{"DataWriter.AddTimeSegment(1,1,0,0,0)",
                                        "DataWriter.EndTimeSegment(1,0,3,2)"}));
}

TEST_F(RecordingBridge, TofHasNoDataDependentParameters) {
    CPellamDataWriter bridge(false, "m", "s", 1, "5.0", "5.00.02");
    ASSERT_EQ(bridge.InitializeDataWriting(Bstr("/tmp/x"), false, false, true), S_OK);
    MSScanRecord r = msRecord(1, 0.1, 2);
    const int32_t samples[3] = {1, 2, 3};
    ASSERT_EQ(bridge.WriteProfileData(r, 1000.0, 0.5, 3, samples), S_OK);
    EXPECT_TRUE(withPrefix(recording.log().calls(), "DataDependentParameters.").empty());
    EXPECT_TRUE(withPrefix(recording.log().calls(), "ScanRecord.put_DataDependent").empty());
}

TEST_F(RecordingBridge, ScanRecordsAreCheckedAndRefusedScansAreNotWritten) {
    CPellamDataWriter bridge(true, "m", "s", 1, "5.0", "5.00.02");
    ASSERT_EQ(bridge.InitializeDataWriting(Bstr("/tmp/x"), false, true, false), S_OK);
    const int32_t samples[2] = {5, 6};
    MSScanRecord defaults;
    EXPECT_EQ(defaults.Validate(1), E_INVALIDARG);
    MSScanRecord polarity2 = msRecord(1, 0.1, 2);
    polarity2.polarity = 2;
    EXPECT_EQ(bridge.WriteProfileData(polarity2, 1.0, 1.0, 2, samples), E_INVALIDARG);
    recording.log().clear();
    ASSERT_EQ(bridge.WriteProfileData(msRecord(1, 0.1, 2), 1.0, 1.0, 2, samples), S_OK);
    // Profile only with two spectra per scan: empty peak values, format 2 as peaks.
    const std::vector<std::string> writes = withPrefix(recording.log().calls(), "DataWriter.");
    EXPECT_EQ(writes.back(), "DataWriter.WriteScan(1,1:0:7:vt5[2],1:0:15:vt3[2],2:-1:7:vt5[0],"
                             "2:-1:15:vt5[0])");
    EXPECT_EQ(withPrefix(recording.log().calls(), "SpectrumParameters.put_FormatId"),
              (std::vector<std::string>{"SpectrumParameters.put_FormatId(1)",
                                        "SpectrumParameters.put_FormatId(2)"}));
    recording.log().clear();
    EXPECT_NE(bridge.WriteProfileData(msRecord(2, 0.1, 2), 1.0, 1.0, 2, samples), S_OK);
    EXPECT_TRUE(withPrefix(recording.log().calls(), "DataWriter.").empty());
    EXPECT_EQ(bridge.ScansWritten(), 1);
    // A peak scan with no peaks writes empty peak values.
    ASSERT_EQ(bridge.WritePeakData(msRecord(3, 0.2, 3), 0, nullptr, nullptr), S_OK);
    EXPECT_EQ(withPrefix(recording.log().calls(), "DataWriter.").back(),
              "DataWriter.WriteScan(3,2:0:7:vt5[0],2:0:15:vt4[0],1:-1:7:vt5[0],1:-1:15:vt5[0])");
    // A failing writer leaves the count and the last retention time.
    recording.log().failOn("DataWriter.WriteScan", E_FAIL, 1);
    EXPECT_EQ(bridge.WriteProfileData(msRecord(4, 0.3, 2), 1.0, 1.0, 2, samples), E_FAIL);
    EXPECT_EQ(bridge.LastRetentionTime(), 0.2);
    EXPECT_EQ(bridge.WriteProfileData(msRecord(4, 0.3, 2), 1.0, 1.0, 2, samples), S_OK);
}

TEST_F(RecordingBridge, BothKindsNeedTwoSpectraPerScan) {
    CPellamDataWriter bridge(true, "m", "s", 1, "5.0", "5.00.02");
    ASSERT_EQ(bridge.InitializeDataWriting(Bstr("/tmp/x"), false, false, false), S_OK);
    const int32_t samples[1] = {1};
    const double t[1] = {1.0}, h[1] = {2.0};
    EXPECT_EQ(bridge.WriteBothProfilePeakData(msRecord(1, 0.1, 2), 1, 1, 1, samples, 1, t, h),
              E_INVALIDARG);
}

TEST_F(RecordingBridge, ActualsWriteOnlyWhatChangedAfterTheFirstWrite) {
    CPellamDataWriter bridge(false, "m", "s", 1, "5.0", "5.00.02");
    ASSERT_EQ(bridge.InitializeDataWriting(Bstr("/tmp/x"), false, false, false), S_OK);
    std::vector<uint32_t> block(770, 0);
    uint32_t* rb = block.data() + 385;
    rb[29] = std::bit_cast<uint32_t>(2.0f);
    rb[33] = std::bit_cast<uint32_t>(1.5f);
    rb[55] = 7;
    rb[66] = std::bit_cast<uint32_t>(1.0f); // polarity of experiment 1
    rb[345] = 3;
    recording.log().clear();
    ASSERT_EQ(bridge.WritePeriodicActuals(0.5, BlockPair{block.data(), rb}, 1), S_OK);
    EXPECT_EQ(withPrefix(recording.log().calls(), "DataWriter."),
              (std::vector<std::string>{"DataWriter.WritePeriodicActuals(7,14=R8:0,29=R8:1.52,"
                                        "30=R8:0,33=R8:1500,55=I4:7,65=R8:1,345=I4:3)"}));
    recording.log().clear();
    ASSERT_EQ(bridge.WritePeriodicActuals(0.6, BlockPair{block.data(), rb}, 1), S_OK);
    rb[14] = std::bit_cast<uint32_t>(0.7f);
    ASSERT_EQ(bridge.WritePeriodicActuals(0.7, BlockPair{block.data(), rb}, 1), S_OK);
    EXPECT_TRUE(recording.log().calls().empty());
    rb[30] = std::bit_cast<uint32_t>(1.0f);
    ASSERT_EQ(bridge.WritePeriodicActuals(0.8, BlockPair{block.data(), rb}, 1), S_OK);
    EXPECT_EQ(withPrefix(recording.log().calls(), "DataWriter."),
              (std::vector<std::string>{"DataWriter.WritePeriodicActuals(1,30=R8:0.76)"}));
}

TEST_F(RecordingBridge, CloseReturnsToTheConstructedState) {
    CPellamDataWriter bridge(true, "m", "s", 1, "5.0", "5.00.02");
    ASSERT_EQ(bridge.InitializeDataWriting(Bstr("/tmp/x"), false, true, false), S_OK);
    ASSERT_EQ(bridge.SetExternalCalibrationCoefficients(0, calibration(1 / 1450.0, 120.0)), S_OK);
    ASSERT_EQ(bridge.StartNewTimeSegment(1, 0.05), S_OK);
    const int32_t samples[1] = {1};
    ASSERT_EQ(bridge.WriteProfileData(msRecord(1, 0.1, 2), 1, 1, 1, samples), S_OK);
    recording.log().failOn("DataWriter.Close", E_ABORT, 1);
    EXPECT_EQ(bridge.CloseDataWriting(), E_ABORT);
    EXPECT_FALSE(bridge.IsOpen());
    EXPECT_EQ(bridge.SpectraPerScan(), 1);
    EXPECT_EQ(bridge.ScansWritten(), 0);
    EXPECT_EQ(bridge.LastRetentionTime(), -1.0);
    EXPECT_FALSE(bridge.SegmentOpen());
    EXPECT_EQ(bridge.CycleNumber(), 0);
    EXPECT_EQ(bridge.DefaultCalibrationId(0), 0);
    EXPECT_TRUE(bridge.ActualIds().empty());
}

TEST_F(RecordingBridge, AFailedStepStopsTheInitialisation) {
    recording.log().failOn("DataWriter.BeginWritingData", E_ACCESSDENIED);
    CPellamDataWriter bridge(true, "m", "s", 1, "5.0", "5.00.02");
    EXPECT_EQ(bridge.InitializeDataWriting(Bstr("/tmp/x"), false, false, false), E_ACCESSDENIED);
    EXPECT_TRUE(withPrefix(recording.log().calls(), "ScanRecord.").empty());
    EXPECT_TRUE(withPrefix(recording.log().calls(), "DataWriter.DeclareActuals").empty());
}

// ---- the real writer ----

constexpr double kA = 1.0 / 1450.0;
constexpr double kT0 = 120.0;

double massOf(double a, double t0, double t) {
    const MassTimeLaw law({a, t0, 0, 0, 0, 0, 0, 0}, 0);
    return law.massOfTime(t);
}

struct RunWriter {
    explicit RunWriter(const std::string& folder, bool both = true)
        : bridge(true, "Z1000", "SN0002", 1, "5.100", "5.00.02") {
        EXPECT_EQ(bridge.InitializeDataWriting(Bstr(folder), true, both, true), S_OK);
        EXPECT_EQ(bridge.SetExternalCalibrationCoefficients(0, calibration(kA, kT0)), S_OK);
        EXPECT_EQ(bridge.SetExternalCalibrationCoefficients(1, calibration(kA * 1.01, kT0)), S_OK);
        EXPECT_EQ(bridge.StartNewTimeSegment(1, 0.01), S_OK);
    }
    CPellamDataWriter bridge;
};

class RealWriter : public ::testing::Test {
  protected:
    void SetUp() override { useShippedInstallFolder(); }
    TempFolder temp;
};

TEST_F(RealWriter, ARunReadsBackEqualAndItsMzMLHoldsEverySpectrum) {
    const std::string folder = temp.path() + "/sub/run1.d"; // created when missing
    std::vector<int32_t> profile(64);
    for (size_t i = 0; i < profile.size(); ++i)
        profile[i] = static_cast<int32_t>(i * 3 + 1);
    const double peakT[3] = {20000.0, 25000.0, 30000.5};
    const double peakH[3] = {10.5, 20.25, 5.0};
    {
        RunWriter w(folder);
        CPellamDataWriter& b = w.bridge;
        ASSERT_EQ(b.WriteProfileData(msRecord(1, 0.1, 2), 15000.0, 0.5, 64, profile.data()), S_OK);
        MSScanRecord peaks = msRecord(2, 0.2, 3);
        peaks.polarity = 1;
        ASSERT_EQ(b.WritePeakData(peaks, 3, peakT, peakH), S_OK);
        MSScanRecord ms2 = msRecord(3, 0.3, 2);
        ms2.experimentId = 2;
        ms2.msLevel = 2;
        ms2.scanType = 512;
        ms2.precursorMass = 622.03;
        ms2.chargeState = 2;
        ms2.collisionEnergy = 20.5;
        ms2.parentScanId = 1;
        ms2.format2.storageMode = 3;
        ASSERT_EQ(
            b.WriteBothProfilePeakData(ms2, 15000.0, 0.5, 64, profile.data(), 3, peakT, peakH),
            S_OK);
        ASSERT_EQ(b.WritePeakData(msRecord(4, 0.4, 3), 0, nullptr, nullptr), S_OK);
        ASSERT_EQ(b.WriteIRMCoefficients(4, 0, kA * 0.99, kT0 + 1), S_OK);
        ASSERT_EQ(b.WriteIRMCoefficients(1, 0, kA * 0.98, kT0 + 2), S_OK);
        std::vector<uint32_t> block(770, 0);
        block[385 + 29] = std::bit_cast<uint32_t>(2.0f);
        block[385 + 345] = 9;
        ASSERT_EQ(b.WritePeriodicActuals(0.1, BlockPair{block.data(), block.data() + 385}, 0),
                  S_OK);
        ASSERT_EQ(b.EndTimeSegment(1, 0.4, 0), S_OK);
        ASSERT_EQ(b.CloseDataWriting(), S_OK);
    }
    std::unique_ptr<RunFileReader> run;
    ASSERT_EQ(RunFileReader::open(folder + "/" + kRunFileName, &run), S_OK);
    EXPECT_EQ(run->state(), "closed");
    EXPECT_TRUE(run->referenceCorrection());
    EXPECT_EQ(run->device().modelName, "Z1000");
    EXPECT_EQ(run->header().spectraPerScan, 2);
    ASSERT_EQ(run->header().formats.size(), 2u);
    EXPECT_EQ(run->header().formats[1].points[1].dataType, 5);
    EXPECT_EQ(run->scanIds(), (std::vector<int32_t>{1, 2, 3, 4}));
    const std::optional<StoredScan> s1 = run->scan(1);
    ASSERT_TRUE(s1);
    EXPECT_EQ(s1->record.cycleNumber, 1);
    ASSERT_EQ(s1->points.size(), 4u);
    EXPECT_EQ(s1->points[1].count, 64);
    EXPECT_EQ(std::memcmp(s1->points[1].raw.data(), profile.data(), 256), 0);
    EXPECT_EQ(run->scanRecord(2).polarity, 1);
    EXPECT_EQ(run->scanRecord(2).calibrationId, run->scanRecord(1).calibrationId + 1);
    EXPECT_EQ(run->scanRecord(3).precursorMass, 622.03);
    EXPECT_EQ(run->scanRecord(3).dataDependent.parentScanId, 1);
    EXPECT_EQ(run->scanRecord(2).cycleNumber, 2); // experiment 1 again: a new cycle
    EXPECT_EQ(run->scanRecord(3).cycleNumber, 2);
    EXPECT_EQ(run->scanRecord(4).cycleNumber, 3);
    ASSERT_TRUE(run->scanCalibration(1));
    EXPECT_EQ(run->scanCalibration(1)->t0, kT0 + 2);
    ASSERT_TRUE(run->defaultCalibration(run->scanRecord(2).calibrationId));
    EXPECT_EQ(run->defaultCalibration(run->scanRecord(2).calibrationId)->a, kA * 1.01);
    EXPECT_EQ(run->defaultCalibration(1)->minTime, 1000.0);
    ASSERT_EQ(run->timeSegments().size(), 1u);
    EXPECT_EQ(run->timeSegments()[0].scans, 4);
    EXPECT_EQ(run->timeSegments()[0].state, 2);
    ASSERT_GE(run->actuals().size(), 2u);
    EXPECT_EQ(run->actuals()[0].id, 14);

    waitForDataWriterExports();
    const std::string mzml = folder + "/" + kMzMLFileName;
    ASSERT_TRUE(fs::exists(mzml));
    pwiz::msdata::MSDataFile file(mzml);
    pwiz::msdata::SpectrumList& list = *file.run.spectrumListPtr;
    ASSERT_EQ(list.size(), 4u); // a spectrum a scan: profile, peaks, both (its peaks), empty peaks
    using namespace pwiz::cv;
    const auto sp0 = list.spectrum(0, true);
    EXPECT_EQ(sp0->cvParam(MS_ms_level).valueAs<int>(), 1);
    EXPECT_TRUE(sp0->hasCVParam(MS_profile_spectrum));
    EXPECT_TRUE(sp0->hasCVParam(MS_positive_scan));
    ASSERT_EQ(sp0->getMZArray()->data.size(), 64u);
    // Scan 1 has its own calibration.
    EXPECT_NEAR(sp0->getMZArray()->data[10], massOf(kA * 0.98, kT0 + 2, 15005.0), 1e-9);
    EXPECT_EQ(sp0->getIntensityArray()->data[10], 31.0);
    EXPECT_NEAR(sp0->scanList.scans[0].cvParam(MS_scan_start_time).timeInSeconds(), 6.0, 1e-9);
    const auto sp1 = list.spectrum(1, true);
    EXPECT_TRUE(sp1->hasCVParam(MS_negative_scan));
    EXPECT_TRUE(sp1->hasCVParam(MS_centroid_spectrum));
    ASSERT_EQ(sp1->getMZArray()->data.size(), 3u);
    EXPECT_NEAR(sp1->getMZArray()->data[2], massOf(kA * 1.01, kT0, 30000.5), 1e-9);
    EXPECT_EQ(sp1->getIntensityArray()->data[1], 20.25);
    const auto sp2 = list.spectrum(2, true);
    EXPECT_EQ(sp2->cvParam(MS_ms_level).valueAs<int>(), 2);
    ASSERT_EQ(sp2->precursors.size(), 1u);
    EXPECT_EQ(sp2->precursors[0].selectedIons[0].cvParam(MS_selected_ion_m_z).valueAs<double>(),
              622.03);
    EXPECT_EQ(sp2->precursors[0].selectedIons[0].cvParam(MS_charge_state).valueAs<int>(), 2);
    EXPECT_EQ(sp2->precursors[0].activation.cvParam(MS_collision_energy).valueAs<double>(), 20.5);
    EXPECT_TRUE(sp2->hasCVParam(MS_centroid_spectrum));
    ASSERT_EQ(sp2->getMZArray()->data.size(), 3u);
    EXPECT_NEAR(sp2->getMZArray()->data[0], massOf(kA, kT0, 20000.0), 1e-9);
    EXPECT_EQ(list.spectrum(3, true)->defaultArrayLength, 0u);
    ASSERT_TRUE(file.run.chromatogramListPtr);
    EXPECT_EQ(file.run.chromatogramListPtr->chromatogram(0, true)->defaultArrayLength, 4u);
}

TEST_F(RealWriter, ScansPackedBesideTheWriterKeepTheirOrderAndTheirBytes) {
    // Large and tiny profiles in turn: the compressors finish out of order.
    const std::string folder = temp.path() + "/order.d";
    constexpr int32_t kScans = 96;
    const auto profileOf = [](int32_t id) {
        std::vector<int32_t> v(id % 2 ? 16384 : 4);
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = static_cast<int32_t>((i * 7 + static_cast<size_t>(id) * 131) % 1000);
        return v;
    };
    {
        RunWriter w(folder, false);
        for (int32_t id = 1; id <= kScans; ++id) {
            const std::vector<int32_t> v = profileOf(id);
            ASSERT_EQ(w.bridge.WriteProfileData(msRecord(id, 0.001 * id, 2), 15000.0, 0.5,
                                                static_cast<int32_t>(v.size()), v.data()),
                      S_OK);
        }
        ASSERT_EQ(w.bridge.CloseDataWriting(), S_OK); // answers after the last commit
    }
    waitForDataWriterExports(); // no export thread runs on into a later test's fork
    std::unique_ptr<RunFileReader> run;
    ASSERT_EQ(RunFileReader::open(folder + "/" + kRunFileName, &run), S_OK);
    EXPECT_EQ(run->state(), "closed");
    const std::vector<int32_t> ids = run->scanIds();
    ASSERT_EQ(ids.size(), static_cast<size_t>(kScans));
    for (int32_t id = 1; id <= kScans; ++id) {
        ASSERT_EQ(ids[static_cast<size_t>(id - 1)], id);
        const std::optional<StoredScan> s = run->scan(id);
        ASSERT_TRUE(s);
        ASSERT_GE(s->points.size(), 2u);
        const std::vector<int32_t> v = profileOf(id);
        ASSERT_EQ(s->points[1].count, static_cast<int32_t>(v.size())) << id;
        ASSERT_EQ(s->points[1].raw.size(), v.size() * 4) << id;
        EXPECT_EQ(std::memcmp(s->points[1].raw.data(), v.data(), v.size() * 4), 0) << id;
    }
}

TEST_F(RealWriter, DeclaredActualsOutsideTheReadbackBlockAreRefused) {
    const std::string defs = temp.path() + "/defs.xml";
    std::ofstream(defs) << "<ActualDefinitions><Actual id=\"29\"/><Actual id=\"385\"/>"
                           "</ActualDefinitions>";
    std::vector<ActualDefinition> out;
    EXPECT_EQ(readActualDefinitions(defs, &out), E_INVALIDARG);
    std::ofstream(defs) << "<ActualDefinitions><Actual id=\"29\"/><Actual id=\"384\"/>"
                           "</ActualDefinitions>";
    EXPECT_EQ(readActualDefinitions(defs, &out), S_OK);
    EXPECT_EQ(out.size(), 2u);
}

TEST_F(RealWriter, AFailedExportKeepsTheRunFile) {
    const std::string folder = temp.path() + "/run.d";
    {
        RunWriter w(folder, false);
        ASSERT_EQ(w.bridge.WritePeakData(msRecord(1, 0.1, 3), 0, nullptr, nullptr), S_OK);
        setenv("QTOF_MZML_EXPORT", "0", 1);
        ASSERT_EQ(w.bridge.CloseDataWriting(), S_OK);
        unsetenv("QTOF_MZML_EXPORT");
    }
    std::string error;
    EXPECT_EQ(exportRunToMzML(folder + "/" + kRunFileName, temp.path() + "/no/such/x.mzML", &error),
              E_FAIL);
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(fs::exists(folder + "/" + kRunFileName));
    EXPECT_EQ(exportRunToMzML(temp.path() + "/none.sqlite", temp.path() + "/x.mzML"), E_FAIL);
}

// A child writes scans and reports on a pipe each time more of them have
// committed; it is killed while writing. The run file must open, be sound,
// hold every reported scan in order, and export (the tool says the run did
// not end: status 3). Small scans commit by count (32 a batch); spectra of
// the top rate that do not compress commit a megabyte at a time, and their
// log is folded into the file again and again while the child writes.
TEST_F(RealWriter, AKilledWriterLeavesASoundRunFileWithEveryCommittedScan) {
    if (kThreadSanitizer)
        GTEST_SKIP() << "the thread sanitizer cannot start threads in a forked child";
    const struct {
        int32_t points;
        int killAfterReports;
    } cases[] = {{1024, 1}, {1024, 2}, {1024, 4}, {82'176, 3}, {82'176, 12}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.points) + " points, killed after " +
                     std::to_string(c.killAfterReports) + " reports");
        const std::string folder = temp.path() + "/crash" + std::to_string(c.points) + "-" +
                                   std::to_string(c.killAfterReports);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(fds[0]);
            dataWriterRunFileSettings().batchMilliseconds = 60000; // commits by count and size
            CPellamDataWriter bridge(true, "m", "s", 1, "5.0", "5.00.02");
            if (FAILED(bridge.InitializeDataWriting(Bstr(folder), false, false, false)) ||
                FAILED(bridge.SetExternalCalibrationCoefficients(0, calibration(kA, kT0))))
                _exit(3);
            std::vector<int32_t> samples(static_cast<size_t>(c.points), 7);
            uint32_t noise = 1;
            int64_t reported = 0;
            for (int32_t i = 1; i < 100000; ++i) {
                if (c.points > 1024)
                    for (int32_t& v : samples)
                        v = static_cast<int32_t>(noise = noise * 1664525u + 1013904223u);
                if (FAILED(bridge.WriteProfileData(msRecord(i, 0.001 * i, 2), 15000.0, 0.5,
                                                   c.points, samples.data())))
                    _exit(4);
                if (const int64_t n = dataWriterLastCommitted(); n > reported) {
                    reported = n;
                    if (write(fds[1], &n, sizeof n) != sizeof n)
                        _exit(5);
                }
            }
            _exit(0);
        }
        close(fds[1]);
        int64_t reported = 0;
        for (int r = 0; r < c.killAfterReports; ++r)
            ASSERT_EQ(read(fds[0], &reported, sizeof reported),
                      static_cast<ssize_t>(sizeof reported));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        for (int64_t later = 0; read(fds[0], &later, sizeof later) == sizeof later;)
            reported = later; // reports the child made before it died
        close(fds[0]);
        std::unique_ptr<RunFileReader> run;
        ASSERT_EQ(RunFileReader::open(folder + "/" + kRunFileName, &run), S_OK);
        std::string integrity;
        EXPECT_EQ(run->integrityCheck(&integrity), S_OK) << integrity;
        EXPECT_EQ(run->state(), "open");
        const std::vector<int32_t> ids = run->scanIds();
        EXPECT_GE(static_cast<int64_t>(ids.size()), reported);
        for (int32_t i = 0; i < static_cast<int32_t>(ids.size()); ++i)
            ASSERT_EQ(ids[static_cast<size_t>(i)], i + 1);
        run.reset();
        const std::string command =
            std::string(EXPORT_MZML_TOOL) + " " + folder + "/" + kRunFileName + " 2> /dev/null";
        const int exported = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(exported));
        EXPECT_EQ(WEXITSTATUS(exported), 3) << "the run did not end";
        pwiz::msdata::MSDataFile file(folder + "/" + kMzMLFileName);
        EXPECT_EQ(file.run.spectrumListPtr->size(), ids.size());
    }
}

} // namespace

} // namespace pellamDataWriterTest
