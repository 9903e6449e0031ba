// The data writing's throughput: spectra of 262,144 points (32-bit profile
// plus a peak list of 2,000 peaks) go through the writer bridge into a run
// file (compressed on its writer thread, a commit per 32 scans or a
// megabyte of packed spectra), against the same raw bytes written to a
// plain file with one fsync per batch of 32. Both codecs are measured; then
// the mzML export of the run file. Each case takes turns with its baseline
// over a few rounds; the median is reported. Last, the run file's log over
// five minutes of the configuration's top rate (40 spectra a second of
// 82,176 points) on a time scale, written as fast as the writer takes them:
// the largest it grew to after any commit, against its limit, compressed
// and (for a minute) stored as they are.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "CDataWriter.h"
#include "dataFiles/CPellamDataWriter.h"
#include "mzmlExport.h"
#include "runFile.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int32_t kPoints = 262'144;
constexpr int32_t kPeaks = 2'000;
constexpr int kScans = 128;
constexpr int kBatch = 32;
constexpr int kRounds = 3;

struct Spectrum {
    std::vector<int32_t> profile;
    std::vector<double> times, heights;
};

// A detector trace: low noise with a few hundred peaks, as a survey scan looks.
Spectrum makeSpectrum(unsigned seed) {
    std::mt19937 rng(seed);
    std::poisson_distribution<int> noise(3.0);
    Spectrum s;
    s.profile.resize(kPoints);
    for (int32_t& v : s.profile)
        v = noise(rng);
    std::uniform_int_distribution<int> where(10, kPoints - 10);
    for (int p = 0; p < 300; ++p) {
        const int c = where(rng);
        const int h = 200 + static_cast<int>(rng() % 50'000);
        for (int d = -4; d <= 4; ++d)
            s.profile[static_cast<size_t>(c + d)] += h / (1 + d * d);
    }
    for (int p = 0; p < kPeaks; ++p) {
        s.times.push_back(15'000.0 + 0.5 * where(rng));
        s.heights.push_back(static_cast<double>(rng() % 50'000));
    }
    std::sort(s.times.begin(), s.times.end());
    return s;
}

double rawBytesPerScan() {
    return kPoints * 4.0 + 16.0 + kPeaks * 12.0;
}

MSScanRecord record(int32_t id) {
    MSScanRecord r;
    r.scanId = id;
    r.experimentId = 1;
    r.timeSegmentId = 1;
    r.retentionTime = 0.001 * id;
    r.msLevel = 1;
    r.scanType = 1;
    r.ionMode = 4;
    r.polarity = 0;
    r.format1.storageMode = 2;
    r.format2.storageMode = 3;
    return r;
}

double throughBridge(const std::vector<Spectrum>& spectra, const std::string& folder) {
    CPellamDataWriter bridge(true, "bench", "0", 1, "5.0", "5.00.02");
    const auto start = Clock::now();
    if (FAILED(bridge.InitializeDataWriting(Bstr(folder), false, true, false))) {
        std::fprintf(stderr, "bench_dataWriter: cannot open %s\n", folder.c_str());
        std::exit(1);
    }
    DefaultCalibrationRecord cal;
    cal.coefA = 1.0 / 1450.0;
    cal.coefB = 120.0;
    bridge.SetExternalCalibrationCoefficients(0, cal);
    for (int i = 0; i < kScans; ++i) {
        const Spectrum& s = spectra[static_cast<size_t>(i) % spectra.size()];
        if (FAILED(bridge.WriteBothProfilePeakData(record(i + 1), 15'000.0, 0.5, kPoints,
                                                   s.profile.data(), kPeaks, s.times.data(),
                                                   s.heights.data()))) {
            std::fprintf(stderr, "bench_dataWriter: write failed\n");
            std::exit(1);
        }
    }
    bridge.CloseDataWriting();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double rawFile(const std::vector<Spectrum>& spectra, const std::string& path) {
    const auto start = Clock::now();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const double head[2] = {15'000.0, 0.5};
    std::vector<float> heights(kPeaks);
    bool ok = fd >= 0;
    for (int i = 0; ok && i < kScans; ++i) {
        const Spectrum& s = spectra[static_cast<size_t>(i) % spectra.size()];
        std::copy(s.heights.begin(), s.heights.end(), heights.begin());
        ok = ::write(fd, head, sizeof head) == sizeof head &&
             ::write(fd, s.profile.data(), kPoints * 4) == kPoints * 4 &&
             ::write(fd, s.times.data(), kPeaks * 8) == kPeaks * 8 &&
             ::write(fd, heights.data(), kPeaks * 4) == kPeaks * 4;
        if ((i + 1) % kBatch == 0)
            ok = ok && ::fsync(fd) == 0;
    }
    ok = ok && ::fsync(fd) == 0;
    if (fd >= 0)
        ::close(fd);
    if (!ok) {
        std::fprintf(stderr, "bench_dataWriter: raw write failed\n");
        std::exit(1);
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The largest size of the log after any commit of `seconds` of top-rate
// profile spectra, and the finished file's size.
struct LogFigures {
    int64_t largestLog = 0;
    int64_t file = 0;
    int commits = 0;
    double wallSeconds = 0;
};

LogFigures logOverRun(const std::vector<Spectrum>& spectra, BlobCodec codec, double seconds,
                      const std::string& folder) {
    constexpr int32_t kTopRatePoints = 82'176;
    constexpr double kTopRate = 40.0;
    RunFileSettings settings;
    settings.codec = codec == BlobCodec::None ? BlobCodec::Zstd : codec;
    std::unique_ptr<RunFileWriter> writer;
    if (FAILED(RunFileWriter::create(folder, "bench.xsd", settings, &writer))) {
        std::fprintf(stderr, "bench_dataWriter: cannot open %s\n", folder.c_str());
        std::exit(1);
    }
    LogFigures figures;
    const std::string log = writer->path() + "-wal";
    writer->setCommitCallback([&](int64_t) {
        std::error_code ec;
        const auto size = static_cast<int64_t>(fs::file_size(log, ec));
        if (!ec)
            figures.largestLog = std::max(figures.largestLog, size);
        ++figures.commits;
    });
    ScanHeaderValues header;
    header.spectraPerScan = 1;
    header.formats = {{1, 2, 1, 512, {{7, 1.0, 6, 3}, {15, 1.0, 3, 2}}}};
    header.noCompression = codec == BlobCodec::None ? 1 : 0;
    writer->writeDevice(DeviceInformationValues{}, header, false);
    const auto start = Clock::now();
    const auto scans = static_cast<int32_t>(seconds * kTopRate);
    for (int32_t id = 1; id <= scans; ++id) {
        const Spectrum& s = spectra[static_cast<size_t>(id) % spectra.size()];
        StoredScan scan;
        scan.record.scanId = id;
        scan.record.msLevel = 1;
        scan.record.retentionTime = id / kTopRate / 60.0;
        const double axis[2] = {15'000.0, 0.5};
        StoredPoints x{1, 0, 7, VT_R8, 2, std::vector<uint8_t>(sizeof axis)};
        std::memcpy(x.raw.data(), axis, sizeof axis);
        StoredPoints y{1,
                       0,
                       15,
                       VT_I4,
                       kTopRatePoints,
                       std::vector<uint8_t>(kTopRatePoints * sizeof(int32_t))};
        std::memcpy(y.raw.data(), s.profile.data() + (id % 3) * kTopRatePoints, y.raw.size());
        scan.points = {std::move(x), std::move(y)};
        if (FAILED(writer->writeScan(std::move(scan)))) {
            std::fprintf(stderr, "bench_dataWriter: write failed\n");
            std::exit(1);
        }
    }
    writer->close();
    figures.wallSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::error_code ec;
    figures.file = static_cast<int64_t>(fs::file_size(folder + "/" + kRunFileName, ec));
    writer.reset();
    fs::remove_all(folder);
    return figures;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main() {
    setenv("QTOF_MZML_EXPORT", "0", 1); // the export is timed on its own below
    if (!std::getenv("QTOF_INSTALL_FOLDER"))
        setenv("QTOF_INSTALL_FOLDER", QTOF_CONFIG_DIR, 1);
    char name[] = "/tmp/dataWriterBenchXXXXXX";
    const std::string base = mkdtemp(name);
    std::vector<Spectrum> spectra;
    for (unsigned i = 0; i < 8; ++i)
        spectra.push_back(makeSpectrum(i + 1));
    const double mb = kScans * rawBytesPerScan() / 1e6;
    std::printf("Data writing: %d scans of %d profile points and %d peaks (%.1f MB raw), "
                "commit/fsync per %d scans, median of %d rounds\n",
                kScans, kPoints, kPeaks, mb, kBatch, kRounds);
    std::printf("%-6s %12s %10s %14s %8s %8s\n", "codec", "spectra/s", "MB/s", "raw file MB/s",
                "ratio", "target");
    std::string exportRun;
    for (const BlobCodec codec : {BlobCodec::Zstd, BlobCodec::Zlib}) {
        dataWriterRunFileSettings().codec = codec;
        std::vector<double> bridge, raw;
        for (int r = 0; r < kRounds; ++r) {
            const std::string folder = base + "/" + blobCodecName(codec) + std::to_string(r) + ".d";
            raw.push_back(rawFile(spectra, base + "/raw.bin"));
            bridge.push_back(throughBridge(spectra, folder));
            if (r + 1 < kRounds || codec != BlobCodec::Zstd)
                fs::remove_all(folder);
            else
                exportRun = folder + "/" + kRunFileName;
        }
        const double b = median(bridge), w = median(raw);
        std::printf("%-6s %12.1f %10.1f %14.1f %8.2f %8s\n", blobCodecName(codec).c_str(),
                    kScans / b, mb / b, mb / w, w / b, ">= 0.5");
    }
    // The profile spectra, one a scan, as the export writes them by default
    // (zlib, 32-bit intensities).
    MzMLExportOptions profiles;
    profiles.spectra = MzMLExportOptions::Spectra::Profile;
    const auto start = Clock::now();
    if (FAILED(exportRunToMzML(exportRun, base + "/run.mzML", nullptr, profiles))) {
        std::fprintf(stderr, "bench_dataWriter: export failed\n");
        return 1;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("mzML export: %d profile spectra in %.2f s, %.1f spectra/s (%.1f MB file)\n",
                kScans, seconds, kScans / seconds,
                static_cast<double>(fs::file_size(base + "/run.mzML")) / 1e6);
    fs::remove(base + "/run.mzML");

    std::printf("\nRun file log at the top rate (40 spectra/s of 82,176 points), written as "
                "fast as taken; limit %.1f MB\n",
                static_cast<double>(kRunFileLogLimitBytes) / 1048576.0);
    std::printf("%-6s %10s %8s %8s %14s %10s %8s\n", "codec", "run (min)", "spectra", "commits",
                "largest log MB", "file MB", "wall s");
    for (const auto& [codec, run] : {std::pair{BlobCodec::Zstd, 300.0}, {BlobCodec::None, 60.0}}) {
        const LogFigures f = logOverRun(spectra, codec, run, base + "/log.d");
        std::printf("%-6s %10.1f %8d %8d %14.2f %10.1f %8.1f\n", blobCodecName(codec).c_str(),
                    run / 60.0, static_cast<int>(run * 40.0), f.commits,
                    static_cast<double>(f.largestLog) / 1048576.0,
                    static_cast<double>(f.file) / 1048576.0, f.wallSeconds);
    }
    fs::remove_all(base);
    return 0;
}
