// The tune report over the simulated driver with the shipped templates and a
// fixed clock: the folder and options texts, the results document's frame,
// the sections' elements, the peak attributes against a scripted spectrum
// parser (computed again here), the report program's name rules and start,
// and the report sequence's failure path.
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <span>
#include <thread>

#include "SystemInfo.h"
#include "reports/ZIDATuneReports.h"
#include "simulatedDriver.h"
#include "tuneFiles.h"
#include "tunePanelTestSupport.h"

namespace {

namespace fs = std::filesystem;

// A spectrum parser that hands out scripted peak tables, one a call.
class ScriptedSpectrumParser : public ComObjectRoot, public _SpectrumParser {
  public:
    using Interfaces =
        ComInterfaces<ComInterface<_SpectrumParser>, ComInterface<IDispatch, _SpectrumParser>>;
    struct Peak {
        double tofNs, height, resolution, mass, fwhm;
    };
    std::vector<std::vector<Peak>> tables; // by call, by mass
    size_t calls = 0;
    std::vector<double> asked; // the masses of the last call (none: the parser's default)

    HRESULT GetPeakInfoForCalibrantMasses(const Variant& masses, double*, Variant* info) override {
        asked.clear();
        if (const SafeArray* given = masses.parray())
            for (const double m : given->data<double>())
                asked.push_back(m);
        if (calls >= tables.size())
            return E_FAIL;
        const std::vector<Peak>& t = tables[calls++];
        SafeArray array =
            SafeArray::records(sizeof(PeakAttribs), {{2, 0}, {uint32_t(t.size()), 0}});
        for (int32_t k = 0; k < int32_t(t.size()); ++k) {
            PeakAttribs ns{}, amu{};
            ns.pkCenter = t[k].tofNs;
            ns.pkHeight = t[k].height;
            amu.pkResolution = t[k].resolution;
            amu.pkCenter = t[k].mass;
            amu.pkFWHM = t[k].fwhm;
            for (int32_t row = 0; row < 2; ++row) {
                const int32_t at[] = {row, k};
                size_t position = 0;
                array.linearIndex(at, &position);
                std::memcpy(array.data<RecordElement>()[position].bytes.data(),
                            row == 0 ? &ns : &amu, sizeof(PeakAttribs));
            }
        }
        *info = Variant(std::move(array));
        return S_OK;
    }
    HRESULT VerifyInstrumentIsShowingValidCalibrantSpectrum() override { return S_OK; }
    HRESULT GetPeakListsForCalibrantMasses(const Variant&, Variant*) override { return E_NOTIMPL; }
    HRESULT FindPeakForMass(int32_t, double, const Variant&, PeakAttribs*, PeakAttribs*, double*,
                            IQvlTskMTCalc*, int32_t*) override {
        return E_NOTIMPL;
    }
    HRESULT FindPeakListForMass(int32_t, double, const Variant&, IQvlTskPeakList**, double,
                                IQvlTskMTCalc*, int32_t, int32_t*) override {
        return E_NOTIMPL;
    }
    HRESULT GetNewSpectrumAndVerifyDataIsPopulated(Variant*, Variant*, Variant*, double*,
                                                   bool*) override {
        return E_NOTIMPL;
    }
    HRESULT CalculateTimeIndex(const Variant&, IQvlTskMTCalc*, const SafeArray&, double,
                               float) override {
        return E_NOTIMPL;
    }
    HRESULT GetMassArrayIndexForThisMass(const Variant&, double, int32_t*) override {
        return E_NOTIMPL;
    }
    HRESULT GetPeakAttribute(int32_t, double, double, bool, bool, double*) override {
        return E_NOTIMPL;
    }
    HRESULT GetPeakAttributes(double, double, int32_t, bool, PeakAttribs*) override {
        return E_NOTIMPL;
    }
    HRESULT GetPeakListOfOnlyThisOneMass(double, double, int32_t, IQvlTskPeakList**) override {
        return E_NOTIMPL;
    }
    HRESULT GetPeakList(double, double, int32_t, IQvlTskPeakList**) override { return E_NOTIMPL; }
    HRESULT AbundancesAreBelowDualGainThreshold(const Variant&, double, bool*) override {
        return E_NOTIMPL;
    }
    HRESULT BinaryAdjustAbundanceDownUsingThisSetpoint(int32_t, double, double, double,
                                                       const Variant&, double, double, double,
                                                       double*) override {
        return E_NOTIMPL;
    }
};

class ReportFactory : public ComObjectRoot, public IClassFactory {
  public:
    using Interfaces = ComInterfaces<ComInterface<IClassFactory>>;
    explicit ReportFactory(ComPtr<ScriptedSpectrumParser> parser) : parser_(std::move(parser)) {}
    HRESULT CreateInstance(IUnknown*, REFIID iid, void** object) override {
        return parser_->QueryInterface(iid, object);
    }
    HRESULT LockServer(bool) override { return S_OK; }

  private:
    ComPtr<ScriptedSpectrumParser> parser_;
};

std::string baseFolder() {
    std::string base;
    EXPECT_EQ(systemInfoItem(kSystemInfoBaseFolder, &base), S_OK);
    return nativePath(base + "/");
}

std::vector<std::string> childNames(pugi::xml_node node) {
    std::vector<std::string> names;
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element)
            names.push_back(c.name());
    return names;
}

