// The report program run as the panel runs it, on report folders of the
// three kinds (a positive TOF autotune, a negative fast-polarity-switching
// TOF check tune, a quadrupole autotune): the PDF's text read back with
// pdftotext (header fields, coefficients, every calibrant row), page 1 (and
// the quadrupole page) pictured with pdftoppm into the screenshots folder,
// the graphics drawn (an unreadable one as a framed box with its name), and
// the refusals: a broken results file or a missing folder exit non-zero with
// one line and no PDF.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "emfWriter.h"
#include "tempFolder.h"
#include "tuneReportLayouts.h"

namespace {

namespace fs = std::filesystem;

struct CommandRun {
    int status = -1;
    std::string output; // standard output and error
};

// The command's exit status and output (no shell quoting needed: the paths
// are the test's own).
CommandRun run(const std::string& command) {
    CommandRun r;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return r;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        r.output.append(buffer, n);
    const int status = pclose(pipe);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

bool havePoppler() {
    return run("command -v pdftotext && command -v pdftoppm").status == 0;
}

void writeText(const fs::path& path, const std::string& text) {
    std::ofstream(path) << text;
}

const double kMasses[] = {118.086255, 322.048121, 622.028960, 922.009798, 1221.990637,
                          1521.971475, 1821.952313, 2121.933152, 2421.913992, 2721.894829};

// A report folder as the panel leaves it.
std::string reportFolder(const fs::path& base, const std::string& name, bool quad,
                         const std::string& polarity) {
    const fs::path folder = base / name;
    fs::create_directories(folder);
    const std::string resultsFile = quad ? "QuadTuneResults.xml" : "TOFTuneResults.xml";
    const std::string family = quad ? "QuadTuneResults" : "TOFTuneResults";
    const std::string type = name.substr(0, name.find('_'));
    writeText(folder / "options.xml",
              "<TuneReportOptions><Command><ResultsFullName>" + (folder / resultsFile).string() +
                  "</ResultsFullName><DestinationFullName>" + (folder / (type + ".pdf")).string() +
                  "</DestinationFullName></Command></TuneReportOptions>\n");
    std::ostringstream x;
    x << "<TuneReport><" << family << "><UserComment/><TuneReportType>" << type
      << "</TuneReportType><TuneDataPathName>/tune/Autotune.tun</TuneDataPathName>"
      << "<TuneDateTime>03:05:12 14:07:09</TuneDateTime><sourceType>Dual VRQ ESI</sourceType>"
      << "<polarity>" << polarity << "</polarity><msModel>R4807A</msModel>"
      << "<msInstrumentID>Simulated Q-TOF</msInstrumentID><PositiveResults>"
      << "<Setpoints><Source><GasTemp>325</GasTemp><VCap>3500</VCap></Source>"
      << "<TOF><Pusher>1000.0</Pusher></TOF></Setpoints>"
      << "<Actuals><RoughVac>2.1</RoughVac><SerialNumber>SN0001</SerialNumber></Actuals>"
      << "<Calibration><A>6.897E-04</A><B>1.200E-01</B><C>0.000E+00</C><D>0.000E+00</D>"
      << "<E>0.000E+00</E><F>0.000E+00</F><G>0.000E+00</G><H>0.000E+00</H>"
      << "<PolyTermsFlag>0x00FF</PolyTermsFlag><TradWeighting>1</TradWeighting>"
      << "<PolyWeighting>2</PolyWeighting></Calibration><TTIQuadAMU>130.0</TTIQuadAMU>";
    if (quad) {
        x << "<Lens2RF><Phase>45.0</Phase>";
        for (int i = 0; i < 5; ++i)
            x << "<MassList><Mass>" << 100 * (i + 1) << ".0</Mass><RFVoltage>" << 50 + 10 * i
              << ".0</RFVoltage><DCVoltage>-" << i << ".5</DCVoltage></MassList>";
        x << "</Lens2RF><PeakWidth>";
        for (const char* w : {"Narrow", "Medium", "Wide"}) {
            x << "<" << w << "><widthTarget>.70</widthTarget><widthTolerance>.10</widthTolerance>"
              << "<massTolerance>.10</massTolerance><widthGain>12</widthGain>"
              << "<widthOffset>3</widthOffset><massGain>1.5</massGain><massOffset>2</massOffset>";
            for (const char* mz : {"mz1", "mz2"})
                x << "<" << mz << "><massTarget>118.09</massTarget><massActual>118.12</massActual>"
                  << "<massDelta>0.03</massDelta><widthActual>.65</widthActual>"
                  << "<widthDelta>-0.05</widthDelta><abundance/></" << mz << ">";
            x << "</" << w << ">";
        }
        x << "</PeakWidth>";
    }
    x << "<Graphics>";
    if (!quad)
        x << "<TuneGraphicFullSpectrum>FullSpectrum.emf</TuneGraphicFullSpectrum>"
          << "<TuneGraphicLowMass>Mass118.086255.emf</TuneGraphicLowMass>";
    x << "</Graphics><TTISpectrum>";
    for (double m : kMasses)
        x << "<MassList><ExpectedMass>" << m << "</ExpectedMass><ActualMass>" << m + 0.0001
          << "</ActualMass><FlightTime>12.345679</FlightTime><Height>12345</Height>"
          << "<Resolution>15000</Resolution><FWHM>0.0123</FWHM><MassErrorInMz>0.0001"
          << "</MassErrorInMz><MassErrorInPPM>" << 1e6 * 0.0001 / m
          << "</MassErrorInPPM><CalibrationStdDev>1</CalibrationStdDev></MassList>";
    x << "</TTISpectrum></PositiveResults><InstrumentState><BinWidth>1</BinWidth>"
      << "</InstrumentState></" << family << "></TuneReport>\n";
    writeText(folder / resultsFile, x.str());
    if (!quad) {
        EmfWriter emf(640, 240);
        emf.selectObject(emf.createPen(emfColour(0, 0, 160), 1));
        emf.polyline(std::vector<EmfPoint>{{10, 230}, {320, 10}, {630, 230}});
        emf.selectObject(emf.createFont(14, 400, "DejaVu Sans"));
        emf.text({20, 20}, "FULLSPECTRUMPLOT", 8);
        std::string error;
        EXPECT_TRUE(emf.save((folder / "FullSpectrum.emf").string(), &error)) << error;
        writeText(folder / "Mass118.086255.emf", "not a metafile");
    }
    return folder.string();
}

class TuneReportRenderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!havePoppler())
            GTEST_SKIP() << "pdftotext and pdftoppm (poppler-utils) are needed";
    }
    CommandRun render(const std::string& folder, const std::string& layout) {
        return run(std::string(TUNE_REPORT_RENDER) + " /p '" + folder + "' '" + layout +
                   "' --viewer none");
    }
    std::string text(const std::string& pdf) { return run("pdftotext -layout '" + pdf + "' -").output; }
    void picture(const std::string& pdf, int page, const std::string& name) {
        fs::create_directories(QTOF_SCREENSHOT_DIR);
        const std::string out = std::string(QTOF_SCREENSHOT_DIR) + "/" + name;
        EXPECT_EQ(run("pdftoppm -png -r 60 -singlefile -f " + std::to_string(page) + " -l " +
                      std::to_string(page) + " '" + pdf + "' '" + out + "'")
                      .status,
                  0);
        EXPECT_GT(fs::file_size(out + ".png"), 1000u);
    }
    TempFolder temp_;
};

