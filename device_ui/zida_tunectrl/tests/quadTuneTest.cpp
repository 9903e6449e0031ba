// The quad tune module over the simulated driver and the shipped tune folder:
// the parameters file (polarity keys, the mass-range rule, the flight tube's
// transients, rounding, the missing-node boxes, an unloadable file, the Lens 2
// RF ramp), peak selection and the DAC conversions, the result boxes and
// status lines as golden texts, the DAC array writes and the quad tune log's
// files at a fixed clock.
#include <fstream>
#include <regex>

#include "quadTuneTestSupport.h"

namespace {

// A factory that fails every creation.
class FailingFactory : public ComObjectRoot, public IClassFactory {
  public:
    using Interfaces = ComInterfaces<ComInterface<IClassFactory>>;
    HRESULT CreateInstance(IUnknown*, REFIID, void**) override { return E_FAIL; }
    HRESULT LockServer(bool) override { return S_OK; }
};

using QuadTuneParamsTest = QuadTuneTest;

TEST_F(QuadTuneParamsTest, APolarityHoldingPosSelectsThePositiveEntryAndIsRewritten) {
    clsQuadTuneParamsXML file;
    const std::pair<const char*, const char*> cases[] = {
        {"Positive", "pos"}, {"POS", "pos"}, {"positive ions", "pos"},
        {"Negative", "neg"}, {"", "neg"},    {"neg", "neg"}};
    for (const auto& [given, key] : cases) {
        std::string polarity = given;
        QuadTuneParams params;
        ASSERT_TRUE(file.GetQuadTuneParams("ESI", polarity, "Wide", params)) << given;
        EXPECT_EQ(polarity, key);
        EXPECT_FLOAT_EQ(params.mz1, key == std::string("pos") ? 362.926338f : 384.935321f);
    }
    EXPECT_EQ(prompts.count(), 0u);
}

TEST_F(QuadTuneParamsTest, ReadsEveryFieldOfThePeakWidthAsTheFileWritesIt) {
    replaceInParams("<MaxDeltaGain>100</MaxDeltaGain>", "<MaxDeltaGain>12.5</MaxDeltaGain>");
    replaceInParams("<MaxDeltaGain>100</MaxDeltaGain>", "<MaxDeltaGain>13.5</MaxDeltaGain>");
    replaceInParams("<TOFTransients>1000</TOFTransients>", "<TOFTransients>700</TOFTransients>");
    replaceInParams("<TOFTransients_4807>1000</TOFTransients_4807>",
                    "<TOFTransients_4807>2500</TOFTransients_4807>");
    clsQuadTuneParamsXML file;
    std::string polarity = "Positive";
    QuadTuneParams p;
    ASSERT_TRUE(file.GetQuadTuneParams("ESI", polarity, "Medium", p));
    EXPECT_EQ(p.WidthGain, 2048);
    EXPECT_FLOAT_EQ(p.mz1, 362.926338f);
    EXPECT_FLOAT_EQ(p.mz2, 1722.67481f);
    EXPECT_FLOAT_EQ(p.Width, 1.3f);
    EXPECT_EQ(p.Steps, 45);
    EXPECT_FLOAT_EQ(p.Window, 9.0f);
    EXPECT_EQ(p.PeakWidthMaxDeltaGain, 12); // halves to even
    EXPECT_EQ(p.MassAxisMaxDeltaGain, 14);
    EXPECT_TRUE(p.EnableDeltaLimits);
    EXPECT_FALSE(p.InteractiveAutoTune);
    EXPECT_DOUBLE_EQ(p.GainCorrectionFactor, 1.0);
    // The simulated instrument is a 160 cm one: its own element wins.
    EXPECT_EQ(p.TOFTransients, 2500);
    driver.instrument().setModel(std::string("R4802A"));
    clsQuadTuneParamsXML shortTube;
    ASSERT_TRUE(shortTube.GetQuadTuneParams("ESI", polarity, "Medium", p));
    EXPECT_EQ(p.TOFTransients, 700);
}

TEST_F(QuadTuneParamsTest, MassesOutsideTheRangeComeFromTheDefaultList) {
    clsQuadTuneParamsXML standard;
    std::string polarity = "pos";
    QuadTuneParams p;
    ASSERT_TRUE(standard.GetQuadTuneParams("ESI", polarity, "Wide", p));
    EXPECT_FLOAT_EQ(p.mz2, 1722.67481f);
    // The low range (1700 m/z) from 400 m/z.
    ASSERT_EQ(driver.putSetpoint(SetpointIndexes::eenumLenOfTrans, Variant(int16_t{0})), S_OK);
    ASSERT_EQ(driver.putSetpoint(SetpointIndexes::eTuneMinRangeEx,
                                 quadDoubleArray({400.0, 400.0, 400.0})),
              S_OK);
    clsQuadTuneParamsXML low;
    ASSERT_TRUE(low.GetQuadTuneParams("ESI", polarity, "Wide", p));
    EXPECT_FLOAT_EQ(p.mz1, 498.901186f);
    EXPECT_FLOAT_EQ(p.mz2, 1586.699962f);
    // No default mass in range: false, and no box.
    ASSERT_EQ(driver.putSetpoint(SetpointIndexes::eTuneMinRangeEx,
                                 quadDoubleArray({1690.0, 1690.0, 1690.0})),
              S_OK);
    clsQuadTuneParamsXML none;
    EXPECT_FALSE(none.GetQuadTuneParams("ESI", polarity, "Wide", p));
    EXPECT_EQ(prompts.count(), 0u);
}

TEST_F(QuadTuneParamsTest, MissingNodesAndAnUnloadableFileGiveFalseWithTheirBoxes) {
    clsQuadTuneParamsXML file;
    std::string polarity = "Negative";
    QuadTuneParams p;
    EXPECT_FALSE(file.GetQuadTuneParams("Nebula", polarity, "Wide", p));
    EXPECT_FALSE(file.GetQuadTuneParams("ESI", polarity, "Huge", p)); // no such peak width: no box
    replaceInParams("<Quad>", "<QuadGone>");
    replaceInParams("</Quad>", "</QuadGone>");
    clsQuadTuneParamsXML noQuad;
    EXPECT_FALSE(noQuad.GetQuadTuneParams("ESI", polarity, "Wide", p));
    write("TuneParams.xml", "<ZIDATuneParams><Mode>");
    clsQuadTuneParamsXML broken;
    EXPECT_FALSE(broken.GetQuadTuneParams("ESI", polarity, "Wide", p));
    double a = 0, b = 0, c = 0, d = 0;
    EXPECT_FALSE(broken.GetQuadPeakWidthParams(a, b, c, d));

    const auto requests = prompts.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].text,
              "Failed to access zidaTuneParams.xml <QuadMasses> parameter for Nebula neg");
    EXPECT_EQ(requests[0].caption, "Quad Tune Error");
    EXPECT_EQ(requests[0].icon, PromptIcon::Warning);
    EXPECT_EQ(requests[1].text, "Failed to access zidaTuneParams.xml <Quad> section");
    EXPECT_EQ(requests[1].caption, "");
    EXPECT_EQ(requests[2].text, "Failed to load XML file");
    EXPECT_EQ(requests[2].icon, PromptIcon::None);
    EXPECT_EQ(requests[3].text,
              "Failed to access zidaTuneParams.xml <QuadMasses> parameter for ESI neg");
}

