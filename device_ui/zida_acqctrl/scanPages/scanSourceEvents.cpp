// The events of the MS block's, General, Source and Ref Mass tabs' controls,
// connected to their handlers once, when the editor's start-up lays out the
// reference-mass grid (the form holds every control by then).
#include "methodAccess/inputValidation.h"
#include "methodAccess/pageAccess.h"
#include "scanPages/scanSourceControls.h"
#include "shell/AcqPages.h"
#include "shell/UserControl1.h"

void AcqPages::connectScanAndSourceEvents() {
    if (scanAndSourceConnected_)
        return;
    scanAndSourceConnected_ = true;
    Form& f = form();
    auto& keep = scanAndSourceConnections_;
    const auto keyRelay = [this](int16_t& key) { raiseKeyPress(key); };

    // MS block: the boxes by their index in the block.
    const std::pair<const char*, int16_t> msBoxes[] = {{ctl::txtMinRange, 0},
                                                       {ctl::txtMaxRange, 1},
                                                       {ctl::txtRate, 2},
                                                       {ctl::txtTransients, 3},
                                                       {ctl::txtTime, 4}};
    for (const auto& [name, index] : msBoxes) {
        TextBox& box = f.get<TextBox>(name);
        keep.emplace_back(box.Change.connect([this, index = index] { txtAcquireTTI_Change(index); }));
        keep.emplace_back(box.KeyPress.connect([this](int16_t& key) { txtAcquireTTI_KeyPress(key); }));
    }

    // Ref Mass tab.
    for (const char* name : {ctl::chkRefMassEnable, ctl::chkRefMassBottleA})
        keep.emplace_back(f.get<CheckBox>(name).Click.connect([this] { chkRefMass_Click(); }));
    keep.emplace_back(f.get<CommandButton>(ctl::cmdApplyBottleA).Click.connect([this] {
        cmdApplyBottleASetpoint_Click();
    }));
    for (int16_t index : {2, 3, 4, 5}) {
        keep.emplace_back(f.get<TextBox>(controlArrayName(ctl::txtRefMass, index))
                              .Change.connect([this, index] { txtRefMass_Change(index); }));
    }
    GridModel& masses = f.get<GridModel>(grid::ReferenceMass);
    keep.emplace_back(masses.CellChange.connect([this](const GridCell&) {
        TraceObj trace;
        trace.TR_ENTRY(pages::kPageTraceLevel, "SSUltraGrid1_ReferenceMass_CellChange");
        pages::markChanged(state());
    }));
    keep.emplace_back(masses.AfterCellUpdate.connect([this](const GridCell&) {
        pages::pageHandler(state(), "SSUltraGrid1_ReferenceMass_AfterCellUpdate",
                       [&](const TraceObj&) { ValidateReferenceMassTable(); });
    }));
    keep.emplace_back(masses.DataError.connect([this](DataErrorArgs& args) {
        args.showDialog = false;
        control_.m_strGridErrorMessage = "Invalid input for Reference Masses table.";
    }));

    // Ion source and the Source tab's sub-mode controls.
    ComboBox& sources = f.get<ComboBox>(ctl::comboIonSource);
    keep.emplace_back(sources.Click.connect([this] {
        if (!settingIonSource_)
            IonSourceCombo_Click();
    }));
    keep.emplace_back(sources.Change.connect([this] { IonSourceCombo_Change(); }));
    keep.emplace_back(sources.KeyPress.connect([this](int16_t& key) { IonSourceCombo_KeyPress(key); }));
    ComboBox& modes = f.get<ComboBox>(ctl::comboMultimodeSource);
    keep.emplace_back(modes.Click.connect([this] {
        pages::pageHandler(state(), "ComboMMSources_Click",
                       [&](const TraceObj&) { ComboMMSources_Click(); });
    }));
    keep.emplace_back(modes.Change.connect([this] { pages::markChanged(state()); }));
    keep.emplace_back(f.get<CheckBox>(ctl::chkAPPIUVLamp).Click.connect([this] {
        pages::markChanged(state());
    }));

    // General page.
    keep.emplace_back(f.getOptionGroup(ctl::grpPolarity).Click.connect([this](int index) {
        optIonPolarity_Click(static_cast<int16_t>(index));
    }));
    keep.emplace_back(f.getOptionGroup(ctl::grpStorage).Click.connect([this](int index) {
        optDataStorage_Click(static_cast<int16_t>(index));
    }));
    keep.emplace_back(f.getOptionGroup(ctl::grpLCStream).Click.connect([this](int index) {
        optLCStream_Click(static_cast<int16_t>(index));
    }));
    keep.emplace_back(f.get<CheckBox>(ctl::chkFastPolarity).Click.connect([this] {
        chkFastPolaritySwitching_Click();
    }));
    keep.emplace_back(f.get<CheckBox>(ctl::chkNoTemp).Click.connect([this] { ChkNoTemp_Click(); }));
    keep.emplace_back(f.get<CommandButton>(ctl::cmdDivertApplyNow).Click.connect([this] {
        cmdApplyDivertValveSetpoint_Click();
    }));
    for (const ctl::ThresholdBox& t : ctl::kThresholdBoxes) {
        TextBox& box = f.get<TextBox>(t.box);
        keep.emplace_back(box.Change.connect([this, &box, parameter = t.parameter] {
            EditorThreadState& s = state();
            TextBoxChanged_Handler(s, pages::setpointIndex(s, parameter), box, true);
        }));
        keep.emplace_back(box.KeyPress.connect([keyRelay, name = t.keyHandler](int16_t& key) {
            pages::keyHandler(name, [&] { keyRelay(key); });
        }));
    }
}
