// The run file (runFile.h): schema, writer thread and reader.
#include "runFile.h"

#include <fcntl.h>
#include <pthread.h>
#include <sqlite3.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>

#include "traceLibrary.h"

namespace {

// How long a connection waits for one that holds the run file (ms).
constexpr int kBusyWaitMs = 10000;

// Large pages keep a spectrum's blob in few overflow pages. The log is
// folded into the file once a commit leaves it holding 16 of them (1 MB),
// and cut back to its limit after a fold: batches of at most a megabyte of
// spectra then keep it within a few megabytes at any rate.
constexpr int kPageBytes = 65536;
constexpr int kCheckpointPages = 16;

constexpr const char* kSchema = R"sql(
CREATE TABLE run(id INTEGER PRIMARY KEY CHECK(id = 1), state TEXT NOT NULL,
  scan_description TEXT, reference_correction INTEGER, encoding TEXT NOT NULL,
  started TEXT, aborted TEXT);
CREATE TABLE device(id INTEGER PRIMARY KEY CHECK(id = 1), first_number INTEGER,
  instrument_kind TEXT, driver_version TEXT, firmware_version TEXT, model_name TEXT,
  serial_number TEXT, second_number INTEGER, device_type_code INTEGER, code INTEGER,
  header_device_type_code INTEGER, spectra_per_scan INTEGER);
CREATE TABLE spectrum_format(position INTEGER PRIMARY KEY, format_id INTEGER,
  storage_mode INTEGER, third INTEGER, fourth INTEGER);
CREATE TABLE point_format(format_position INTEGER, position INTEGER, point_kind INTEGER,
  scale REAL, data_type INTEGER, fourth INTEGER, PRIMARY KEY(format_position, position));
CREATE TABLE time_segment(id INTEGER PRIMARY KEY, start_time REAL, end_time REAL,
  scans INTEGER, state INTEGER);
CREATE TABLE scan(scan_id INTEGER PRIMARY KEY, experiment_id INTEGER, time_segment_id INTEGER,
  retention_time REAL, ms_level INTEGER, scan_type INTEGER, total_abundance REAL,
  base_peak_mass REAL, base_peak_abundance REAL, calibration_id INTEGER, cycle_number INTEGER,
  ion_mode INTEGER, polarity INTEGER, fragmentor REAL, collision_energy REAL,
  precursor_mass REAL, transients_value REAL, sampling_interval REAL, reserved REAL,
  charge_state INTEGER, chromatogram_scale REAL, has_data_dependent INTEGER,
  parent_scan_id INTEGER, data_dependent_value REAL, isolation_target REAL,
  isolation_lower_offset REAL, isolation_upper_offset REAL);
CREATE TABLE spectrum(scan_id INTEGER, position INTEGER, format_id INTEGER, first_mass REAL,
  last_mass REAL, reserved1 REAL, base_peak_abundance REAL, reserved2 REAL,
  PRIMARY KEY(scan_id, position));
CREATE TABLE points(scan_id INTEGER, position INTEGER, format_id INTEGER, flag INTEGER,
  point_kind INTEGER, value_type INTEGER, count INTEGER, raw_bytes INTEGER, data BLOB,
  PRIMARY KEY(scan_id, position));
CREATE TABLE actual_definition(position INTEGER PRIMARY KEY, id INTEGER, name TEXT, unit TEXT);
CREATE TABLE actual(row INTEGER PRIMARY KEY, id INTEGER, retention_time REAL,
  value_type INTEGER, value_int INTEGER, value_real REAL);
CREATE TABLE calibration(id INTEGER, scan_id INTEGER, a REAL, t0 REAL, min_time REAL,
  max_time REAL, c1 REAL, c2 REAL, c3 REAL, c4 REAL, c5 REAL, c6 REAL, reserved1 INTEGER,
  traditional_weighting INTEGER, polynomial_weighting INTEGER, PRIMARY KEY(id, scan_id));
)sql";

std::atomic<int64_t> g_lastCommitted{0};

// zstd's fast levels: detector traces are mostly noise, so a stronger
// level gains little and costs the writer thread's time.
const int kZstdLevel = [] {
    const char* level = std::getenv("QTOF_ZSTD_LEVEL");
    return level ? std::atoi(level) : 1;
}();

int32_t dataWriterTraceModule() {
    static const int32_t id = [] {
        const int32_t m = traceCreateModule();
        traceNameModule(m, "DataWriter");
        return m;
    }();
    return id;
}

void traceFailure(const std::string& what, sqlite3* db) {
    traceWrite(dataWriterTraceModule(), 1, "RunFile", TraceEvent::Print,
               what + ": " + (db ? sqlite3_errmsg(db) : "no database"));
}

// The time now as an XML dateTime in UTC, to the second.
std::string utcNow() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

HRESULT fromSqlite(int rc) {
    if (rc == SQLITE_OK || rc == SQLITE_DONE || rc == SQLITE_ROW)
        return S_OK;
    if (rc == SQLITE_NOMEM)
        return E_OUTOFMEMORY;
    if ((rc & 0xFF) == SQLITE_FULL)
        return STG_E_MEDIUMFULL; // disk full
    return E_FAIL;
}

