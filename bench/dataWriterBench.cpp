// The data writing's throughput: spectra of 262,144 points (32-bit profile
// plus a peak list of 2,000 peaks) go through the writer bridge into a run
// file (compressed on its writer thread, one commit per 32 scans), against
// the same raw bytes written to a plain file with one fsync per batch of 32.
// Both codecs are measured; then the mzML export of the run file. Each case
// takes turns with its baseline over a few rounds; the median is reported.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "CDataWriter.h"
#include "CPellamDataWriter.h"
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
    const auto start = Clock::now();
    if (FAILED(exportRunToMzML(exportRun, base + "/run.mzML"))) {
        std::fprintf(stderr, "bench_dataWriter: export failed\n");
        return 1;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("mzML export: %d spectra in %.2f s, %.1f spectra/s (%.1f MB file)\n", 2 * kScans,
                seconds, 2 * kScans / seconds,
                static_cast<double>(fs::file_size(base + "/run.mzML")) / 1e6);
    fs::remove_all(base);
    return 0;
}