TEST_F(TuneReportRenderTest, TheThreeReportsRenderTheirFieldsCoefficientsAndCalibrants) {
    const struct {
        const char* name;
        bool quad;
        const char* polarity;
        const char* layout;
        const char* pdf;
    } cases[] = {
        {"TOFAutotune_Positive_20120305_140709", false, "Positive", "TOFTune_4807_HiRes",
         "TOFAutotune.pdf"},
        {"TOFChecktune_Fast Polarity Switching - Negative_20120305_140709", false,
         "Fast Polarity Switching - Negative", "TOFTune_4807", "TOFChecktune.pdf"},
        {"QuadAutotune_Positive_20120305_140709", true, "Positive", "QuadAutotune_4807",
         "QuadAutotune.pdf"},
    };
    for (const auto& c : cases) {
        const std::string folder = reportFolder(temp_.path(), c.name, c.quad, c.polarity);
        const CommandRun r = render(folder, "/templates/" + std::string(c.layout) + "_Report.xlt");
        ASSERT_EQ(r.status, 0) << c.name << ": " << r.output;
        const std::string pdf = folder + "/" + c.pdf;
        ASSERT_TRUE(fs::exists(pdf)) << c.name;
        EXPECT_FALSE(fs::exists(pdf + ".part"));
        const std::string t = text(pdf);
        for (const std::string& field :
             {std::string("Tune Report: ") + std::string(c.name).substr(0, std::string(c.name).find('_')),
              std::string(c.polarity), std::string("R4807A"), std::string("Simulated Q-TOF"),
              std::string("Dual VRQ ESI"), std::string("03:05:12 14:07:09"),
              std::string("6.897E-04"), std::string("1.200E-01"), std::string("0x00FF")})
            EXPECT_NE(t.find(field), std::string::npos) << c.name << ": " << field;
        for (double m : kMasses) {
            std::ostringstream mass;
            mass << m;
            EXPECT_NE(t.find(mass.str()), std::string::npos) << c.name << ": " << m;
        }
        picture(pdf, 1, std::string("tuneReport_") + c.layout + "_page1");
        if (c.quad) {
            EXPECT_NE(t.find("Lens 2 RF (phase 45.0)"), std::string::npos);
            EXPECT_NE(t.find("widthTarget"), std::string::npos);
            const std::string pages = run("pdfinfo '" + pdf + "'").output;
            std::smatch count;
            ASSERT_TRUE(std::regex_search(pages, count, std::regex("Pages:\\s+(\\d+)")));
            picture(pdf, std::stoi(count[1]), std::string("tuneReport_") + c.layout + "_quad");
        } else {
            picture(pdf, 2, std::string("tuneReport_") + c.layout + "_page2");
            // The readable metafile is drawn, the unreadable one named in its box.
            EXPECT_NE(t.find("FULLSPECTRUMPLOT"), std::string::npos);
            EXPECT_NE(t.find("Mass118.086255.emf"), std::string::npos);
        }
    }
}

