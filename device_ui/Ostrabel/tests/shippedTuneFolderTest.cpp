// The shipped tune folder config/tune against the key tables: every key is
// there, read through the library's own classes, in the form its table gives.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "TOFTuneLib.h"
#include "classRegistry.h"
#include "setpoints/tuneValueRules.h"
#include "spectrumModel.h"
#include "tuneKeys.h"
#include "tuneTestSupport.h"
#include "xmlDocument.h"

namespace {

class ShippedTuneFolderTest : public TuneFolderTest {
  protected:
    ShippedTuneFolderTest() {
        std::filesystem::copy(QTOF_SHIPPED_TUNE_FOLDER, tuneFolder_.path(),
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::overwrite_existing);
    }
};

TEST_F(ShippedTuneFolderTest, HoldsEveryPreferenceInTheFormOfItsTable) {
    ComPtr<_clsTunePrefsXML> prefs;
    ASSERT_EQ(createInstance(CLSID_clsTunePrefsXML, prefs), S_OK);
    EXPECT_EQ(tunePreferenceKeys().size(), 155u);
    for (const TunePreferenceKey& key : tunePreferenceKeys()) {
        Bstr value;
        ASSERT_EQ(prefs->GetTunePreference(std::string(key.name), false, &value), S_OK) << key.name;
        switch (key.kind) {
        case TunePreferenceKind::Switch:
        case TunePreferenceKind::SwitchOffOnlyByNo:
            EXPECT_TRUE(value.str() == "Yes" || value.str() == "No") << key.name;
            break;
        case TunePreferenceKind::Number:
            EXPECT_TRUE(CDbl(value.str()).ok()) << key.name << " " << value.str();
            break;
        case TunePreferenceKind::Text:
            break;
        }
        // Switches are off but one: the emulated instrument carries a single
        // ESI source, which the tunes of its model refuse unless every
        // source may be autotuned.
        if (key.kind == TunePreferenceKind::Switch) {
            EXPECT_EQ(value.str(), key.name == "EnableAutotuneForAllSources" ? "Yes" : "No")
                << key.name;
        }
    }
    const std::pair<const char*, const char*> defaults[] = {
        {"AbortFlag", "0"}, {"AICLoggingEnabled", "0"}, {"BinarySearchLoggingEnabled", "0"}};
    for (const auto& [name, expected] : defaults) {
        Bstr value;
        ASSERT_EQ(prefs->GetTunePreference(name, false, &value), S_OK);
        EXPECT_EQ(value.str(), expected) << name;
    }
}

TEST_F(ShippedTuneFolderTest, HoldsEveryTuneParameterAsANumber) {
    ComPtr<_clsTuneParamsXML> params;
    ASSERT_EQ(createInstance(CLSID_clsTuneParamsXML, params), S_OK);
    for (const TuneParamKey& key : tuneParamKeys()) {
        double value = 0;
        const HRESULT hr = params->GetTuneParamByXMLPath(std::string(key.group),
                                                         std::string(key.name), false, &value);
        EXPECT_EQ(hr, S_OK) << key.group << "/" << key.name << ": "
                            << vbErrorFromCall(hr).description();
    }
    double tolerance = 0;
    ASSERT_EQ(
        params->GetAutotuneLimitValue("Calibration", "BinarySearchAbTolerance", false, &tolerance),
        S_OK);
    EXPECT_GT(tolerance, 0.0);
}

// The gainParams keys that the detector roads compose from the model's facts
// (tube, 4 GHz option, Q-TOF), the gain channel and the polarity: each one
// any model can read is in the table and in the shipped file.
TEST_F(ShippedTuneFolderTest, HoldsTheComposedDetectorKeysOfEveryModel) {
    struct Model {
        const char* name;
        bool tube160cm, option4GHz, qtof;
    };
    const Model models[] = {
        {"R4807A", true, true, true},        {"R4802A", false, true, true},
        {"2 GHz Q-TOF", false, false, true}, {"2 GHz TOF", false, false, false},
        {"4 GHz TOF", false, true, false},
    };
    ComPtr<_clsTuneParamsXML> params;
    ASSERT_EQ(createInstance(CLSID_clsTuneParamsXML, params), S_OK);
    const std::string group = "/ZIDATuneParams/TOF/AutotuneParameters/gainParams";
    const auto listed = [&](const std::string& name) {
        for (const TuneParamKey& key : tuneParamKeys())
            if (key.group == group && key.name == name)
                return true;
        return false;
    };
    for (const Model& m : models) {
        using namespace tunevalues;
        // As TuneGlobals asks: the option and the Q-TOF fact count only below them.
        const bool option4GHz = !m.tube160cm && m.option4GHz;
        const bool qtof = !m.tube160cm && !option4GHz && m.qtof;
        std::vector<std::string> keys = {baselineCutoffKey(m.tube160cm, option4GHz)};
        for (const bool positive : {true, false})
            keys.push_back(pulseHeightTargetKey(m.tube160cm, option4GHz, qtof, positive));
        for (const bool lowGain : {true, false}) {
            const bool tube = m.option4GHz && m.tube160cm;
            for (const char* stem : {"PreAmpOffsetRampStart", "PreAmpOffsetRampStop"})
                keys.push_back(preAmpOffsetRampKey(stem, m.option4GHz, tube, lowGain));
            keys.push_back(preAmpOffsetStepKey(m.option4GHz, tube, lowGain));
        }
        for (const std::string& key : keys) {
            EXPECT_TRUE(listed(key)) << m.name << ": " << key;
            double value = 0;
            const HRESULT hr = params->GetTuneParamByXMLPath(group, key, false, &value);
            EXPECT_EQ(hr, S_OK) << m.name << ": " << key << ": "
                                << vbErrorFromCall(hr).description();
        }
    }
}

TEST_F(ShippedTuneFolderTest, HasATuneModeForEachPolarityAndSourceAndEmptyFolders) {
    XmlDocument params;
    ASSERT_TRUE(params.loadFile(file("TuneParams.xml")));
    for (const char* polarity : {"pos", "neg"})
        for (const std::string_view source : tuneModeSources()) {
            const std::string tune = "/ZIDATuneParams/Mode/Tune[@polarity=\"" +
                                     std::string(polarity) + "\" and @source=\"" +
                                     std::string(source) + "\"]";
            for (const char* child :
                 {"Allowed", "InitialAutotuneStartingSetpointValues", "QuadMasses", "Lens2RF"})
                EXPECT_TRUE(params.selectOne(tune + "/" + child)) << tune << "/" << child;
        }
    EXPECT_TRUE(params.selectOne("/ZIDATuneParams/Quad"));
    // No log files; the mass lists' folder holds the default list alone.
    for (const char* sub : {"Logfiles", "MassLists"}) {
        ASSERT_TRUE(std::filesystem::is_directory(file(sub))) << sub;
        for (const auto& entry : std::filesystem::directory_iterator(file(sub))) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name[0] == '.' || (sub == kMassListFolder && name == kDefaultMassListFile))
                << entry.path();
        }
    }
}

// The calibration's plausibility test measures a fit against the default A
// and the t0 preference: shipped, they describe the emulated board's own
// mass axis, so that a calibration on it can pass.
TEST_F(ShippedTuneFolderTest, DefaultCalibrationMatchesTheEmulatedBoardsAxis) {
    const MassCalibration board;
    ComPtr<_clsTuneParamsXML> params;
    ComPtr<_clsTunePrefsXML> prefs;
    ASSERT_EQ(createInstance(CLSID_clsTuneParamsXML, params), S_OK);
    ASSERT_EQ(createInstance(CLSID_clsTunePrefsXML, prefs), S_OK);
    for (const char* name : {"DefaultCalibACoef_4807"}) {
        double a = 0;
        ASSERT_EQ(params->GetAutotuneLimitValue("Calibration", name, false, &a), S_OK);
        EXPECT_NEAR(a * board.kNsPerSqrtMz, 1.0, 1e-6) << name;
    }
    Bstr t0;
    ASSERT_EQ(prefs->GetTunePreference("Calibration_t0ToUseToStartLookingforA_usec", false, &t0),
              S_OK);
    EXPECT_NEAR(CDbl(t0.str()).value() * 1000.0, board.t0Ns, 1e-9);
}

} // namespace