std::vector<std::string> linesOfFile(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

class TuneReportTest : public TunePanelTest {
  protected:
    explicit TuneReportTest(bool tofOnly = false)
        : typeSetting_(
              std::make_unique<ScopedSetting>("QTOF_INSTRUMENT_TYPE", tofOnly ? "TOF" : "ZIRI")),
          driver(wideSpectra(tofOnly), &time_.clock(), tofOnly ? "427_1" : kQTofDeviceId) {
        EXPECT_EQ(driver.status(), S_OK);
        fs::copy(QTOF_SHIPPED_TUNE_FOLDER, folder(),
                 fs::copy_options::recursive | fs::copy_options::skip_existing);
        writePreferences({});
        fs::create_directories(baseFolder() + "Report Templates");
        fs::copy(QTOF_SHIPPED_REPORT_TEMPLATES, baseFolder() + "Report Templates/Tune",
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        // A report program that records its arguments.
        writeWholeFile(program_,
                       "#!/bin/sh\necho \"$@\" > \"$0.part\" && mv \"$0.part\" \"$0.args\"\n");
        fs::permissions(program_, fs::perms::owner_all);
    }
    std::string reportsFolder() { return folder() + "Reports/"; }
    // A report made through InitializeReport and left open.
    std::unique_ptr<ZIDATuneReports> report(const std::string& name, int32_t type,
                                            const std::string& polarity = "Positive") {
        auto r = std::make_unique<ZIDATuneReports>();
        EXPECT_TRUE(r->InitializeReport(name, type, "ESI", polarity));
        return r;
    }
    pugi::xml_node results(ZIDATuneReports& r) {
        pugi::xml_node root = r.xmlResultsDoc().root();
        pugi::xml_node family = root.child("TOFTuneResults");
        return (family ? family : root.child("QuadTuneResults")).child("PositiveResults");
    }
    std::string programArgs() { return readWholeFile(program_ + ".args"); }
    // A setpoint put in its own value type (2: 16-bit, 3: 32-bit integer).
    void putTyped(int32_t index, double value) {
        int32_t type = 0;
        driver.as<IQvlMSSetpoints>()->SetpointType(index, &type);
        const Variant typed = type == 2   ? Variant(static_cast<int16_t>(value))
                              : type == 3 ? Variant(static_cast<int32_t>(value))
                                          : Variant(value);
        ASSERT_EQ(driver.putSetpoint(index, typed), S_OK) << index << " " << value;
    }

    // Spectra wide enough for every default calibrant, delivered at once.
    static SimulatedInstrumentOptions wideSpectra(bool tofOnly = false) {
        SimulatedInstrumentOptions options;
        options.qtof = !tofOnly;
        options.startNs = 5000.0;
        options.endNs = 76000.0;
        options.metadataLag = 0;
        options.spectrumMs = 10;
        return options;
    }
    std::unique_ptr<ScopedSetting> typeSetting_; // before the driver reads it
    SimulatedDriver driver;
    std::string program_ = folder() + "recordingReportProgram";
    ScopedSetting programSetting{"BRANNOCK_REPORT_PROGRAM", program_.c_str()};
};

TEST_F(TuneReportTest, InitializeReportWritesTheFolderOptionsAndFrame) {
    auto r = report("TOFAutotune", TOFAutotune);
    const std::string expectedFolder = reportsFolder() + "TOFAutotune_Positive_20120305_140709";
    EXPECT_EQ(r->GetTuneReportPath(), expectedFolder);
    EXPECT_EQ(r->resultsFullName(), expectedFolder + "/TOFTuneResults.xml");

    XmlDocument options;
    ASSERT_TRUE(options.loadFile(expectedFolder + "/options.xml"));
    EXPECT_EQ(xmlNodeText(options.root().child("Command").child("ResultsFullName")),
              expectedFolder + "/TOFTuneResults.xml");
    EXPECT_EQ(xmlNodeText(options.root().child("Command").child("DestinationFullName")),
              expectedFolder + "/TOFAutotune.pdf");
    EXPECT_EQ(xmlNodeText(options.root().child("Command").child("PageSize")), "A4");

    XmlDocument saved;
    ASSERT_TRUE(saved.loadFile(expectedFolder + "/TOFTuneResults.xml"));
    pugi::xml_node family = saved.root().child("TOFTuneResults");
    EXPECT_EQ(childNames(family),
              (std::vector<std::string>{"UserComment", "TuneReportType", "TuneDataPathName",
                                        "TuneDateTime", "sourceType", "polarity", "msModel",
                                        "msInstrumentID", "PositiveResults", "InstrumentState"}));
    EXPECT_EQ(xmlNodeText(family.child("TuneReportType")), "TOFAutotune");
    EXPECT_EQ(xmlNodeText(family.child("TuneDateTime")), "03:05:12 14:07:09");
    EXPECT_EQ(xmlNodeText(family.child("polarity")), "Positive");
    EXPECT_EQ(xmlNodeText(family.child("msModel")), "R4807A");
    EXPECT_EQ(xmlNodeText(family.child("msInstrumentID")), "Simulated Q-TOF");
    EXPECT_EQ(xmlNodeText(family.child("sourceType")), "ESI");
    EXPECT_EQ(xmlNodeText(family.child("TuneDataPathName")).rfind(folder(), 0), 0u);
    const std::vector<std::string> state = childNames(family.child("InstrumentState"));
    ASSERT_GE(state.size(), 4u);
    EXPECT_LE(state.size(), 5u);
}

TEST_F(TuneReportTest, NegativeAndFastSwitchingReportsNameTheirPolarity) {
    auto negative = report("TOFChecktune", TOFChecktune, "Negative");
    EXPECT_EQ(fs::path(negative->GetTuneReportPath()).filename(),
              "TOFChecktune_Negative_20120305_140709");
    pugi::xml_node family = negative->xmlResultsDoc().root().child("TOFTuneResults");
    EXPECT_EQ(xmlNodeText(family.child("polarity")), "Negative");
    EXPECT_FALSE(family.child("NegativeResults"));
    EXPECT_TRUE(family.child("PositiveResults"));

    ASSERT_EQ(driver.putSetpoint(162, Variant::fromBool(true)), S_OK);
    auto fps = report("TOFChecktune", TOFChecktune, "negative");
    EXPECT_EQ(fs::path(fps->GetTuneReportPath()).filename(),
              "TOFChecktune_Fast Polarity Switching - Negative_20120305_140709");
}

TEST_F(TuneReportTest, ASecondReportInTheSameSecondGetsTheNextNumber) {
    auto first = report("QuadChecktune", QuadCheckTune);
    auto second = report("QuadChecktune", QuadCheckTune);
    auto third = report("QuadChecktune", QuadCheckTune);
    EXPECT_EQ(second->GetTuneReportPath(), first->GetTuneReportPath() + "_2");
    EXPECT_EQ(third->GetTuneReportPath(), first->GetTuneReportPath() + "_3");
    EXPECT_TRUE(fs::exists(third->GetTuneReportPath() + "/QuadTuneResults.xml"));
    EXPECT_TRUE(recogniseReportFolder(second->GetTuneReportPath()));
    EXPECT_TRUE(prompts.texts().empty());
}

TEST_F(TuneReportTest, MissingTemplatesAndTypesFailWithTheirMessages) {
    {
        ZIDATuneReports r;
        EXPECT_FALSE(r.InitializeReport("Other", 5, "ESI", "Positive"));
        EXPECT_EQ(r.resultsFullName(), r.GetTuneReportPath());
        ASSERT_EQ(prompts.texts().size(), 1u);
        EXPECT_EQ(prompts.texts()[0],
                  "Failed to load tune report template file: " + r.templateFolder());
        EXPECT_TRUE(fs::exists(r.GetTuneReportPath() + "/options.xml"));
        EXPECT_FALSE(r.ReportResultsFieldValue("TTIQuadAMU", "1"));
    }
    fs::remove(baseFolder() + "Report Templates/Tune/options.xml");
    ZIDATuneReports r;
    EXPECT_FALSE(r.InitializeReport("TOFAutotune", TOFAutotune, "ESI", "Positive"));
    EXPECT_EQ(prompts.texts().back(),
              "Failed to load tune report template file: " + r.templateFolder() + "options.xml");
    EXPECT_TRUE(fs::is_empty(r.GetTuneReportPath()));
    fs::remove_all(reportsFolder());
    ZIDATuneReports noReports;
    EXPECT_FALSE(noReports.InitializeReport("TOFAutotune", TOFAutotune, "ESI", "Positive"));
    EXPECT_EQ(prompts.texts().back().rfind(
                  "An error occurred while creating the tune report: \n\nERROR[76]:"
                  "InitializeReport::",
                  0),
              0u);
}

TEST_F(TuneReportTest, SetpointsActualsAndCalibrationFollowTheInstrument) {
    auto r = report("TOFAutotune", TOFAutotune);
    ASSERT_TRUE(r->ReportAllSetpointsAndActuals());
    pugi::xml_node res = results(*r);
    EXPECT_EQ(childNames(res.child("Setpoints")),
              (std::vector<std::string>{"Source", "IonFunnel", "Optics1", "Quad", "Cell", "Optics2",
                                        "TOF", "TOFMassRange", "TOFAcquisitionRate", "Detector"}));
    const std::vector<std::string> source = childNames(res.child("Setpoints").child("Source"));
    EXPECT_NE(std::find(source.begin(), source.end(), "VCap"), source.end());
    const std::vector<std::string> rate =
        childNames(res.child("Setpoints").child("TOFAcquisitionRate"));
    ASSERT_GE(rate.size(), 4u);
    EXPECT_EQ(rate[0], "AcquisitionRate");
    EXPECT_EQ(rate[1], "AcquisitionTime");
    EXPECT_EQ(rate.back(), "numTransTune");
    EXPECT_EQ(childNames(res.child("Setpoints").child("TOFMassRange")).size(), 2u);
    EXPECT_FALSE(childNames(res.child("Actuals")).empty());

    pugi::xml_node cal = res.child("Calibration");
    const std::regex scientific(R"(-?\d\.\d{3}E[+-]\d{2})");
    for (const char* c : {"A", "B", "C", "D", "E", "F", "G", "H"})
        EXPECT_TRUE(std::regex_match(xmlNodeText(cal.child(c)), scientific))
            << c << " " << xmlNodeText(cal.child(c));
    EXPECT_TRUE(
        std::regex_match(xmlNodeText(cal.child("PolyTermsFlag")), std::regex("0x[0-9A-F]{4}")));
}

TEST_F(TuneReportTest, AMissingCalibrationOrSetpointsElementFailsTheSection) {
    for (const char* element : {"Calibration", "Setpoints"}) {
        auto r = report("TOFAutotune", TOFAutotune);
        results(*r).remove_child(element);
        EXPECT_FALSE(r->ReportAllSetpointsAndActuals()) << element;
    }
    auto r = report("TOFAutotune", TOFAutotune);
    results(*r).remove_child("Actuals");
    EXPECT_TRUE(r->ReportActuals());
}

TEST_F(TuneReportTest, QuadrupoleAndLens2SectionsWriteTheirPictures) {
    auto r = report("QuadAutotune", QuadAutotune);
    QuadCalResult narrow;
    narrow.PeakWidthIndex = 0;
    narrow.TargetWidth = 0.7;
    narrow.Width1 = 0.7; // rounded: the report takes the peak's own width
    narrow.Peak1.width = 0.65f;
    narrow.TargetMz1 = 118.09;
    narrow.ActualMz1 = 118.12;
    narrow.Peak1.abundance = 0;
    narrow.Peak2.abundance = 1234;
    QuadCalResult broken;
    broken.PeakWidthIndex = 3;
    QuadCalResult wide;
    wide.PeakWidthIndex = 2;
    wide.TargetWidth = 2.5;
    EXPECT_TRUE(r->SetQuadCalibrationResults({narrow, broken, wide}));
    EXPECT_FALSE(r->SetQuadCalibrationResults({narrow}));
    pugi::xml_node n = results(*r).child("PeakWidth").child("Narrow");
    EXPECT_EQ(xmlNodeText(n.child("widthTarget")), ".70");
    EXPECT_EQ(xmlNodeText(n.child("mz1").child("widthActual")), ".65");
    EXPECT_EQ(xmlNodeText(n.child("mz1").child("widthDelta")), "-0.05");
    EXPECT_EQ(xmlNodeText(n.child("mz1").child("massDelta")), "0.03");
    EXPECT_EQ(xmlNodeText(n.child("mz1").child("abundance")), "");
    EXPECT_EQ(xmlNodeText(n.child("mz2").child("abundance")), "1234");
    EXPECT_EQ(xmlNodeText(results(*r).child("PeakWidth").child("Wide").child("widthTarget")),
              "2.50");
    EXPECT_EQ(xmlNodeText(results(*r).child("PeakWidth").child("Medium").child("widthTarget")), "");

    typeLens2TuneResult lens2;
    lens2.lens2RFPhase = 12.34;
    lens2.masses = {100, 200, 300, 400, 500};
    lens2.lens2RFValues = {1, 2, 3, 4, 5};
    lens2.lens2DCValues = {-1, -2, -3, -4, -5};
    EXPECT_TRUE(r->ReportLens2RFResults(lens2));
    pugi::xml_node l2 = results(*r).child("Lens2RF");
    EXPECT_EQ(xmlNodeText(l2.child("Phase")), "12.3");
    EXPECT_EQ(childNames(l2), (std::vector<std::string>{"Phase", "MassList", "MassList", "MassList",
                                                        "MassList", "MassList"}));
    EXPECT_EQ(childNames(l2.child("MassList")),
              (std::vector<std::string>{"Mass", "RFVoltage", "DCVoltage"}));
    EXPECT_EQ(xmlNodeText(l2.child("MassList").child("DCVoltage")), "-1.0");
    lens2.lens2DCValues.pop_back();
    EXPECT_FALSE(r->ReportLens2RFResults(lens2));

    EXPECT_TRUE(r->ReportTTIQuadAMUResult(130));
    EXPECT_EQ(xmlNodeText(results(*r).child("TTIQuadAMU")), "130.0");
    // The instrument's Lens 2 table is empty: nothing is added.
    auto check = report("QuadChecktune", QuadCheckTune);
    EXPECT_TRUE(check->ReportQuadLens2RFSetpoints());
    EXPECT_EQ(childNames(results(*check).child("Lens2RF")), (std::vector<std::string>{"Phase"}));
}

TEST(TuneReportNames, NormalisationGivesTheSevenLayouts) {
    const struct {
        const char* name;
        const char* model;
        bool hiRes;
        const char* layout;
    } cases[] = {
        {"TOFAutotune", "R4820A", true, "TOFTune"},
        {"TOFChecktune", "R4807A", false, "TOFTune_4807"},
        {"TOFQuickAutotune", "R4807A", true, "TOFTune_4807_HiRes"},
        {"QuadAutotune", "R4820A", true, "QuadAutotune"},
        {"QuadChecktune", "R4820A", false, "QuadChecktune"},
        {"QuadInitialAutotune", "R4807A", true, "QuadAutotune_4807"},
        {"QuadCHECKTUNE", "R4807A", true, "QuadChecktune_4807"},
        {"TOFSmallMolecule", "R4820A", false, "TOFTune"},
        {"Other", "R4820A", false, "Other"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(normalisedReportLayout(c.name, c.model, c.hiRes), c.layout) << c.name;

    EXPECT_EQ(recogniseReportFolder("/r/TOFSmallMolecule_Positive_20120305_140709"), std::nullopt);
    const std::optional<RecognisedReport> quick =
        recogniseReportFolder("/r/TOFQuickAutotune_Positive_20120305_140709");
    ASSERT_TRUE(quick);
    EXPECT_EQ(quick->tuneTypeName, "TOFAutotune");
    EXPECT_EQ(recogniseReportFolder("/r/QuadChecktune_Negative_1_2")->resultsFile,
              "QuadTuneResults.xml");
    EXPECT_EQ(recogniseReportFolder("/r/TOFChecktune_x")->tuneTypeName, "TOFChecktune");
}

TEST_F(TuneReportTest, FinalizeStartsTheProgramOnceAndShowReportRecognisesFolders) {
    std::string folderPath;
    {
        auto r = report("TOFSmallMolecule", TOFAutotune);
        folderPath = r->GetTuneReportPath();
        EXPECT_TRUE(r->FinalizeAndShowReport("No error", ""));
        for (int i = 0; i < 500 && !fs::exists(program_ + ".args"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(programArgs(),
                  "/p " + folderPath + " " + r->templateFolder() + "TOFTune_4807_Report.xlt\n");
        fs::remove(program_ + ".args");
        EXPECT_TRUE(r->FinalizeAndShowReport("No error", ""));
        EXPECT_FALSE(fs::exists(program_ + ".args"));
    }
    ZIDATuneReports show;
    EXPECT_FALSE(show.ShowReport(folderPath));
    EXPECT_EQ(prompts.texts().back(), "Error while attempting to show the tune report for: \n" +
                                          folderPath + "\n\nUnrecognized tune report folder name.");
    const std::string bare = reportsFolder() + "QuadChecktune_Positive_20120305_140709";
    fs::create_directories(bare);
    EXPECT_FALSE(show.ShowReport(bare));
    EXPECT_EQ(prompts.texts().back(),
              "Error while attempting to show the tune report for: \n" + bare +
                  "\n\nThe folder is missing the tune results file: /QuadTuneResults.xml");

    ScopedSetting missing{"BRANNOCK_REPORT_PROGRAM", (folder() + "none").c_str()};
    auto r = report("TOFAutotune", TOFAutotune);
    EXPECT_TRUE(r->FinalizeAndShowReport("", ""));
    EXPECT_EQ(prompts.texts().back(), "Failed to access the report program.");
}

TEST_F(TuneReportTest, AReportProgramThatSleepsDoesNotHoldThePanel) {
    writeWholeFile(program_, "#!/bin/sh\necho $$ > \"$0.pid\"\nexec sleep 30\n");
    auto r = report("TOFAutotune", TOFAutotune);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(r->FinalizeAndShowReport("", ""));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    // The program runs on by itself; the test ends it.
    for (int i = 0; i < 500 && readWholeFile(program_ + ".pid").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::string pid = readWholeFile(program_ + ".pid");
    ASSERT_FALSE(pid.empty());
    EXPECT_EQ(::kill(std::stoi(pid), SIGTERM), 0);
}

// The peak attributes over scripted peak tables: the averages, mean ppm
// errors and sample deviations computed again here.
class PeakAttributeTest : public TuneReportTest {
  protected:
    PeakAttributeTest() { parser->tables.clear(); }
    // The masses the report measures: the default list but its first, 90.98
    // m/z, which the shipped list marks unused.
    std::vector<double> defaultMasses() {
        ComPtr<_TuneGlobals> tune;
        EXPECT_EQ(createInstance(CLSID_TuneGlobals, tune), S_OK);
        Bstr listType, polarity;
        tune->GetMassListTypeFromSourceTypeString(Bstr("ESI"), &listType);
        tune->GetPolarityStr(&polarity);
        SafeArray masses(VT_R8, {{0, 0}});
        EXPECT_EQ(tune->GetDefaultMassList(listType, polarity, &masses), S_OK);
        const auto v = masses.data<double>();
        EXPECT_EQ(v.front(), 90.976644);
        EXPECT_NE(read("MassLists/default_calibration_mass_list.xml")
                      .find("<mass Used=\"0\">90.976644</mass>"),
                  std::string::npos);
        return {v.begin() + 1, v.end()};
    }
    void script(int spectra, const std::vector<double>& masses) {
        for (int s = 0; s < spectra; ++s) {
            std::vector<ScriptedSpectrumParser::Peak> table;
            for (size_t k = 0; k < masses.size(); ++k) {
                const double ppm = (double(k % 3) - 1.0) * 1.5 + s * 0.7;
                table.push_back({12345.6789 + 100.0 * k + s, 1000.0 + 10.0 * s + k,
                                 10000.0 + 100.0 * s, masses[k] * (1 + ppm * 1e-6),
                                 0.01 + 0.001 * s});
            }
            parser->tables.push_back(table);
        }
    }
    void setSpectra(int s) {
        std::string text = read("TuneParams.xml");
        const std::string key = "<NumberSpectraToAverageInReports>";
        const size_t at = text.find(key) + key.size();
        text.replace(at, text.find('<', at) - at, std::to_string(s));
        write("TuneParams.xml", text);
    }

    ComPtr<ScriptedSpectrumParser> parser = makeComObject<ScriptedSpectrumParser>();
    ScopedClassRegistration parserClass{
        ClassInfo{CLSID_SpectrumParser, "", "", "scripted parser", "Apartment"},
        ComPtr<IClassFactory>(makeComObject<ReportFactory>(parser))};
};

TEST_F(PeakAttributeTest, AveragesErrorsAndDeviationsMatchAnIndependentComputation) {
    const std::vector<double> masses = defaultMasses();
    ASSERT_GE(masses.size(), 3u);
    for (int s : {1, 3}) {
        parser->tables.clear();
        parser->calls = 0;
        setSpectra(s);
        script(s, masses);
        auto r = report("TOFAutotune", TOFAutotune);
        ComPtr<ITextStream> log;
        ASSERT_TRUE(r->ReportPeakAttributes("TOFAutotune", log)) << s;
        log->Close();
        // The spectra are searched for exactly those masses.
        EXPECT_EQ(parser->asked, masses);
        pugi::xml_node spectrum = results(*r).child("TTISpectrum");
        size_t k = 0;
        for (pugi::xml_node list = spectrum.child("MassList"); list;
             list = list.next_sibling("MassList"), ++k) {
            ASSERT_LT(k, masses.size());
            double tof = 0, mass = 0, mean = 0;
            std::vector<double> ppm;
            for (int i = 0; i < s; ++i) {
                const auto& p = parser->tables[size_t(i)][k];
                tof += p.tofNs / s;
                mass += p.mass / s;
                ppm.push_back((p.mass - masses[k]) / masses[k] * 1e6);
                mean += ppm.back() / s;
            }
            double squares = 0;
            for (double e : ppm)
                squares += (e - mean) * (e - mean);
            const double sd = s > 1 ? std::sqrt(squares / (s - 1)) : 0.0;
            EXPECT_EQ(childNames(list),
                      (std::vector<std::string>{"ExpectedMass", "ActualMass", "FlightTime",
                                                "Height", "Resolution", "FWHM", "MassErrorInMz",
                                                "MassErrorInPPM", "CalibrationStdDev"}));
            EXPECT_NEAR(std::stod(xmlNodeText(list.child("FlightTime"))), tof / 1000, 5e-7);
            EXPECT_NEAR(std::stod(xmlNodeText(list.child("ActualMass"))), mass, 5e-7);
            EXPECT_NEAR(std::stod(xmlNodeText(list.child("MassErrorInPPM"))), mean, 0.005);
            EXPECT_EQ(xmlNodeText(list.child("CalibrationStdDev")), CStr(std::round(sd)));
        }
        EXPECT_EQ(k, masses.size());
    }
    // S = 1 writes no accuracy block; the flight time 12345.6789 ns reads 12.345679.
    const std::string logText = readWholeFile((fs::directory_iterator(folder() + "Logfiles/"), [&] {
        for (const auto& e : fs::directory_iterator(folder() + "Logfiles/"))
            if (e.path().filename().string().rfind("TuneReportLog_", 0) == 0)
                return e.path().string();
        return std::string();
    }()));
    EXPECT_NE(logText.find("===TUNE 3/5/2012 2:07:09 PM==="), std::string::npos);
    EXPECT_NE(logText.find("Spectrum #3"), std::string::npos);
    EXPECT_NE(logText.find("Calibration Accuracy Analysis\r\nSpectrum #, Error (PPM) for 118"),
              std::string::npos);
    EXPECT_NE(logText.find("Averages and Stdevs... NumSpectraToAverage: 1"), std::string::npos);
}

TEST_F(PeakAttributeTest, TheCalibrationDataFileReplacesTheSpectraFigures) {
    const std::vector<double> masses = defaultMasses();
    setSpectra(1);
    script(1, masses);
    std::string lines[5];
    for (size_t k = 0; k < masses.size(); ++k) {
        const std::string sep = k ? "," : "";
        lines[0] += sep + std::to_string(20000 + k);
        lines[1] += sep + " 15000";
        lines[2] += sep + "0.02";
        lines[3] += sep + CStr(masses[k] + 0.001);
        lines[4] += sep + "-0.25";
    }
    write("Logfiles/TuneReportCalibData.txt", lines[0] + "\r\n" + lines[1] + "\r\n" + lines[2] +
                                                  "\r\n" + lines[3] + "\r\n" + lines[4] + "\r\n");
    auto r = report("TOFAutotune", TOFAutotune);
    ComPtr<ITextStream> log;
    ASSERT_TRUE(r->ReportPeakAttributes("TOFAutotune", log));
    pugi::xml_node list = results(*r).child("TTISpectrum").child("MassList");
    EXPECT_EQ(xmlNodeText(list.child("FlightTime")), "20");
    EXPECT_EQ(xmlNodeText(list.child("Resolution")), "15000");
    EXPECT_EQ(xmlNodeText(list.child("FWHM")), "0.02");
    EXPECT_EQ(xmlNodeText(list.child("MassErrorInMz")), "0.001");
    EXPECT_EQ(xmlNodeText(list.child("MassErrorInPPM")), "-0.25");
    EXPECT_EQ(xmlNodeText(list.child("Height")), "1000");
    EXPECT_TRUE(fs::exists(file("Logfiles/TuneReportCalibData.txt")));
    log->Close();

    // A short file: the message, and the report fails at the missing values.
    write("Logfiles/TuneReportCalibData.txt", "1\r\n2\r\n");
    parser->calls = 0;
    auto shortFile = report("TOFAutotune", TOFAutotune);
    ComPtr<ITextStream> log2;
    EXPECT_THROW(shortFile->ReportPeakAttributes("TOFAutotune", log2), VbError);
    EXPECT_EQ(prompts.texts().back(), "Error reading Tune Report calib data file");
}

TEST_F(PeakAttributeTest, AResultsElementWithoutTTISpectrumFailsAfterTheLog) {
    setSpectra(1);
    script(1, defaultMasses());
    auto r = report("TOFAutotune", TOFAutotune);
    results(*r).remove_child("TTISpectrum");
    ComPtr<ITextStream> log;
    try {
        r->ReportPeakAttributes("TOFAutotune", log);
        ADD_FAILURE() << "no error";
    } catch (const VbError& e) {
        EXPECT_EQ(e.number(), -1);
        EXPECT_EQ(e.description(), "could not find PolarityResults node");
    }
    ASSERT_TRUE(log);
    log->Close();
}

TEST_F(TuneReportTest, AFailingSectionEndsTheSequenceWithErrorDuringReporting) {
    writePreferences({{"CalibrateWhenDoingACheckTOFTune", "No"}});
    write("Logfiles/TuneReportCalibData.txt", "stale\r\n");
    auto panel = createPanel();
    ASSERT_TRUE(panel);
    const TraceMark bar;
    fs::remove(baseFolder() + "Report Templates/Tune/toftunereport_results_template.xml");
    try {
        panel->GenerateAndShowTOFTuneReport("TOFChecktune", TOFChecktune, typeLens2TuneResult{});
        ADD_FAILURE() << "no error";
    } catch (const VbError& e) {
        EXPECT_EQ(e.number(), -1);
        EXPECT_EQ(e.source(), "GenerateAndShowTOFTuneReport");
        EXPECT_EQ(e.description(), "Error during reporting");
    }
    EXPECT_EQ(bar.count("> StopCalibrationProgressBar"), 1u);
    EXPECT_FALSE(panel->form.get<Control>("CalibProgressBar").visible());
    EXPECT_FALSE(fs::exists(file("Logfiles/TuneReportCalibData.txt")));
}

TEST_F(TuneReportTest, ShowSavedTuneReportAsksTheFileDialogAndCancelDoesNothing) {
    auto panel = createPanel();
    ASSERT_TRUE(panel);
    ScriptedFileDialog dialog;
    FileDialogOverride installed(dialog);
    dialog.cancel();
    panel->ShowSavedTuneReport();
    ASSERT_EQ(dialog.count(), 1u);
    EXPECT_EQ(dialog.requests()[0].title, "Please Select a Q-TOF Tune Report");
    EXPECT_EQ(dialog.requests()[0].filter, "Tune Report (options.xml)|*.xml");
    EXPECT_EQ(dialog.requests()[0].initialFolder, folder() + "Reports");
    EXPECT_TRUE(prompts.texts().empty());
    dialog.choose(reportsFolder() + "Unknown_1/options.xml");
    panel->ShowSavedTuneReport();
    EXPECT_NE(prompts.texts().back().find("Unrecognized tune report folder name."),
              std::string::npos);
}

TEST_F(TuneReportTest, ACheckTuneThatCalibratesQuicklyIgnoresAStaleCalibrationFile) {
    writePreferences({{"CalibrateWhenDoingACheckTOFTune", "Yes"},
                      {"EnableQuickCalibrationOnly", "Yes"},
                      {"EnableQuickCalibrationOnly_4807", "Yes"}});
    std::string text = read("TuneParams.xml");
    const std::string key = "<NumberSpectraToAverageInReports>10<";
    ASSERT_NE(text.find(key), std::string::npos);
    text.replace(text.find(key), key.size(), "<NumberSpectraToAverageInReports>2<");
    write("TuneParams.xml", text);
    // What an earlier abundance-immune calibration left: errors of -99 ppm.
    std::string stale[5];
    for (int k = 0; k < 40; ++k)
        for (int line = 0; line < 5; ++line)
            stale[line] += (k ? "," : "") + std::string(line == 4 ? "-99" : "1");
    write("Logfiles/TuneReportCalibData.txt", stale[0] + "\r\n" + stale[1] + "\r\n" + stale[2] +
                                                  "\r\n" + stale[3] + "\r\n" + stale[4] + "\r\n");
    auto panel = createPanel();
    ASSERT_TRUE(panel);
    panel->m_PreAutotuneFragmentor = 175.0;
    const TraceMark mark;
    try {
        panel->GenerateAndShowTOFTuneReport("TOFChecktune", TOFChecktune, typeLens2TuneResult{});
    } catch (const VbError& e) {
        std::string lines;
        for (const std::string& l : mark.lines())
            if (l.find("rror") != std::string::npos)
                lines += l + "\n";
        FAIL() << e.number() << " " << e.source() << ": " << e.description() << "\n" << lines;
    }
    EXPECT_EQ(mark.count("> StartCalibrationProgressBar"), 1u);
    EXPECT_EQ(mark.count("> StopCalibrationProgressBar"), 1u);
    EXPECT_FALSE(panel->form.get<Control>("CalibProgressBar").visible());
    // The quick calibration wrote its own three lines in place of the stale file.
    EXPECT_EQ(linesOfFile(file("Logfiles/TuneReportCalibData.txt")).size(), 3u);
    EXPECT_TRUE(prompts.texts().empty()) << prompts.texts()[0];
    EXPECT_EQ(driver.setpointValue(101), 175.0);

    // The calibration's spectra moved the clock on: the one report folder.
    std::vector<std::string> folders;
    for (const auto& e : fs::directory_iterator(reportsFolder()))
        if (e.is_directory())
            folders.push_back(e.path().string());
    ASSERT_EQ(folders.size(), 1u);
    const std::string folderPath = folders[0];
    EXPECT_NE(folderPath.find("/TOFChecktune_" + panel->GetPolarityStr() + "_20120305_14"),
              std::string::npos)
        << folderPath;
    ASSERT_TRUE(fs::exists(folderPath + "/TOFTuneResults.xml"));
    XmlDocument saved;
    ASSERT_TRUE(saved.loadFile(folderPath + "/TOFTuneResults.xml"));
    pugi::xml_node family = saved.root().child("TOFTuneResults");
    EXPECT_EQ(childNames(family).back(), "InstrumentState");
    pugi::xml_node res = family.child("PositiveResults");
    EXPECT_EQ(childNames(res.child("Graphics")),
              (std::vector<std::string>{"TuneGraphicFullSpectrum", "TuneGraphicLowMass",
                                        "TuneGraphicMidMass", "TuneGraphicHighMass"}));
    EXPECT_EQ(xmlNodeText(res.child("Graphics").child("TuneGraphicFullSpectrum")),
              "FullSpectrum.emf");
    EXPECT_EQ(xmlNodeText(res.child("TTIQuadAMU")).empty(), false);
    size_t calibrants = 0;
    for (pugi::xml_node list : res.child("TTISpectrum").children("MassList")) {
        ++calibrants;
        const double ppm = std::stod(xmlNodeText(list.child("MassErrorInPPM")));
        EXPECT_LT(std::fabs(ppm), 50.0) << xmlNodeText(list.child("ExpectedMass"));
    }
    EXPECT_GE(calibrants, 10u);
    EXPECT_EQ(std::count(display->calls.begin(), display->calls.end(), "GenerateGraphics"), 4);
    for (int i = 0; i < 500 && !fs::exists(program_ + ".args"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_NE(programArgs().find("TOFTune_4807_Report.xlt"), std::string::npos);
    const std::vector<std::string> log = [&] {
        for (const auto& e : fs::directory_iterator(folder() + "Logfiles/"))
            if (e.path().filename().string().rfind("TuneReportLog_", 0) == 0)
                return linesOfFile(e.path().string());
        return std::vector<std::string>{};
    }();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0], "===TUNE 3/5/2012 2:07:09 PM===");
    EXPECT_EQ(log[1], "Spectrum #1");
}

// The three results documents as the report writes them on the simulated
// instrument (fixed clock, scripted peaks, the tune folder's path written
// as "TUNE/"), against the golden files beside this test; with
// QTOF_UPDATE_GOLDEN set the files are written instead.
TEST_F(PeakAttributeTest, TheResultsDocumentsMatchTheirGoldenFiles) {
    const std::vector<double> masses = defaultMasses();
    const struct {
        const char* name;
        int32_t type;
        const char* polarity;
        bool fastSwitching;
        const char* golden;
    } cases[] = {
        {"TOFAutotune", TOFAutotune, "Positive", false, "tofAutotunePositive"},
        {"TOFChecktune", TOFChecktune, "Negative", true, "tofChecktuneNegativeFastSwitching"},
        {"QuadAutotune", QuadAutotune, "Positive", false, "quadAutotunePositive"},
    };
    setSpectra(1);
    for (const auto& c : cases) {
        parser->tables.clear();
        parser->calls = 0;
        script(1, masses);
        ASSERT_EQ(driver.putSetpoint(162, Variant::fromBool(c.fastSwitching)), S_OK);
        auto r = report(c.name, c.type, c.polarity);
        ComPtr<ITextStream> log;
        ASSERT_TRUE(r->ReportPeakAttributes(c.name, log));
        log->Close();
        ASSERT_TRUE(r->ReportAllSetpointsAndActuals());
        ASSERT_TRUE(r->ReportTTIQuadAMUResult(130));
        if (c.type == QuadAutotune) {
            QuadCalResult narrow;
            narrow.TargetWidth = 0.7;
            narrow.WidthTolerance = 0.1;
            narrow.MassTolerance = 0.1;
            narrow.WidthGain = 12;
            narrow.WidthOffset = 3;
            narrow.MassGain = 2;
            narrow.MassOffset = 2;
            narrow.TargetMz1 = 118.09;
            narrow.TargetMz2 = 922.01;
            narrow.ActualMz1 = 118.12;
            narrow.ActualMz2 = 922.0;
            narrow.Peak1 = {118.12, 0, 0.65f};
            narrow.Peak2 = {922.0, 5321, 0.72f};
            QuadCalResult medium = narrow, wide = narrow;
            medium.PeakWidthIndex = 1;
            wide.PeakWidthIndex = 2;
            ASSERT_TRUE(r->SetQuadCalibrationResults({narrow, medium, wide}));
            typeLens2TuneResult lens2{
                45.0, {118.09, 322.05, 622.03}, {60, 80, 120}, {-1, -1.5, -2}, true};
            ASSERT_TRUE(r->ReportLens2RFResults(lens2));
        } else {
            for (const char* g : {"TuneGraphicFullSpectrum", "TuneGraphicLowMass"})
                ASSERT_TRUE(r->WriteGraphicReferenceToXML(g, std::string(g) + ".emf"));
        }
        const std::string reportFolder = r->GetTuneReportPath();
        const std::string resultsFile = r->resultsFullName();
        ASSERT_TRUE(r->FinalizeAndShowReport("No error", ""));
        auto normalised = [&](std::string text) {
            for (size_t at; (at = text.find(folder())) != std::string::npos;)
                text.replace(at, folder().size(), "TUNE/");
            return text;
        };
        const std::string golden = std::string(QTOF_GOLDEN_DIR) + "/" + c.golden;
        const std::string results = normalised(readWholeFile(resultsFile));
        const std::string options = normalised(readWholeFile(reportFolder + "/options.xml"));
        if (std::getenv("QTOF_UPDATE_GOLDEN")) {
            writeWholeFile(golden + ".xml", results);
            writeWholeFile(golden + "_options.xml", options);
            continue;
        }
        EXPECT_EQ(results, readWholeFile(golden + ".xml")) << c.golden;
        EXPECT_EQ(options, readWholeFile(golden + "_options.xml")) << c.golden;
    }
}

// The source rows by spray chamber and polarity: the override names and the
// setpoints they come from.
TEST_F(TuneReportTest, SourceRowsFollowTheSprayChamberAndPolarity) {
    auto names = [&](ZIDATuneReports& r) {
        return childNames(results(r).child("Setpoints").child("Source"));
    };
    auto internalName = [&](int32_t index) {
        Bstr name;
        EXPECT_EQ(driver.as<IQvlMSSetpoints>()->SetpointName(index, &name), S_OK);
        return name.str();
    };
    const struct {
        int32_t source;
        int32_t polarity;               // 0 positive
        std::vector<std::string> added; // after the capillary row
    } cases[] = {
        {7, 1, {"Vaporizer", "Corona"}},
        {8, 0, {"Vaporizer"}},
        {4, 0, {"Vaporizer", "Corona", internalName(143)}},
        {0, 0, {}},
    };
    for (const auto& c : cases) {
        putTyped(117, c.source);
        putTyped(119, c.polarity);
        auto r = report("TOFAutotune", TOFAutotune);
        ASSERT_TRUE(r->ReportAllSetpoints()) << c.source;
        std::vector<std::string> source = names(*r);
        ASSERT_GE(source.size(), 4u) << c.source;
        EXPECT_EQ(source[3], "VCap");
        std::vector<std::string> added(source.begin() + 4, source.end());
        // The rows of the other source families (VRQ) come after; here none.
        EXPECT_EQ(added, c.added) << c.source;
        if (c.source == 7) {
            // Negative polarity: the corona row is the negative corona setpoint's.
            Bstr format;
            ASSERT_EQ(driver.as<IQvlMSSetpoints>()->SetpointFormat(126, &format), S_OK);
            EXPECT_EQ(xmlNodeText(results(*r).child("Setpoints").child("Source").child("Corona")),
                      Format(driver.setpointValue(126), format.str()));
        }
    }
}

class TofOnlyReportTest : public TuneReportTest {
  protected:
    TofOnlyReportTest() : TuneReportTest(true) {}
};

TEST_F(TofOnlyReportTest, ATofOnlyReportHasNoQuadrupoleRows) {
    auto panel = createPanel();
    ASSERT_TRUE(panel);
    try {
        panel->GenerateAndShowTOFTuneReport("TOFChecktune", TOFChecktune, typeLens2TuneResult{});
    } catch (const VbError& e) {
        FAIL() << e.number() << " " << e.source() << ": " << e.description();
    }
    std::vector<std::string> folders;
    for (const auto& e : fs::directory_iterator(reportsFolder()))
        if (e.is_directory())
            folders.push_back(e.path().string());
    ASSERT_EQ(folders.size(), 1u);
    XmlDocument saved;
    ASSERT_TRUE(saved.loadFile(folders[0] + "/TOFTuneResults.xml"));
    pugi::xml_node res = saved.root().child("TOFTuneResults").child("PositiveResults");
    EXPECT_EQ(xmlNodeText(res.child("TTIQuadAMU")), "");
    const std::vector<std::string> groups = childNames(res.child("Setpoints"));
    EXPECT_EQ(std::count(groups.begin(), groups.end(), "Quad"), 0);
    EXPECT_EQ(std::count(groups.begin(), groups.end(), "Cell"), 0);
    const std::vector<std::string> optics1 = childNames(res.child("Setpoints").child("Optics1"));
    for (int32_t lens : {77, 70, 89, 91, 90}) {
        Bstr name;
        ASSERT_EQ(driver.as<IQvlMSSetpoints>()->SetpointName(lens, &name), S_OK);
        EXPECT_EQ(std::count(optics1.begin(), optics1.end(), name.str()), 0) << lens;
    }
    const std::vector<std::string> actuals = childNames(res.child("Actuals"));
    Bstr quadTemp;
    ASSERT_EQ(driver.as<IQvlMSActuals>()->ActualName(36, &quadTemp), S_OK);
    EXPECT_EQ(std::count(actuals.begin(), actuals.end(), quadTemp.str()), 0);
}

} // namespace