TEST_F(QuadTuneParamsTest, GlobalsThatCannotBeMadeRaiseTheMissingFileError) {
    ScopedClassRegistration failing{
        ClassInfo{CLSID_clsTOFGlobals, "", "", "failing globals", "Apartment"},
        ComPtr<IClassFactory>(makeComObject<FailingFactory>())};
    try {
        clsQuadTuneParamsXML file;
        FAIL() << "made";
    } catch (const VbError& e) {
        EXPECT_EQ(e, VbError(-901, "Autotune Config XML file doesn't exist",
                             "AutotuneParameterXMLConfigFileReader"));
    }
}

TEST_F(QuadTuneParamsTest, Lens2RampKeepsTheInRangeMassesInFileOrder) {
    replaceInParams("<Mass start=\"120\" stop=\"320\" step=\"5\">1722.67481</Mass>",
                    "<Mass start=\"1\" stop=\"2\" step=\"3\">1722.67481</Mass>"
                    "<Mass start=\"4\" stop=\"5\" step=\"6\">3500</Mass>"
                    "<Mass start=\"7\" stop=\"8\" step=\"9\">50</Mass>");
    clsQuadTuneParamsXML file;
    std::string polarity = "POSITIVE";
    QuadLens2RFParams p;
    ASSERT_TRUE(file.GetQuadLens2RFParams("ESI", polarity, p));
    EXPECT_EQ(polarity, "pos");
    EXPECT_EQ(p.rampSettling, 100);
    EXPECT_DOUBLE_EQ(p.Lens2RFDefault, 110.0);
    ASSERT_EQ(p.rampMasses.size(), 3u);
    EXPECT_DOUBLE_EQ(p.rampMasses[0].mass, 362.926338);
    EXPECT_DOUBLE_EQ(p.rampMasses[1].start, 60.0);
    EXPECT_DOUBLE_EQ(p.rampMasses[2].mass, 1722.67481);
    EXPECT_DOUBLE_EQ(p.rampMasses[2].step, 3.0);
    EXPECT_FALSE(file.GetQuadLens2RFParams("Nebula", polarity, p));
    ASSERT_EQ(prompts.count(), 1u);
    EXPECT_EQ(prompts.texts()[0],
              "Failed to access zidaTuneParams.xml <Lens2RF> parameter for Nebula pos");
    double reserved = -1, shift = 0, medium = 0, wide = 0;
    ASSERT_TRUE(file.GetQuadPeakWidthParams(reserved, shift, medium, wide));
    EXPECT_DOUBLE_EQ(shift, 0.0);
    EXPECT_DOUBLE_EQ(medium, -0.5);
    EXPECT_DOUBLE_EQ(wide, -0.5);
}

