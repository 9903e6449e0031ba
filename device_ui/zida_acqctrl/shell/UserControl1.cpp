// The control's shell: start-up in its fixed steps (a failing step is traced,
// shown and skipped), teardown, the key relay, tab tracking, the developer
// chord, the two transfers of the current segment's pages, the enabling of
// controls by run state, right and offline mode, and the refresh timer.
#include "shell/UserControl1.h"

#include "SystemInfo.h"
#include "classRegistry.h"
#include "methodAccess/slotTable.h"
#include "prompt.h"
#include "scanPages/scanSourceControls.h"
#include "shell/UserControl1Procedure.h"
#include "uiServices.h"

namespace {
constexpr const char* kModuleName = "vavode_Acq";
} // namespace

UserControl1::UserControl1(std::shared_ptr<EditorPages> pages)
    : UserControl1(PagesFactory([&](UserControl1&) { return std::move(pages); })) {}

UserControl1::UserControl1(const PagesFactory& makePages)
    : state_(EditorThreadState::forThisThread()) {
    if (makePages)
        pages_ = makePages(*this);
    if (!pages_)
        pages_ = std::make_shared<EditorPages>();
    GridRefreshTimer = createTimer();
    GridRefreshTimer->setInterval(kGridRefreshIntervalMs);
    GridRefreshTimer->setEnabled(true);
    timerConnection_ = GridRefreshTimer->Tick.connect([this] { GridRefreshTimer_Timer(); });
    buildForm();
    buildTables();
    UserControl_Initialize();
}

UserControl1::~UserControl1() {
    UserControl_Terminate();
}

std::string UserControl1::typeString() {
    return InstrumentTypeString(*state_);
}

void UserControl1::showError(const VbError& error) {
    showPrompt(error.description(), "", PromptButtons::Ok);
}

