// The Factory tab headless: the command line, the mask buttons with their
// unlock boxes and warning (and the three mends of their lists), the
// high-voltage board's mask toggle and register peek and poke.
#include "windowFixture.h"

namespace {

class FactoryTest : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        open();
        connect();
    }
    void unlockAndPress(const std::string& unlock, const std::string& button, bool ok = true) {
        control<CheckBox>(unlock).setChecked(true);
        prompt.answer(ok ? PromptAnswer::Ok : PromptAnswer::Cancel);
        control<CommandButton>(button).click();
    }
    std::string status() { return control<Label>("display_status").caption(); }
};

TEST_F(FactoryTest, EnterSendsTheLineTheButtonShowsTheAnswer) {
    control<TextBox>("telnet_string").setText("runstatereport");
    int16_t key = 'x';
    control<TextBox>("telnet_string").raiseKeyPress(key);
    EXPECT_TRUE(library.lines.empty());
    key = 13;
    control<TextBox>("telnet_string").raiseKeyPress(key);
    ASSERT_EQ(library.lines.size(), 1u);
    EXPECT_EQ(status(), "Telnet String Sent");
    EXPECT_EQ(control<TextBox>("Readbacks").text(), "");
    library.answers["runstatereport"] = "Instrument Run State: READY\r\n";
    control<CommandButton>("do_sendtelnetcommandwithreadbacks").click();
    EXPECT_EQ(control<TextBox>("Readbacks").text(), "Instrument Run State: READY\r\n");
    library.failingLines.insert("nosuchword");
    control<TextBox>("telnet_string").setText("nosuchword");
    control<CommandButton>("do_sendtelnetcommandwithreadbacks").click();
    EXPECT_EQ(status(), "Error!");
    EXPECT_EQ(window->connected_flag, 0);
}

struct MaskCase {
    const char* unlock;
    const char* button;
    std::vector<std::string> lines;
    const char* success;
};

TEST_F(FactoryTest, MaskButtonsSendTheirListsAndSayWhatHappened) {
    const MaskCase cases[] = {
        {"unlock_mask_all_faults", "mask_all_faults",
         {"maskAllFaults", "recoverFault", "recoverFault"}, "All Faults Masked!"},
        // The console's word that masks the active faults, not "maskAllActiveFaults".
        {"unlock_mask_current_faults", "mask_current_faults",
         {"maskAllFaults", "recoverFault", "recoverFault"}, "Current Faults Masked!"},
        {"unlock_mask_ion_gauge", "mask_ion_gauge",
         {"maskAllFaults(9)", "setFault(9,0)", "recoverFault", "recoverFault"},
         "Ion Gauge Faults Masked! (all active faults masked)"},
    };
    for (const MaskCase& c : cases) {
        library.lines.clear();
        const double before = clock;
        unlockAndPress(c.unlock, c.button);
        EXPECT_EQ(library.lines, c.lines) << c.button;
        EXPECT_EQ(status(), c.success);
        EXPECT_GE(clock - before, 3.0); // the wait between the recovers
        EXPECT_EQ(prompt.requests().back().caption, "Masking Faults Warning!");
        EXPECT_EQ(prompt.requests().back().buttons, PromptButtons::OkCancel);
        EXPECT_EQ(prompt.requests().back().defaultButton, 1); // Cancel
        EXPECT_TRUE(window->Timer1->enabled()); // unlocked again
    }
}

TEST_F(FactoryTest, MaskAcqFaultsAsksTheWarningToo) {
    prompt.answer(PromptAnswer::Cancel);
    control<CommandButton>("turn_off_acqboard_faults").click();
    EXPECT_TRUE(library.lines.empty());
    prompt.answer(PromptAnswer::Ok);
    control<CommandButton>("turn_off_acqboard_faults").click();
    const std::vector<std::string> lines = {"clearCommFault(1)", "maskAllFaults(1)",
                                            "setFault(1,0)", "recoverFault", "recoverFault"};
    EXPECT_EQ(library.lines, lines);
    EXPECT_EQ(status(), "Acq Faults Masked (all active faults masked)");
}

