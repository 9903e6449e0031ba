// The editor's own page set: the scan and source pages, the MS/MS pages and
// the chromatogram page, over the control's form and state. Each group of
// pages overrides the routines and validations it owns in a block of its
// own below and keeps its state there; the routines it does not own yet
// stay EditorPages' do-nothing ones. Runs on the editor's user-interface
// thread.
#pragma once

#include <memory>

#include "EditorPages.h"
#include "autoMsmsPage.h"

class UserControl1;

class AcqPages : public EditorPages {
  public:
    // The control makes its pages before its start-up: the constructor
    // keeps the control and touches nothing of it.
    explicit AcqPages(UserControl1& control) : control_(control) {}

    UserControl1& control() { return control_; }

  private:
    UserControl1& control_;

    // ---- segment tables, scan range and scan rates

    // ---- MS block, reference masses, ion source and General page

    // ---- source setpoints and actuals, source checks and common area

    // ---- auto MS/MS page, collision energies, precursor lists and developer grid
  public:
    AutoMsmsPage& autoMsms() { return autoMsms_; }
    void ResetChargeStateLists() override { autoMsms_.ResetChargeStateLists(); }
    void InitializeSSUltraGrid1_AutoMSMS() override { autoMsms_.InitializeSSUltraGrid1_AutoMSMS(); }
    void InitializeSSUltraGrid1_CE2() override { autoMsms_.InitializeSSUltraGrid1_CE2(); }
    void InitializeSSUltraGrid1_TargetCE2() override {
        autoMsms_.InitializeSSUltraGrid1_TargetCE2();
    }
    void InitializeSSUltraGrid_InExMassList() override {
        autoMsms_.InitializeSSUltraGrid_InExMassList();
    }
    void InitializeSSUltraGrid_DEParams() override { autoMsms_.InitializeSSUltraGrid_DEParams(); }
    void InitializeSSUltraGrid1_AutoFixedCEs() override {
        autoMsms_.InitializeSSUltraGrid1_AutoFixedCEs();
    }
    void InitializeSSUltraGrid1_TargetFixedCEs() override {
        autoMsms_.InitializeSSUltraGrid1_TargetFixedCEs();
    }
    void InitializeSSUltraGrid1_SlopeOffsets(const std::string& grid) override {
        autoMsms_.InitializeSSUltraGrid1_SlopeOffsets(grid);
    }
    void OptCE2_Click(int16_t index) override { autoMsms_.OptCE2_Click(index); }
    void TargetOptCE2_Click(int16_t index) override { autoMsms_.TargetOptCE2_Click(index); }
    bool ValidateStaticExclusionList() override { return autoMsms_.ValidateStaticExclusionList(); }
    bool ValidatePreferredList() override { return autoMsms_.ValidatePreferredList(); }
    // What the page asks of the scan pages: the scan-block recomputation
    // (the rate, time and transients of a block after its box `changedBox`
    // changed; True when the block is valid) and the cycle time. Stand-ins
    // that do nothing until the scan pages' arithmetic is here.
    virtual bool recalculateScanBlock(ScanBlock block, const ScanBlockBoxes& boxes,
                                      int16_t changedBox);
    virtual void recalculateCycleTime();
    // The CE charts of the two pages (empty until the charts are here).
    virtual void UpdateAutoCEPlot() {}
    virtual void UpdateTargetCEPlot() {}

  private:
    AutoMsmsPage autoMsms_{control_, *this};
};

// The page set for a new control (UserControl1::PagesFactory).
std::shared_ptr<EditorPages> makeAcqPages(UserControl1& control);