using QuadTuneModuleTest = QuadTuneTest;

TEST_F(QuadTuneModuleTest, ResultsAreZeroBeforeAnyTuneAndAFailedReadRaises) {
    for (const QuadCalResult& r : quad.GetQuadCalResults())
        EXPECT_EQ(r, QuadCalResult{});
    replaceInParams("<Quad>", "<QuadGone>");
    replaceInParams("</Quad>", "</QuadGone>");
    try {
        initialize(false);
        FAIL() << "initialized";
    } catch (const VbError& e) {
        EXPECT_EQ(e, VbError(-1, "Failure reading zidaTuneParams.xml", "Quad Tune Initialization"));
    }
    const auto requests = prompts.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].text, "Quad tune initialization failed");
    EXPECT_EQ(requests[1].caption, "Quad Tune");
}

TEST_F(QuadTuneModuleTest, InitializationReadsTheManualPeakWidthOrWideAndBuildsTheProfile) {
    initialize(true, "Narrow", "negative");
    EXPECT_FLOAT_EQ(quad.GetQuadTargetPeakWidth(), 0.7f);
    EXPECT_EQ(quad.polarityName(), "Negative");
    EXPECT_TRUE(quad.ManualOperation);
    ProfileParams profile;
    quad.BuildQuadProfileParams(profile);
    EXPECT_FLOAT_EQ(profile.mz1, 384.935321f);
    EXPECT_FLOAT_EQ(profile.step, 0.1f);
    EXPECT_EQ(profile.steps, 60);
    EXPECT_EQ(profile.polarity, 1);
    initialize(false, "Narrow", "Positive");
    EXPECT_FLOAT_EQ(quad.GetQuadTargetPeakWidth(), 4.0f);
    // The window follows the parameters' target width (Wide: 4), not a
    // target the record still holds from another peak width.
    QuadCalResult result;
    result.TargetWidth = 1.5;
    quad.SetProfileWindowFromWidth(result, profile);
    EXPECT_FLOAT_EQ(profile.window, 20.0f);
    EXPECT_FLOAT_EQ(profile.step, 0.42f); // 20 / 48 to 2 decimals
    EXPECT_DOUBLE_EQ(result.ProfileWindow, 20.0);
    EXPECT_EQ(result.ProfileSteps, 48);
}

