// The data instance's readback and model access on what the real Velmond
// sends: the healthy emulated instrument's data containers arrive through
// the link library (libLinkwell.so in this process, from 127.0.0.2), their
// blocks become the data instance's last control block as the readback
// digest keeps it, and the actuals, the serial number and the MS option of
// readback word 109 are read from them.
#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <vector>

#include "FakeDriverObject.h"
#include "FakeMethodObject.h"
#include "Linkwell.h"
#include "atom.h"
#include "configuration/Config_File.h"
#include "driver/linkwellAtoms.h"
#include "instance/CDataInstance.h"
#include "link/firmwareFloat.h"
#include "linkwellSettings.h"
#include "parameterBlock.h"
#include "parameters/modelAccess.h"
#include "privateProfile.h"
#include "scopedSetting.h"
#include "support/readyInstrument.h"
#include "support/velmondServer.h"
#include "tempFolder.h"

namespace modelAccessFirmwareTest {

namespace {

using Words = std::vector<uint32_t>;

// The serial number is in the readbacks once the first readback cycle has
// run, some seconds after start-up.
constexpr double kSerialNumberSeconds = 20.0;

uint32_t readbackWord(const Words& container, int word) {
    return container.at(static_cast<size_t>(kParmReadbackWord + word));
}

// The first data container that `wanted` accepts within `seconds`.
Words nextContainer(const std::function<bool(const Words&)>& wanted, double seconds) {
    return takeLinkAtomWhere(
        [&](const Words& copy) {
            return copy[CAtom::ulType] == eDataContainer && copy.size() >= kParmAtomWords &&
                   wanted(copy);
        },
        seconds);
}

} // namespace

class ModelAccessFirmwareTest : public ::testing::Test {
  protected:
    ModelAccessFirmwareTest()
        : baseSetting_("QTOF_BASE_FOLDER", base_.path().c_str()),
          typeSetting_("QTOF_INSTRUMENT_TYPE", "ZIRI") {
        std::filesystem::create_directories(base_.path() / "Instr" / "default");
        globalEnumMSInstumentType = -1;
        globalNewGenerationFlag = 0;
        setGlobalModelName(Bstr(""));
    }
    ~ModelAccessFirmwareTest() override {
        closeInstrument();
        driver_.reset();
        CDataInstance::DeleteShared();
    }
    CDataInstance& instance() { return CDataInstance::Shared(); }
    std::string configured(const char* key) const {
        char text[256] = {};
        GetPrivateProfileString("ZIRI", key, "", text, sizeof text, g_ConfigFile.Path().c_str());
        return text;
    }

    TempFolder base_;
    ScopedSetting baseSetting_;
    ScopedSetting typeSetting_;
    FakeMethodObjectClass methodObjects_;
    VelmondServer server_;
    std::unique_ptr<ScopedLinkwellSettings> link_;
    std::unique_ptr<FakeDriverObject> driver_;
};

TEST_F(ModelAccessFirmwareTest, ReadbacksSerialNumberAndMSOptionOfRealContainers) {
    const ServerOptions options = healthyBoardOptions(server_);
    // The site's dynamic parameters carry the instrument's serial number.
    std::filesystem::copy_file(std::string(QTOF_CONFIG_DIR) + "/ChutewayZIDA/dynamicParms.txt",
                               server_.base() + "/ChutewayZIDA/dynamicParms.txt");
    ASSERT_TRUE(server_.start(options)) << server_.log();
    link_ = std::make_unique<ScopedLinkwellSettings>(
        LinkwellSettings{server_.atomPort(), "127.0.0.2", kLinkwellDefaultReceiveTimeoutMs});
    ASSERT_EQ(openInstrument("127.0.0.1"), 1);
    driver_ = std::make_unique<FakeDriverObject>();
    ASSERT_EQ(driver_->addResult(), S_OK);
    instance().SetFrameworkInstrumentClass(1);

    const Words container = nextContainer(
        [](const Words& c) { return readbackWord(c, e_long_extra4) != 0; }, kSerialNumberSeconds);
    ASSERT_FALSE(container.empty()) << server_.log();
    {
        CriticalSectionLock lock(g_csGlobal);
        std::vector<uint32_t>& copy = instance().ControlBlockCopy();
        ASSERT_EQ(copy.size(), static_cast<size_t>(kBlockPairWords));
        std::copy(container.begin() + kParmSetpointWord, container.begin() + kParmAtomWords,
                  copy.begin());
    }

    // Actuals are the readbacks of their block words, in the host's units.
    const MSConfiguration& configuration = methodObjects_.last()->configuration();
    for (const char* name : {"RoughVac", "HighVac", "GasTemp", "Turbo1Spd"}) {
        SCOPED_TRACE(name);
        const int32_t index = configuration.indexOf(MSParameterKind::Actual, name);
        int32_t word = -1;
        ASSERT_EQ(instance().ParameterTable()->FromParameterIndexToKeelboardIndex(
                      index, NonscanActuals, &word),
                  S_OK);
        Variant value;
        ASSERT_EQ(instance().ActualValueFromKeelboard(index, &value), S_OK);
        EXPECT_EQ(value.dblVal(), std::bit_cast<float>(readbackWord(container, word)));
    }

    // The serial number the firmware announces at start-up (the site's).
    std::smatch announced;
    const std::string log = server_.log();
    ASSERT_TRUE(std::regex_search(log, announced, std::regex("ZIRI SN= (\\S+)"))) << log;
    EXPECT_EQ(FormatSerialNumber(readbackWord(container, e_long_extra4),
                                 static_cast<int32_t>(readbackWord(container, e_long_extra1))),
              announced[1].str());
    EXPECT_EQ(announced[1].str(), "SG2418QT07");

    // Readback word 109 names the instrument's MS option.
    const float option = std::bit_cast<float>(readbackWord(container, e_apciCap + 4));
    EXPECT_EQ(option, 40.0f);
    EXPECT_EQ(instance().UpdateMSFlavors(firmwareFloatToInt(option, 0), 1), S_OK);
    EXPECT_EQ(instance().MSOptionId(), 4456);
    EXPECT_EQ(globalModelName().str(), "R4807A");
    EXPECT_EQ(globalEnumMSInstumentType, 1);
    EXPECT_EQ(globalNewGenerationFlag, 1);
    EXPECT_FALSE(instance().ModelError());
    EXPECT_EQ(configured("MSOptions"), "MSOptions_ZIDA_4807A");
    EXPECT_EQ(configured("Model"), "R4807A");
    EXPECT_TRUE(driver_->reports().empty());
}

} // namespace modelAccessFirmwareTest
