// The auto MS/MS page's check over the real driver and method object: the
// groups in sub-tab order with the first failing one shown, only the first
// bad box of a group painted, the defaults' and the target's rules, the
// empty table under "Use Table", and the message box only while another
// experiment type is selected.
#include "autoMsmsPlan.h"

namespace {

// The editor's own page set with the CE checks recorded.
class CheckRecordingPages : public AcqPages {
  public:
    using AcqPages::AcqPages;
    std::vector<std::string> calls;
    bool ValidateFixedCEs(bool autoTable) override {
        calls.push_back("ValidateFixedCEs");
        return AcqPages::ValidateFixedCEs(autoTable);
    }
    bool ValidateCEZTable(bool autoTable) override {
        calls.push_back("ValidateCEZTable");
        return AcqPages::ValidateCEZTable(autoTable);
    }
};

int selectedSubTab(UserControl1& editor) {
    return editor.form.get<TabStrip>(autoCtl::tabAuto).selectedTab();
}

const std::string kInvalidAutoTab = "Invalid input for Acquisition tab Auto MS/MS mode.";

} // namespace

TEST_F(RealDriverTest, AnInvalidSurveyRangeFailsTheSpectralTabBeforeAnyCollisionEnergyCheck) {
    startDriver(false); // online: the scan blocks are judged
    CheckRecordingPages* acq = nullptr;
    editor = makeComObject<UserControl1>(UserControl1::PagesFactory([&](UserControl1& c) {
        auto made = std::make_shared<CheckRecordingPages>(c);
        acq = made.get();
        return made;
    }));
    bind(*editor);
    ASSERT_FALSE(editor->m_bOfflineMethodEditor);
    fillVariedPage(*editor);
    editor->form.get<OptionButton>(ctl::optAuto).setValue(true);
    editor->form.get<TabStrip>(autoCtl::tabAuto).selectTab(4);
    prompts.clear();
    acq->calls.clear();
    EXPECT_TRUE(acq->AcqAutoTab_IsValid());
    EXPECT_EQ(prompts.count(), 0u) << (prompts.count() ? prompts.texts()[0] : "");
    EXPECT_EQ(selectedSubTab(*editor), 4); // a valid page selects nothing
    EXPECT_EQ(editor->form.get<TextBox>("txtAutoSurveyTime").text(), "500"); // from the rate
    EXPECT_EQ(acq->calls, (std::vector<std::string>{"ValidateFixedCEs", "ValidateCEZTable"}));

    editor->form.get<TextBox>("txtAutoSurveyMin").setText("5");
    acq->calls.clear();
    EXPECT_FALSE(acq->AcqAutoTab_IsValid());
    EXPECT_EQ(selectedSubTab(*editor), 1);
    EXPECT_TRUE(acq->calls.empty());
    EXPECT_EQ(editor->form.get<TextBox>("txtAutoSurveyMin").backColor(), kColorInvalid);
    EXPECT_EQ(prompts.count(), 0u); // "Auto MS/MS (Seg)" is the selected type
}

class AutoMsmsCheckTest : public AutoMsmsTest {
  protected:
    AutoMsmsCheckTest() {
        fillVariedPage(*editor);
        get<OptionButton>(ctl::optAuto).setValue(true);
        repaint();
    }
    // Every checked box back to the window colour.
    void repaint() {
        for (Control* c : editor->form.controls())
            if (c->kind() == ControlKind::TextBox)
                c->setBackColor(kColorWindow);
    }
    bool check() {
        prompts.clear();
        return acq->AcqAutoTab_IsValid();
    }
};