// A prepared statement that finalizes itself.
class Statement {
  public:
    Statement(sqlite3* db, const char* sql) { rc_ = sqlite3_prepare_v2(db, sql, -1, &s_, nullptr); }
    ~Statement() { sqlite3_finalize(s_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    bool ok() const { return rc_ == SQLITE_OK; }
    Statement& bind(int i, int64_t v) {
        sqlite3_bind_int64(s_, i, v);
        return *this;
    }
    Statement& bind(int i, int32_t v) { return bind(i, static_cast<int64_t>(v)); }
    Statement& bind(int i, double v) {
        sqlite3_bind_double(s_, i, v);
        return *this;
    }
    Statement& bind(int i, const std::string& v) {
        sqlite3_bind_text(s_, i, v.c_str(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& bindBlob(int i, const std::vector<uint8_t>& v) {
        sqlite3_bind_blob(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
        return *this;
    }
    int step() { return ok() ? sqlite3_step(s_) : rc_; }
    int run() {
        const int rc = step();
        return rc == SQLITE_DONE || rc == SQLITE_ROW ? SQLITE_OK : rc;
    }
    int64_t i64(int c) const { return sqlite3_column_int64(s_, c); }
    int32_t i32(int c) const { return static_cast<int32_t>(sqlite3_column_int64(s_, c)); }
    double real(int c) const { return sqlite3_column_double(s_, c); }
    std::string text(int c) const {
        const unsigned char* t = sqlite3_column_text(s_, c);
        return t ? reinterpret_cast<const char*>(t) : "";
    }
    std::vector<uint8_t> blob(int c) const {
        const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(s_, c));
        return p ? std::vector<uint8_t>(p, p + sqlite3_column_bytes(s_, c))
                 : std::vector<uint8_t>();
    }

  private:
    sqlite3_stmt* s_ = nullptr;
    int rc_ = SQLITE_OK;
};

int exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

// A scan whose blobs a compressor thread packs while it waits in the
// writer's queue; the writer thread takes the blobs once they are done.
struct PackedScan {
    StoredScan scan;
    std::vector<std::vector<uint8_t>> blobs; // one per scan.points, in order
    std::vector<size_t> rawBytes;            // their sizes before packing
    std::mutex mutex;
    std::condition_variable done;
    bool packed = false;

    void pack(BlobCodec codec) {
        std::vector<std::vector<uint8_t>> out;
        out.reserve(scan.points.size());
        for (StoredPoints& p : scan.points) {
            out.push_back(
                compressBlob(codec, p.raw.data(), p.raw.size(), elementSizeOf(p.valueType)));
            rawBytes.push_back(p.raw.size());
            std::vector<uint8_t>().swap(p.raw); // the megabyte goes once it is packed
        }
        std::lock_guard lock(mutex);
        blobs = std::move(out);
        packed = true;
        done.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex);
        done.wait(lock, [&] { return packed; });
    }
};

int insertScan(sqlite3* db, const PackedScan& packed) {
    const StoredScan& scan = packed.scan;
    const ScanRecordValues& r = scan.record;
    Statement s(db,
                "INSERT INTO scan VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
    s.bind(1, r.scanId).bind(2, r.experimentId).bind(3, r.timeSegmentId).bind(4, r.retentionTime);
    s.bind(5, r.msLevel).bind(6, r.scanType).bind(7, r.totalAbundance).bind(8, r.basePeakMass);
    s.bind(9, r.basePeakAbundance).bind(10, r.calibrationId).bind(11, r.cycleNumber);
    s.bind(12, r.ionMode).bind(13, r.polarity).bind(14, r.fragmentor).bind(15, r.collisionEnergy);
    s.bind(16, r.precursorMass).bind(17, r.transientsValue).bind(18, r.samplingInterval);
    s.bind(19, r.reserved)
        .bind(20, r.chargeState)
        .bind(21, static_cast<double>(r.chromatogramScale));
    s.bind(22, static_cast<int32_t>(r.hasDataDependent)).bind(23, r.dataDependent.parentScanId);
    s.bind(24, r.dataDependent.dataDependentValue);
    s.bind(25, r.isolationTarget).bind(26, r.isolationLowerOffset).bind(27, r.isolationUpperOffset);
    if (const int rc = s.run(); rc != SQLITE_OK)
        return rc;
    for (size_t i = 0; i < r.spectra.size(); ++i) {
        const SpectrumParametersValues& p = r.spectra[i];
        Statement sp(db, "INSERT INTO spectrum VALUES(?,?,?,?,?,?,?,?)");
        sp.bind(1, r.scanId).bind(2, static_cast<int64_t>(i)).bind(3, p.formatId);
        sp.bind(4, p.firstMass).bind(5, p.lastMass).bind(6, p.reserved1);
        sp.bind(7, p.basePeakAbundance).bind(8, p.reserved2);
        if (const int rc = sp.run(); rc != SQLITE_OK)
            return rc;
    }
    for (size_t i = 0; i < scan.points.size(); ++i) {
        const StoredPoints& p = scan.points[i];
        Statement sp(db, "INSERT INTO points VALUES(?,?,?,?,?,?,?,?,?)");
        sp.bind(1, r.scanId).bind(2, static_cast<int64_t>(i)).bind(3, p.formatId);
        sp.bind(4, p.flag).bind(5, p.pointKind).bind(6, static_cast<int32_t>(p.valueType));
        sp.bind(7, p.count).bind(8, static_cast<int64_t>(packed.rawBytes[i]));
        sp.bindBlob(9, packed.blobs[i]);
        if (const int rc = sp.run(); rc != SQLITE_OK)
            return rc;
    }
    return SQLITE_OK;
}

} // namespace

std::string blobCodecName(BlobCodec codec) {
    switch (codec) {
    case BlobCodec::Zlib:
        return "zlib";
    case BlobCodec::None:
        return "none";
    case BlobCodec::Zstd:
        break;
    }
    return "zstd";
}

std::optional<BlobCodec> blobCodecFromName(const std::string& name) {
    if (name == "zlib")
        return BlobCodec::Zlib;
    if (name == "zstd")
        return BlobCodec::Zstd;
    if (name == "none")
        return BlobCodec::None;
    return std::nullopt;
}

size_t elementSizeOf(uint16_t valueType) {
    return valueType == VT_R8 ? 8 : valueType == VT_R4 || valueType == VT_I4 ? 4 : 1;
}

namespace {
// Byte planes: element i's byte b goes to b * count + i, and back.
void shuffle(const uint8_t* in, size_t bytes, size_t size, uint8_t* out) {
    const size_t count = bytes / size;
    for (size_t i = 0; i < count; ++i)
        for (size_t b = 0; b < size; ++b)
            out[b * count + i] = in[i * size + b];
    if (bytes > count * size)
        std::memcpy(out + count * size, in + count * size, bytes - count * size);
}
void unshuffle(const uint8_t* in, size_t bytes, size_t size, uint8_t* out) {
    const size_t count = bytes / size;
    for (size_t i = 0; i < count; ++i)
        for (size_t b = 0; b < size; ++b)
            out[i * size + b] = in[b * count + i];
    if (bytes > count * size)
        std::memcpy(out + count * size, in + count * size, bytes - count * size);
}
} // namespace

std::vector<uint8_t> compressBlob(BlobCodec codec, const void* data, size_t bytes,
                                  size_t elementSize) {
    std::vector<uint8_t> out;
    if (codec == BlobCodec::None) {
        const auto* bytesIn = static_cast<const uint8_t*>(data);
        out.assign(bytesIn, bytesIn + bytes);
    } else if (codec == BlobCodec::Zstd) {
        // One context and one scratch buffer per thread: a spectrum's
        // megabyte is compressed without fresh allocations.
        struct Scratch {
            ZSTD_CCtx* context = ZSTD_createCCtx();
            std::vector<uint8_t> planes, buffer;
            ~Scratch() { ZSTD_freeCCtx(context); }
        };
        thread_local Scratch scratch;
        scratch.planes.resize(std::max(scratch.planes.size(), bytes));
        shuffle(static_cast<const uint8_t*>(data), bytes, elementSize, scratch.planes.data());
        scratch.buffer.resize(std::max(scratch.buffer.size(), ZSTD_compressBound(bytes)));
        const size_t n =
            ZSTD_compressCCtx(scratch.context, scratch.buffer.data(), scratch.buffer.size(),
                              scratch.planes.data(), bytes, kZstdLevel);
        if (!ZSTD_isError(n))
            out.assign(scratch.buffer.begin(), scratch.buffer.begin() + static_cast<ptrdiff_t>(n));
    } else {
        uLongf n = compressBound(static_cast<uLong>(bytes));
        out.resize(n);
        if (compress2(out.data(), &n, static_cast<const Bytef*>(data), static_cast<uLong>(bytes),
                      1) != Z_OK)
            n = 0;
        out.resize(n);
    }
    return out;
}

bool decompressBlob(BlobCodec codec, const void* data, size_t bytes, size_t rawBytes,
                    size_t elementSize, std::vector<uint8_t>* out) {
    out->assign(rawBytes, 0);
    if (rawBytes == 0)
        return true;
    if (codec == BlobCodec::None) {
        if (bytes != rawBytes)
            return false;
        std::memcpy(out->data(), data, bytes);
        return true;
    }
    if (codec == BlobCodec::Zstd) {
        std::vector<uint8_t> planes(rawBytes);
        const size_t n = ZSTD_decompress(planes.data(), rawBytes, data, bytes);
        if (ZSTD_isError(n) || n != rawBytes)
            return false;
        unshuffle(planes.data(), rawBytes, elementSize, out->data());
        return true;
    }
    uLongf n = static_cast<uLongf>(rawBytes);
    return uncompress(out->data(), &n, static_cast<const Bytef*>(data),
                      static_cast<uLong>(bytes)) == Z_OK &&
           n == rawBytes;
}

std::string runFileFailureReason(int sqliteResult, int systemErrno, const std::string& folder) {
    if ((sqliteResult & 0xFF) == SQLITE_FULL || systemErrno == ENOSPC || systemErrno == EDQUOT)
        return "no space left on the device holding " + folder;
    std::string reason =
        std::string("the run file cannot be written: ") + sqlite3_errstr(sqliteResult);
    if (systemErrno != 0)
        reason += std::string(" (") + std::strerror(systemErrno) + ")";
    return reason;
}

std::string runFolderSpaceShortage(const std::string& folder) {
    long long neededMB = kDefaultDataMinFreeMB;
    if (const char* setting = std::getenv(kDataMinFreeVariable); setting && *setting) {
        char* end = nullptr;
        const long long value = std::strtoll(setting, &end, 10);
        if (*end == '\0' && value >= 0)
            neededMB = value;
    }
    if (neededMB == 0)
        return {};
    // The folder may be made by the run: its device is that of the nearest
    // folder above it that exists.
    std::filesystem::path at = std::filesystem::absolute(folder);
    std::error_code ec;
    while (!std::filesystem::exists(at, ec) && at.has_parent_path() && at != at.parent_path())
        at = at.parent_path();
    struct statvfs device {};
    if (statvfs(at.c_str(), &device) != 0)
        return {}; // nothing to say of it: the run file's own writes will tell
    const double freeMB =
        static_cast<double>(device.f_bavail) * static_cast<double>(device.f_frsize) / 1048576.0;
    if (freeMB >= static_cast<double>(neededMB))
        return {};
    char text[160];
    std::snprintf(text, sizeof text,
                  "only %.1f MB are free on its device; a run needs %lld MB (%s)", freeMB, neededMB,
                  kDataMinFreeVariable);
    return text;
}

HRESULT RunFileWriter::create(const std::string& folder, const std::string& scanDescription,
                              const RunFileSettings& settings, std::unique_ptr<RunFileWriter>* out,
                              std::string* why) {
    out->reset();
    std::string ignored;
    std::string& reason = why ? *why : ignored;
    reason.clear();
    if (const std::string shortage = runFolderSpaceShortage(folder); !shortage.empty()) {
        reason = "too little space on the device holding " + folder + ": " + shortage;
        traceWrite(dataWriterTraceModule(), 1, "RunFile", TraceEvent::Print, reason);
        return STG_E_MEDIUMFULL;
    }
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        reason = "cannot create the folder " + folder + ": " + ec.message();
        traceWrite(dataWriterTraceModule(), 1, "RunFile", TraceEvent::Print, reason);
        return STG_E_PATHNOTFOUND; // path not found
    }
    const std::string path = (std::filesystem::path(folder) / kRunFileName).string();
    if (std::filesystem::exists(path, ec)) {
        reason = "the run file " + path + " exists";
        return STG_E_FILEALREADYEXISTS; // file exists
    }
    std::unique_ptr<RunFileWriter> w(new RunFileWriter());
    w->path_ = path;
    w->settings_ = settings;
    // The reserve first: a device that cannot hold it cannot hold the run.
    const std::string reserve = path + kRunFileReserveSuffix;
    const int reserveFd = ::open(reserve.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int reserved =
        reserveFd < 0 ? errno : posix_fallocate(reserveFd, 0, kRunFileReserveBytes);
    if (reserveFd >= 0)
        ::close(reserveFd);
    if (reserved != 0) {
        std::filesystem::remove(reserve, ec);
        reason = runFileFailureReason(SQLITE_IOERR, reserved, folder);
        traceWrite(dataWriterTraceModule(), 1, "RunFile", TraceEvent::Print, reason);
        return reserved == ENOSPC || reserved == EDQUOT ? STG_E_MEDIUMFULL : STG_E_WRITEFAULT;
    }
    int rc =
        sqlite3_open_v2(path.c_str(), &w->db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_busy_timeout(w->db_, kBusyWaitMs);
    if (rc == SQLITE_OK) {
        const std::string pragmas =
            "PRAGMA page_size=" + std::to_string(kPageBytes) +
            "; PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA wal_autocheckpoint=" +
            std::to_string(kCheckpointPages) +
            "; PRAGMA journal_size_limit=" + std::to_string(kRunFileLogLimitBytes) + ";";
        rc = exec(w->db_, pragmas.c_str());
    }
    if (rc == SQLITE_OK)
        rc = exec(w->db_, "BEGIN");
    if (rc == SQLITE_OK)
        rc = exec(w->db_, kSchema);
    if (rc == SQLITE_OK) {
        Statement s(w->db_, "INSERT INTO run(id, state, scan_description, reference_correction, "
                            "encoding, started) VALUES(1,'open',?,0,?,?)");
        s.bind(1, scanDescription).bind(2, blobCodecName(settings.codec)).bind(3, utcNow());
        rc = s.run();
    }
    if (rc == SQLITE_OK)
        rc = exec(w->db_, "COMMIT");
    if (rc != SQLITE_OK) {
        reason = runFileFailureReason(rc, w->db_ ? sqlite3_system_errno(w->db_) : 0, folder);
        traceFailure("cannot create run file " + path, w->db_);
        sqlite3_close(w->db_);
        w->db_ = nullptr;
        std::filesystem::remove(path, ec);
        std::filesystem::remove(path + "-wal", ec);
        std::filesystem::remove(path + "-shm", ec);
        std::filesystem::remove(reserve, ec);
        return fromSqlite(rc) == S_OK ? E_FAIL : fromSqlite(rc);
    }
    // synchronous=NORMAL in WAL mode keeps the file sound through a crash
    // of the process; a commit is durable against power loss only with FULL.
    exec(w->db_, "PRAGMA synchronous=FULL");
    g_lastCommitted = 0; // this is the run file written last now
    // Named, so that a profile or /proc tells the run file's work apart.
    for (size_t i = 0; i < std::max<size_t>(1, settings.compressThreads); ++i) {
        w->compressors_.emplace_back([raw = w.get()] { raw->runCompressor(); });
        pthread_setname_np(w->compressors_.back().native_handle(), "RunFilePack");
    }
    w->thread_ = std::thread([raw = w.get()] { raw->run(); });
    pthread_setname_np(w->thread_.native_handle(), "RunFileWriter");
    *out = std::move(w);
    return S_OK;
}

RunFileWriter::~RunFileWriter() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable())
        thread_.join(); // its last scans wait on the compressors, which still run
    {
        std::lock_guard lock(packMutex_);
        packStop_ = true;
    }
    packChanged_.notify_all();
    for (std::thread& t : compressors_)
        t.join();
    if (db_)
        sqlite3_close(db_);
    removeReserve();
}

void RunFileWriter::removeReserve() const {
    std::error_code ignored;
    std::filesystem::remove(path_ + kRunFileReserveSuffix, ignored);
}

bool RunFileWriter::closeAfterFailure(int result, const std::string& reason) {
    if (!sqlite3_get_autocommit(db_))
        exec(db_, "ROLLBACK"); // a failed commit may leave its transaction open
    traceWrite(dataWriterTraceModule(), 1, "RunFile", TraceEvent::Print,
               "the run is closed as aborted: " + reason + " (SQLite " + std::to_string(result) +
                   ")");
    // What the reserve held is what the closing mark and the fold need.
    removeReserve();
    Statement mark(db_, "UPDATE run SET state = 'closed', aborted = ? WHERE id = 1");
    const int rc = mark.bind(1, reason).run();
    if (rc != SQLITE_OK) {
        traceFailure("the run cannot be closed after its failure", db_);
        return false;
    }
    // Folded now, the log gives its space back; a fold that fails leaves
    // the file sound, the log still holding the mark.
    if (sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) !=
        SQLITE_OK)
        traceFailure("the log of the failed run cannot be folded", db_);
    return true;
}

HRESULT RunFileWriter::push(Task task, bool isScan) {
    std::unique_lock lock(mutex_);
    changed_.wait(
        lock, [&] { return queue_.size() < settings_.queueDepth || stop_ || FAILED(failure_); });
    if (FAILED(failure_))
        return failure_;
    if (stop_)
        return E_UNEXPECTED;
    queue_.push_back(Queued{std::move(task), isScan});
    changed_.notify_all();
    return S_OK;
}

int RunFileWriter::commit(sqlite3* db) {
    const int rc = exec(db, "COMMIT");
    if (rc != SQLITE_OK)
        return rc;
    CommitCallback callback;
    int64_t committed;
    {
        std::lock_guard lock(mutex_);
        committed_ += pendingScans_;
        pendingScans_ = 0;
        committed = committed_;
        callback = onCommit_;
        g_lastCommitted = committed;
    }
    if (callback)
        callback(committed);
    return SQLITE_OK;
}

void RunFileWriter::run() {
    using Clock = std::chrono::steady_clock;
    bool open = false; // a transaction is open
    int32_t batchScans = 0;
    Clock::time_point batchStart;
    std::unique_lock lock(mutex_);
    for (;;) {
        const auto due = batchStart + std::chrono::milliseconds(settings_.batchMilliseconds);
        if (open)
            changed_.wait_until(lock, due, [&] { return !queue_.empty() || stop_; });
        else
            changed_.wait(lock, [&] { return !queue_.empty() || stop_; });
        int rc = SQLITE_OK;
        if (!queue_.empty() && SUCCEEDED(failure_)) {
            Queued item = std::move(queue_.front());
            queue_.pop_front();
            busy_ = true;
            changed_.notify_all();
            lock.unlock();
            if (!open && item.task) {
                rc = exec(db_, "BEGIN");
                open = rc == SQLITE_OK;
                batchScans = 0;
                batchBytes_ = 0;
                batchStart = Clock::now();
            }
            if (rc == SQLITE_OK && item.task)
                rc = item.task(db_);
            if (rc == SQLITE_OK && item.isScan) {
                ++batchScans;
                std::lock_guard pending(mutex_);
                ++pendingScans_;
            }
            if (rc == SQLITE_OK && open &&
                (batchScans >= settings_.batchScans || batchBytes_ >= settings_.batchBytes ||
                 !item.task)) {
                rc = commit(db_);
                open = false;
            }
            lock.lock();
            busy_ = false;
        } else if (!queue_.empty()) {
            queue_.clear(); // failed: the callers were told, nothing more is run
        }
        const bool idle = queue_.empty();
        if (rc == SQLITE_OK && open && (Clock::now() >= due || (idle && stop_))) {
            lock.unlock();
            rc = commit(db_);
            open = false;
            lock.lock();
        }
        if (rc != SQLITE_OK) {
            traceFailure("run file write failed", db_);
            const std::string reason = runFileFailureReason(
                rc, sqlite3_system_errno(db_), std::filesystem::path(path_).parent_path().string());
            open = false;
            pendingScans_ = 0;
            // Busy meanwhile: no waiter takes the connection before the
            // failure is kept.
            busy_ = true;
            lock.unlock();
            const bool closed = closeAfterFailure(rc, reason);
            lock.lock();
            busy_ = false;
            failure_ = fromSqlite(rc) == S_OK ? E_FAIL : fromSqlite(rc);
            failureReason_ = reason;
            closedAfterFailure_ = closed;
        }
        changed_.notify_all();
        if (stop_ && queue_.empty() && !open)
            return;
    }
}

HRESULT RunFileWriter::waitDrained() {
    // An empty task asks the thread to commit the batch it has open.
    HRESULT hr = push(Task(), false);
    if (FAILED(hr))
        return hr;
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return (queue_.empty() && !busy_) || FAILED(failure_); });
    return failure_;
}

