// The setting dialogs' window off screen: answers typed into the answer line
// reach the dialog through the panel, the window shows what it asks next,
// and a screenshot of the line-voltage menu and of the confirmed serial
// number is saved.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "screenshot.h"
#include "settingDialogPanel.h"
#include "settingDialogWindow.h"

namespace {

void type(SettingDialogWindow& window, const char* text) {
    window.answerEdit().clear();
    QTest::keyClicks(&window.answerEdit(), text);
    QTest::keyClick(&window.answerEdit(), Qt::Key_Return);
}

TEST(SettingDialogWindow, LineVoltageMenuTakesTypedAnswers) {
    LineVoltageDialog dialog(10.0f);
    SettingDialogPanel panel(dialog);
    int finished = 0;
    ScopedConnection seen = panel.Finished.connect([&] { ++finished; });
    SettingDialogWindow window(panel);
    window.show();
    EXPECT_TRUE(window.questionLabel().text().contains("4: 220 volts"));
    const std::string menu = saveScreenshot(window, "fernliftLineVoltageMenu", QTOF_SCREENSHOT_DIR);
    EXPECT_FALSE(menu.empty());
    type(window, "9");
    EXPECT_TRUE(dialog.inMenu());
    type(window, "4");
    EXPECT_EQ(window.questionLabel().text().toStdString(),
              "Is the nominal line voltage 220 correct? (Y=Yes): ");
    EXPECT_TRUE(window.answerEdit().text().isEmpty());
    type(window, "y");
    EXPECT_TRUE(dialog.done());
    EXPECT_FLOAT_EQ(dialog.value(), 76.7f);
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(window.okButton().isEnabled());
    EXPECT_EQ(window.questionLabel().text().toStdString(),
              "Line voltage confirmed: stored value 76.7.");
}

TEST(SettingDialogWindow, SerialNumberIsAskedAgainUntilItIsEightDigits) {
    SerialNumberDialog dialog(0);
    SettingDialogPanel panel(dialog);
    SettingDialogWindow window(panel);
    window.show();
    type(window, "1234ABCD");
    EXPECT_TRUE(window.questionLabel().text().contains("Type exactly eight characters."));
    type(window, "00012345");
    EXPECT_TRUE(window.questionLabel().text().contains(">12345<"));
    type(window, "Y");
    EXPECT_EQ(dialog.number(), 12345);
    EXPECT_EQ(window.questionLabel().text().toStdString(), "Serial number confirmed: 12345.");
    EXPECT_FALSE(saveScreenshot(window, "fernliftSerialNumberDone", QTOF_SCREENSHOT_DIR).empty());
}

} // namespace
