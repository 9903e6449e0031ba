// The window's locks and direct switches headless: the factory and R&D
// password locks and their settings, the TOF switch, the valve's hold-off,
// the energy-offset boxes, the quadrupole calibration and make_folder.
#include <cerrno>
#include <fstream>
#include <sstream>

#include "grisdaleSettings.h"
#include "numberText.h"
#include "windowFixture.h"

namespace {

class SwitchesTest : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        open();
        connect();
    }
    MenuItem& misc(const char* item) { return *window->miscMenu.find(item); }
    bool factoryOpen() {
        return control<Frame>("factory_tab_frame").visible() &&
               control<Frame>("factory_tab_frame").enabled() &&
               control<Frame>("MbdRead_frame").visible() && misc("unlock_factory_tab").checked();
    }
    std::string readFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

TEST_F(SwitchesTest, TheFactoryPasswordOpensTheTabInAnyCaseAndTheMenuClosesIt) {
    prompt.answerInput("kardun"); // typed in lower case
    misc("unlock_factory_tab").click();
    ASSERT_FALSE(prompt.inputRequests().empty());
    const InputRequest asked = prompt.inputRequests().back();
    EXPECT_EQ(asked.caption, "Factory password");
    EXPECT_EQ(asked.text, "Enter Password: ");
    EXPECT_TRUE(asked.hidden);
    EXPECT_TRUE(factoryOpen());
    EXPECT_EQ(status(), "Factory Tab Enabled");
    EXPECT_FALSE(label("telnet_label").visible());
    EXPECT_TRUE(control<CommandButton>("btnInstrReport").enabled());
    EXPECT_EQ(window->factory_mode, 1);
    // Closing saves the configuration with factory mode off.
    misc("unlock_factory_tab").click();
    EXPECT_FALSE(factoryOpen());
    EXPECT_TRUE(label("telnet_label").visible());
    const std::string file = readFile(config);
    EXPECT_EQ(file, "\"127.0.0.1\"\r\n0\r\n0\r\n0\r\n0\r\n");
}

TEST_F(SwitchesTest, AWrongEmptyOrCancelledEntrySaysUserMode) {
    const std::optional<std::string> entries[] = {std::string("KARDUNX"), std::string(""),
                                                  std::nullopt, std::string("WENDROLA")};
    for (const auto& entry : entries) {
        prompt.answerInput(entry);
        misc("unlock_factory_tab").click();
        EXPECT_FALSE(factoryOpen()) << entry.value_or("(cancel)");
        EXPECT_EQ(status(), "User Mode");
        EXPECT_TRUE(label("telnet_label").visible());
    }
}

TEST_F(SwitchesTest, TheRndPasswordEnablesTheThreeReadouts) {
    auto enabled = [this] {
        return control<CommandButton>("Read(4)").enabled() &&
               control<CommandButton>("Read(7)").enabled() &&
               control<CommandButton>("Read(8)").enabled();
    };
    const std::string before = status();
    prompt.answerInput("KARDUN");
    misc("enable_rd_experiments").click();
    EXPECT_FALSE(enabled());
    EXPECT_EQ(status(), before); // the R&D lock says nothing
    prompt.answerInput("Wendrola");
    misc("enable_rd_experiments").click();
    EXPECT_TRUE(enabled());
    EXPECT_TRUE(prompt.inputRequests().back().hidden);
}

// The settings carry only salted hashes: the shipped passwords appear
// nowhere in the settings' source, and a clear text given as a hash is
// refused without being repeated.
TEST(PasswordSettingsTest, HashesOnlyAndNeverInClear) {
    std::ifstream in(GRISDALE_SETTINGS_SOURCE);
    ASSERT_TRUE(in) << GRISDALE_SETTINGS_SOURCE;
    std::stringstream text;
    text << in.rdbuf();
    std::string upper = text.str();
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(upper.find("KARDUN"), std::string::npos);
    EXPECT_EQ(upper.find("WENDROLA"), std::string::npos);
    const GrisdaleSettings s = grisdaleSettings({}, nullptr);
    EXPECT_TRUE(Tuvelin::passwordMatches("kardun", s.factoryPasswordHash));
    EXPECT_TRUE(Tuvelin::passwordMatches("WENDROLA", s.rndPasswordHash));
    EXPECT_FALSE(Tuvelin::passwordMatches("WENDROLA", s.factoryPasswordHash));
    EXPECT_FALSE(Tuvelin::passwordMatches("", s.factoryPasswordHash));
    // Each new hash has its own salt, and matches its password in any case.
    const std::string a = makePasswordHash("Secret1");
    const std::string b = makePasswordHash("Secret1");
    EXPECT_NE(a, b);
    EXPECT_EQ(a.rfind("$6$", 0), 0u);
    EXPECT_TRUE(Tuvelin::passwordMatches("secret1", a));
    EXPECT_TRUE(Tuvelin::passwordMatches("SECRET1", b));
    std::string error;
    const GrisdaleSettings clear =
        grisdaleSettings({"--factory-password-hash", "opensesame"}, &error);
    EXPECT_EQ(clear.factoryPasswordHash, kShippedFactoryPasswordHash);
    EXPECT_NE(error.find("--factory-password-hash"), std::string::npos);
    EXPECT_EQ(error.find("opensesame"), std::string::npos);
    const GrisdaleSettings own = grisdaleSettings({"--rnd-password-hash", a}, &error);
    EXPECT_EQ(own.rndPasswordHash, a);
    EXPECT_EQ(grisdaleHelp().find(kShippedFactoryPasswordHash), std::string::npos);
}

