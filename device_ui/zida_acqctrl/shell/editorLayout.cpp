// The editor form as designed: the status strip, the tab controls and the
// controls the shell shows, hides, enables and captions, in container order
// (the order in which the method-edit right walks them), and the grids. The
// controls' events are connected to the shell's handlers here, so that a
// view's input and the shell's own settings reach the same handlers.
#include "gridModel.h"
#include "scanPages/scanSourceControls.h"
#include "shell/AcqPages.h"
#include "shell/UserControl1.h"
#include "sourcePage/sourcePage.h"

namespace {

void addTabs(TabStrip& strip, std::initializer_list<const char*> captions) {
    for (const char* caption : captions)
        strip.addTab(caption);
}

} // namespace

void UserControl1::buildForm() {
    Form& f = form;
    const std::pair<const char*, const char*> statusStrip[] = {{"Ion Polarity", "Positive"},
                                                               {"Data Storage", "None"},
                                                               {"LC Stream", "MS"},
                                                               {"Ion Source", "ESI"},
                                                               {"Scan Display", "Standard"}};
    for (size_t i = 0; i < std::size(statusStrip); ++i) {
        f.add<Frame>(ctl::kStatusFrames[i], statusStrip[i].first);
        f.add<Label>(ctl::kStatusLabels[i], statusStrip[i].second);
    }
    for (const char* hidden :
         {ctl::fraIonSource, ctl::lblIonSource, ctl::fraScanDisplay, ctl::lblScanDisplay})
        f.get<Control>(hidden).setVisible(false);
    f.add<Frame>(ctl::fraIonSourceSelection, "Ion Source");
    f.add<Frame>(ctl::fraStopTime, "Stop Time");
    f.add<Frame>(ctl::fraTimeSegment, "Time Segment and Experiment #");
    f.add<Frame>(ctl::fraTuneFile, "Tune File").setVisible(false);
    addTabs(f.add<TabStrip>(ctl::tabMain),
            {"General", "Source", "Acquisition", "Ref Mass", "Chromatogram", "Developer"});
    f.add<Frame>(ctl::fraDEParameters, "DE Parameters");
    f.add<Label>(ctl::lblFWVersion, "FW Version");
    addTabs(f.add<TabStrip>(ctl::tabMode), {"MS", "Auto MS/MS", "Targeted MS/MS"});
    f.add<Label>(ctl::lblMode, "Mode:");
    f.add<Line>(ctl::lineMode);
    f.addOptionGroup(ctl::grpExperiment, {"MS (Seg)", "Targeted MS/MS (Seg)", "Auto MS/MS (Seg)"});
    addTabs(f.add<TabStrip>(ctl::tabAuto),
            {"Spectral Parameters", "Collision Energy", "Precursor Selection I",
             "Precursor Selection II", "Preferred/Exclude"});
    addTabs(f.add<TabStrip>(ctl::tabTargeted),
            {"Spectral Parameters", "Collision Energy", "Targeted List"});
    f.add<ComboBox>(ctl::comboIonSource);
    f.add<Label>(ctl::lblCollisionEnergy, "Collision Energy");
    f.add<TextBox>(ctl::txtCollisionEnergy);
    f.add<Label>(ctl::lblCollisionEnergyUnit, "V");
    f.addOptionGroup(ctl::grpPolarity, {"Positive", "Negative"});
    f.add<CheckBox>(ctl::chkFastPolarity, "Fast Polarity Switching");
    f.addOptionGroup(ctl::grpStorage, {"None", "Profile", "Centroid", "Both"});
    f.add<Label>(ctl::lblStorageMSMS, "MS/MS");
    f.add<Label>(ctl::lblAbsThreshold, "Abs. threshold");
    f.add<Label>(ctl::lblRelThreshold, "Rel. threshold (%)");
    f.add<TextBox>(ctl::txtAbsThresholdMSMS);
    f.add<TextBox>(ctl::txtRelThresholdMSMS);
    f.add<Line>(ctl::lineStorage1);
    f.add<Line>(ctl::lineStorage2);
    f.add<CommandButton>(ctl::cmdDivertApplyNow, "Apply Now");
    // The multimode sub-mode box takes typed text too (the pages check it).
    f.add<ComboBox>(ctl::comboMultimodeSource, ComboStyle::DropDownCombo);
    f.add<ComboBox>(ctl::comboAutoDefIsoWidth);
    f.add<ComboBox>(ctl::comboTargetDefIsoWidth);
    f.add<TextBox>(ctl::txtAutoDefDeltaMass);
    f.add<TextBox>(ctl::txtAutoDefDeltaRT);
    f.add<TextBox>(ctl::txtTargetedDefDeltaRT);
    f.add<TextBox>(ctl::txtTargetDefZ);
    for (const char* box : ctl::kOfflineBoxes)
        f.add<TextBox>(box);
    for (const char* box : ctl::kTransientBoxes)
        f.add<TextBox>(box);
    for (const char* name : grid::kRedrawOrder)
        f.add<GridModel>(name);
    addScanAndSourceControls(f);
    // ---- segment tables, scan range and scan rates
    f.add<Label>(ctl::lblCycleTime, "Cycle Time (s):");
    f.add<Label>(ctl::CycleTime);

    // Events.
    for (const char* label : ctl::kStatusLabels) {
        f.get<Label>(label).MouseUp.connect([this, label](const MouseEventArgs& args) {
            StatusLabel_MouseUp(label, static_cast<int16_t>(args.shift));
        });
    }
    for (const char* frame : ctl::kStatusFrames) {
        f.get<Frame>(frame).MouseUp.connect([this, frame](const MouseEventArgs& args) {
            StatusFrame_MouseUp(frame, static_cast<int16_t>(args.shift));
        });
    }
    f.get<TabStrip>(ctl::tabMain).Click.connect([this](int index) {
        SSActiveTabs1_TabClick(index);
    });
    f.get<TabStrip>(ctl::tabAuto).Click.connect([this](int index) {
        SSActiveTabsAuto_TabClick(index);
    });
    f.get<TabStrip>(ctl::tabTargeted).Click.connect([this](int index) {
        SSActiveTabsTargeted_TabClick(index);
    });
    GridModel& segments = f.get<GridModel>(grid::TimeSegments);
    segments.BeforeSelectChange.connect([this](SelectChangeArgs& args) {
        SSUltraGrid_TimeSegments_BeforeSelectChange(args.cancel);
    });
    segments.AfterSelectChange.connect([this] { SSUltraGrid_TimeSegments_AfterSelectChange(); });

    // ---- auto MS/MS page, collision energies, precursor lists and developer grid
    AutoMsmsPage::addControls(f);
    // The reactions of the source page, the stop-time controls and the auto MS/MS page.
    if (auto* acq = dynamic_cast<AcqPages*>(pages_.get())) {
        acq->connectSourcePage();
        acq->autoMsms().connectEvents();
    }
}
