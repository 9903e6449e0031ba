// A run file: one SQLite database (WAL) holding a run's device, scan header
// and formats, time segments, scan records with their spectrum and
// data-dependent parameters, spectra as compressed blobs with their point
// kinds and value types, declared and periodic actuals, default and per-scan
// calibrations, the run's state ("open" or "closed"), when the file was
// made and, for a run that was aborted, why.
//
// RunFileWriter owns the connection and one writer thread. Every write is a
// task on a bounded queue (a full queue makes the caller wait; nothing is
// dropped); scans are compressed by a few compressor threads meanwhile; the
// thread runs the tasks inside a transaction that commits after 32 scans,
// 1 MB of spectra or 0.5 s, whichever comes first. A scan counts as written
// only once its batch has committed (committedScans, the commit callback).
// The log is folded into the file whenever a commit leaves it holding a
// megabyte and is cut back to 4 MB after a fold, so it stays a few
// megabytes at any acquisition rate (a batch is at most a megabyte, or one
// scan); a commit is durable as before, since the fold only copies what
// is committed.
//
// A run is not begun on a device with less free space than its first
// minutes need (QTOF_DATA_MIN_FREE_MB). Beside the file the writer holds a
// reserve ("run.sqlite-reserve", 4 MB) that it gives up when a write fails:
// the failed batch is rolled back, the run is closed in the file as aborted
// with the reason ("no space left on the device holding FOLDER"), the log is
// folded, and the failure is kept and answered by every later call
// (failureReason); close then answers S_OK for the file it closed. The
// reserve is removed at close (a crashed writer leaves it: it may go).
// RunFileReader reads a run file back (the export, tests, tools).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dataWriterComponents.h"
#include "hresult.h"

struct sqlite3;

// The run file's name in the data path's folder, and its export beside it.
inline constexpr const char* kRunFileName = "run.sqlite";
inline constexpr const char* kMzMLFileName = "run.mzML";

// How spectrum blobs are compressed (the run's "encoding"): "zstd" stores
// the bytes of the elements shuffled into planes (all first bytes, then all
// second bytes, ...), which detector counts compress better and faster in;
// "zlib" compresses them as they are; "none" stores them as they are (the
// scan header's NoCompression).
enum class BlobCodec { Zlib, Zstd, None };
std::string blobCodecName(BlobCodec codec);
std::optional<BlobCodec> blobCodecFromName(const std::string& name);
std::vector<uint8_t> compressBlob(BlobCodec codec, const void* data, size_t bytes,
                                  size_t elementSize);
bool decompressBlob(BlobCodec codec, const void* data, size_t bytes, size_t rawBytes,
                    size_t elementSize, std::vector<uint8_t>* out);
size_t elementSizeOf(uint16_t valueType); // 8, 4 or 1

// One array of a scan's points as stored: value type VT_R8, VT_R4 or VT_I4.
struct StoredPoints {
    int32_t formatId = 0, flag = 0, pointKind = 0;
    uint16_t valueType = 0;
    int32_t count = 0;
    std::vector<uint8_t> raw; // little-endian elements
};

struct StoredScan {
    ScanRecordValues record;
    std::vector<StoredPoints> points;
};

struct StoredActual {
    int32_t id = 0;
    double retentionTime = 0.0;
    Variant value; // VT_I4 or VT_R8
};

struct ActualDefinition {
    int32_t id = 0;
    std::string name, unit;
};

struct RunFileSettings {
    BlobCodec codec = BlobCodec::Zstd;
    size_t queueDepth = 64;          // tasks waiting for the writer thread
    int32_t batchScans = 32;         // a commit after this many scans
    int32_t batchMilliseconds = 500; // or after this long since the batch began
    size_t batchBytes = 1 << 20;     // or once the batch's packed spectra hold this many bytes
    size_t compressThreads = 3;      // pack spectrum blobs beside the writer thread
};

// The log's size once a fold has cut it back, and the most it holds while
// every fold completes (batches within batchBytes of spectra).
inline constexpr int64_t kRunFileLogLimitBytes = 4 << 20;
// The space held beside the run file for its closing after a failed write.
inline constexpr int64_t kRunFileReserveBytes = 4 << 20;
inline constexpr const char* kRunFileReserveSuffix = "-reserve";

// The free space a run needs on its folder's device before it begins, in
// megabytes (0: not checked).
inline constexpr const char* kDataMinFreeVariable = "QTOF_DATA_MIN_FREE_MB";
inline constexpr int64_t kDefaultDataMinFreeMB = 128;
// Why `folder` (or, while it does not exist, the nearest folder above it
// that does) cannot take a run for lack of space ("only 0.4 MB are free on
// its device; a run needs 128 MB (QTOF_DATA_MIN_FREE_MB)"); empty when it can.
std::string runFolderSpaceShortage(const std::string& folder);
// The reason a failed write or open gives: "no space left on the device
// holding FOLDER" for a full device (an SQLite result and the system's
// errno), else what failed.
std::string runFileFailureReason(int sqliteResult, int systemErrno, const std::string& folder);

class RunFileWriter {
  public:
    using CommitCallback = std::function<void(int64_t committedScans)>;

