// Writes the seed inputs of the fuzz targets whose files the project's own
// writers make: a data-atom file saved as the console's "saveatom" saves
// containers, a run file of the data-file writer and a metafile picture as
// the spectrum plots export them (writeEngineSeeds writes the decision
// engine's). The other seeds are files of config/ (see
// fuzz/corpus/README.md). Run from the top folder:
//   writeFuzzSeeds fuzz/corpus
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "atom.h"
#include "dataContainer.h"
#include "emfWriter.h"
#include "parameterBlock.h"
#include "runFile.h"
#include "velmond.h"

#include <sqlite3.h>

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeSeed(const fs::path& corpus, const std::string& target, const std::string& name,
               const std::vector<uint8_t>& bytes) {
    fs::create_directories(corpus / target);
    std::ofstream(corpus / target / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// A format-1 container of one range of `points` counts.
std::vector<uint32_t> container(uint32_t number, int points) {
    std::vector<uint32_t> atom(kFirstRangePointsWord + points, 0);
    atom[CAtom::ulLen] = static_cast<uint32_t>(atom.size());
    atom[CAtom::ulType] = eDataContainer;
    atom[CAtom::ulSrc] = kSrcServer;
    atom[CAtom::m_ulDataFormat] = kFormatRanges;
    atom[CAtom::m_ulSignalTag] = number;
    uint32_t* block = atom.data() + kSetpointBlockWord;
    setBlockFloat(block, e_numberOfPoints, static_cast<float>(points));
    setBlockInt(block, e_numberOfDataRanges, 1);
    setBlockInt(block, e_range_start_segments, 100);
    setBlockInt(block, e_range_length_segments, points);
    atom[kRangeTotalWord] = static_cast<uint32_t>(points + 2);
    atom[kRangeMarkerWord] = 1;
    atom[kFirstRangeCountWord] = static_cast<uint32_t>(points);
    atom[kFirstRangeCountWord + 1] = 100;
    for (int i = 0; i < points; ++i)
        atom[kFirstRangePointsWord + i] = static_cast<uint32_t>((i * 37) % 250);
    return atom;
}

// Byte 0 asks for the second container; the file holds two with a ping between.
void dataAtomFile(const fs::path& corpus, const fs::path& scratch) {
    std::vector<uint8_t> bytes{1};
    std::vector<uint32_t> ping(kAtomHeaderWords, 0);
    ping[CAtom::ulLen] = kAtomHeaderWords;
    ping[CAtom::ulType] = ePing;
    const std::vector<std::vector<uint32_t>> atoms{container(1, 64), ping, container(2, 16)};
    for (const std::vector<uint32_t>& atom : atoms) {
        const fs::path file = scratch / "saved.atom";
        storeAtom(atom.data(), file.c_str());
        const std::vector<uint8_t> saved = readAll(file);
        bytes.insert(bytes.end(), saved.begin(), saved.end());
    }
    writeSeed(corpus, "fuzz_dataAtomFile", "two-containers-and-a-ping", bytes);
}

template <class T>
StoredPoints points(int32_t formatId, int32_t kind, uint16_t type, const std::vector<T>& values) {
    StoredPoints p;
    p.formatId = formatId;
    p.pointKind = kind;
    p.valueType = type;
    p.count = static_cast<int32_t>(values.size());
    p.raw.resize(values.size() * sizeof(T));
    std::memcpy(p.raw.data(), values.data(), p.raw.size());
    return p;
}

// A survey stored as profile and peaks and one MS/MS scan of it, on one calibration.
void runFile(const fs::path& corpus, const fs::path& scratch) {
    constexpr int32_t kProfile = 1;
    constexpr int32_t kPeaks = 2;
    std::unique_ptr<RunFileWriter> writer;
    if (FAILED(RunFileWriter::create((scratch / "run").string(), "scan.xsd", RunFileSettings{},
                                     &writer)))
        return;
    DeviceInformationValues device;
    device.modelName = "Z1000";
    device.serialNumber = "SN0001";
    device.driverVersion = "5.00.02";
    ScanHeaderValues header;
    header.spectraPerScan = 2;
    header.formats = {{kProfile, 2, 1, 512, {{7, 1.0, 6, 3}, {15, 1.0, 3, 2}}},
                      {kPeaks, 3, 8, 0, {{7, 1.0, 6, 2}, {15, 1.0, 5, 2}}}};
    writer->writeDevice(device, header, false);
    CalibrationValues calibration;
    calibration.a = 1.0 / 1450.0;
    calibration.t0 = 120.0;
    calibration.minTime = 1000.0;
    calibration.maxTime = 90000.0;
    writer->writeCalibration(1, 0, calibration);
    for (int32_t id = 1; id <= 2; ++id) {
        StoredScan scan;
        ScanRecordValues& r = scan.record;
        r.scanId = id;
        r.experimentId = id;
        r.timeSegmentId = 1;
        r.retentionTime = 0.01 * id;
        r.msLevel = id;
        r.calibrationId = 1;
        r.totalAbundance = 1000.0 * id;
        r.basePeakMass = 322.0;
        r.basePeakAbundance = 50.0;
        if (id == 2) {
            r.precursorMass = 622.03;
            r.chargeState = 1;
            r.collisionEnergy = 17.4;
            r.hasDataDependent = true;
            r.dataDependent.parentScanId = 1;
        }
        scan.points.push_back(points<double>(kProfile, 7, VT_R8, {15000.0, 0.5}));
        scan.points.push_back(points<int32_t>(kProfile, 15, VT_I4, std::vector<int32_t>(16, 7)));
        scan.points.push_back(points<double>(kPeaks, 7, VT_R8, {20000.0, 25000.0}));
        scan.points.push_back(points<float>(kPeaks, 15, VT_R4, {10.5f, 20.25f}));
        writer->writeScan(std::move(scan));
    }
    const std::string path = writer->path();
    writer->close();
    writer.reset();
    // The writer's 64 KiB pages make a megabyte of a few rows: the same
    // database on 512-byte pages is a seed the fuzzer can work with.
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK ||
        sqlite3_exec(db,
                     "PRAGMA journal_mode=DELETE; PRAGMA page_size=512; VACUUM; "
                     "PRAGMA journal_mode=WAL;",
                     nullptr, nullptr, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "writeFuzzSeeds: cannot repage %s\n", path.c_str());
        sqlite3_close(db);
        return;
    }
    sqlite3_close(db);
    writeSeed(corpus, "fuzz_runFile", "survey-and-msms.sqlite", readAll(path));
}

// A picture with every record the metafile writer makes: two pens and a
// font, a polyline, texts of each alignment, a colour, a deletion.
void emfPicture(const fs::path& corpus) {
    EmfWriter emf(480, 240);
    const uint32_t axis = emf.createPen(emfColour(0, 0, 0), 1);
    const uint32_t trace = emf.createPen(emfColour(0, 0, 255), 2);
    const uint32_t font = emf.createFont(-13, 700, "Sans");
    emf.selectObject(axis);
    const EmfPoint frame[] = {{40, 10}, {40, 200}, {470, 200}};
    emf.polyline(frame);
    emf.selectObject(trace);
    const EmfPoint peak[] = {{40, 198}, {200, 190}, {240, 20}, {280, 190}, {470, 198}};
    emf.polyline(peak);
    emf.selectObject(font);
    emf.setTextColour(emfColour(128, 0, 0));
    emf.setTextAlign(kEmfAlignCenter | kEmfAlignTop);
    emf.text({240, 205}, "m/z 922.0098", 7);
    emf.setTextAlign(kEmfAlignRight | kEmfAlignBaseline);
    emf.text({38, 20}, "1.0e5", 7);
    emf.deleteObject(trace);
    writeSeed(corpus, "fuzz_emfPicture", "spectrum-plot.emf", emf.bytes());
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: writeFuzzSeeds CORPUS_FOLDER\n");
        return 2;
    }
    const fs::path corpus = argv[1];
    char name[] = "/tmp/fuzzSeedsXXXXXX";
    if (!mkdtemp(name))
        return 1;
    const fs::path scratch = name;
    dataAtomFile(corpus, scratch);
    runFile(corpus, scratch);
    emfPicture(corpus);
    fs::remove_all(scratch);
    return 0;
}
