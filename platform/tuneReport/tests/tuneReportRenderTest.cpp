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

std::string readText(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A report folder as the panel leaves it, with the panel's golden results
// document (its "TUNE/" paths made this folder's) and, for a TOF report,
// its two graphics: one the display's writer drew, one that is no
// metafile.
std::string reportFolder(const fs::path& base, const std::string& name, const std::string& golden,
                         bool quad) {
    const fs::path folder = base / name;
    fs::create_directories(folder);
    const std::string resultsFile = quad ? "QuadTuneResults.xml" : "TOFTuneResults.xml";
    const std::string type = name.substr(0, name.find('_'));
    writeText(folder / "options.xml",
              "<TuneReportOptions><Command><ResultsFullName>" + (folder / resultsFile).string() +
                  "</ResultsFullName><DestinationFullName>" + (folder / (type + ".pdf")).string() +
                  "</DestinationFullName></Command></TuneReportOptions>\n");
    fs::copy_file(std::string(QTOF_GOLDEN_DIR) + "/" + golden + ".xml", folder / resultsFile);
    if (!quad) {
        EmfWriter emf(640, 240);
        emf.selectObject(emf.createPen(emfColour(0, 0, 160), 1));
        emf.polyline(std::vector<EmfPoint>{{10, 230}, {320, 10}, {630, 230}});
        emf.selectObject(emf.createFont(14, 400, "DejaVu Sans"));
        emf.text({20, 20}, "FULLSPECTRUMPLOT", 8);
        std::string error;
        EXPECT_TRUE(emf.save((folder / "TuneGraphicFullSpectrum.emf").string(), &error)) << error;
        writeText(folder / "TuneGraphicLowMass.emf", "not a metafile");
    }
    return folder.string();
}

// The texts of an element of every calibrant row of a results document.
std::vector<std::string> calibrantTexts(const std::string& results, const std::string& element) {
    std::vector<std::string> texts;
    const std::regex pattern("<" + element + ">([^<]*)</" + element + ">");
    for (auto it = std::sregex_iterator(results.begin(), results.end(), pattern);
         it != std::sregex_iterator(); ++it)
        texts.push_back((*it)[1].str());
    return texts;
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
    std::string text(const std::string& pdf) {
        return run("pdftotext -layout '" + pdf + "' -").output;
    }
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
        const char* golden;
        bool quad;
        const char* polarity;
        const char* layout;
        const char* pdf;
    } cases[] = {
        {"TOFAutotune_Positive_20120305_140709", "tofAutotunePositive", false, "Positive",
         "TOFTune_4807_HiRes", "TOFAutotune.pdf"},
        {"TOFChecktune_Fast Polarity Switching - Negative_20120305_140709",
         "tofChecktuneNegativeFastSwitching", false, "Fast Polarity Switching - Negative",
         "TOFTune_4807", "TOFChecktune.pdf"},
        {"QuadAutotune_Positive_20120305_140709", "quadAutotunePositive", true, "Positive",
         "QuadAutotune_4807", "QuadAutotune.pdf"},
    };
    for (const auto& c : cases) {
        const std::string folder = reportFolder(temp_.path(), c.name, c.golden, c.quad);
        const CommandRun r = render(folder, "/templates/" + std::string(c.layout) + "_Report.xlt");
        ASSERT_EQ(r.status, 0) << c.name << ": " << r.output;
        const std::string pdf = folder + "/" + c.pdf;
        ASSERT_TRUE(fs::exists(pdf)) << c.name;
        EXPECT_FALSE(fs::exists(pdf + ".part"));
        const std::string t = text(pdf);
        const std::string type = std::string(c.name).substr(0, std::string(c.name).find('_'));
        for (const std::string& field :
             {"Tune Report: " + type, std::string(c.polarity), std::string("R4807A"),
              std::string("Simulated Q-TOF"), std::string("ESI"), std::string("03:05:12 14:07:09"),
              std::string("6.897E-01"), std::string("1.200E-01"), std::string("0x0000")})
            EXPECT_NE(t.find(field), std::string::npos) << c.name << ": " << field;
        const std::string results =
            readText(std::string(QTOF_GOLDEN_DIR) + "/" + c.golden + ".xml");
        const std::vector<std::string> masses = calibrantTexts(results, "ExpectedMass");
        const std::vector<std::string> errors = calibrantTexts(results, "MassErrorInPPM");
        // The shipped list's used calibrants: 90.98 m/z lies below the tune range.
        ASSERT_EQ(masses.size(), 19u);
        for (size_t k = 0; k < masses.size(); ++k)
            EXPECT_TRUE(std::regex_search(
                t, std::regex(masses[k] + " +" + "[^\\n]*" + " " +
                              std::regex_replace(errors[k], std::regex("\\."), "\\.") + " ")))
                << c.name << ": the row of " << masses[k];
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
            EXPECT_NE(t.find("TuneGraphicLowMass.emf"), std::string::npos);
        }
    }
}

TEST_F(TuneReportRenderTest, BrokenFoldersExitNonZeroWithOneLineAndNoPdf) {
    const std::string folder = reportFolder(temp_.path(), "TOFAutotune_Positive_20120305_140709",
                                            "tofAutotunePositive", false);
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
        const auto layout =
            tuneReportLayoutOf(std::string("/b/Report Templates/Tune/") + name + "_Report.xlt");
        ASSERT_TRUE(layout) << name;
        EXPECT_STREQ(layout->name, name);
        found += layout->quad;
    }
    EXPECT_EQ(found, 4);
    EXPECT_TRUE(tuneReportLayoutOf("TOFTune_4807_HiRes")->hiRes);
    EXPECT_FALSE(tuneReportLayoutOf("/x/TOFSmallMolecule_Report.xlt"));
}

} // namespace