    // Creates the folder (and its parents) when missing and a new run file
    // in it; an existing run file is refused (HRESULT_FROM_WIN32 file exists),
    // and so is a device without the space a run needs (STG_E_MEDIUMFULL).
    // *why gets the reason of a failure.
    static HRESULT create(const std::string& folder, const std::string& scanDescription,
                          const RunFileSettings& settings, std::unique_ptr<RunFileWriter>* out,
                          std::string* why = nullptr);
    // Ends the thread after committing what is queued; no close mark. The
    // reserve goes.
    ~RunFileWriter();

    const std::string& path() const { return path_; }

    HRESULT writeDevice(const DeviceInformationValues& device, const ScanHeaderValues& header,
                        bool referenceCorrection);
    HRESULT writeActualDefinitions(const std::vector<ActualDefinition>& definitions);
    HRESULT writeTimeSegment(const TimeSegmentValues& segment);
    HRESULT writeScan(StoredScan scan); // compressed by the compressor threads
    HRESULT writeActuals(std::vector<StoredActual> actuals);
    HRESULT writeCalibration(int32_t id, int32_t scanId, const CalibrationValues& cal);
    // Commits what is queued, marks the run closed, folds the log into the
    // file and gives up the reserve. After a failed write: S_OK when the
    // run was closed as aborted then, else the failure.
    HRESULT close();

    int64_t committedScans() const;
    // Why the writer failed; empty while it has not.
    std::string failureReason() const;
    void setCommitCallback(CommitCallback callback); // called on the writer thread

  private:
    RunFileWriter() = default;
    using Task = std::function<int(sqlite3*)>; // answers an SQLite result code
    HRESULT push(Task task, bool isScan);
    HRESULT waitDrained();
    void run();
    int commit(sqlite3* db);
    // On the writer thread after a failed write: rolls back, gives up the
    // reserve, closes the run as aborted with the reason and folds the log;
    // whether the run could be closed.
    bool closeAfterFailure(int result, const std::string& reason);
    void removeReserve() const;
    void runCompressor();

    std::string path_;
    RunFileSettings settings_; // its codec the caller's (writeDevice, writeScan)
    bool scanQueued_ = false;  // the caller's
    sqlite3* db_ = nullptr;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    struct Queued {
        Task task;
        bool isScan;
    };
    std::deque<Queued> queue_;
    bool stop_ = false;
    bool busy_ = false;
    HRESULT failure_ = S_OK;
    std::string failureReason_;
    bool closedAfterFailure_ = false;
    int64_t committed_ = 0;
    int64_t pendingScans_ = 0; // run inside the open transaction
    size_t batchBytes_ = 0;    // packed spectra of the open transaction (writer thread)
    CommitCallback onCommit_;
    std::thread thread_;
    // Compressor threads: a scan's blobs are packed here while its insert
    // waits in queue_ (at most one job per queued scan, so bounded as well).
    // Lock order: mutex_ is never held while packMutex_ is taken.
    std::mutex packMutex_;
    std::condition_variable packChanged_;
    std::deque<std::function<void()>> packJobs_;
    bool packStop_ = false;
    std::vector<std::thread> compressors_;
};

// The scans committed so far by the run file written last in this process
// (a crash test's child reports them).
int64_t dataWriterLastCommitted();

// Records in a run file why its run was aborted (the operator's stop, the
// link lost); the state stays as it is. Fails when it is no run file.
HRESULT recordRunAborted(const std::string& path, const std::string& reason);

class RunFileReader {
  public:
    // Opens read-only; E_FAIL (traced) when it is no run file.
    static HRESULT open(const std::string& path, std::unique_ptr<RunFileReader>* out);
    ~RunFileReader();

    std::string state() const; // "open" or "closed"
    // When the run file was made: an XML dateTime in UTC ("2026-01-01T12:00:00Z");
    // empty in a file written before the time was kept.
    std::string started() const;
    // Why the run was aborted (recordRunAborted); empty for a run that ended as
    // planned.
    std::string aborted() const;
    DeviceInformationValues device() const;
    ScanHeaderValues header() const;
    bool referenceCorrection() const;
    std::vector<TimeSegmentValues> timeSegments() const;
    std::vector<ActualDefinition> actualDefinitions() const;
    std::vector<StoredActual> actuals() const;
    std::vector<int32_t> scanIds() const; // in retention-time order
    std::optional<StoredScan> scan(int32_t scanId) const;
    ScanRecordValues scanRecord(int32_t scanId) const; // without the points
    // The formats of a scan that carry points (not the empty values of a
    // format the scan does not carry), in stored order.
    std::vector<int32_t> storedFormats(int32_t scanId) const;
    std::optional<CalibrationValues> defaultCalibration(int32_t id) const;
    std::optional<CalibrationValues> scanCalibration(int32_t scanId) const;
    HRESULT integrityCheck(std::string* result) const;

  private:
    RunFileReader() = default;
    std::optional<StoredScan> read(int32_t scanId, bool withPoints) const;
    sqlite3* db_ = nullptr;
    mutable std::mutex mutex_; // one statement at a time on the connection
};