HRESULT RunFileWriter::writeDevice(const DeviceInformationValues& d, const ScanHeaderValues& h,
                                   bool referenceCorrection) {
    // The header's choice holds for every scan, so it is taken before the first.
    const bool uncompressed = h.noCompression != 0 && !scanQueued_;
    if (uncompressed)
        settings_.codec = BlobCodec::None;
    const std::string encoding = blobCodecName(settings_.codec);
    return push(
        [d, h, referenceCorrection, encoding](sqlite3* db) {
            Statement s(db, "INSERT OR REPLACE INTO device VALUES(1,?,?,?,?,?,?,?,?,?,?,?)");
            s.bind(1, d.firstNumber).bind(2, d.instrumentKind).bind(3, d.driverVersion);
            s.bind(4, d.firmwareVersion).bind(5, d.modelName).bind(6, d.serialNumber);
            s.bind(7, d.secondNumber).bind(8, d.deviceTypeCode).bind(9, d.code);
            s.bind(10, h.deviceTypeCode).bind(11, h.spectraPerScan);
            int rc = s.run();
            for (size_t i = 0; rc == SQLITE_OK && i < h.formats.size(); ++i) {
                const SpectrumFormatValues& f = h.formats[i];
                Statement sf(db, "INSERT OR REPLACE INTO spectrum_format VALUES(?,?,?,?,?)");
                sf.bind(1, static_cast<int64_t>(i)).bind(2, f.formatId).bind(3, f.storageMode);
                sf.bind(4, f.third).bind(5, f.fourth);
                rc = sf.run();
                for (size_t j = 0; rc == SQLITE_OK && j < f.points.size(); ++j) {
                    const PointValueFormatValues& p = f.points[j];
                    Statement sp(db, "INSERT OR REPLACE INTO point_format VALUES(?,?,?,?,?,?)");
                    sp.bind(1, static_cast<int64_t>(i)).bind(2, static_cast<int64_t>(j));
                    sp.bind(3, p.pointKind).bind(4, p.scale).bind(5, p.dataType).bind(6, p.fourth);
                    rc = sp.run();
                }
            }
            if (rc == SQLITE_OK) {
                Statement sr(db, "UPDATE run SET reference_correction = ?, encoding = ?");
                rc = sr.bind(1, static_cast<int32_t>(referenceCorrection)).bind(2, encoding).run();
            }
            return rc;
        },
        false);
}

