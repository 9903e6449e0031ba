// TuneGlobals' source, polarity, detector, threshold, slicer, mass-range and
// mass-list members over the simulated driver, on a temporary copy of the
// shipped tune folder with simulated time: every spray-chamber code, the
// transients setpoint per sampling rate, the quadrupole type, the flight-time
// window, the slicer search, the range bounds, the state text, the default
// mass list and the statistics through the class's interface.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "TOFGlobals.h"
#include "shell/TuneGlobals.h"
#include "shell/variantArrays.h"
#include "simulatedDriver.h"
#include "tuneFiles/clsTunePrefsXML.h"
#include "tuneTestSupport.h"
#include "typedSetpoint.h"

namespace {

using namespace SetpointIndexes;

class TuneGlobalsValuesTest : public TuneFolderTest {
  protected:
    TuneGlobalsValuesTest() {
        std::filesystem::copy(QTOF_SHIPPED_TUNE_FOLDER, folder(),
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::overwrite_existing);
        driver_.emplace(SimulatedInstrumentOptions{}, &time_.clock());
        EXPECT_EQ(driver_->status(), S_OK);
        tune = makeComObject<TuneGlobals>();
    }

    void put(int32_t index, double value) { putTypedSetpoint(*driver_, index, value); }
    // A TuneParams.xml value of our own before the root's end.
    void addTuneParams(const std::string& xml) {
        std::string text = read("TuneParams.xml");
        text.insert(text.rfind("</ZIDATuneParams>"), xml);
        write("TuneParams.xml", text);
        tune = makeComObject<TuneGlobals>(); // a fresh reader
    }
    template <class T, class Member>
    T call(Member member) {
        T value{};
        EXPECT_EQ(((*tune).*member)(&value), S_OK);
        return value;
    }