void UserControl1::UserControl_Initialize() {
    TR_INIT(kModuleName);
    TraceObj trace;
    trace.TR_ENTRY(kEditorTraceLevel, "UserControl_Initialize");
    EditorThreadState& s = *state_;
    const auto step = [&](auto body) {
        try {
            body();
        } catch (const VbError& error) {
            trace.TR_PRINT(uiErrorText(typeString(), error));
            showError(error);
        }
    };
    step([&] { bCanEditMethod = true; });
    step([&] {
        EditorPages& p = *pages_;
        p.ResetChargeStateLists();
        p.InitializeSSUltraGrid1_AutoMSMS();
        p.InitializeSSUltraGrid1_TargetMSMS();
        p.InitializeSSUltraGrid1_CE2();
        p.InitializeSSUltraGrid1_TargetCE2();
        p.InitializeSSUltraGrid_InExMassList();
        p.InitializeSSUltraGrid_ReferenceMass();
        p.InitializeSSUltraGrid_DEParams();
        p.InitializeSSUltraGrid1_AutoFixedCEs();
        p.InitializeSSUltraGrid1_TargetFixedCEs();
        p.InitializeSSUltraGrid1_SlopeOffsets(grid::AutoSlopeOffsets);
        p.InitializeSSUltraGrid1_SlopeOffsets(grid::TargetSlopeOffsets);
        p.InitializeSSUltraGrid_TimeSegments();
    });
    step([&] {
        if (ThisIsATOF(s)) {
            form.get<TabStrip>(ctl::tabMode).selectTab(1);
            for (const char* name :
                 {ctl::lblCollisionEnergy, ctl::txtCollisionEnergy, ctl::lblCollisionEnergyUnit})
                form.get<Control>(name).setVisible(false);
        }
    });
    step([&] {
        if (ThisIsAQTOF(s)) {
            pages_->ShowRefNebulizerFields(true);
        } else if (ThisIsATOF(s)) {
            pages_->ShowRefNebulizerFields(ThisIsAHalvikTOF(s));
            form.get<Label>(ctl::lblMode).setVisible(false);
            form.get<Line>(ctl::lineMode).setVisible(false);
            for (const char* option : {ctl::optMS, ctl::optTargeted, ctl::optAuto}) {
                form.get<OptionButton>(option).setVisible(false);
                form.get<OptionButton>(option).setEnabled(false);
            }
            for (const char* name :
                 {ctl::lblStorageMSMS, ctl::lblAbsThreshold, ctl::lblRelThreshold,
                  ctl::txtAbsThresholdMSMS, ctl::txtRelThresholdMSMS, ctl::lineStorage1,
                  ctl::lineStorage2})
                form.get<Control>(name).setVisible(false);
        }
    });
    step([&] {
        m_bPolarityScanOption = CurrentConfigurationSupportsThisMSOption(s, "Polarity (scan)");
        m_bIonFunnelOption = CurrentConfigurationSupportsThisMSOption(s, "IonFunnel");
    });
    step([&] {
        // The General page's frame with the options says how polarity may
        // change; the status strip's "Ion Polarity" keeps its caption.
        Frame& polarity = form.get<Frame>(ctl::fraGeneralPolarity);
        if (m_bPolarityScanOption) {
            form.get<CheckBox>(ctl::chkFastPolarity).setVisible(true);
            polarity.setCaption("Ion Polarity (Seg)");
        } else {
            form.get<CheckBox>(ctl::chkFastPolarity).setVisible(false);
            if (CurrentConfigurationSupportsThisMSOption(s, "Polarity (seg)"))
                polarity.setCaption("Ion Polarity (Scan)");
        }
    });
    step([&] {
        m_dAutoDefDeltaMass = 5.0;
        m_dAutoDefDeltaRT = 0.5;
        m_dTargetDefDeltaRT = 0.5;
        m_lTargetDefCharge = 1;
        m_iTargetDefIsoWidthIndex = 1;
    });
    step([&] {
        const auto fill = [&](const char* name, std::initializer_list<const char*> items,
                              const char* shown) {
            ComboBox& combo = form.get<ComboBox>(name);
            combo.clear();
            for (const char* item : items)
                combo.addItem(item);
            combo.setText(shown);
        };
        fill(ctl::comboMultimodeSource, {"ESI", "APCI", "Mixed"}, "ESI");
        for (const char* name : {ctl::comboAutoDefIsoWidth, ctl::comboTargetDefIsoWidth})
            fill(name, {"Wide (~9 m/z)", "Medium (~4 m/z)", "Narrow (~1.3 m/z)"},
                 "Medium (~4 m/z)");
    });
    step([&] {
        form.get<GridModel>(grid::CE2).setEnabled(false);
        form.get<GridModel>(grid::TargetCE2).setEnabled(false);
    });
    step([&] {
        form.get<GridModel>(grid::InExMassList)
            .setDataSource(GetRecordSet(TableKind_StaticExclusion));
        form.get<GridModel>(grid::CE2).setDataSource(GetRecordSet(TableKind_AutoCE));
        form.get<GridModel>(grid::TargetCE2).setDataSource(GetRecordSet(TableKind_AutoCE));
        form.get<GridModel>(grid::ReferenceMass)
            .setDataSource(GetRecordSet(TableKind_ReferenceMass));
    });
    step([&] {
        pages_->init_CE2Plot();
        pages_->OptCE2_Click(0);
        pages_->TargetOptCE2_Click(0);
    });
    step([&] {
        ComPtr<IBrolSystemInfo> info;
        vbCheck(createInstance(CLSID_SystemInfo, info, CLSCTX_INPROC_SERVER));
        Bstr folder;
        vbCheck(info->GetItem(kSystemInfoBaseFolder, &folder));
        m_LastTextFileFolder = folder.str();
    });
    step([&] {
        m_bInstrumentStateChanged = false;
        m_bIonSourceChanged = false;
        m_enumIonSourceType = 0;
        m_bRunning = false;
        s.g_SelectedMainTab = 0;
        s.g_SelectedAutoSubTab = 0;
        s.g_SelectedTargetedSubTab = 0;
        form.get<TabStrip>(ctl::tabMain).setTabVisible(kDeveloperTab, false);
        s.g_bApplyDirty = false;
        s.g_bSaveDirty = false;
    });
}

void UserControl1::UserControl_Terminate() {
    if (terminated_)
        return;
    terminated_ = true;
    TraceObj trace;
    trace.TR_ENTRY(kEditorTraceLevel, "UserControl_Terminate");
    m_bTerminating = true;
    m_ChromKeys.clear();
    for (const char* name : {grid::ReferenceMass, grid::TargetMSMS, grid::TargetCE2, grid::CE2,
                             grid::AutoMSMS, grid::AutoFixedCEs, grid::TargetFixedCEs,
                             grid::AutoSlopeOffsets, grid::TargetSlopeOffsets})
        form.get<GridModel>(name).setDataSource(nullptr);
    releaseDriver();
}

