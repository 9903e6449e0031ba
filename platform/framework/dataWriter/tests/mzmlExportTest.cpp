// The mzML export as a schema-validating reader sees it: run files written
// here scan by scan, exported, and the file validated against the indexed
// mzML 1.1 schema and read back as XML (one spectrum a scan by its number,
// precursor references, the header's account of what made the file, the
// run's start and abort, the index offsets and the checksum the file
// states, a run of no spectrum, a run whose writer stopped without closing
// it) and through the proteomics library (the arrays' values in each
// coding). Also the export file's output buffer on its own, fed in every
// split, and the run file's record of an abort.
#include <gtest/gtest.h>

#include <pugixml.hpp>
#include <pwiz/data/msdata/MSDataFile.hpp>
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

// The counts of a profile spectrum, the abundances of a peak spectrum.
const std::vector<int32_t> kProfileCounts = {7, 7, 9, 12, 700, 16777216, 35, 7};
const std::vector<float> kPeakAbundances = {10.5f, 20.25f};

// A run file of the given scans on one default calibration: profile
// spectra as a first flight time and a step with counts, peaks as flight
// times with abundances; the instrument a Q-TOF of `model`; closed unless
// `close` is false (the writer then goes as a crashed one leaves it:
// committed, "open").
std::string writeRun(const std::string& folder, const std::vector<ScanPlan>& plan,
                     const std::vector<int32_t>& counts = kProfileCounts,
                     const std::string& model = "Z1000", bool close = true) {
    std::unique_ptr<RunFileWriter> writer;
    EXPECT_EQ(RunFileWriter::create(folder, "scan.xsd", RunFileSettings{}, &writer), S_OK);
    if (!writer)
        return {};
    DeviceInformationValues device;
    device.instrumentKind = "ZIRI";
    device.modelName = model;
    device.serialNumber = "SN0002";
    device.driverVersion = "5.00.02";
    device.firmwareVersion = "5.010";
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
        r.ionMode = 64; // electrospray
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
                scan.points.push_back(pointsOf<int32_t>(kProfile, 15, VT_I4, counts));
            } else {
                scan.points.push_back(
                    pointsOf<double>(kPeaks, 7, VT_R8, std::vector<double>{20000.0, 25000.0}));
                scan.points.push_back(pointsOf<float>(kPeaks, 15, VT_R4, kPeakAbundances));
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

std::string exported(const std::string& runFile, const MzMLExportOptions& options = {}) {
    const std::string mzml = mzmlPathFor(runFile);
    std::string error;
    EXPECT_EQ(exportRunToMzML(runFile, mzml, &error, options), S_OK) << error;
    return mzml;
}

// The value of a cvParam of `node` by its accession; empty when it has none.
std::string cvValue(const pugi::xml_node& node, const char* accession) {
    return node.find_child_by_attribute("cvParam", "accession", accession)
        .attribute("value")
        .value();
}
bool hasCv(const pugi::xml_node& node, const char* accession) {
    return node.find_child_by_attribute("cvParam", "accession", accession);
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
    MzMLExportOptions::Spectra spectra;
    bool surveyProfile; // the survey's spectrum in the file
};

void PrintTo(const SurveyCase& c, std::ostream* out) {
    *out << c.name;
}

class SurveyStorage : public ::testing::TestWithParam<SurveyCase> {};

// Surveys stored as profile, as peaks or as both; the MS/MS scans as peaks;
// the last MS/MS scan's survey came before the file began. Every scan is
// one spectrum, numbered from 1 in scan-time order whatever the scans' ids.
TEST_P(SurveyStorage, OneSpectrumAScanByItsNumberAndEachPrecursorNamesItsSurvey) {
    const SurveyCase& c = GetParam();
    TempFolder temp;
    const std::string run = writeRun(temp.path() + "/run", {{1001, 1, 0, c.surveyFormats},
                                                            {1245, 2, 1001, {kPeaks}},
                                                            {1490, 2, 1001, {kPeaks}},
                                                            {1736, 1, 0, c.surveyFormats},
                                                            {1981, 2, 1736, {kPeaks}},
                                                            {2226, 2, 77, {kPeaks}}});
    ASSERT_FALSE(run.empty());
    MzMLExportOptions options;
    options.spectra = c.spectra;
    const std::string mzml = exported(run, options);
    EXPECT_EQ(mzmlSchemaErrors(mzml), "");

    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file(mzml.c_str()));
    const Spectra spectra = spectraOf(doc);
    EXPECT_EQ(spectra.ids, (std::vector<std::string>{"scan=1", "scan=2", "scan=3", "scan=4",
                                                     "scan=5", "scan=6"}));
    EXPECT_EQ(spectra.precursorRefs.at("scan=2"), "scan=1");
    EXPECT_EQ(spectra.precursorRefs.at("scan=3"), "scan=1");
    EXPECT_EQ(spectra.precursorRefs.at("scan=5"), "scan=4");
    EXPECT_EQ(spectra.precursorRefs.at("scan=6"), "");
    for (const char* survey : {"scan=1", "scan=4"}) {
        const pugi::xml_node s = doc.find_node([&](const pugi::xml_node& n) {
            return std::string(n.name()) == "spectrum" &&
                   n.attribute("id").value() == std::string(survey);
        });
        EXPECT_EQ(hasCv(s, "MS:1000128"), c.surveyProfile) << survey;  // profile spectrum
        EXPECT_EQ(hasCv(s, "MS:1000127"), !c.surveyProfile) << survey; // centroid spectrum
    }
}