TEST_F(QuadTuneModuleTest, DacWritesChangeOneElementInTheirOrder) {
    initialize();
    putDacArray(SetpointIndexes::eMassGain, {11, 12, 13, 14});
    const size_t before = driver.instrument().setpointWrites().size();
    quad.SetQuadDACArrayElement(1, SetpointIndexes::eMassGain, 99.5f);
    EXPECT_EQ(dacArray(SetpointIndexes::eMassGain), (std::vector<double>{11, 99.5, 13, 14}));
    quad.WriteQuadDACs(2, 2001, 2002, 2003, 2004);
    std::vector<int32_t> order;
    const auto writes = driver.instrument().setpointWrites();
    for (size_t i = before + 1; i < writes.size(); ++i)
        order.push_back(writes[i].index);
    EXPECT_EQ(order, (std::vector<int32_t>{80, 81, 78, 79}));
    EXPECT_EQ(dacArray(SetpointIndexes::eWidthOffset)[2], 2002);
    EXPECT_EQ(dacArray(SetpointIndexes::eMassGain), (std::vector<double>{11, 99.5, 2003, 14}));
    QuadCalResult r;
    quad.ReadQuadDACSetpoints(1, r);
    EXPECT_EQ(r.MassGain, 100); // 99.5 to even
    quad.ReadQuadDACSetpoints(2, r);
    EXPECT_EQ((std::vector<int>{r.WidthGain, r.WidthOffset, r.MassGain, r.MassOffset}),
              (std::vector<int>{2001, 2002, 2003, 2004}));
}

TEST_F(QuadTuneModuleTest, AnInitialTuneIsDueOnlyForWideDefaults) {
    initialize();
    const auto set = [&](double wg, double wo, double mg, double mo, double narrow) {
        putDacArray(SetpointIndexes::eWidthGain, {narrow, narrow, wg, 0});
        putDacArray(SetpointIndexes::eWidthOffset, {narrow, narrow, wo, 0});
        putDacArray(SetpointIndexes::eMassGain, {narrow, narrow, mg, 0});
        putDacArray(SetpointIndexes::eMassOffset, {narrow, narrow, mo, 0});
    };
    set(2100, 2000, 2100, 2000, 2048);
    EXPECT_FALSE(quad.InitialTuneRequired());
    set(2048, 2048, 2100, 2000, 0);
    EXPECT_TRUE(quad.InitialTuneRequired());
    set(2100, 2000, 2048, 2048, 0);
    EXPECT_TRUE(quad.InitialTuneRequired());
    set(2048, 2000, 2100, 2048, 0);
    EXPECT_FALSE(quad.InitialTuneRequired());
}

TEST_F(QuadTuneModuleTest, IterationLineAndDeltaBoxAreTheGoldenTexts) {
    initialize();
    QuadCalResult r;
    r.Iterations = 3;
    r.ProfileWindow = 10;
    r.ProfileStep = 0.2;
    r.ActualMz1 = 362.5;
    r.Width1 = 0.5625;
    r.Peak1.abundance = 12345;
    r.ActualMz2 = 1722.5;
    r.Width2 = 0.5;
    r.Peak2.abundance = 678;
    r.WidthGain = 2048;
    r.WidthOffset = -5;
    r.MassGain = 2100;
    r.MassOffset = 1999;
    r.TargetMz1 = 362.75;
    r.TargetMz2 = 1722.25;
    r.TargetWidth = 0.75;
    quad.ShowQuadIterationResult("PW", r);
    EXPECT_EQ(status.text(), "\r\nResult for PW Iteration: 3 Window: 10.  Step: .20\r\n"
                             "mz1: 362.50 PW: .56 Ab: 12345 mz2: 1722.50 PW: .50 Ab: 678\r\n"
                             "WG: 2048  WO: -5  MG: 2100  MO: 1999");
    quad.ShowQuadCalDeltas(r, "Quad - Calibrate Peak Width - Wide");
    const auto box = prompts.requests().back();
    EXPECT_EQ(box.caption, "Quad - Calibrate Peak Width - Wide");
    EXPECT_EQ(box.buttons, PromptButtons::OkCancel);
    EXPECT_EQ(box.text, "mz1 (delta): \t362.5 (-0.25)\r\n"
                        "mz1 PW (delta): \t0.5625 (-0.1875)\r\n"
                        "mz2 (delta): \t1722.5 (0.25)\r\n"
                        "mz2 PW (delta): \t0.5 (-0.25)\r\n"
                        "Width Gain: \t2048\r\nWidth Offset: \t-5\r\n"
                        "Mass Gain: \t2100\r\nMass Offset: \t1999");
}