TEST_F(SwitchesTest, AfterSendValuesTheTofSwitchFirstPushesTofOff) {
    click("do_send");
    CommandButton& tof = control<CommandButton>("tof_on_off");
    EXPECT_EQ(tof.caption(), "TOF OFF");
    control<TextBox>("input_value(30)").setText("-700");
    library.pushed.clear();
    click("tof_on_off");
    ASSERT_EQ(library.pushed.size(), 1u);
    EXPECT_EQ(library.pushed[0][30], 0.0f); // TOF-off mode leaves rows 28.. at 0
    EXPECT_EQ(tof.caption(), "TOF ON");
    EXPECT_EQ(control<Frame>("mson").backColor(), rgbColor(255, 0, 0));
    click("tof_on_off");
    EXPECT_EQ(library.pushed.back()[30], -700.0f);
    EXPECT_EQ(tof.caption(), "TOF OFF");
    // The MS switch likewise, in MS-off mode.
    click("ms_on_off");
    EXPECT_EQ(library.pushed.back()[4], 0.0f);
    EXPECT_EQ(control<CommandButton>("ms_on_off").caption(), "MS ON");
}

TEST_F(SwitchesTest, AValveClickWithinTheHoldoffIsIgnored) {
    tickMonitorTimer();
    OptionGroup& cds = window->form.getOptionGroup("cds");
    library.pushed.clear();
    cds.select(0); // Cal A
    ASSERT_EQ(library.pushed.size(), 1u);
    EXPECT_EQ(library.pushed[0][63], 0.0f);
    EXPECT_EQ(window->option_holdoff, 5);
    window->wait_seconds(2);
    cds.select(1); // Cal B within 5 s
    EXPECT_EQ(library.pushed.size(), 1u);
    // A stream click in the hold-off is not sent but restarts it.
    window->form.getOptionGroup("stream").select(1);
    EXPECT_EQ(library.pushed.size(), 1u);
    EXPECT_EQ(window->option_holdoff, 15);
    window->wait_seconds(16);
    cds.select(2);
    ASSERT_EQ(library.pushed.size(), 2u);
    EXPECT_EQ(library.pushed[1][63], 2.0f);
}

TEST_F(SwitchesTest, AnEnergyOffsetMovesItsGroupByTheChangeAndSends) {
    std::vector<double> before(kPanelRows);
    for (int row = 0; row < kPanelRows; ++row)
        before[row] = leadingNumber(box(row).text());
    TextBox& tof = control<TextBox>("energy_change");
    tof.setText("5");
    library.pushed.clear();
    int16_t enter = 13;
    tof.raiseKeyPress(enter);
    EXPECT_EQ(library.pushed.size(), 1u); // "Auto Send Energy Offsets"
    tof.setText("2.5");
    tof.raiseKeyPress(enter);
    for (int row = 0; row < kPanelRows; ++row) {
        const bool group = (row >= 4 && row <= 16) || row == 23 || row == 25 || row == 27;
        const double expected =
            group ? roundHalfEven(before[row] + 2.5, std::abs(window->table.decimals(row)))
                  : before[row];
        EXPECT_DOUBLE_EQ(leadingNumber(box(row).text()), expected) << row;
    }
    EXPECT_EQ(window->energy_offsets[0], 2.5);
    // Unreadable text is an offset of 0: the group moves back by 2.5
    // (rounded again: Fragmentor 217.5 became 218, and 215.5 becomes 216).
    misc("auto_send_energy_offsets").click();
    tof.setText("x");
    library.pushed.clear();
    const double fragmentor = leadingNumber(box(4).text());
    tof.raiseKeyPress(enter);
    EXPECT_DOUBLE_EQ(leadingNumber(box(4).text()), roundHalfEven(fragmentor - 2.5, 0));
    EXPECT_TRUE(library.pushed.empty());
}

TEST_F(SwitchesTest, TheQuadCalibrationsWriteTheirBoxesOrSayWhyNot) {
    box(19).setText("2048");
    box(20).setText("2048");
    click("calibrate_quad(0)");
    EXPECT_EQ(box(19).text(), "2048"); // r = 1
    EXPECT_EQ(box(20).text(), "2560"); // + 2 x 256
    // FWHM: s = (5 - 3) / 300; row 21 + 4000 s 8.192, row 22 + (3 - 322 s - 3) 256.
    box(21).setText("2048");
    box(22).setText("2048.4");
    click("calibrate_quad(1)");
    EXPECT_EQ(box(21).text(), "2266");
    EXPECT_EQ(box(22).text(), "1498");
    EXPECT_TRUE(prompt.texts().empty());
    struct Case {
        const char* t1;
        const char* q1;
        const char* message;
    } cases[] = {
        {"322", "620", "The two theoretical masses must differ."},
        {"622", "9000", "The calibration gives a value out of range; nothing was changed."},
    };
    for (const Case& c : cases) {
        control<TextBox>("mz_theor(1)").setText(c.t1);
        control<TextBox>("mz_quad(1)").setText(c.q1);
        prompt.clear();
        click("calibrate_quad(0)");
        ASSERT_EQ(prompt.texts().size(), 1u);
        EXPECT_EQ(prompt.texts()[0], c.message);
        EXPECT_EQ(box(19).text(), "2048");
        EXPECT_EQ(box(20).text(), "2560");
    }
}

TEST(MakeFolderTest, AnswersZeroOrTheSystemsError) {
    const auto base =
        std::filesystem::temp_directory_path() / ("grisdale_folder_" + std::to_string(::getpid()));
    std::filesystem::remove_all(base);
    EXPECT_EQ(Tuvelin::make_folder(base.string()), 0);
    EXPECT_EQ(Tuvelin::make_folder(base.string()), EEXIST);
    EXPECT_EQ(Tuvelin::make_folder((base / "a" / "b").string()), ENOENT);
    std::filesystem::remove_all(base);
}

} // namespace