HRESULT RunFileWriter::writeActualDefinitions(const std::vector<ActualDefinition>& definitions) {
    return push(
        [definitions](sqlite3* db) {
            int rc = exec(db, "DELETE FROM actual_definition");
            for (size_t i = 0; rc == SQLITE_OK && i < definitions.size(); ++i) {
                Statement s(db, "INSERT INTO actual_definition VALUES(?,?,?,?)");
                s.bind(1, static_cast<int64_t>(i)).bind(2, definitions[i].id);
                s.bind(3, definitions[i].name).bind(4, definitions[i].unit);
                rc = s.run();
            }
            return rc;
        },
        false);
}

HRESULT RunFileWriter::writeTimeSegment(const TimeSegmentValues& t) {
    return push(
        [t](sqlite3* db) {
            Statement s(db, "INSERT OR REPLACE INTO time_segment VALUES(?,?,?,?,?)");
            s.bind(1, t.id).bind(2, t.startTime).bind(3, t.endTime).bind(4, t.scans);
            return s.bind(5, t.state).run();
        },
        false);
}

HRESULT RunFileWriter::writeScan(StoredScan scan) {
    scanQueued_ = true;
    auto packed = std::make_shared<PackedScan>();
    packed->scan = std::move(scan);
    const BlobCodec codec = settings_.codec;
    // The writer thread runs the tasks in queue order and waits for each
    // scan's blobs, so the scans' order and the batch rule do not depend on
    // which compressor finishes first.
    HRESULT hr = push(
        [this, packed](sqlite3* db) {
            packed->wait();
            for (const std::vector<uint8_t>& blob : packed->blobs)
                batchBytes_ += blob.size();
            return insertScan(db, *packed);
        },
        true);
    if (SUCCEEDED(hr)) {
        std::lock_guard lock(packMutex_);
        packJobs_.push_back([packed, codec] { packed->pack(codec); });
        packChanged_.notify_one();
    }
    return hr;
}

