// The panel's Qt view off screen over the simulated driver: every control of
// the form description gets its widget at its rectangle inside its
// container, the view's showing and resizing reach the panel's handlers,
// and screenshots of the Autotune and Manual Tune pages (each sub-tab with
// its setpoint fields as the driver fills them) go to the build tree's
// screenshots folder.
#include <QApplication>
#include <QTabWidget>

#include "TunePanelView.h"
#include "screenshot.h"
#include "simulatedDriver.h"
#include "tuneForm.h"
#include "tunePanelTestSupport.h"

namespace {
class TunePanelViewTest : public TunePanelTest {
  protected:
    TunePanelViewTest() { EXPECT_EQ(driver.status(), S_OK); }
    SimulatedDriver driver{{}, &time_.clock()};
};

TEST_F(TunePanelViewTest, ThePanelBuiltFromTheDescriptionMatchesItsRectangles) {
    ComPtr<zida_tunecntrl> panel = createPanel();
    ASSERT_TRUE(panel);
    TunePanelView view(*panel);
    view.show();
    for (const TuneControlSpec& spec : tuneFormControls()) {
        const std::string name = tuneControlName(spec);
        SCOPED_TRACE(name);
        QWidget* widget = view.widgetOf(name);
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->geometry(), QRect(spec.rect.left / 15, spec.rect.top / 15,
                                            spec.rect.width / 15, spec.rect.height / 15));
        if (spec.container.empty()) {
            EXPECT_EQ(widget->parentWidget(), &view);
        } else if (spec.tabKey == 0) {
            EXPECT_EQ(widget->parentWidget(), view.widgetOf(std::string(spec.container)));
        }
        EXPECT_EQ(widget->isHidden(), !spec.visible); // its own state, whatever page shows
    }
    // The model drives the widget: a caption set on the model shows.
    panel->form.get<CommandButton>("cmdTOFTuneAbort").setVisible(true);
    EXPECT_TRUE(view.widgetOf("cmdTOFTuneAbort")->isVisibleTo(&view));

    // Resizing reaches the panel: after a switch into Tune, the display wakes once.
    switchTo(*panel, "Tune");
    view.resize(view.width() + 10, view.height());
    QApplication::processEvents();
    EXPECT_EQ(std::count(display->calls.begin(), display->calls.end(), "TriggerResize"), 1);

    const std::string folder = screenshotFolder(QTOF_SCREENSHOT_DIR);
    // The fields as the driver's setpoints fill them.
    ComboBox& widths = panel->form.get<ComboBox>("cmbSelectPeakWidth");
    for (const char* width : {"Narrow", "Medium", "Wide"})
        widths.addItem(width);
    widths.setListIndex(1);
    EXPECT_NO_THROW(panel->UpdateAllSetpoints(-999));
    panel->form.getOptionGroup("optIonPolarity").select(0);
    TabStrip& tabs = panel->form.get<TabStrip>("SSActiveTabs1");
    for (const auto& [key, shot] :
         {std::pair{2, "tunePanel_Autotune"}, std::pair{3, "tunePanel_ManualTune"}}) {
        ASSERT_TRUE(tabs.selectTab(tabs.findTabByKey(key)));
        QApplication::processEvents();
        EXPECT_NE(saveScreenshot(view, shot, folder), "") << shot;
    }
    // Each Manual Tune sub-tab with its setpoint fields.
    TabStrip& sub = panel->form.get<TabStrip>("SSActiveTabs2");
    for (int index = 1; index <= sub.tabCount(); ++index) {
        ASSERT_TRUE(sub.selectTab(index));
        QApplication::processEvents();
        const std::string shot = "tunePanel_ManualTune_" + std::to_string(sub.tabKey(index));
        EXPECT_NE(saveScreenshot(view, shot, folder), "") << shot;
    }
}

} // namespace