TEST_F(TuneReportRenderTest, BrokenFoldersExitNonZeroWithOneLineAndNoPdf) {
    const std::string folder =
        reportFolder(temp_.path(), "TOFAutotune_Positive_20120305_140709", false, "Positive");
    writeText(folder + "/TOFTuneResults.xml", "<TuneReport><TOFTuneResults>");
    CommandRun r = render(folder, "/t/TOFTune_Report.xlt");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
    EXPECT_EQ(r.output.rfind(folder + "/TOFTuneResults.xml: ", 0), 0u) << r.output;
    EXPECT_FALSE(fs::exists(folder + "/TOFAutotune.pdf"));
    EXPECT_FALSE(fs::exists(folder + "/TOFAutotune.pdf.part"));

    r = render((temp_.path() / "missing").string(), "/t/TOFTune_Report.xlt");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("missing/options.xml: "), std::string::npos) << r.output;

    r = render(folder, "/t/Spreadsheet_Report.xlt");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("not a tune report layout"), std::string::npos);
}

TEST(TuneReportLayouts, TheLayoutFileNamesTheSevenLayouts) {
    int found = 0;
    for (const char* name : {"TOFTune", "TOFTune_4807", "TOFTune_4807_HiRes", "QuadAutotune",
                             "QuadChecktune", "QuadAutotune_4807", "QuadChecktune_4807"}) {
        const auto layout = tuneReportLayoutOf(std::string("/b/Report Templates/Tune/") + name +
                                               "_Report.xlt");
        ASSERT_TRUE(layout) << name;
        EXPECT_STREQ(layout->name, name);
        found += layout->quad;
    }
    EXPECT_EQ(found, 4);
    EXPECT_TRUE(tuneReportLayoutOf("TOFTune_4807_HiRes")->hiRes);
    EXPECT_FALSE(tuneReportLayoutOf("/x/TOFSmallMolecule_Report.xlt"));
}

} // namespace
