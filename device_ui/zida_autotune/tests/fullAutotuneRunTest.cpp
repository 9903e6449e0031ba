// The full autotune from the server's start request to its final status on
// the plain Q-TOF ("R4802A"), with the real dispatcher and tuning object
// over the scripted instrument and the scripted ramp server, on the shipped
// tune folder: the statuses, the ramps asked of the ramp server and both
// logs against golden files, with and without the "MarnTune" follow-up.
// The detector gain stage is switched off: the scripted ramps' gain does not
// follow the detector voltage, so its voltage search cannot end (the
// detector gain tune's own tests drive it).
//
// A deliberate change of the sequence or of a stage shows here as a
// difference in these files. To write them anew, run (one line)
//   QTOF_REGENERATE_GOLDEN=1 build/default/device_ui/zida_autotune/tests/Kestrune_keys_tests
//       --gtest_filter='FullAutotuneRun*'
// and read the difference (git diff tests/golden) before committing it.
#include <regex>

#include "autotuneTestSupport.h"
#include "scriptedRamper.h"

namespace fullAutotuneRunTest {

namespace {

using namespace AUTOTUNE_TYPES;

SimulatedInstrumentOptions plainQTof() {
    SimulatedInstrumentOptions options = calibrantInstrument();
    options.model = "R4802A";
    options.qtof = true;
    return options;
}

std::string text(double value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

class FullAutotuneRunTest : public AutotuneTest {
  protected:
    FullAutotuneRunTest() : AutotuneTest(plainQTof()) {
        setPreference("SkipInitialAutotuneSDG", "Yes");
        // The shipped list's calibrants that the spectrum shows (up to m/z
        // 1280), so that each spectrum renders quickly; 90.98 m/z, below the
        // tune range, unused as the shipped list has it.
        std::string list = "<?xml version=\"1.0\"?>\n<ZIDA_MassListConfiguration>\n"
                           "  <Configuration IonSource=\"ESI\" IonPolarity=\"Positive\">\n"
                           "    <MassList>\n";
        for (const char* mass :
             {"90.976644", "226.951491", "362.926338", "498.901186", "634.876033", "770.850880",
              "906.825727", "1042.800574", "1178.775421"})
            list += "      <mass Used=\"" +
                    std::string(mass == std::string("90.976644") ? "0" : "1") + "\">" + mass +
                    "</mass>\n";
        list += "    </MassList>\n  </Configuration>\n</ZIDA_MassListConfiguration>\n";
        write("MassLists/default_calibration_mass_list.xml", list);
        // The groups the full autotune ramps, a few members each.
        const std::pair<const char*, std::vector<int32_t>> groups[] = {
            {"TOF Energy Offset", {101, 54, 58}},
            {"DC Quad Offset", {56, 57}},
            {"Slits Offset", {58, 59}}};
        for (const auto& [group, indexes] : groups)
            ramper.setGroup(group, setpointNames(indexes));
        // The resolution about an optimum near the start of the rows the
        // resolution stage ramps for it: the mid mirror, the puller offset
        // and the slicer. It is large: at the zero-baseline offset the
        // peaks' response is the response's floor, and the ramps' series
        // are whole counts.
        ramper.setResolution(
            [table = responseTable({{66, -1392.0, 20.0}, {65, 32.0, 20.0}, {60, -10.0, 8.0}})](
                const AcquisitionSettings& at) { return 1e8 * table(at, 0.0); });
    }

    // One full autotune to its final status, as the golden file holds it.
    std::string run() {
        ComPtr<_IAutotune> autotune = create();
        advise(autotune, sink);
        EXPECT_EQ(start(autotune, AUTO_FULL), S_OK);
        EXPECT_TRUE(runUntilFinal(sink, false, std::chrono::seconds(120))) << "no final status";
        autotune.reset();
        EXPECT_TRUE(allEnded());

        std::string out = "statuses:\n";
        for (const SeenStatus& s : sink->statuses())
            out += "  " + std::to_string(s.code) + " \"" + s.message + "\"\n";
        out += "ramps:\n";
        for (const ScriptedRampRequest& r : ramper.requests()) {
            std::string what = r.groupParamTitle + " (";
            for (size_t k = 0; k < r.parameterNames.size(); ++k)
                what += (k ? "," : "") + r.parameterNames[k];
            what += ")";
            std::string masses;
            for (const double m : r.masses)
                masses += (masses.empty() ? "" : " ") + text(m);
            out += "  " + what + " [" + masses + "] " + text(r.stepStart) + ".." + text(r.stepEnd) +
                   " step " + text(r.stepSize) + " window " + text(r.deltaMass) + " settle " +
                   std::to_string(r.settlingTime) + " peak " + std::to_string(r.peakType) + "\n";
        }
        for (const char* prefix : {"AutotuneLog_", "AutotuneDataLog_"})
            for (const std::string& path : logs(prefix)) {
                out += std::filesystem::path(path).filename().string() + ":\n";
                for (std::string line : lines(path)) {
                    // The build's id changes with every commit; the simulated
                    // clock at the end moves on with the real time a slow run
                    // takes (runUntilFinal).
                    static const std::regex build(
                        "(buildNumber, patchesInstalled = \\[[^\\]]*\\], \\[)[^\\]]*");
                    static const std::regex end("(===END AUTOTUNE DATA LOG ).*(===)");
                    line = std::regex_replace(line, build, "$1<build>");
                    out += "  " + std::regex_replace(line, end, "$1<end>$2") + "\n";
                }
            }
        return out;
    }

    // The ramps' response: the baseline rises with the preamplifier offset
    // from zero at 1 of it, and every peak with it, times a bell about an
    // optimum near the start of each optics row the stages ramp, so that
    // each ramp finds its optimum inside its first range.
    ScriptedRampServer ramper{
        *driver, [table = responseTable({{101, 177.0, 5.0},    // fragmentor (TOF energy)
                                         {77, 2.8, 1.0},       // lens 1
                                         {70, 1.3, 1.0},       // lens 2
                                         {52, 35.6, 2.0},      // octopole 2 DC
                                         {54, -100.0, 100.0},  // ion focus
                                         {56, 34.2, 1.0},      // quadrupole DC 1
                                         {59, 0.2, 1.0},       // bottom slit
                                         {66, -1390.0, 50.0},  // mid mirror
                                         {83, 130.0, 40.0}})]( // quadrupole AMU
                     const AcquisitionSettings& at, double mz) {
            return std::max(1e-5, (at.setpoint(74) - 1.0) * 0.05) * table(at, mz);
        }};
};

// The shipped tune folder (but for the detector gain's skip): the full
// autotune ends with 0.
TEST_F(FullAutotuneRunTest, TheFullAutotuneOfThePlainQTof) {
    const std::string scenario = run();
    ASSERT_TRUE(sink->final());
    EXPECT_EQ(sink->final()->code, 0) << sink->final()->message;
    expectGolden("fullAutotuneRun", scenario);
}

// With "MarnTune" 1 the dispatcher follows the sequence with its two ramps
// and a standard tune on the same tuning object.
TEST_F(FullAutotuneRunTest, TheFullAutotuneWithItsFollowUp) {
    setTuneParam("MarnTune", "1");
    const std::string scenario = run();
    ASSERT_TRUE(sink->final());
    EXPECT_EQ(sink->final()->code, 0) << sink->final()->message;
    expectGolden("fullAutotuneRunWithFollowUp", scenario);
}

} // namespace

} // namespace fullAutotuneRunTest