void UserControl1::releaseDriver() {
    EditorThreadState& s = *state_;
    s.g_QvlMSCtl.reset();
    s.g_QvlMSSetpoints.reset();
    s.g_QvlMSActuals.reset();
    s.g_QvlMSSignals.reset();
    s.g_QvlMSCalibrations.reset();
    s.g_QvlMSDataAccess.reset();
    s.g_QvlMSDDESetpoint.reset();
    s.g_QvlMSGeneral.reset();
    if (m_DDNotifier) {
        m_DDNotifier->Disconnect();
        m_DDNotifier->DeviceDriverNotificationOfChange = nullptr;
        m_DDNotifier.reset();
    }
    m_pInstrumentComponent.reset();
    m_QvlTof.reset();
}

void UserControl1::UserControl_KeyPress(int16_t& key) {
    TraceObj trace;
    trace.TR_ENTRY(kEditorTraceLevel, "UserControl_KeyPress");
    try {
        for (const auto& handler : OnKeyPress)
            handler(key);
    } catch (const VbError& error) {
        trace.TR_PRINT("Error in UserControl_KeyPress - " + std::to_string(error.number()) + " - " +
                       error.description());
        showPrompt("Error in UserControl_KeyPress - " + error.description(), "", PromptButtons::Ok);
    }
}

double UserControl1::GetSheathGasTempLimit(double& sGasFlow) {
    return pages_->GetSheathGasTempLimit(sGasFlow);
}

namespace {
// Runs a segment edit of the pages with its flag set, cleared on every way out.
template <class Edit>
void withFlag(bool& flag, Edit edit) {
    flag = true;
    try {
        edit();
    } catch (...) {
        flag = false;
        throw;
    }
    flag = false;
}
} // namespace

void UserControl1::AddTimeSegment(bool& bInserting) {
    withFlag(m_bAddingTimeSegment, [&] { pages_->AddTimeSegment(bInserting); });
}

void UserControl1::DeleteTimeSegment() {
    withFlag(m_bDeletingTimeSegment, [&] { pages_->DeleteTimeSegment(); });
}

void UserControl1::AddScanSegment(bool& bInserting) {
    withFlag(m_bAddingScanSegment, [&] { pages_->AddScanSegment(bInserting); });
}

void UserControl1::DeleteScanSegment() {
    withFlag(m_bDeletingScanSegment, [&] { pages_->DeleteScanSegment(); });
}

bool UserControl1::segmentEditRunning() const {
    return m_bAddingTimeSegment || m_bDeletingTimeSegment || m_bAddingScanSegment ||
           m_bDeletingScanSegment;
}

void UserControl1::SSActiveTabs1_TabClick(int32_t index) {
    state_->g_SelectedMainTab = index;
}

void UserControl1::SSActiveTabsAuto_TabClick(int32_t index) {
    state_->g_SelectedAutoSubTab = index;
}

void UserControl1::SSActiveTabsTargeted_TabClick(int32_t index) {
    state_->g_SelectedTargetedSubTab = index;
}

void UserControl1::StatusLabel_MouseUp(const std::string&, int16_t shift) {
    if (shift != kDeveloperChord)
        return;
    TabStrip& main = form.get<TabStrip>(ctl::tabMain);
    main.setTabVisible(kDeveloperTab, true);
    main.selectTab(kDeveloperTab);
}

void UserControl1::StatusFrame_MouseUp(const std::string&, int16_t shift) {
    if (shift != kDeveloperChord)
        return;
    TabStrip& main = form.get<TabStrip>(ctl::tabMain);
    main.selectTab(kGeneralTab);
    main.setTabVisible(kDeveloperTab, false);
}

void UserControl1::UpdateAllUI() {
    procedure("UpdateAllUI", [&](const TraceObj&) {
        // The pages read the bound driver; without one there is nothing to show.
        required(state_->g_QvlMSSetpoints);
        pages_->UpdateUIGeneral();
        pages_->UpdateUISourceSetPoints();
        pages_->UpdateUISourceActuals(-999, -999);
        pages_->UpdateUIAutotMSMSmode();
        pages_->UpdateUITargetMSMS();
        pages_->UpdateUITOFmode();
    });
}

