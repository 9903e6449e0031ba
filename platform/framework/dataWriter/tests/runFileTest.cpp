// The run file's writer where the disk decides: its log stays within its
// bound however fast the spectra come, a device that fills in the middle of
// a run closes the run in the file as aborted with the reason and keeps
// what was committed, a device without the space a run needs is refused
// before anything is written, and a scan header that asks for it stores the
// spectra as they are. The small device is the test's file layer
// (smallDeviceVfs.h) under the writer's unchanged code.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "mzmlExport.h"
#include "runFile.h"
#include "scopedSetting.h"
#include "smallDeviceVfs.h"
#include "tempFolder.h"

namespace runFileTest {

namespace {

namespace fs = std::filesystem;

constexpr int32_t kProfile = 1;
// The points of a spectrum at the configuration's top rate, 40 a second
// (25 ms of transients at the default range).
constexpr int32_t kTopRatePoints = 82'176;

ScanHeaderValues profileHeader(bool uncompressed) {
    ScanHeaderValues header;
    header.deviceTypeCode = 6;
    header.spectraPerScan = 1;
    header.formats = {{kProfile, 2, 1, 512, {{7, 1.0, 6, 3}, {15, 1.0, 3, 2}}}};
    header.noCompression = uncompressed ? 1 : 0;
    return header;
}

// A profile scan of detector counts that compress poorly.
StoredScan profileScan(int32_t id, std::mt19937& random) {
    StoredScan scan;
    ScanRecordValues& r = scan.record;
    r.scanId = id;
    r.experimentId = 1;
    r.timeSegmentId = 1;
    r.retentionTime = id / 40.0 / 60.0;
    r.msLevel = 1;
    r.scanType = 1;
    r.ionMode = 64;
    r.calibrationId = 1;
    StoredPoints x{kProfile, 0, 7, VT_R8, 2, std::vector<uint8_t>(16)};
    const double axis[2] = {15000.0, 0.5};
    std::memcpy(x.raw.data(), axis, sizeof axis);
    StoredPoints y{kProfile,
                   0,
                   15,
                   VT_I4,
                   kTopRatePoints,
                   std::vector<uint8_t>(kTopRatePoints * sizeof(int32_t))};
    std::vector<int32_t> counts(kTopRatePoints);
    for (int32_t& c : counts)
        c = static_cast<int32_t>(random());
    std::memcpy(y.raw.data(), counts.data(), y.raw.size());
    scan.points = {std::move(x), std::move(y)};
    return scan;
}

HRESULT beginRun(RunFileWriter& writer, bool uncompressed) {
    DeviceInformationValues device;
    device.modelName = "Z1000";
    HRESULT hr = writer.writeDevice(device, profileHeader(uncompressed), false);
    CalibrationValues calibration;
    calibration.a = 1.0 / 1450.0;
    calibration.t0 = 120.0;
    calibration.maxTime = 200000.0;
    if (SUCCEEDED(hr))
        hr = writer.writeCalibration(1, 0, calibration);
    return hr;
}

int64_t sizeOf(const std::string& path) {
    std::error_code ec;
    const auto bytes = fs::file_size(path, ec);
    return ec ? 0 : static_cast<int64_t>(bytes);
}

// One column of the run row, read as SQLite has it.
std::string runColumn(const std::string& file, const char* column) {
    sqlite3* db = nullptr;
    std::string value;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        const std::string sql = std::string("SELECT ") + column + " FROM run";
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK &&
            sqlite3_step(s) == SQLITE_ROW && sqlite3_column_text(s, 0))
            value = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return value;
}

} // namespace

// Spectra of the top rate stored uncompressed (the heaviest the
// configuration allows), as fast as the writer takes them, so that only
// the batch's own bound cuts its commits: the log, looked at after every
// commit, never holds more than its limit, and the blobs are the raw bytes.
TEST(RunFileLog, StaysWithinItsLimitAtTheTopRateUncompressed) {
    const TempFolder temp;
    const std::string folder = temp.file("run");
    RunFileSettings settings;
    settings.batchMilliseconds = 60'000; // commits by count and size only
    std::unique_ptr<RunFileWriter> writer;
    ASSERT_EQ(RunFileWriter::create(folder, "scan.xsd", settings, &writer), S_OK);
    const std::string log = writer->path() + "-wal";
    std::atomic<int64_t> largest{0};
    std::atomic<int> commits{0};
    writer->setCommitCallback([&](int64_t) {
        largest = std::max(largest.load(), sizeOf(log));
        ++commits;
    });
    ASSERT_EQ(beginRun(*writer, true), S_OK);
    std::mt19937 random(5);
    constexpr int32_t kScans = 120; // 39 MB of spectra
    for (int32_t id = 1; id <= kScans; ++id)
        ASSERT_EQ(writer->writeScan(profileScan(id, random)), S_OK) << id;
    ASSERT_EQ(writer->close(), S_OK);
    RecordProperty("largest_log_bytes", std::to_string(largest.load()));
    EXPECT_GE(commits.load(), kScans / 4) << "batches of a megabyte";
    EXPECT_LE(largest.load(), kRunFileLogLimitBytes);
    EXPECT_GT(largest.load(), 0);
    writer.reset();
    EXPECT_FALSE(fs::exists(folder + "/" + kRunFileName + kRunFileReserveSuffix));

    const std::string file = folder + "/" + kRunFileName;
    EXPECT_EQ(runColumn(file, "encoding"), "none");
    std::unique_ptr<RunFileReader> reader;
    ASSERT_EQ(RunFileReader::open(file, &reader), S_OK);
    EXPECT_EQ(reader->scanIds().size(), static_cast<size_t>(kScans));
    const std::optional<StoredScan> last = reader->scan(kScans);
    ASSERT_TRUE(last);
    std::mt19937 again(5);
    StoredScan expected;
    for (int32_t id = 1; id <= kScans; ++id)
        expected = profileScan(id, again);
    EXPECT_EQ(last->points.at(1).raw, expected.points.at(1).raw);
}