TEST_F(AutoMsmsCheckTest, TheFirstFailingGroupShowsItsSubTabAndOnlyItsFirstBadBoxTurnsRed) {
    ASSERT_TRUE(check()) << (prompts.count() ? prompts.texts()[0] : "");
    const struct {
        const char* what;
        std::function<void()> spoil;
        int tab;
        const char* red;      // painted by the check
        const char* untouched; // a later bad box the check does not reach
    } cases[] = {
        {"two bad boxes on Precursor Selection I",
         [&] {
             box(autoCtl::txtExcludedAfter).setText("0");
             box(autoCtl::txtPrecursorRelThreshold).setText("200");
         },
         3, autoCtl::txtExcludedAfter, autoCtl::txtPrecursorRelThreshold},
        {"a delay above its limit",
         [&] { box(autoCtl::txtActiveDelay).setText("1001"); }, 3, autoCtl::txtActiveDelay,
         nullptr},
        {"an empty target while disabled",
         [&] {
             get<CheckBox>(autoCtl::chkVaryScanSpeed).setChecked(false);
             page().UpdateVaryScanSpeed();
             box(autoCtl::txtTargetMS2TIC).setText("");
             box(autoCtl::txtPurityCutoff).setText("101");
         },
         4, autoCtl::txtTargetMS2TIC, autoCtl::txtPurityCutoff},
        {"an empty delta m/z", [&] { box(autoCtl::txtAutoDefDeltaMass).setText(""); }, 5,
         autoCtl::txtAutoDefDeltaMass, nullptr},
        {"a delta retention time of letters",
         [&] { box(autoCtl::txtAutoDefDeltaRT).setText("x"); }, 5, autoCtl::txtAutoDefDeltaRT,
         nullptr},
        {"a static range under half a unit",
         [&] {
             setRows(*editor, grid::InExMassList, TableKind_StaticExclusion,
                     {{Variant(500.0), Variant(500.4)}});
         },
         3, nullptr, nullptr},
        {"a preferred row without its charge",
         [&] {
             GridModel& list = table(grid::AutoMSMS);
             list.dataSource()->setValueAt(0, list.columnIndex("Z"), Variant());
         },
         5, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fillVariedPage(*editor);
        get<CheckBox>(autoCtl::chkVaryScanSpeed).setChecked(true);
        c.spoil();
        repaint();
        get<TabStrip>(autoCtl::tabAuto).selectTab(1);
        EXPECT_FALSE(check());
        EXPECT_EQ(selectedSubTab(*editor), c.tab);
        if (c.red) {
            EXPECT_EQ(box(c.red).backColor(), kColorInvalid);
        }
        if (c.untouched) {
            EXPECT_EQ(box(c.untouched).backColor(), kColorWindow);
        }
        EXPECT_EQ(prompts.count(), 0u) << (prompts.count() ? prompts.texts()[0] : "");
        EXPECT_TRUE(traced(kInvalidAutoTab));
    }
    // An empty default delta retention time, preferred list and static list pass.
    fillVariedPage(*editor);
    box(autoCtl::txtAutoDefDeltaRT).setText("");
    setRows(*editor, grid::AutoMSMS, TableKind_AutoPreferred, {});
    setRows(*editor, grid::InExMassList, TableKind_StaticExclusion, {});
    EXPECT_TRUE(check());
}

TEST_F(AutoMsmsCheckTest, UseTableWithAnEmptyTableFailsTheCollisionEnergyTab) {
    setRows(*editor, grid::CE2, TableKind_AutoCE, {});
    get<TabStrip>(autoCtl::tabAuto).selectTab(1);
    EXPECT_FALSE(check());
    EXPECT_EQ(selectedSubTab(*editor), 2);
    EXPECT_EQ(prompts.texts(),
              std::vector<std::string>{"Q-TOFUI Error - The collision energy table in Acquisition "
                                       "tab Auto MS/MS Parameters sub tab can't be empty."});
    // The other modes do not need the table.
    setRows(*editor, grid::AutoSlopeOffsets, TableKind_AutoSlopeOffset,
            {{Variant("All"), Variant(0.5), Variant(10.0)}});
    editor->form.getOptionGroup(autoCtl::grpOptCE2).option(CEMode_Formula).setValue(true);
    EXPECT_TRUE(check()) << (prompts.count() ? prompts.texts()[0] : "");
}

TEST_F(AutoMsmsCheckTest, TheMessageBoxShowsOnlyWhileAnotherExperimentTypeIsSelected) {
    box(autoCtl::txtPurityStringency).setText("");
    EXPECT_FALSE(check());
    EXPECT_EQ(prompts.count(), 0u);
    get<OptionButton>(ctl::optMS).setValue(true);
    EXPECT_FALSE(check());
    EXPECT_EQ(prompts.texts(), std::vector<std::string>{kInvalidAutoTab});
    EXPECT_EQ(selectedSubTab(*editor), 4);
}