TEST_F(QuadTuneModuleTest, EachControlHoldsAModuleOfItsOwn) {
    writePreferences({{"RunTuneUIInTellurbeckApp", "No"}});
    ComPtr<zida_tunecntrl> one = createPanel();
    ComPtr<zida_tunecntrl> two = createPanel();
    ASSERT_TRUE(one && two);
    EXPECT_EQ(&one->quadTune(), &one->quadTune());
    EXPECT_NE(&one->quadTune(), &two->quadTune());
    one->quadTune().QuadTuneAbortRequested = true;
    EXPECT_FALSE(two->quadTune().QuadTuneAbortRequested);
    one->UserControl_Terminate();
    two->UserControl_Terminate();
}

using QuadPeaksTest = QuadTuneTest;

TEST_F(QuadPeaksTest, TheTallestPeakWinsByItsRoundedHeight) {
    initialize();
    ComPtr<ScriptedPeakFinder> finder = makeComObject<ScriptedPeakFinder>();
    ScopedClassRegistration finderClass{
        ClassInfo{CLSID_ProfilePeakFinder, "", "", "scripted peak finder", "Both"},
        ComPtr<IClassFactory>(makeComObject<OneObjectFactory>(
            ComPtr<IUnknown>(static_cast<IUnknown*>(finder.get()))))};
    const std::vector<float> masses = {100.0f, 100.1f, 100.2f};
    const std::vector<int32_t> abundances = {1, 2, 1};
    struct Case {
        std::optional<std::vector<double>> heights;
        ProfilePeak expected;
        const char* trace;
    };
    const Case cases[] = {
        {std::vector<double>{50, 120, 120, 80}, {102.0, 120, 0.6f}, " - numPeaks: 4"},
        {std::vector<double>{100.3, 100.4}, {102.0, 100, 0.6f}, " - numPeaks: 2"},
        {std::vector<double>{0, -3}, {}, " - numPeaks: 2"},
        {std::vector<double>{}, {}, " - numPeaks: 0"},
        {std::nullopt, {}, "PeakList is null!"},
    };
    for (const Case& c : cases) {
        finder->heights = c.heights;
        TraceMark mark;
        const ProfilePeak peak = quad.FindBasePeakAnnotations(masses, abundances, 0.1);
        EXPECT_NEAR(peak.center, c.expected.center, 1e-9);
        EXPECT_EQ(peak.abundance, c.expected.abundance);
        EXPECT_FLOAT_EQ(peak.width, c.expected.width);
        EXPECT_EQ(mark.count(c.trace), 1u) << c.trace;
    }
    // A search that fails is raised with the module's source.
    try {
        quad.FindBasePeakAnnotations({}, {}, 0.1);
        FAIL() << "no error";
    } catch (const VbError& e) {
        EXPECT_EQ(e.source(), "Quad Tune");
    }
}