using Kind = MzMLExportOptions::Spectra;
INSTANTIATE_TEST_SUITE_P(
    Formats, SurveyStorage,
    ::testing::Values(SurveyCase{"Profile", {kProfile}, Kind::Primary, true},
                      SurveyCase{"ProfileAskedForCentroid", {kProfile}, Kind::Centroid, true},
                      SurveyCase{"Peaks", {kPeaks}, Kind::Primary, false},
                      SurveyCase{"Both", {kProfile, kPeaks}, Kind::Primary, false},
                      SurveyCase{"BothAskedForProfile", {kProfile, kPeaks}, Kind::Profile, true},
                      SurveyCase{
                          "BothAskedForCentroid", {kProfile, kPeaks}, Kind::Centroid, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The header says what made the file: the spectra present, the run file as
// the source with its SHA-1 and the scan number IDs, the driver, firmware
// and writer with their versions, the instrument's serial number and
// components (the detector by the model), the processing, the run's start
// and why it was aborted. The file stays semantically sound: every list
// names its processing.
TEST(MzMLExport, TheHeaderSaysWhatMadeTheFile) {
    struct Case {
        const char* model;
        std::vector<ScanPlan> plan;
        bool msn;
        const char* representation; // of the file content; empty: both kinds present
        const char* detector;
    };
    const Case cases[] = {
        {"Z1000", {{1, 1, 0, {kProfile}}}, false, "MS:1000128", "MS:1000116"},
        {"R4807A", {{1, 1, 0, {kProfile}}, {2, 2, 1, {kPeaks}}}, true, "", "MS:1000114"},
    };
    for (const Case& c : cases) {
        TempFolder temp;
        const std::string run = writeRun(temp.path() + "/run", c.plan, kProfileCounts, c.model);
        std::unique_ptr<RunFileReader> reader;
        ASSERT_EQ(RunFileReader::open(run, &reader), S_OK);
        const std::string started = reader->started();
        reader.reset();
        EXPECT_TRUE(std::regex_match(started, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")))
            << started;
        ASSERT_EQ(recordRunAborted(run, "stopped by the operator"), S_OK);
        const std::string sha1 = pwiz::util::SHA1Calculator::hashFile(run);
        const std::string mzml = exported(run);
        EXPECT_EQ(mzmlSchemaErrors(mzml), "") << c.model;
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_file(mzml.c_str()));
        const pugi::xml_node mzML = doc.child("indexedmzML").child("mzML");

        const pugi::xml_node description = mzML.child("fileDescription");
        const pugi::xml_node content = description.child("fileContent");
        EXPECT_TRUE(hasCv(content, "MS:1000579")) << c.model; // MS1 spectrum
        EXPECT_EQ(hasCv(content, "MS:1000580"), c.msn) << c.model;
        EXPECT_EQ(hasCv(content, "MS:1000128") || hasCv(content, "MS:1000127"),
                  *c.representation != 0)
            << c.model;
        if (*c.representation) {
            EXPECT_TRUE(hasCv(content, c.representation)) << c.model;
        }
        const pugi::xml_node source = description.child("sourceFileList").child("sourceFile");
        EXPECT_EQ(std::string(source.attribute("name").value()), "run.sqlite");
        EXPECT_EQ(std::string(source.attribute("location").value()),
                  "file://" + fs::path(run).parent_path().string());
        EXPECT_EQ(cvValue(source, "MS:1000569"), sha1) << c.model; // SHA-1
        EXPECT_TRUE(hasCv(source, "MS:1000776")) << c.model;       // scan=N IDs

        std::map<std::string, std::pair<std::string, std::string>> software; // id: name, version
        for (const pugi::xpath_node& n : mzML.select_nodes("softwareList/software"))
            software[n.node().attribute("id").value()] = {cvValue(n.node(), "MS:1000799"),
                                                          n.node().attribute("version").value()};
        EXPECT_EQ(software["driver"],
                  std::make_pair(std::string("Marrowick"), std::string("5.00.02")));
        EXPECT_EQ(software["firmware"],
                  std::make_pair(std::string("Velmond"), std::string("5.010")));
        EXPECT_EQ(software.count("dataWriter"), 1u);

        const pugi::xml_node instrument =
            mzML.child("instrumentConfigurationList").child("instrumentConfiguration");
        EXPECT_EQ(cvValue(instrument, "MS:1000529"), "SN0002"); // serial number
        EXPECT_EQ(std::string(instrument.child("softwareRef").attribute("ref").value()), "driver");
        const pugi::xml_node components = instrument.child("componentList");
        EXPECT_TRUE(hasCv(components.child("source"), "MS:1000073")); // electrospray
        std::vector<std::string> analyzers;
        for (const pugi::xml_node a : components.children("analyzer"))
            analyzers.push_back(a.child("cvParam").attribute("accession").value());
        EXPECT_EQ(analyzers, (std::vector<std::string>{"MS:1000081", "MS:1000084"}));
        EXPECT_TRUE(hasCv(components.child("detector"), c.detector)) << c.model;

        std::vector<std::string> steps;
        for (const pugi::xpath_node& n :
             mzML.select_nodes("dataProcessingList/dataProcessing/processingMethod"))
            steps.push_back(n.node().child("cvParam").attribute("accession").value());
        // Peak picking for the centroids, then the conversion.
        const std::vector<std::string> expected =
            c.msn ? std::vector<std::string>{"MS:1000035", "MS:1000544"}
                  : std::vector<std::string>{"MS:1000544"};
        EXPECT_EQ(steps, expected) << c.model;

        const pugi::xml_node runNode = mzML.child("run");
        EXPECT_EQ(std::string(runNode.attribute("startTimeStamp").value()), started);
        EXPECT_EQ(std::string(runNode.find_child_by_attribute("userParam", "name", "run aborted")
                                  .attribute("value")
                                  .value()),
                  "stopped by the operator");
        const std::string processing =
            mzML.child("dataProcessingList").child("dataProcessing").attribute("id").value();
        for (const char* list : {"spectrumList", "chromatogramList"})
            EXPECT_EQ(
                std::string(runNode.child(list).attribute("defaultDataProcessingRef").value()),
                processing)
                << list;
    }
}

// The arrays read back by the proteomics library to the values stored, in
// every coding: counts and abundances as 32-bit floats (a profile count
// beyond 2^24 keeps the file's intensities at 64 bits), compressed with
// zlib unless none is asked for; Numpress keeps m/z and intensities within
// its tolerances (the intensities' 2 in 10,000).
TEST(MzMLExport, TheArraysReadBackToTheStoredValuesInEachCoding) {
    using Arrays = MzMLExportOptions::Arrays;
    std::vector<int32_t> beyondFloats = kProfileCounts;
    beyondFloats[5] = 16777217;
    const struct {
        const char* name;
        Arrays arrays;
        std::vector<int32_t> counts;
        const char* intensityBits; // accession
        const char* compression;
    } cases[] = {
        {"zlib", Arrays::Zlib, kProfileCounts, "MS:1000521", "MS:1000574"},
        {"none", Arrays::None, kProfileCounts, "MS:1000521", "MS:1000576"},
        {"beyond a float", Arrays::Zlib, beyondFloats, "MS:1000523", "MS:1000574"},
        {"numpress", Arrays::Numpress, kProfileCounts, "MS:1000521", "MS:1002748"},
    };
    for (const auto& c : cases) {
        TempFolder temp;
        const std::string run =
            writeRun(temp.path() + "/run", {{1, 1, 0, {kProfile}}, {2, 2, 1, {kPeaks}}}, c.counts);
        MzMLExportOptions options;
        options.arrays = c.arrays;
        const std::string mzml = exported(run, options);
        EXPECT_EQ(mzmlSchemaErrors(mzml), "") << c.name;
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_file(mzml.c_str()));
        const pugi::xml_node intensities =
            doc.select_node(
                   "//spectrum[@id='scan=1']//binaryDataArray[cvParam/@accession='MS:1000515']")
                .node();
        EXPECT_TRUE(hasCv(intensities, c.intensityBits)) << c.name;
        EXPECT_TRUE(hasCv(intensities, c.compression)) << c.name;

        pwiz::msdata::MSDataFile file(mzml);
        pwiz::msdata::SpectrumList& list = *file.run.spectrumListPtr;
        ASSERT_EQ(list.size(), 2u) << c.name;
        const pwiz::msdata::SpectrumPtr profile = list.spectrum(0, true);
        ASSERT_EQ(profile->getIntensityArray()->data.size(), c.counts.size()) << c.name;
        const double tolerance = c.arrays == Arrays::Numpress ? 2e-4 : 0.0;
        for (size_t i = 0; i < c.counts.size(); ++i)
            EXPECT_NEAR(profile->getIntensityArray()->data[i], c.counts[i], c.counts[i] * tolerance)
                << c.name << " " << i;
        // The m/z of the flight times 15000, 15000.5 ns ... on the file's calibration.
        const std::vector<double>& mz = profile->getMZArray()->data;
        for (size_t i = 0; i < mz.size(); ++i) {
            const double t = 15000.0 + 0.5 * static_cast<double>(i);
            const double expected = std::pow((t - 120.0) / 1450.0, 2.0);
            EXPECT_NEAR(mz[i], expected, expected * 1e-8) << c.name << " " << i;
        }
        const pwiz::msdata::SpectrumPtr peaks = list.spectrum(1, true);
        for (size_t i = 0; i < kPeakAbundances.size(); ++i)
            EXPECT_NEAR(peaks->getIntensityArray()->data[i], kPeakAbundances[i],
                        kPeakAbundances[i] * tolerance)
                << c.name;
    }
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

INSTANTIATE_TEST_SUITE_P(Runs, IndexedFile,
                         ::testing::Values(IndexCase{"SpectraAndTheTic",
                                                     {{1, 1, 0, {kProfile, kPeaks}},
                                                      {2, 2, 1, {kPeaks}}},
                                                     3, // a spectrum a scan and the TIC
                                                     2},
                                           IndexCase{"NoSpectrum", {}, 1, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

// A run whose writer stopped without closing it (a crash): what was
// committed is exported, and the export says the run did not end, in its
// answer and in the run's user parameter; a closed run's export says nothing.
TEST(MzMLExport, ARunThatDidNotEndIsExportedWithWhatItHoldsAndSaysSo) {
    TempFolder temp;
    const std::string run = writeRun(
        temp.path() + "/run", {{1, 1, 0, {kPeaks}}, {2, 1, 0, {kPeaks}}, {3, 1, 0, {kPeaks}}},
        kProfileCounts, "Z1000", false);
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