TEST_F(FactoryTest, AnyFailedLineEndsTheListWithTheError) {
    library.failingLines.insert("maskAllFaults");
    unlockAndPress("unlock_mask_all_faults", "mask_all_faults");
    // The list ran to its end, its last line sent.
    EXPECT_EQ(library.lines.back(), "recoverFault");
    EXPECT_EQ(status(), "Error sending commands");
}

TEST_F(FactoryTest, CancellingTheWarningSendsNothingAndLocksTheButtonAgain) {
    unlockAndPress("unlock_mask_all_faults", "mask_all_faults", false);
    EXPECT_TRUE(library.lines.empty());
    EXPECT_FALSE(control<CheckBox>("unlock_mask_all_faults").checked());
    EXPECT_FALSE(control<CommandButton>("mask_all_faults").enabled());
}

TEST_F(FactoryTest, MaskButtonsStartLocked) {
    for (const char* b : {"mask_ion_gauge", "mask_all_faults", "mask_current_faults"})
        EXPECT_FALSE(control<CommandButton>(b).enabled()) << b;
    EXPECT_TRUE(control<CommandButton>("turn_off_acqboard_faults").enabled());
    control<CheckBox>("unlock_mask_ion_gauge").setChecked(true);
    EXPECT_TRUE(control<CommandButton>("mask_ion_gauge").enabled());
}

TEST_F(FactoryTest, TheZanborToggleMasksAndUnmasks) {
    CommandButton& b = control<CommandButton>("btnDisableZanborFaults");
    b.click();
    EXPECT_EQ(b.caption(), "Unmask Zanbor Faults");
    b.click();
    EXPECT_EQ(b.caption(), "Mask Zanbor Faults");
    EXPECT_EQ(library.zanborMasks, (std::vector<int32_t>{1, 0}));
}

struct PokeCase {
    const char* address;
    bool hexByHand;
    const char* value;
    uint32_t register_;
    uint32_t written;
};

TEST_F(FactoryTest, PokeReadsAddressesInHexOrDecimalAndPeeksBack) {
    const PokeCase cases[] = {
        {"0x84c", false, "31", 0x84C, 31},
        {"2124", false, "0x1F", 0x84C, 0x1F},
        {"84c", true, "7", 0x84C, 7},
        {"0X10", false, "4294967295", 0x10, 0xFFFFFFFF},
    };
    for (const PokeCase& c : cases) {
        control<CheckBox>("hex_address").setChecked(c.hexByHand);
        control<CheckBox>("hex_value").setChecked(false);
        control<TextBox>("poke_address").setText(c.address);
        EXPECT_EQ(control<TextBox>("peek_address").text(), c.address);
        control<TextBox>("poke_value").setText(c.value);
        library.calls.clear();
        control<CommandButton>("do_msepoke").click();
        ASSERT_EQ(library.calls.size(), 2u) << c.address;
        EXPECT_EQ(library.calls[0],
                  "poke " + std::to_string(c.register_) + " " + std::to_string(c.written));
        EXPECT_EQ(library.calls[1], "peek " + std::to_string(c.register_));
        const bool hexValue = std::string(c.value).find("0x") != std::string::npos;
        char shown[16];
        std::snprintf(shown, sizeof shown, hexValue ? "%X" : "%u", c.written);
        EXPECT_EQ(control<Label>("peek_value").caption(), shown) << c.address;
        EXPECT_EQ(status(), "MSEPeek Read");
    }
}

TEST_F(FactoryTest, UnreadableAddressesAndValuesSendNothing) {
    for (const char* address : {"", "12ab", "0x", "-5", "0x1FFFFFFFF", "4294967296"}) {
        control<CheckBox>("hex_address").setChecked(false);
        control<TextBox>("poke_address").setText(address);
        control<TextBox>("poke_value").setText("1");
        library.calls.clear();
        control<CommandButton>("do_msepoke").click();
        control<CommandButton>("do_msepeek").click();
        EXPECT_TRUE(library.calls.empty()) << address;
        EXPECT_EQ(status(), "Error!");
    }
}

TEST_F(FactoryTest, RecoverFaultRecoversTwiceAroundAWait) {
    const double before = clock;
    control<CommandButton>("recover_fault").click();
    EXPECT_EQ(library.recovers, 2);
    EXPECT_GE(clock - before, 3.0);
    EXPECT_TRUE(control<TabStrip>("SSTab1").enabled());
}

} // namespace