void RunFileWriter::runCompressor() {
    std::unique_lock lock(packMutex_);
    for (;;) {
        packChanged_.wait(lock, [&] { return !packJobs_.empty() || packStop_; });
        if (packJobs_.empty())
            return; // stopped and drained
        std::function<void()> job = std::move(packJobs_.front());
        packJobs_.pop_front();
        lock.unlock();
        job();
        lock.lock();
    }
}

HRESULT RunFileWriter::writeActuals(std::vector<StoredActual> actuals) {
    return push(
        [actuals = std::move(actuals)](sqlite3* db) {
            int rc = SQLITE_OK;
            for (size_t i = 0; rc == SQLITE_OK && i < actuals.size(); ++i) {
                const StoredActual& a = actuals[i];
                Statement s(db, "INSERT INTO actual(id, retention_time, value_type, value_int, "
                                "value_real) VALUES(?,?,?,?,?)");
                s.bind(1, a.id)
                    .bind(2, a.retentionTime)
                    .bind(3, static_cast<int32_t>(a.value.vt()));
                if (a.value.vt() == VT_I4)
                    s.bind(4, a.value.lVal()).bind(5, 0.0);
                else
                    s.bind(4, int64_t{0}).bind(5, a.value.dblVal());
                rc = s.run();
            }
            return rc;
        },
        false);
}

