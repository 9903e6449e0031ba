// The editor control's view: the designed structure is there with the
// captions the form holds, hidden parts stay hidden, the developer chord on
// the status strip shows and hides "Developer", and a key the editor's
// handler clears never reaches the focused box.
#include <gtest/gtest.h>

#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>

#include "UserControl1View.h"
#include "executor.h"
#include "prompt.h"
#include "shell/UserControl1.h"
#include "shell/editorControls.h"

namespace UserControl1ViewTest {

namespace {

class UserControl1ViewTest : public ::testing::Test {
  protected:
    UserControl1ViewTest() {
        window.resize(1000, 700);
        window.show();
    }
    ~UserControl1ViewTest() override {
        view.reset();
        editor->UserControl_Terminate();
        editor.reset();
        executor->close();
    }

    template <class W>
    W* widget(const char* name) const {
        return dynamic_cast<W*>(view->widget(name));
    }

    std::shared_ptr<QueueExecutor> executor = std::make_shared<QueueExecutor>();
    ExecutorBinding binding{executor};
    ScopedScriptedPrompt prompts;
    ComPtr<UserControl1> editor = makeComObject<UserControl1>();
    QWidget window;
    std::unique_ptr<UserControl1View> view = std::make_unique<UserControl1View>(*editor, &window);
};

TEST_F(UserControl1ViewTest, TheStatusStripFramesAndTabsShowTheDesignedStructure) {
    const struct {
        const char* frame;
        const char* label;
        const char* text;
        bool visible;
    } strip[] = {
        {ctl::fraIonPolarity, ctl::lblIonPolarity, "Positive", true},
        {ctl::fraDataStorage, ctl::lblDataStorage, "None", true},
        {ctl::fraLCStream, ctl::lblLCStream, "MS", true},
        {ctl::fraIonSource, ctl::lblIonSource, "ESI", false},
        {ctl::fraScanDisplay, ctl::lblScanDisplay, "Standard", false},
    };
    for (const auto& s : strip) {
        SCOPED_TRACE(s.frame);
        auto* frame = widget<QGroupBox>(s.frame);
        auto* label = widget<QLabel>(s.label);
        ASSERT_NE(frame, nullptr);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), s.text);
        EXPECT_EQ(label->parentWidget(), frame);
        EXPECT_EQ(frame->isVisible(), s.visible);
    }
    EXPECT_EQ(widget<QGroupBox>(ctl::fraStopTime)->title(), "Stop Time");
    EXPECT_EQ(widget<QGroupBox>(ctl::fraTimeSegment)->title(), "Time Segment and Experiment #");
    EXPECT_TRUE(widget<QGroupBox>(ctl::fraTimeSegment)->isVisible());
    EXPECT_FALSE(widget<QGroupBox>(ctl::fraTuneFile)->isVisible());

    const struct {
        const char* strip;
        std::vector<const char*> captions;
    } tabs[] = {
        {ctl::tabMain,
         {"General", "Source", "Acquisition", "Ref Mass", "Chromatogram", "Developer"}},
        {ctl::tabAuto,
         {"Spectral Parameters", "Collision Energy", "Precursor Selection I",
          "Precursor Selection II", "Preferred/Exclude"}},
        {ctl::tabTargeted, {"Spectral Parameters", "Collision Energy", "Targeted List"}},
    };
    for (const auto& t : tabs) {
        SCOPED_TRACE(t.strip);
        QTabWidget* bar = view->tabs(t.strip);
        ASSERT_NE(bar, nullptr);
        ASSERT_EQ(bar->count(), static_cast<int>(t.captions.size()));
        for (size_t i = 0; i < t.captions.size(); ++i)
            EXPECT_EQ(bar->tabText(static_cast<int>(i)), t.captions[i]);
    }
    EXPECT_FALSE(view->tabs(ctl::tabMain)->isTabVisible(5)); // "Developer"
    // The mode tabs with their sub-tabs, the mode options and the developer frame.
    EXPECT_EQ(view->tabs(ctl::tabMode)->parentWidget(), view->page(ctl::tabMain, 3));
    EXPECT_EQ(view->tabs(ctl::tabAuto)->parentWidget(), view->page(ctl::tabMode, 2));
    EXPECT_EQ(view->tabs(ctl::tabTargeted)->parentWidget(), view->page(ctl::tabMode, 3));
    EXPECT_EQ(widget<QRadioButton>(ctl::optMS)->text(), "MS (Seg)");
    EXPECT_EQ(widget<QRadioButton>(ctl::optTargeted)->text(), "Targeted MS/MS (Seg)");
    EXPECT_EQ(widget<QRadioButton>(ctl::optAuto)->text(), "Auto MS/MS (Seg)");
    EXPECT_EQ(widget<QLabel>(ctl::lblMode)->text(), "Mode:");
    EXPECT_EQ(widget<QGroupBox>(ctl::fraDEParameters)->parentWidget(), view->page(ctl::tabMain, 6));
    EXPECT_NE(view->widget(grid::DEParams), nullptr);
    EXPECT_NE(view->widget(grid::TimeSegments), nullptr);
    EXPECT_NE(view->widget(grid::ScanSegments), nullptr);
}

TEST_F(UserControl1ViewTest, TheDeveloperChordOnTheStatusStripShowsAndHidesDeveloper) {
    const Qt::KeyboardModifiers chord = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier;
    QTabWidget* tabs = view->tabs(ctl::tabMain);
    auto* label = widget<QLabel>(ctl::lblLCStream);
    QTest::mouseClick(label, Qt::LeftButton, Qt::ShiftModifier, QPoint(3, 3));
    EXPECT_FALSE(tabs->isTabVisible(5));
    QTest::mouseClick(label, Qt::LeftButton, chord, QPoint(3, 3));
    EXPECT_TRUE(tabs->isTabVisible(5));
    EXPECT_EQ(tabs->currentIndex(), 5);
    QTest::mouseClick(widget<QGroupBox>(ctl::fraLCStream), Qt::LeftButton, chord, QPoint(2, 2));
    EXPECT_FALSE(tabs->isTabVisible(5));
    EXPECT_EQ(tabs->currentIndex(), 0);
}

TEST_F(UserControl1ViewTest, EveryKeyReachesTheEditorFirstAndAClearedKeyIsSwallowed) {
    std::vector<int16_t> keys;
    editor->OnKeyPress.push_back([&](int16_t& key) {
        keys.push_back(key);
        if (key == ' ')
            key = 0;
    });
    OptionGroup& experiments = editor->form.getOptionGroup(ctl::grpExperiment);
    const int before = experiments.selectedIndex();
    auto* autoOption = widget<QRadioButton>(ctl::optAuto);
    ASSERT_NE(autoOption, nullptr);
    QTest::keyClick(autoOption, Qt::Key_Space); // would set the option
    EXPECT_EQ(experiments.selectedIndex(), before);
    QTest::keyClick(view->tabs(ctl::tabMain), Qt::Key_A);
    EXPECT_EQ(keys, (std::vector<int16_t>{' ', 'a'}));
    editor->OnKeyPress.clear();
    QTest::keyClick(autoOption, Qt::Key_Space);
    EXPECT_EQ(experiments.selectedIndex(), 2);
}

} // namespace

} // namespace UserControl1ViewTest