TEST_F(QuadPeaksTest, ConversionsFollowTheQuadrupoleType) {
    initialize();
    EXPECT_NEAR(quad.ConvertAMUOffsetToDAC(0.1), 20.475, 1e-12);
    EXPECT_NEAR(quad.ConvertAMUGainToDAC(1.0), 16.38, 1e-12);
    replaceInParams("<QuadMaxMass>4000</QuadMaxMass>", "<QuadMaxMass>8000</QuadMaxMass>");
    initialize();
    EXPECT_NEAR(quad.ConvertAMUOffsetToDAC(0.1), 5.11875, 1e-12);
    EXPECT_NEAR(quad.ConvertAMUGainToDAC(-0.05), -0.4095, 1e-12);
    replaceInParams("<GainCorrectionFactor>1</GainCorrectionFactor>",
                    "<GainCorrectionFactor>0.5</GainCorrectionFactor>");
    initialize();
    EXPECT_NEAR(quad.ConvertAMUGainToDAC(-0.05), -0.20475, 1e-12);
}

using QuadTuneLogTest = QuadTuneTest;

TEST_F(QuadTuneLogTest, TheRunLogIsOneFileOpenedOnceAndAppendedWithinTheSecond) {
    initialize();
    quad.OpenQuadTuneLog();
    quad.OpenQuadTuneLog();
    quad.writeQuadTuneLogLine("first");
    quad.CloseQuadTuneLog();
    quad.CloseQuadTuneLog();
    quad.writeQuadTuneLogLine("skipped while closed");
    quad.OpenQuadTuneLog();
    quad.writeQuadTuneLogLine("second");
    quad.CloseQuadTuneLog();
    ASSERT_EQ(logFiles(), (std::vector<std::string>{"QuadTuneLog_20120305_140709.csv"}));
    EXPECT_EQ(read("Logfiles/QuadTuneLog_20120305_140709.csv"), "first\r\nsecond\r\n");
}

TEST_F(QuadTuneLogTest, ProfileDumpsOpenTheProfileLogOnlyWhenThePreferenceSaysYes) {
    initialize();
    writePreferences({{"WriteQuadProfileAbundancesToLogFileDuringQuadTunes", "No"}});
    quad.WriteLineToQuadTuneLogFile("not written");
    EXPECT_TRUE(logFiles().empty());
    EXPECT_FALSE(quad.quadTuneLogOpen());

    writePreferences({{"WriteQuadProfileAbundancesToLogFileDuringQuadTunes", "Yes"}});
    quad.WriteLineToQuadTuneLogFile("Number Masses = 3\r\nAbundances: , 1\r\nMasses: , 2\r\n");
    time_.advance(60'000);
    quad.WriteLineToQuadTuneLogFile("no line break");
    ASSERT_EQ(logFiles(), (std::vector<std::string>{"QuadTuneLogFile_120305140709.txt"}));
    const std::string text = read("Logfiles/QuadTuneLogFile_120305140709.txt");
    const std::regex expected("===QUADTUNE 3/5/2012 2:07:09 PM===\r\n"
                              "120305 14:7:9:[0-9]{1,3}==> Number Masses = 3\r\n"
                              "Abundances: , 1\r\nMasses: , 2\r\n"
                              "120305 14:8:9:[0-9]{1,3}==> no line break\r\n");
    EXPECT_TRUE(std::regex_match(text, expected)) << text;
    // The profile log, once open, takes the run's lines too.
    quad.OpenQuadTuneLog();
    quad.writeQuadTuneLogLine("row");
    quad.CloseQuadTuneLog();
    EXPECT_EQ(logFiles().size(), 1u);
}

TEST_F(QuadTuneLogTest, AFailedOpenLeavesTheStreamClosedAndWritersSkip) {
    initialize();
    std::filesystem::remove_all(file("Logfiles"));
    writePreferences({{"WriteQuadProfileAbundancesToLogFileDuringQuadTunes", "Yes"}});
    TraceMark mark;
    quad.OpenQuadTuneLog();
    EXPECT_FALSE(quad.quadTuneLogOpen());
    quad.writeQuadTuneLogLine("lost");
    quad.WriteLineToQuadTuneLogFile("lost too");
    EXPECT_FALSE(quad.quadTuneLogOpen());
    EXPECT_EQ(mark.count("in WriteLineToQuadTuneLogFile(): "), 1u);
    EXPECT_FALSE(std::filesystem::exists(file("Logfiles")));
}

} // namespace