HRESULT RunFileWriter::writeCalibration(int32_t id, int32_t scanId, const CalibrationValues& c) {
    return push(
        [id, scanId, c](sqlite3* db) {
            Statement s(db, "INSERT OR REPLACE INTO calibration "
                            "VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
            s.bind(1, id).bind(2, scanId).bind(3, c.a).bind(4, c.t0).bind(5, c.minTime);
            s.bind(6, c.maxTime);
            for (int i = 0; i < 6; ++i)
                s.bind(7 + i, c.coefficients[static_cast<size_t>(i)]);
            s.bind(13, c.reserved1)
                .bind(14, c.traditionalWeighting)
                .bind(15, c.polynomialWeighting);
            return s.run();
        },
        false);
}

HRESULT RunFileWriter::close() {
    HRESULT hr =
        push([](sqlite3* db) { return exec(db, "UPDATE run SET state = 'closed'"); }, false);
    if (SUCCEEDED(hr))
        hr = waitDrained();
    std::lock_guard lock(mutex_);
    if (SUCCEEDED(hr)) {
        if (sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) !=
            SQLITE_OK)
            traceFailure("checkpoint of the run file failed", db_); // the log still holds it
    } else if (closedAfterFailure_) {
        hr = S_OK; // closed as aborted at its failure
    }
    removeReserve();
    return hr;
}

std::string RunFileWriter::failureReason() const {
    std::lock_guard lock(mutex_);
    return failureReason_;
}

int64_t dataWriterLastCommitted() {
    return g_lastCommitted;
}

int64_t RunFileWriter::committedScans() const {
    std::lock_guard lock(mutex_);
    return committed_;
}

void RunFileWriter::setCommitCallback(CommitCallback callback) {
    std::lock_guard lock(mutex_);
    onCommit_ = std::move(callback);
}

// ---- reading ----

