// The line-voltage and serial-number dialogs with scripted answers: the
// models step by step, and the console dialogs on their files.
#include <gtest/gtest.h>

#include <deque>

#include "sessionFixture.h"
#include "settingDialogs.h"
#include "standIn.h"

namespace {

class Dialogs : public SessionFixture {
  protected:
    void answers(std::deque<std::string> lines) {
        answers_ = std::move(lines);
        setConsoleInput([this](std::string* line) {
            if (answers_.empty())
                return false;
            *line = answers_.front();
            answers_.pop_front();
            return true;
        });
    }
    void TearDown() override {
        setConsoleInput(nullptr);
        SessionFixture::TearDown();
    }
    std::string path(const char* name) const { return folder_ + "/" + name; }
    std::deque<std::string> answers_;
};

TEST(LineVoltageDialog, StoredValueIsRecognisedOrSendsToTheMenu) {
    struct Case {
        float stored;
        const char* offered; // null: the menu
    } cases[] = {{95.2f, "200"}, {10.0f, nullptr}, {120.0f, "(Shipping Default)"},
                 {60.9f, "250"}, {55.0f, "250"},   {54.9f, nullptr},
                 {100.0f, "190"}};
    for (const Case& c : cases) {
        LineVoltageDialog dialog(c.stored);
        EXPECT_EQ(dialog.inMenu(), c.offered == nullptr) << c.stored;
        if (c.offered) {
            EXPECT_EQ(dialog.prompt(), std::string("\r\nThe nominal line voltage is ") + c.offered +
                                           ".  Is this correct? (Y=Yes): ");
        } else {
            EXPECT_NE(
                dialog.prompt().find("\r\n7: 250 volts\r\n\nSelect item 0, 1, 2, 3, 4, 5, 6 or 7 "
                                     "closest\r\nto the nominal power line voltage: "),
                std::string::npos);
        }
    }
}

TEST(LineVoltageDialog, AnswersLeadToTheValueStored) {
    struct Case {
        float stored;
        std::vector<std::string> answers;
        float value;
    } cases[] = {
        {95.2f, {"y"}, 95.2f},
        {95.2f, {"n", "4", "Y"}, 76.7f},
        {10.0f, {"8", "-1", "x", "", "1", "no", "7", "yes"}, 60.9f},
        {10.0f, {"0", "Y"}, 10.0f},
    };
    for (const Case& c : cases) {
        LineVoltageDialog dialog(c.stored);
        for (const std::string& a : c.answers) {
            ASSERT_FALSE(dialog.done());
            dialog.answer(a);
        }
        EXPECT_TRUE(dialog.done());
        EXPECT_FLOAT_EQ(dialog.value(), c.value);
    }
    // A refused menu row shows the menu again.
    LineVoltageDialog dialog(10.0f);
    dialog.answer("3");
    EXPECT_EQ(dialog.prompt(), "Is the nominal line voltage 208 correct? (Y=Yes): ");
    dialog.answer("n");
    EXPECT_TRUE(dialog.inMenu());
    EXPECT_FALSE(dialog.done());
}

TEST(SerialNumberDialog, OnlyEightDigitsAreTaken) {
    struct Case {
        long stored;
        std::vector<std::string> answers;
        bool done;
        long number;
    } cases[] = {
        {0, {"00012345", "Y"}, true, 12345},
        {0, {"1234567"}, false, 0},
        {0, {"1234ABCD"}, false, 0}, // letters are never cut off into a number
        {0, {"123456789"}, false, 0},
        {0, {" 1234567"}, false, 0},
        {87654321, {"n"}, false, -1}, // rejected: typing it is asked for
        {87654321, {"n", "11223344", "y"}, true, 11223344},
        {87654321, {"Y"}, true, 87654321},
    };
    for (const Case& c : cases) {
        SerialNumberDialog dialog(c.stored);
        for (const std::string& a : c.answers)
            dialog.answer(a);
        EXPECT_EQ(dialog.done(), c.done) << c.answers.back();
        EXPECT_EQ(dialog.number(), c.number) << c.answers.back();
        if (!c.done) {
            EXPECT_TRUE(dialog.typing());
            EXPECT_NE(dialog.prompt().find("Type exactly eight characters."), std::string::npos);
        }
    }
    SerialNumberDialog typed(0);
    typed.answer("00012345");
    EXPECT_EQ(typed.prompt(),
              "\r\nCheck the serial number on the Mass Spectometer front panel,\r\nlower "
              "right tag vs >12345<.  Is the serial number the same? (Y=Yes): ");
}

TEST_F(Dialogs, ConsoleDialogsRewriteTheirFiles) {
    writeWholeFile(path("powerLineVoltage.txt"), "95.2\r\n");
    answers({"n", "4", "y"});
    EXPECT_EQ(askLineVoltage(path("powerLineVoltage.txt")), 1);
    EXPECT_EQ(readWholeFile(path("powerLineVoltage.txt")), "76.7\r\n");
    EXPECT_NE(console_.find("The nominal line voltage is 200.  Is this correct? (Y=Yes): "),
              std::string::npos);

    // A missing or unreadable file starts from the default.
    answers({"2", "y"});
    EXPECT_EQ(askLineVoltage(path("absent.txt")), 1);
    EXPECT_EQ(readWholeFile(path("absent.txt")), "95.2\r\n");
    writeWholeFile(path("serialnumber.txt"), "not a number\r\n");
    answers({"1234ABCD", "00012345", "Y"});
    EXPECT_EQ(askSerialNumber(path("serialnumber.txt")), 1);
    EXPECT_EQ(readWholeFile(path("serialnumber.txt")), "12345\r\n");
}

TEST_F(Dialogs, EndOfInputOrAnUnwritableFileEndTheDialog) {
    answers({"9"});
    EXPECT_EQ(askLineVoltage(path("powerLineVoltage.txt")), 0);
    EXPECT_FALSE(std::filesystem::exists(path("powerLineVoltage.txt")));
    answers({"12345678", "y"});
    EXPECT_EQ(askSerialNumber(path("no/such/folder/serialnumber.txt")), -1);
}

} // namespace
