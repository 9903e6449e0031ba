// The mzML export as a schema-validating reader sees it: run files written
// here scan by scan, exported, and the file validated against the indexed
// mzML 1.1 schema and read back as XML (precursor references, the run's
// start, the index offsets and the checksum the file states, a run of no
// spectrum, a run whose writer stopped without closing it). Also the
// export file's output buffer on its own, fed in every split, and the run
// file's record of an abort.
#include <gtest/gtest.h>

#include <pugixml.hpp>
#include <pwiz/utility/misc/SHA1Calculator.hpp>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "mzmlExport.h"
#include "mzmlFileBuffer.h"
#include "mzmlSchemaCheck.h"
#include "runFile.h"

namespace mzmlExportTest {

namespace {

namespace fs = std::filesystem;

constexpr int32_t kProfile = 1;
constexpr int32_t kPeaks = 2;

class TempFolder {
  public:
    TempFolder() {
        char name[] = "/tmp/mzmlExportXXXXXX";
        path_ = mkdtemp(name);
    }
    ~TempFolder() { fs::remove_all(path_); }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

template <class T>
StoredPoints pointsOf(int32_t formatId, int32_t kind, uint16_t type, const std::vector<T>& values) {
    StoredPoints p;
    p.formatId = formatId;
    p.pointKind = kind;
    p.valueType = type;
    p.count = static_cast<int32_t>(values.size());
    p.raw.resize(values.size() * sizeof(T));
    std::memcpy(p.raw.data(), values.data(), p.raw.size());
    return p;
}

// One scan of a run: its record and the formats it is stored in.
struct ScanPlan {
    int32_t scanId;
    int32_t msLevel;
    int32_t parentScanId; // of an MS/MS scan; 0 for a survey
    std::vector<int32_t> formats;
};

// A run file of the given scans on one default calibration: profile
// spectra as a first flight time and a step with counts, peaks as flight
// times with abundances; closed unless `close` is false (the writer then
// goes as a crashed one leaves it: committed, "open").
std::string writeRun(const std::string& folder, const std::vector<ScanPlan>& plan,
                     bool close = true) {
    std::unique_ptr<RunFileWriter> writer;
    EXPECT_EQ(RunFileWriter::create(folder, "scan.xsd", RunFileSettings{}, &writer), S_OK);
    if (!writer)
        return {};
    DeviceInformationValues device;
    device.modelName = "Z1000";
    device.serialNumber = "SN0002";
    device.driverVersion = "5.00.02";
    ScanHeaderValues header;
    header.spectraPerScan = 2;
    header.formats = {{kProfile, 2, 1, 512, {{7, 1.0, 6, 3}, {15, 1.0, 3, 2}}},
                      {kPeaks, 3, 8, 0, {{7, 1.0, 6, 2}, {15, 1.0, 5, 2}}}};
    EXPECT_EQ(writer->writeDevice(device, header, false), S_OK);
    CalibrationValues calibration;
    calibration.a = 1.0 / 1450.0;
    calibration.t0 = 120.0;
    calibration.minTime = 1000.0;
    calibration.maxTime = 90000.0;
    EXPECT_EQ(writer->writeCalibration(1, 0, calibration), S_OK);
    double minutes = 0.0;
    for (const ScanPlan& s : plan) {
        StoredScan scan;
        ScanRecordValues& r = scan.record;
        r.scanId = s.scanId;
        r.experimentId = s.msLevel;
        r.timeSegmentId = 1;
        r.retentionTime = minutes += 0.01;
        r.msLevel = s.msLevel;
        r.calibrationId = 1;
        r.totalAbundance = 1000.0 * s.scanId;
        r.basePeakMass = 322.0;
        r.basePeakAbundance = 50.0;
        if (s.msLevel > 1) {
            r.precursorMass = 622.03;
            r.chargeState = 1;
            r.collisionEnergy = 17.4;
            r.hasDataDependent = true;
            r.dataDependent.parentScanId = s.parentScanId;
        }
        for (const int32_t format : s.formats) {
            if (format == kProfile) {
                scan.points.push_back(
                    pointsOf<double>(kProfile, 7, VT_R8, std::vector<double>{15000.0, 0.5}));
                scan.points.push_back(
                    pointsOf<int32_t>(kProfile, 15, VT_I4, std::vector<int32_t>(32, 7)));
            } else {
                scan.points.push_back(
                    pointsOf<double>(kPeaks, 7, VT_R8, std::vector<double>{20000.0, 25000.0}));
                scan.points.push_back(
                    pointsOf<float>(kPeaks, 15, VT_R4, std::vector<float>{10.5f, 20.25f}));
            }
        }
        EXPECT_EQ(writer->writeScan(std::move(scan)), S_OK);
    }
    const std::string path = writer->path();
    if (close) {
        EXPECT_EQ(writer->close(), S_OK);
    }
    return path;
}

std::string exported(const std::string& runFile) {
    const std::string mzml = mzmlPathFor(runFile);
    std::string error;
    EXPECT_EQ(exportRunToMzML(runFile, mzml, &error), S_OK) << error;
    return mzml;
}

// The spectrum ids of a document, and the spectrumRef of each precursor by
// the id of its spectrum ("" for a precursor without one).
struct Spectra {
    std::vector<std::string> ids;
    std::map<std::string, std::string> precursorRefs;
};
Spectra spectraOf(const pugi::xml_document& doc) {
    Spectra out;
    for (const pugi::xpath_node& node : doc.select_nodes("//spectrum")) {
        const std::string id = node.node().attribute("id").value();
        out.ids.push_back(id);
        if (const pugi::xml_node p = node.node().select_node(".//precursor").node())
            out.precursorRefs[id] = p.attribute("spectrumRef").value();
    }
    return out;
}

} // namespace

struct SurveyCase {
    const char* name;
    std::vector<int32_t> surveyFormats;
    const char* surveyId; // the spectrum an MS/MS spectrum names
};

void PrintTo(const SurveyCase& c, std::ostream* out) {
    *out << c.name;
}

class SurveyStorage : public ::testing::TestWithParam<SurveyCase> {};

// Surveys stored as profile, as peaks or as both; the MS/MS scans as peaks;
// the last MS/MS scan's survey came before the file began.
TEST_P(SurveyStorage, TheExportValidatesAndEachPrecursorNamesItsSurveysSpectrum) {
    const SurveyCase& c = GetParam();
    TempFolder temp;
    const std::string run = writeRun(temp.path() + "/run", {{1, 1, 0, c.surveyFormats},
                                                            {2, 2, 1, {kPeaks}},
                                                            {3, 2, 1, {kPeaks}},
                                                            {4, 1, 0, c.surveyFormats},
                                                            {5, 2, 4, {kPeaks}},
                                                            {6, 2, 77, {kPeaks}}});
    ASSERT_FALSE(run.empty());
    const std::string mzml = exported(run);
    EXPECT_EQ(mzmlSchemaErrors(mzml), "");

    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file(mzml.c_str()));
    const Spectra spectra = spectraOf(doc);
    EXPECT_EQ(spectra.precursorRefs.at("scan=2 format=2"), c.surveyId);
    EXPECT_EQ(spectra.precursorRefs.at("scan=3 format=2"), c.surveyId);
    EXPECT_EQ(spectra.precursorRefs.at("scan=5 format=2"),
              std::regex_replace(c.surveyId, std::regex("scan=1"), "scan=4"));
    EXPECT_EQ(spectra.precursorRefs.at("scan=6 format=2"), "");
}

INSTANTIATE_TEST_SUITE_P(Formats, SurveyStorage,
                         ::testing::Values(SurveyCase{"Profile", {kProfile}, "scan=1 format=1"},
                                           SurveyCase{"Peaks", {kPeaks}, "scan=1 format=2"},
                                           SurveyCase{
                                               "Both", {kProfile, kPeaks}, "scan=1 format=1"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MzMLExport, TheRunStartsWhenItsFileWasMadeAndEveryListNamesItsProcessing) {
    TempFolder temp;
    const std::string run = writeRun(temp.path() + "/run", {{1, 1, 0, {kProfile}}});
    std::unique_ptr<RunFileReader> reader;
    ASSERT_EQ(RunFileReader::open(run, &reader), S_OK);
    const std::string started = reader->started();
    reader.reset();
    EXPECT_TRUE(std::regex_match(started, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")))
        << started;
    const std::string mzml = exported(run);
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file(mzml.c_str()));
    const pugi::xml_node mzML = doc.child("indexedmzML").child("mzML");
    EXPECT_EQ(std::string(mzML.child("run").attribute("startTimeStamp").value()), started);
    // No empty source-file list: the run names no source file.
    EXPECT_FALSE(mzML.child("fileDescription").child("sourceFileList"));
    const std::string processing =
        mzML.child("dataProcessingList").child("dataProcessing").attribute("id").value();
    ASSERT_FALSE(processing.empty());
    for (const char* list : {"spectrumList", "chromatogramList"})
        EXPECT_EQ(std::string(
                      mzML.child("run").child(list).attribute("defaultDataProcessingRef").value()),
                  processing)
            << list;
    EXPECT_EQ(mzmlSchemaErrors(mzml), "");
}

namespace {

struct IndexCase {
    const char* name;
    std::vector<ScanPlan> plan;
    size_t offsets; // spectra and the TIC
    size_t indexes;
};

void PrintTo(const IndexCase& c, std::ostream* out) {
    *out << c.name;
}

class IndexedFile : public ::testing::TestWithParam<IndexCase> {};

// The bytes the file states: each index offset at its element's start tag,
// the index list at its offset, the checksum of everything up to it. A run
// of no spectrum has the TIC's index alone (the schema takes no index
// without an offset) and still validates.
TEST_P(IndexedFile, TheIndexAndTheChecksumMatchTheBytesOfTheFile) {
    const IndexCase& c = GetParam();
    TempFolder temp;
    const std::string run = writeRun(temp.path() + "/run", c.plan);
    const std::string mzml = exported(run);
    EXPECT_EQ(mzmlSchemaErrors(mzml), "");
    const std::string text = readAll(mzml);
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(text.c_str()));
    const pugi::xml_node indexed = doc.child("indexedmzML");
    size_t offsets = 0;
    for (const pugi::xpath_node& node : indexed.select_nodes("indexList/index/offset")) {
        const std::string id = node.node().attribute("idRef").value();
        const size_t at = std::stoull(node.node().text().get());
        ASSERT_LT(at, text.size());
        const std::string element =
            std::string(node.node().parent().attribute("name").value()) == "chromatogram"
                ? "<chromatogram "
                : "<spectrum ";
        EXPECT_EQ(text.compare(at, element.size(), element), 0) << id;
        EXPECT_NE(text.substr(at, 200).find("id=\"" + id + "\""), std::string::npos) << id;
        ++offsets;
    }
    EXPECT_EQ(offsets, c.offsets);
    const pugi::xml_node list = indexed.child("indexList");
    EXPECT_EQ(static_cast<size_t>(
                  std::distance(list.children("index").begin(), list.children("index").end())),
              c.indexes);
    EXPECT_EQ(list.attribute("count").as_ullong(), c.indexes);
    const size_t indexList = std::stoull(indexed.child("indexListOffset").text().get());
    EXPECT_EQ(text.compare(indexList, 10, "<indexList"), 0);
    const std::string tag = "<fileChecksum>";
    const size_t checksum = text.find(tag);
    ASSERT_NE(checksum, std::string::npos);
    EXPECT_EQ(indexed.child("fileChecksum").text().get(),
              pwiz::util::SHA1Calculator::hash(text.substr(0, checksum + tag.size())));
}

INSTANTIATE_TEST_SUITE_P(
    Runs, IndexedFile,
    ::testing::Values(
        IndexCase{"SpectraAndTheTic", {{1, 1, 0, {kProfile, kPeaks}}, {2, 2, 1, {kPeaks}}}, 4, 2},
        IndexCase{"NoSpectrum", {}, 1, 1}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

// A run whose writer stopped without closing it (a crash): what was
// committed is exported, and the export says the run did not end, in its
// answer and in the run's user parameter; a closed run's export says nothing.
TEST(MzMLExport, ARunThatDidNotEndIsExportedWithWhatItHoldsAndSaysSo) {
    TempFolder temp;
    const std::string run =
        writeRun(temp.path() + "/run",
                 {{1, 1, 0, {kPeaks}}, {2, 1, 0, {kPeaks}}, {3, 1, 0, {kPeaks}}}, false);
    const std::string mzml = mzmlPathFor(run);
    std::string note;
    ASSERT_EQ(exportRunToMzML(run, mzml, &note), S_FALSE) << note;
    EXPECT_EQ(note, "the run did not end: the file holds the 3 spectra committed before its writer "
                    "stopped, the last at 0.03 min of the run");
    EXPECT_EQ(mzmlSchemaErrors(mzml), "");
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file(mzml.c_str()));
    const pugi::xml_node runNode = doc.child("indexedmzML").child("mzML").child("run");
    const pugi::xml_node param =
        runNode.find_child_by_attribute("userParam", "name", kRunDidNotEndParam);
    ASSERT_TRUE(param);
    EXPECT_EQ(std::string(param.attribute("value").value()), note);
    EXPECT_EQ(spectraOf(doc).ids.size(), 3u);

    const std::string closed = writeRun(temp.path() + "/closed", {{1, 1, 0, {kPeaks}}});
    std::string none;
    EXPECT_EQ(exportRunToMzML(closed, mzmlPathFor(closed), &none), S_OK);
    EXPECT_EQ(none, "");
    ASSERT_TRUE(doc.load_file(mzmlPathFor(closed).c_str()));
    EXPECT_FALSE(doc.child("indexedmzML")
                     .child("mzML")
                     .child("run")
                     .find_child_by_attribute("userParam", "name", kRunDidNotEndParam));
}

// A run file written before it kept its start: exported without one, and
// still valid.
TEST(MzMLExport, ARunFileWithoutItsStartExportsWithoutOne) {
    TempFolder temp;
    const std::string run = writeRun(temp.path() + "/run", {{1, 1, 0, {kPeaks}}});
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(run.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "ALTER TABLE run DROP COLUMN started", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    const std::string mzml = exported(run);
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file(mzml.c_str()));
    EXPECT_FALSE(doc.child("indexedmzML").child("mzML").child("run").attribute("startTimeStamp"));
    EXPECT_EQ(mzmlSchemaErrors(mzml), "");
}

// A run file damaged behind its scan list: a spectrum that cannot be made
// fails the export with its reason (never a wait for the spectrum that the
// writer's worker threads cannot give), and no mzML file is left.
TEST(MzMLExport, ASpectrumThatCannotBeReadFailsTheExportWithItsReason) {
    const struct {
        const char* damage;
        const char* reason;
    } cases[] = {
        {"UPDATE points SET data = x'00' WHERE scan_id = 2", "scan 2 cannot be read"},
        {"DELETE FROM calibration", "has no calibration"},
        {"UPDATE points SET count = 3, raw_bytes = 12 WHERE scan_id = 3 AND point_kind = 15",
         "scan 3 "},
    };
    for (const auto& c : cases) {
        TempFolder temp;
        const std::string run =
            writeRun(temp.path() + "/run",
                     {{1, 1, 0, {kProfile, kPeaks}}, {2, 2, 1, {kPeaks}}, {3, 1, 0, {kProfile}}});
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(run.c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, c.damage, nullptr, nullptr, nullptr), SQLITE_OK) << c.damage;
        sqlite3_close(db);
        const std::string mzml = mzmlPathFor(run);
        auto exporting = std::async(std::launch::async, [&] {
            std::string error;
            const HRESULT hr = exportRunToMzML(run, mzml, &error);
            return std::make_pair(hr, error);
        });
        ASSERT_EQ(exporting.wait_for(std::chrono::seconds(60)), std::future_status::ready)
            << "the export waits for ever: " << c.damage;
        const auto [hr, error] = exporting.get();
        EXPECT_TRUE(FAILED(hr)) << c.damage;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.damage << ": " << error;
        EXPECT_FALSE(fs::exists(mzml)) << c.damage;
        EXPECT_FALSE(fs::exists(mzml + ".part")) << c.damage;
    }
}

TEST(RunFileAbort, TheAbortIsRecordedBesideTheClosedState) {
    TempFolder temp;
    const std::string run = writeRun(temp.path() + "/run", {{1, 1, 0, {kPeaks}}});
    {
        std::unique_ptr<RunFileReader> reader;
        ASSERT_EQ(RunFileReader::open(run, &reader), S_OK);
        EXPECT_EQ(reader->aborted(), "");
    }
    EXPECT_EQ(recordRunAborted(run, "stopped by the operator"), S_OK);
    std::unique_ptr<RunFileReader> reader;
    ASSERT_EQ(RunFileReader::open(run, &reader), S_OK);
    EXPECT_EQ(reader->state(), "closed");
    EXPECT_EQ(reader->aborted(), "stopped by the operator");
    EXPECT_EQ(recordRunAborted(temp.path() + "/none.sqlite", "x"), E_FAIL);
}

// ---- the export file's output buffer ----

// A small indexed document as the writer writes it: its own offsets and a
// checksum the buffer must replace.
std::string writerDocument(const std::string& sourceFiles) {
    return "<?xml version=\"1.0\"?>\n<indexedmzML>\n  <mzML>\n    <fileDescription>\n"
           "      <fileContent/>\n" +
           sourceFiles +
           "    </fileDescription>\n    <run><spectrum id=\"a\"/></run>\n  </mzML>\n"
           "  <indexList/>\n  <fileChecksum>0123456789abcdef0123456789abcdef01234567"
           "</fileChecksum>\n</indexedmzML>\n";
}

struct BufferCase {
    const char* name;
    std::string sourceFiles; // as the writer puts them
    std::string expected;    // as the file holds them
};

void PrintTo(const BufferCase& c, std::ostream* out) {
    *out << c.name;
}

class FileBuffer : public ::testing::TestWithParam<BufferCase> {};

// Every split of the writer's output into two writes gives the same file,
// and the position the writer reads before its spectrum is the spectrum's
// place in the file.
TEST_P(FileBuffer, DropsOnlyAnEmptySourceFileListAndStatesTheChecksumOfWhatItWrote) {
    const BufferCase& c = GetParam();
    const std::string input = writerDocument(c.sourceFiles);
    std::string expected = writerDocument(c.expected);
    const size_t tag = expected.find("<fileChecksum>") + std::string("<fileChecksum>").size();
    expected.replace(tag, 40, pwiz::util::SHA1Calculator::hash(expected.substr(0, tag)));
    const size_t spectrum = input.find("<spectrum");
    TempFolder temp;
    const std::string path = temp.path() + "/out.mzML";
    for (size_t split = 0; split <= input.size(); ++split) {
        MzMLFileBuffer buffer(path);
        ASSERT_TRUE(buffer.isOpen());
        std::ostream out(&buffer);
        long long position = -1;
        if (split <= spectrum) {
            out << input.substr(0, split) << input.substr(split, spectrum - split);
            position = static_cast<long long>(out.tellp());
            out << input.substr(spectrum);
        } else {
            out << input.substr(0, split) << input.substr(split);
        }
        ASSERT_TRUE(out.flush());
        ASSERT_TRUE(buffer.finish()) << split;
        ASSERT_EQ(readAll(path), expected) << "split at " << split;
        if (position >= 0) {
            EXPECT_EQ(static_cast<size_t>(position), expected.find("<spectrum")) << split;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lists, FileBuffer,
    ::testing::Values(
        BufferCase{"EmptyList", "      <sourceFileList count=\"0\">\n      </sourceFileList>\n",
                   ""},
        BufferCase{"ListWithAFile",
                   "      <sourceFileList count=\"1\">\n        <sourceFile id=\"s\"/>\n"
                   "      </sourceFileList>\n",
                   "      <sourceFileList count=\"1\">\n        <sourceFile id=\"s\"/>\n"
                   "      </sourceFileList>\n"},
        BufferCase{"NoList", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FileBufferEnd, ADocumentCutInsideItsChecksumIsAFailure) {
    const std::string input = writerDocument("");
    TempFolder temp;
    MzMLFileBuffer buffer(temp.path() + "/out.mzML");
    std::ostream out(&buffer);
    out << input.substr(0, input.find("<fileChecksum>") + 20);
    EXPECT_FALSE(buffer.finish());
    EXPECT_FALSE(MzMLFileBuffer(temp.path() + "/no/such/folder/x.mzML").isOpen());
}

} // namespace mzmlExportTest