HRESULT RunFileReader::open(const std::string& path, std::unique_ptr<RunFileReader>* out) {
    out->reset();
    std::unique_ptr<RunFileReader> r(new RunFileReader());
    // Read-write so that a run left by a crashed writer has its log recovered.
    int rc = sqlite3_open_v2(path.c_str(), &r->db_, SQLITE_OPEN_READWRITE, nullptr);
    // Another connection (the writer's last checkpoint, a second reader's
    // log recovery) may hold the file for a moment: wait for it, not fail.
    if (rc == SQLITE_OK)
        rc = sqlite3_busy_timeout(r->db_, kBusyWaitMs);
    if (rc == SQLITE_OK) {
        Statement s(r->db_, "SELECT state FROM run WHERE id = 1");
        rc = s.step() == SQLITE_ROW ? SQLITE_OK : SQLITE_CORRUPT;
    }
    if (rc != SQLITE_OK) {
        traceFailure("not a run file: " + path, r->db_);
        return E_FAIL;
    }
    *out = std::move(r);
    return S_OK;
}

RunFileReader::~RunFileReader() {
    if (db_)
        sqlite3_close(db_);
}

std::string RunFileReader::state() const {
    std::lock_guard lock(mutex_);
    Statement s(db_, "SELECT state FROM run");
    return s.step() == SQLITE_ROW ? s.text(0) : std::string();
}

std::string RunFileReader::started() const {
    std::lock_guard lock(mutex_);
    Statement s(db_, "SELECT started FROM run"); // none in a file written before the column
    return s.step() == SQLITE_ROW ? s.text(0) : std::string();
}

std::string RunFileReader::aborted() const {
    std::lock_guard lock(mutex_);
    Statement s(db_, "SELECT aborted FROM run");
    return s.step() == SQLITE_ROW ? s.text(0) : std::string();
}

HRESULT recordRunAborted(const std::string& path, const std::string& reason) {
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_busy_timeout(db, kBusyWaitMs);
    if (rc == SQLITE_OK) {
        Statement s(db, "UPDATE run SET aborted = ? WHERE id = 1");
        rc = s.bind(1, reason).run();
        if (rc == SQLITE_OK && sqlite3_changes(db) != 1)
            rc = SQLITE_CORRUPT;
    }
    if (rc != SQLITE_OK)
        traceFailure("cannot record the abort in " + path, db);
    sqlite3_close(db);
    return fromSqlite(rc);
}

bool RunFileReader::referenceCorrection() const {
    std::lock_guard lock(mutex_);
    Statement s(db_, "SELECT reference_correction FROM run");
    return s.step() == SQLITE_ROW && s.i32(0) != 0;
}

DeviceInformationValues RunFileReader::device() const {
    std::lock_guard lock(mutex_);
    DeviceInformationValues d;
    Statement s(db_, "SELECT * FROM device");
    if (s.step() == SQLITE_ROW)
        d = DeviceInformationValues{s.i32(1),  s.text(2), s.text(3), s.text(4), s.text(5),
                                    s.text(6), s.i32(7),  s.i32(8),  s.i32(9)};
    return d;
}

ScanHeaderValues RunFileReader::header() const {
    std::lock_guard lock(mutex_);
    ScanHeaderValues h;
    Statement s(db_, "SELECT header_device_type_code, spectra_per_scan FROM device");
    if (s.step() == SQLITE_ROW) {
        h.deviceTypeCode = s.i32(0);
        h.spectraPerScan = s.i32(1);
    }
    Statement f(db_, "SELECT position, format_id, storage_mode, third, fourth FROM "
                     "spectrum_format ORDER BY position");
    while (f.step() == SQLITE_ROW) {
        SpectrumFormatValues v{f.i32(1), f.i32(2), f.i32(3), f.i32(4), {}};
        Statement p(db_, "SELECT point_kind, scale, data_type, fourth FROM point_format WHERE "
                         "format_position = ? ORDER BY position");
        p.bind(1, f.i64(0));
        while (p.step() == SQLITE_ROW)
            v.points.push_back(PointValueFormatValues{p.i32(0), p.real(1), p.i32(2), p.i32(3)});
        h.formats.push_back(v);
    }
    return h;
}

std::vector<TimeSegmentValues> RunFileReader::timeSegments() const {
    std::lock_guard lock(mutex_);
    std::vector<TimeSegmentValues> out;
    Statement s(db_, "SELECT * FROM time_segment ORDER BY id");
    while (s.step() == SQLITE_ROW)
        out.push_back(TimeSegmentValues{s.i32(0), s.real(1), s.real(2), s.i32(3), s.i32(4)});
    return out;
}

std::vector<ActualDefinition> RunFileReader::actualDefinitions() const {
    std::lock_guard lock(mutex_);
    std::vector<ActualDefinition> out;
    Statement s(db_, "SELECT id, name, unit FROM actual_definition ORDER BY position");
    while (s.step() == SQLITE_ROW)
        out.push_back(ActualDefinition{s.i32(0), s.text(1), s.text(2)});
    return out;
}

std::vector<StoredActual> RunFileReader::actuals() const {
    std::lock_guard lock(mutex_);
    std::vector<StoredActual> out;
    Statement s(db_, "SELECT id, retention_time, value_type, value_int, value_real FROM actual "
                     "ORDER BY row");
    while (s.step() == SQLITE_ROW)
        out.push_back(StoredActual{s.i32(0), s.real(1),
                                   s.i32(2) == VT_I4 ? Variant(s.i32(3)) : Variant(s.real(4))});
    return out;
}

std::vector<int32_t> RunFileReader::scanIds() const {
    std::lock_guard lock(mutex_);
    std::vector<int32_t> out;
    Statement s(db_, "SELECT scan_id FROM scan ORDER BY retention_time, scan_id");
    while (s.step() == SQLITE_ROW)
        out.push_back(s.i32(0));
    return out;
}