// The device fills after some scans are committed: the write that fails is
// answered with the full medium and the reason, every later call with the
// same; the run is closed in the file as aborted with that reason, the
// committed scans stay and export, and the reserve is gone.
TEST(RunFileOnAFullDevice, TheFirstFailedWriteClosesTheRunAsAbortedAndKeepsWhatWasCommitted) {
    const TempFolder temp;
    const std::string folder = temp.file("run");
    fs::create_directories(folder);
    SmallDeviceVfs device(folder, int64_t{1} << 40);
    RunFileSettings settings;
    settings.batchScans = 2;
    std::unique_ptr<RunFileWriter> writer;
    ASSERT_EQ(RunFileWriter::create(folder, "scan.xsd", settings, &writer), S_OK);
    const std::string file = writer->path();
    EXPECT_EQ(sizeOf(file + kRunFileReserveSuffix), kRunFileReserveBytes);
    ASSERT_EQ(beginRun(*writer, true), S_OK);
    std::mt19937 random(9);
    int32_t id = 0;
    while (id < 6)
        ASSERT_EQ(writer->writeScan(profileScan(++id, random)), S_OK);
    for (int i = 0; i < 500 && writer->committedScans() < 6; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(writer->committedScans(), 6);

    // A device as full as the writer leaves it, less a spectrum's room.
    device.setCapacity(device.used() + 100'000);
    HRESULT hr = S_OK;
    while (SUCCEEDED(hr) && id < 100)
        hr = writer->writeScan(profileScan(++id, random));
    ASSERT_EQ(hr, STG_E_MEDIUMFULL) << "the writes went on";
    EXPECT_GT(device.refusals(), 0);
    const std::string reason = "no space left on the device holding " + folder;
    EXPECT_EQ(writer->failureReason(), reason);
    EXPECT_EQ(writer->writeScan(profileScan(++id, random)), STG_E_MEDIUMFULL);
    EXPECT_EQ(writer->close(), S_OK) << "closed as aborted at the failure";
    const int64_t committed = writer->committedScans();
    writer.reset();
    EXPECT_FALSE(fs::exists(file + kRunFileReserveSuffix));

    std::unique_ptr<RunFileReader> reader;
    ASSERT_EQ(RunFileReader::open(file, &reader), S_OK);
    EXPECT_EQ(reader->state(), "closed");
    EXPECT_EQ(reader->aborted(), reason);
    std::string integrity;
    EXPECT_EQ(reader->integrityCheck(&integrity), S_OK) << integrity;
    const std::vector<int32_t> ids = reader->scanIds();
    EXPECT_EQ(static_cast<int64_t>(ids.size()), committed);
    ASSERT_GE(ids.size(), 6u);
    for (size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ(ids[i], static_cast<int32_t>(i + 1));
    reader.reset();
    device.setCapacity(int64_t{1} << 40);
    std::string error;
    EXPECT_EQ(exportRunToMzML(file, mzmlPathFor(file), &error), S_OK) << error;
}

// Before anything is written: a device with less free space than the
// setting asks for is refused with the reason; 0 turns the check off.
TEST(RunFileOnAFullDevice, ADeviceWithoutTheSpaceARunNeedsIsRefusedWithTheReason) {
    const TempFolder temp;
    const std::string folder = temp.file("data/run");
    {
        const ScopedSetting needed(kDataMinFreeVariable, "1000000000000");
        std::unique_ptr<RunFileWriter> writer;
        std::string why;
        EXPECT_EQ(RunFileWriter::create(folder, "scan.xsd", RunFileSettings{}, &writer, &why),
                  STG_E_MEDIUMFULL);
        EXPECT_FALSE(writer);
        EXPECT_EQ(why.rfind("too little space on the device holding " + folder + ": only ", 0), 0u)
            << why;
        EXPECT_NE(why.find("a run needs 1000000000000 MB (QTOF_DATA_MIN_FREE_MB)"),
                  std::string::npos)
            << why;
        EXPECT_FALSE(fs::exists(folder));
        EXPECT_EQ(runFolderSpaceShortage(temp.file("data")).empty(), false);
    }
    const ScopedSetting unchecked(kDataMinFreeVariable, "0");
    EXPECT_EQ(runFolderSpaceShortage(folder), "");
    std::unique_ptr<RunFileWriter> writer;
    ASSERT_EQ(RunFileWriter::create(folder, "scan.xsd", RunFileSettings{}, &writer), S_OK);
    EXPECT_EQ(writer->close(), S_OK);
}

} // namespace runFileTest