    std::optional<SimulatedDriver> driver_;
    ComPtr<TuneGlobals> tune;
};

struct SourceCase {
    int32_t code;
    const char* sourceText;
    const char* massListType;
    int32_t vCap;
    const char* vCapTrace;
    int32_t vaporizer;
    const char* vaporizerTrace;
};

std::string vaporizerLess(const char* type) {
    return std::string("Vaporizer-less Source Type selected [") + type +
           "]; defaulting to MultiMode Vaporizer";
}
std::string unrecognized(int code) {
    return "Unrecognized Source Type selected [" + std::to_string(code) +
           "]; defaulting VCap actual to ESI VCap";
}

TEST_F(TuneGlobalsValuesTest, SourceTextMassListTypeAndSetpointsOfEverySprayChamberCode) {
    const std::string esi = vaporizerLess("ESI");
    const std::string nano = vaporizerLess("nanoESI");
    const std::string maldi = vaporizerLess("MALDI");
    const std::string dravelle = vaporizerLess("Dravelle");
    const std::string gc = vaporizerLess("GC-APCI");
    const std::string u3 = unrecognized(3);
    const SourceCase cases[] = {
        {0, "ESI", "ESI", eTuneVCapESI, "Selecting ESI", eTuneVaporizerMultiMode, esi.c_str()},
        {1, "Dravelle", "Dravelle", eTuneVCapDravelle, "Selecting Dravelle",
         eTuneVaporizerMultiMode, dravelle.c_str()},
        {2, "nanoESI", "nanoESI", eTuneVCapNanoESI, "Selecting nanoESI", eTuneVaporizerMultiMode,
         nano.c_str()},
        {3, "MALDI", "MALDI", eTuneVCapESI, u3.c_str(), eTuneVaporizerMultiMode, maldi.c_str()},
        {4, "Multimode", "Multimode", eTuneVCapMultiMode, "Selecting MultiMode",
         eTuneVaporizerMultiMode, "Selecting Multimode"},
        {5, "ESI", "ESI", eTuneVCapESI, "Selecting ESI", eTuneVaporizerMultiMode, esi.c_str()},
        {6, "nanoESI", "nanoESI", eTuneVCapNanoESI, "Selecting nanoESI", eTuneVaporizerMultiMode,
         nano.c_str()},
        {7, "APCI", "APCI", eTuneVCapAPCI, "Selecting APCI", eTuneVaporizerAPCI, "Selecting APCI"},
        {8, "APPI", "APPI", eTuneVCapAPPI, "Selecting APPI", eTuneVaporizerAPCI, "Selecting APPI"},
        {9, "ESI", "ESI", eTuneVCapXES, "Selecting VRQ", eTuneVaporizerMultiMode, esi.c_str()},
        {10, "GC-APCI", "GC-APCI", eTuneVCapAPCI, "Selecting APCI", eTuneVaporizerMultiMode,
         gc.c_str()},
        {11, "ESI", "ESI", eTuneVCapXES, "Selecting VRQ", eTuneVaporizerMultiMode, esi.c_str()},
    };
    for (const SourceCase& c : cases) {
        SCOPED_TRACE(c.code);
        put(eTuneSprayChamType, c.code);
        TraceMark mark;
        Bstr text;
        ASSERT_EQ(tune->GetSourceTypeStr(&text), S_OK);
        EXPECT_EQ(text.str(), c.sourceText);
        Bstr full;
        ASSERT_EQ(tune->tofGlobals()->GetFullSourceTypeStringFromEnum(c.code, &full), S_OK);
        Bstr type;
        ASSERT_EQ(tune->GetMassListTypeFromSourceTypeString(full, &type), S_OK);
        EXPECT_EQ(type.str(), c.massListType) << full.str();
        int32_t index = -1;
        ASSERT_EQ(tune->GetSourceSpecificVCapSetpointIndex(&index), S_OK);
        EXPECT_EQ(index, c.vCap);
        EXPECT_TRUE(mark.has(std::string("Ostrabel 9 - GetSourceSpecificVCapSetpointIndex: ") +
                             c.vCapTrace))
            << ::testing::PrintToString(mark.lines());
        ASSERT_EQ(tune->GetSourceSpecificVaporizerSetpointIndex(&index), S_OK);
        EXPECT_EQ(index, c.vaporizer);
        EXPECT_TRUE(mark.has(std::string("Ostrabel 9 - GetSourceSpecificVaporizerSetpointIndex: ") +
                             c.vaporizerTrace))
            << ::testing::PrintToString(mark.lines());
    }
    // A code outside the table: no source text, the ESI capillary with its trace.
    put(eTuneSprayChamType, 12);
    TraceMark mark;
    EXPECT_EQ(call<Bstr>(&TuneGlobals::GetSourceTypeStr).str(), "");
    EXPECT_EQ(call<int32_t>(&TuneGlobals::GetSourceSpecificVCapSetpointIndex), eTuneVCapESI);
    EXPECT_TRUE(mark.has("Ostrabel 9 - GetSourceSpecificVCapSetpointIndex: " + unrecognized(12)));
    EXPECT_EQ(call<int32_t>(&TuneGlobals::GetSourceSpecificVaporizerSetpointIndex),
              eTuneVaporizerMultiMode);
}

TEST_F(TuneGlobalsValuesTest, TransientsSetpointAndScalingFactorPerSamplingRate) {
    put(eNumTransTune, 5000);
    put(eNumTrans2GHzTune, 2000);
    put(eNumTrans4GHzTune, 40000);
    struct Case {
        int binWidth;
        int32_t index;
        double factor;
        bool errorTrace;
    };
    for (const Case c :
         {Case{1, eNumTransTune, 0.5, false}, Case{2, eNumTrans2GHzTune, 0.2, false},
          Case{3, eNumTrans4GHzTune, 4.0, false}, Case{4, eNumTransTune, 0.5, true}}) {
        put(eBinWidth, c.binWidth);
        TraceMark mark;
        EXPECT_EQ(call<int32_t>(&TuneGlobals::GetNumTransTuneSPForCurrentSamplingRate), c.index);
        EXPECT_DOUBLE_EQ(call<double>(&TuneGlobals::GetNumTransScalingFactor), c.factor);
        EXPECT_EQ(mark.count("Error: invalid Sample Rate; defaulting to 1GHz") > 0, c.errorTrace)
            << c.binWidth;
        // The full-saturation abundance: the transients times 255.
        EXPECT_DOUBLE_EQ(call<double>(&TuneGlobals::GetAbForFullDetectorSaturation),
                         c.factor * 10'000 * 255);
    }
}

TEST_F(TuneGlobalsValuesTest, QuadrupoleTypeOnlyForExactlyFourOrEightThousand) {
    for (const auto& [text, type] :
         std::vector<std::pair<const char*, int32_t>>{{"4000", enumQuadType::MaxMass4k},
                                                      {"8000", enumQuadType::MaxMass8k},
                                                      {"4000.5", 0},
                                                      {"6000", 0}}) {
        std::string params = read("TuneParams.xml");
        const size_t misc = params.find("<Misc>");
        if (misc != std::string::npos)
            params.erase(misc, params.find("</Misc>") + 7 - misc);
        write("TuneParams.xml", params);
        addTuneParams(std::string("<Misc><QuadMaxMass>") + text + "</QuadMaxMass></Misc>");
        EXPECT_EQ(call<int32_t>(&TuneGlobals::QuadType), type) << text;
    }
}

TEST_F(TuneGlobalsValuesTest, PolarityTextsAndCoronaSetpoint) {
    put(eTunePolarity, 1);
    EXPECT_EQ(call<Bstr>(&TuneGlobals::GetPolarityStr).str(), "Negative");
    EXPECT_EQ(call<Bstr>(&TuneGlobals::GetPolarity3LetterAbbreviation).str(), "neg");
    EXPECT_EQ(call<int32_t>(&TuneGlobals::GetPolaritySpecificCoronaSetpointIndex), 126);
    EXPECT_EQ(call<int32_t>(&TuneGlobals::GetPolarityTuneSetpointValue), 1);
    put(eTunePolarity, 0);
    EXPECT_EQ(call<Bstr>(&TuneGlobals::GetPolarityStr).str(), "Positive");
    EXPECT_EQ(call<Bstr>(&TuneGlobals::GetPolarity3LetterAbbreviation).str(), "pos");
    EXPECT_EQ(call<int32_t>(&TuneGlobals::GetPolaritySpecificCoronaSetpointIndex), 125);
}

TEST_F(TuneGlobalsValuesTest, MaximumSpectrumTimeIsTheRangeMaximumsFlightTimeInWholeMicroseconds) {
    put(eTunePolarity, 0);
    put(eenumLenOfTrans, 0); // up to 1700 m/z
    EXPECT_EQ(call<double>(&TuneGlobals::GetMaxMassForCurrentMassRange), 1700);
    const MassTimeParameters parameters = driver_->instrument().calibrationParameters(0);
    for (const auto& [ns, us] :
         std::vector<std::pair<double, int32_t>>{{123'456, 123}, {2'500, 2}, {3'500, 4}}) {
        // A law whose flight time of 1700 m/z is `ns` to the last bit.
        MassTimeCoefficients law{};
        law.values[0] = 1.0 / 1450.0;
        law.values[1] = ns - 1450.0 * std::sqrt(1700.0);
        for (int ulp = 0; ulp < 64; ++ulp) {
            driver_->instrument().setCalibration(0, law, parameters);
            double t = 0.0;
            tune->calibrationOfPolarity(0)->ConvertMassToTime(1700.0, &t);
            if (t == ns)
                break;
            law.values[1] = std::nextafter(law.values[1], t > ns ? -1e300 : 1e300);
        }
        EXPECT_EQ(call<int32_t>(&TuneGlobals::GetMaxSpectrumTime_usec), us) << ns;
    }
    EXPECT_EQ(call<int32_t>(&TuneGlobals::GetMinSpectrumTime_usec), 10);
}

TEST_F(TuneGlobalsValuesTest, SlicerSearchTakesTheFirstNarrowPositionWithinTheLimit) {
    // The limit is 2000 h; the setpoint's default position is 4.
    const auto hours = [](std::vector<std::pair<int, double>> set) {
        std::vector<double> h(20, 0.0);
        for (const auto& [p, v] : set)
            h[static_cast<size_t>(2 * p)] = v;
        return h;
    };
    struct Case {
        const char* name;
        std::vector<double> runTimes;
        const char* simulate;
        double position;
    };
    const Case cases[] = {
        {"limit reached exactly", hours({{4, 2000}}), "No", 4},
        {"only 9 within", hours({{4, 2001}, {5, 3000}, {6, 2500}, {7, 9999}, {8, 2000.5}}), "No",
         9},
        {"all worn", hours({{4, 2001}, {5, 2001}, {6, 2001}, {7, 2001}, {8, 2001}, {9, 2001}}),
         "No", 4},
        {"simulated wear", hours({{4, 2001}, {5, 2001}, {6, 2001}, {7, 2001}, {8, 2001}}), "Yes",
         4},
    };
    for (const Case& c : cases) {
        driver_->instrument().setSlicerRunTimes(c.runTimes);
        makeComObject<clsTunePrefsXML>()->writeTunePreference("SlicerLifeTime_SimulateOverLimit",
                                                              c.simulate);
        tune = makeComObject<TuneGlobals>();
        EXPECT_EQ(call<double>(&TuneGlobals::SeekNextAvailableCleanSlicerPosForTune), c.position)
            << c.name;
    }
    // Without run times from the firmware the search fails with its own trace.
    driver_->instrument().setSlicerRunTimes(std::nullopt);
    TraceMark mark;
    double position = 0.0;
    EXPECT_NE(tune->SeekNextAvailableCleanSlicerPosForTune(&position), S_OK);
    EXPECT_EQ(mark.count("SeekNextAvailableCleanSlicerPosForTune.Error["), 1u);

    for (const auto& [setpoint, high] :
         std::vector<std::pair<double, bool>>{{3, false}, {4, true}, {9, true}}) {
        put(eSlicerPosition, setpoint);
        EXPECT_EQ(call<bool>(&TuneGlobals::IsSlicerPosHighResolution), high) << setpoint;
    }
}

TEST_F(TuneGlobalsValuesTest, MassRangeBoundsAreExcludedAndTheStateTextNamesRateGainAndRange) {
    put(eenumLenOfTrans, 0); // 100 to 1700 m/z
    for (const auto& [mz, inside] : std::vector<std::pair<double, bool>>{
             {100, false}, {100.01, true}, {1699.99, true}, {1700, false}, {50, false}}) {
        bool in = !inside;
        ASSERT_EQ(tune->IsThisMassInCurrentMassRange(mz, &in), S_OK);
        EXPECT_EQ(in, inside) << mz;
    }
    put(eBinWidth, 2);
    put(eGainChannelSelect, 3);
    EXPECT_EQ(call<Bstr>(&TuneGlobals::GetCurrentInstrumentStateAsString).str(),
              "Extended Dynamic Range (2 GHz) in 1700 m/z Mass Range");
    put(eBinWidth, 1);
    put(eenumLenOfTrans, 1);
    EXPECT_EQ(call<Bstr>(&TuneGlobals::GetCurrentInstrumentStateAsString).str(),
              "Minimum Storage Size (1 GHz) in 3200 m/z Mass Range");
}

std::string
massListFile(const std::vector<std::tuple<const char*, const char*, std::string>>& lists) {
    std::string xml = "<?xml version=\"1.0\"?>\n<ZIDA_MassListConfiguration>\n";
    for (const auto& [source, polarity, masses] : lists) {
        xml += std::string("  <Configuration IonSource=\"") + source + "\" IonPolarity=\"" +
               polarity + "\">\n    <MassList>";
        size_t start = 0;
        while (start < masses.size()) {
            const size_t end = masses.find(',', start);
            xml += "<mass Used=\"1\">" + masses.substr(start, end - start) + "</mass>";
            start = end == std::string::npos ? masses.size() : end + 1;
        }
        xml += "</MassList>\n  </Configuration>\n";
    }
    return xml + "</ZIDA_MassListConfiguration>\n";
}

TEST_F(TuneGlobalsValuesTest, DefaultMassListKeepsTheMassesBelowTheRangeMaximumInFileOrder) {
    write("MassLists/default_calibration_mass_list.xml",
          massListFile({{"ESI", "Positive", "100,300,900,1500,2500"},
                        {"ESI", "Negative", "2500,900,300"},
                        {"APCI", "Positive", "100,300,900,1700"},
                        {"APPI", "Positive", "2500,1800"}}));
    put(eenumLenOfTrans, 0); // maximum 1700
    const auto list = [&](const char* source, const char* polarity) {
        SafeArray masses = SafeArray::vector(VT_R8, 0);
        const HRESULT hr = tune->GetDefaultMassList(Bstr(source), Bstr(polarity), &masses);
        return std::make_pair(hr, doublesOf(masses));
    };
    EXPECT_EQ(list("ESI", "Positive").second, (std::vector<double>{100, 300, 900, 1500}));
    EXPECT_EQ(list("ESI", "Negative").second, (std::vector<double>{900, 300}));
    EXPECT_EQ(list("APCI", "Positive").second, (std::vector<double>{100, 300, 900}));

    TraceMark mark;
    const auto [hr, none] = list("APPI", "Positive");
    const VbError e = errorOf(hr);
    EXPECT_EQ(e.number(), 9);
    EXPECT_EQ(e.description(), "GetDefaultMassList.Err.number[9], err.Description[Subscript out "
                               "of range]");
    EXPECT_TRUE(mark.has("Ostrabel 9 - GetDefaultMassList: " + e.description()));
    // A list the file lacks: the mass-list error in the same form.
    EXPECT_EQ(errorOf(list("MALDI", "Positive").first).description(),
              "GetDefaultMassList.Err.number[-1], err.Description[Mass list for source MALDI and "
              "Positive polarity not found]");
}

TEST_F(TuneGlobalsValuesTest, LargestMassOfEmptyNegativeAndOneBasedLists) {
    const auto largest = [&](SafeArray masses, HRESULT* hr = nullptr) {
        Variant result;
        const HRESULT got = tune->LargestMassInMassList(Variant(std::move(masses)), &result);
        if (hr)
            *hr = got;
        return result.vt() == VT_R8 ? result.dblVal() : -1.0;
    };
    EXPECT_EQ(largest(SafeArray::vector(VT_R8, 0)), 0.0);
    SafeArray negative = doubleVector({-5, -2});
    EXPECT_EQ(largest(negative), 0.0);
    EXPECT_EQ(largest(doubleVector({118.09, 1221.99, 622.03})), 1221.99);
    SafeArray oneBased = SafeArray::vector(VT_R8, 2, 1);
    TraceMark mark;
    HRESULT hr = S_OK;
    largest(oneBased, &hr);
    EXPECT_EQ(errorOf(hr).number(), 9);
    EXPECT_TRUE(mark.has("Ostrabel 9 - LargestMassInMassList: Error[9]: Subscript out of range"));
}

TEST_F(TuneGlobalsValuesTest, StatisticsThroughTheInterface) {
    SafeArray table(VT_R8, {{4, 0}, {1, 0}});
    for (int32_t j = 0; j < 4; ++j) {
        const int32_t at[] = {j, 0};
        table.putElement(at, Variant(double(j + 1)));
    }
    Variant means, deviations;
    ASSERT_EQ(tune->CalculateMeanAndStdevForThisData(Variant(table), &means, &deviations), S_OK);
    EXPECT_EQ(doublesOf(arrayIn(means)), std::vector<double>{2.5});
    EXPECT_NEAR(doublesOf(arrayIn(deviations))[0], std::sqrt(5.0 / 3.0), 1e-12);

    // Default law t = 120 + 1450 sqrt(m): a time of 1.001 x the mass is 1000 ppm.
    const ComPtr<IQvlTskMTCalc> calculator = makeComObject<CQvlTskMTCalc>();
    SafeArray times(VT_R8, {{1, 0}, {1, 0}});
    const int32_t first[] = {0, 0};
    times.putElement(first, Variant(120.0 + 1450.0 * std::sqrt(922.0 * 1.001)));
    Variant raw, mean, sd;
    ASSERT_EQ(
        tune->CalculateStdevOfMassAssignmentErrorForTheseMasses(
            Variant(doubleVector({922.0})), Variant(times), calculator.get(), &raw, &mean, &sd),
        S_OK);
    EXPECT_NEAR(doublesOf(arrayIn(mean))[0], 1000.0, 1e-6);
}

} // namespace