void UserControl1::WriteAllUItoDD() {
    TraceObj trace;
    trace.TR_ENTRY(kEditorTraceLevel, "WriteAllUItoDD");
    if (m_bTerminating)
        return;
    try {
        pages_->WriteGeneralSetPoints();
        pages_->WriteSourceSetPoints();
        pages_->WriteTOFmode();
        pages_->WriteAutoMSMSmode();
        pages_->WriteTargetMSMS();
    } catch (const VbError& error) {
        trace.TR_PRINT("Error in WriteAllUItoDD - Error = " + std::to_string(error.number()) +
                       " Desc = " + error.description());
        throw VbError(error.number(), error.description(), "Error in UI - " + error.description());
    }
}

void UserControl1::DisableEnableControls(bool bIsRunning) {
    TraceObj trace;
    trace.TR_ENTRY(kEditorTraceLevel, "DisableEnableControls");
    try {
        trace.TR_PRINT("bIsRunning = " + trueFalse(bIsRunning));
        if (!bCanEditMethod) {
            trace.TR_PRINT("bCanEditMethod = " + trueFalse(false));
            return;
        }
        const bool enable = !bIsRunning;
        form.get<ComboBox>(ctl::comboIonSource).setEnabled(enable);
        bool polarity = enable;
        if (enable) {
            const VbResult<bool> fast = CBool(setpointBySlot(*state_, kSlot_FastPolarityEnabled));
            if (!fast)
                throw fast.error();
            polarity = !fast.value();
        }
        form.get<OptionButton>(ctl::optPositive).setEnabled(polarity);
        form.get<OptionButton>(ctl::optNegative).setEnabled(polarity);
        for (const char* name : {ctl::optCentroid, ctl::optProfile, ctl::optNone, ctl::optBoth,
                                 ctl::chkFastPolarity, ctl::cmdDivertApplyNow})
            form.get<Control>(name).setEnabled(enable);
        // The column exists once the page has laid the grid out.
        GridModel& segments = form.get<GridModel>(grid::TimeSegments);
        segments.setColumnActivation(segments.columnIndex(grid::kTimeColumn),
                                     enable ? CellActivation::AllowEdit : CellActivation::Disabled);
        pages_->EnableRefMassControls();
    } catch (const VbError& error) {
        trace.TR_PRINT("Error in DisableEnableControls - Error = " +
                       std::to_string(error.number()) + " Desc = " + error.description());
        throw;
    }
}

void UserControl1::MethodEditPrivilege(bool bCanEdit) {
    TraceObj trace;
    trace.TR_ENTRY(kEditorTraceLevel, "MethodEditPrivilege");
    trace.TR_PRINT("bCanEdit = " + trueFalse(bCanEdit));
    for (Control* c : form.controls()) {
        // Frames and tab controls keep their state; lines have no Enabled.
        if (c->kind() == ControlKind::Frame || c->kind() == ControlKind::TabStrip ||
            !c->hasEnabled())
            continue;
        c->setEnabled(bCanEdit);
    }
}

void UserControl1::DisableFieldsThatNeedToBeDisabledInOffline() {
    TraceObj trace;
    trace.TR_ENTRY(kEditorTraceLevel, "DisableFieldsThatNeedToBeDisabledInOffline");
    for (const char* box : ctl::kOfflineBoxes)
        form.get<TextBox>(box).setEnabled(false);
    // The transients follow the rate, which needs the instrument, and an
    // offline editor writes no scan block: a typed number would be dropped.
    for (const char* box : ctl::kTransientBoxes)
        form.get<TextBox>(box).setEnabled(false);
}

void UserControl1::GridRefreshTimer_Timer() {
    for (const char* name : grid::kRedrawOrder)
        form.get<GridModel>(name).refresh();
    if (!m_strGridErrorMessage.empty()) {
        // Taken before the box shows, so a tick while it is open shows nothing twice.
        const std::string message = std::exchange(m_strGridErrorMessage, {});
        showPrompt(message, "", PromptButtons::Ok);
    }
}