ScanRecordValues RunFileReader::scanRecord(int32_t scanId) const {
    std::optional<StoredScan> s = read(scanId, false);
    return s ? s->record : ScanRecordValues{};
}

std::optional<StoredScan> RunFileReader::scan(int32_t scanId) const {
    return read(scanId, true);
}

std::vector<int32_t> RunFileReader::storedFormats(int32_t scanId) const {
    std::lock_guard lock(mutex_);
    std::vector<int32_t> out;
    Statement s(db_, "SELECT format_id FROM points WHERE scan_id = ? AND flag = 0 "
                     "GROUP BY format_id ORDER BY MIN(position)");
    s.bind(1, scanId);
    while (s.step() == SQLITE_ROW)
        out.push_back(s.i32(0));
    return out;
}

std::optional<StoredScan> RunFileReader::read(int32_t scanId, bool withPoints) const {
    std::lock_guard lock(mutex_);
    Statement s(db_, "SELECT * FROM scan WHERE scan_id = ?");
    s.bind(1, scanId);
    if (s.step() != SQLITE_ROW)
        return std::nullopt;
    StoredScan out;
    ScanRecordValues& r = out.record;
    r.scanId = s.i32(0);
    r.experimentId = s.i32(1);
    r.timeSegmentId = s.i32(2);
    r.retentionTime = s.real(3);
    r.msLevel = s.i32(4);
    r.scanType = s.i32(5);
    r.totalAbundance = s.real(6);
    r.basePeakMass = s.real(7);
    r.basePeakAbundance = s.real(8);
    r.calibrationId = s.i32(9);
    r.cycleNumber = s.i32(10);
    r.ionMode = s.i32(11);
    r.polarity = s.i32(12);
    r.fragmentor = s.real(13);
    r.collisionEnergy = s.real(14);
    r.precursorMass = s.real(15);
    r.transientsValue = s.real(16);
    r.samplingInterval = s.real(17);
    r.reserved = s.real(18);
    r.chargeState = s.i32(19);
    r.chromatogramScale = static_cast<float>(s.real(20));
    r.hasDataDependent = s.i32(21) != 0;
    r.dataDependent = DataDependentValues{s.i32(22), s.real(23)};
    r.isolationTarget = s.real(24);
    r.isolationLowerOffset = s.real(25);
    r.isolationUpperOffset = s.real(26);
    Statement sp(db_, "SELECT format_id, first_mass, last_mass, reserved1, base_peak_abundance, "
                      "reserved2 FROM spectrum WHERE scan_id = ? ORDER BY position");
    sp.bind(1, scanId);
    while (sp.step() == SQLITE_ROW)
        r.spectra.push_back(SpectrumParametersValues{sp.i32(0), sp.real(1), sp.real(2), sp.real(3),
                                                     sp.real(4), sp.real(5)});
    if (!withPoints)
        return out;
    Statement codecRow(db_, "SELECT encoding FROM run");
    const BlobCodec codec = codecRow.step() == SQLITE_ROW
                                ? blobCodecFromName(codecRow.text(0)).value_or(BlobCodec::Zstd)
                                : BlobCodec::Zstd;
    Statement pt(db_, "SELECT format_id, flag, point_kind, value_type, count, raw_bytes, data "
                      "FROM points WHERE scan_id = ? ORDER BY position");
    pt.bind(1, scanId);
    while (pt.step() == SQLITE_ROW) {
        StoredPoints p{pt.i32(0), pt.i32(1), pt.i32(2), static_cast<uint16_t>(pt.i32(3)),
                       pt.i32(4), {}};
        const std::vector<uint8_t> packed = pt.blob(6);
        const auto rawBytes = static_cast<size_t>(pt.i64(5));
        if (!decompressBlob(codec, packed.data(), packed.size(), rawBytes,
                            elementSizeOf(p.valueType), &p.raw)) {
            traceWrite(dataWriterTraceModule(), 1, "RunFile", TraceEvent::Print,
                       "a spectrum blob does not decompress");
            return std::nullopt;
        }
        out.points.push_back(std::move(p));
    }
    return out;
}

namespace {
std::optional<CalibrationValues> readCalibration(sqlite3* db, const char* sql, int32_t key) {
    Statement s(db, sql);
    s.bind(1, key);
    if (s.step() != SQLITE_ROW)
        return std::nullopt;
    CalibrationValues c;
    c.a = s.real(2);
    c.t0 = s.real(3);
    c.minTime = s.real(4);
    c.maxTime = s.real(5);
    for (int i = 0; i < 6; ++i)
        c.coefficients[static_cast<size_t>(i)] = s.real(6 + i);
    c.reserved1 = s.i64(12);
    c.traditionalWeighting = s.i32(13);
    c.polynomialWeighting = s.i32(14);
    return c;
}
} // namespace

std::optional<CalibrationValues> RunFileReader::defaultCalibration(int32_t id) const {
    std::lock_guard lock(mutex_);
    return readCalibration(db_, "SELECT * FROM calibration WHERE id = ? AND scan_id = 0", id);
}

std::optional<CalibrationValues> RunFileReader::scanCalibration(int32_t scanId) const {
    std::lock_guard lock(mutex_);
    return readCalibration(db_, "SELECT * FROM calibration WHERE scan_id = ? AND id = 0", scanId);
}

HRESULT RunFileReader::integrityCheck(std::string* result) const {
    std::lock_guard lock(mutex_);
    Statement s(db_, "PRAGMA integrity_check");
    result->clear();
    while (s.step() == SQLITE_ROW)
        *result += s.text(0);
    return *result == "ok" ? S_OK : E_FAIL;
}
