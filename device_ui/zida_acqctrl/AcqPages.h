// The editor's own page set: the scan and source pages, the MS/MS pages and
// the chromatogram page, over the control's form and state. Each group of
// pages overrides the routines and validations it owns in a block of its
// own below and keeps its state there; the routines it does not own yet
// stay EditorPages' do-nothing ones. Runs on the editor's user-interface
// thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "EditorPages.h"
#include "EditorThreadState.h"
#include "comVariant.h"
#include "controls.h"
#include "form.h"
#include "modelSignal.h"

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
  public:
    // The MS block and the survey blocks' rates (msBlockPage.cpp).
    void InitUITOFmodeLabels() override;
    void InitUISurveyScanLabels() override;
    void UpdateUITOFmode() override;
    void WriteTOFmode() override;
    bool AcqTab_IsValid() override;
    virtual void UpdateScanRate_TOF();
    virtual void SetScanRate_TOF();
    virtual bool AcqTOFTab_IsValid();
    virtual void UpdateScanRate_SurveyScan();
    virtual void SetScanRate_SurveyScan();
    virtual void UpdateUIMSScan();
    void txtAcquireTTI_Change(int16_t index);
    void txtAcquireTTI_KeyPress(int16_t& key);
    // The MS/MS pages' checks, valid until those pages check themselves.
    virtual bool AcqAutoTab_IsValid() { return validity("AcqAutoTab_IsValid"); }
    virtual bool AcqTargetedTab_IsValid() { return validity("AcqTargetedTab_IsValid"); }
    // The scan-rate and mass-range routines the blocks call, by scan kind (0
    // MS, 1 auto survey, 3 targeted survey) and the changed box's index of
    // the block; they do nothing here until the scan-rate block provides them.
    virtual bool CalcForScanRateScanRangeAndNumTransients(int32_t scanKind, int16_t changedIndex) {
        return validity("CalcForScanRateScanRangeAndNumTransients(" + std::to_string(scanKind) +
                        "," + std::to_string(changedIndex) + ")");
    }
    virtual void CalculateCycleTime() { routine("CalculateCycleTime"); }
    virtual void update_ScanRange(int32_t scanKind) {
        routine("update_ScanRange(" + std::to_string(scanKind) + ")");
    }
    virtual void write_ScanRange(int32_t scanKind) {
        routine("write_ScanRange(" + std::to_string(scanKind) + ")");
    }
    // The experiment table's "&Add Experiment" and "&Delete Experiment"
    // entries, which its block owns.
    virtual void EnableScanSegMenuItems(bool enabled) {
        routine(std::string("EnableScanSegMenuItems(") + (enabled ? "True" : "False") + ")");
    }

    // Reference masses (referenceMassPage.cpp).
    void InitializeSSUltraGrid_ReferenceMass() override;
    void UpdateUIRefMass() override;
    void WriteRefMass() override;
    void EnableRefMassControls() override;
    bool RefMassTab_IsValid() override;
    bool ValidateReferenceMassTable() override;
    virtual void UpdateRefMassTable(int32_t negative);
    void chkRefMass_Click();
    void cmdApplyBottleASetpoint_Click();
    void txtRefMass_Change(int16_t index);

    // Ion source (ionSourcePage.cpp).
    void InitUISourceLabels() override;
    void ShowRefNebulizerFields(bool show) override;
    void SetIonSource(int32_t ionSource) override;
    void InitIonSourceNames();
    void AddIonSourceName(int32_t ionSource);
    int32_t GetSelectedIonSource();
    int32_t GetVCapParmIndex(int32_t ionSource);
    void SetCoronaLabel();
    void ShowSourceFields(int32_t row, bool visible);
    void IonSourceCombo_Click();
    void IonSourceCombo_Change();
    void IonSourceCombo_KeyPress(int16_t& key);
    void ComboMMSources_Click();

    // General page (generalPage.cpp).
    void InitUIGeneralLabels() override;
    void UpdateUIGeneral() override;
    void WriteGeneralSetPoints() override;
    bool GeneralTab_IsValid() override;
    void optIonPolarity_Click(int16_t index);
    void optDataStorage_Click(int16_t index);
    void optLCStream_Click(int16_t index);
    void chkFastPolaritySwitching_Click();
    void ChkNoTemp_Click();
    void cmdApplyDivertValveSetpoint_Click();

  private:
    // Connects the events of these pages' controls, once.
    void connectScanAndSourceEvents();
    void raiseKeyPress(int16_t& key);
    EditorThreadState& state();
    Form& form();
    bool scanAndSourceConnected_ = false;
    // Set while SetIonSource moves the combo's selection itself.
    bool settingIonSource_ = false;
    std::vector<ScopedConnection> scanAndSourceConnections_;

  private:
    // ---- source setpoints and actuals, source checks and common area
    // (sourceSetpoints.cpp, sourceActuals.cpp, sourceValidation.cpp,
    // commonArea.cpp; the controls are in sourcePage.h)
  public:
    void UpdateUISourceSetPoints() override;
    void WriteSourceSetPoints() override;
    // index: a driver actual index or -999 (every label); value: the new
    // reading or -999 (read it from the driver).
    void UpdateUISourceActuals(double index, double value) override;
    double GetSheathGasTempLimit(double sheathGasFlow) override;
    bool SourceTab_IsValid() override;
    void UpdateCommonArea() override;
    void WriteCommonArea() override;
    bool CommonArea_IsValid() override;
    // The cross-checks of a row's text under a source; paints the boxes it judges.
    bool SpecialSourceParamsValidation(int16_t row, int32_t source, const std::string& text);
    // The reactions of the source boxes and the stop-time controls.
    void txtSource_Change(int16_t row);
    void txtSource_KeyPress(int16_t row, int16_t& key);
    void StopMode_Click(int16_t index);
    void txtCommonArea_Change(int16_t index);
    void txtCommonArea_KeyPress(int16_t index, int16_t& key);
    // Connects the reactions above to the form's controls (once, by the layout).
    void connectSourcePage();

  private:
    TextBox& sourceBox(int row);
    int32_t setpointIndex(int32_t slot);
    Variant setpointValue(int32_t slot);
    void putSetpoint(int32_t slot, const Variant& value);
    double boxValue(int row);
    void writeBox(int row, int32_t slot);
    void writeKeepingMethodValue(int row, int32_t slot);
    void writeCorona();
    void showSetpoint(int row, int32_t slot);
    void showCorona(bool withCaption);
    int32_t coronaSlot();
    bool positivePolarity();
    void validateBox(int row, int32_t slot);
    void paint(int row, bool valid);
    void markChanged();
    std::vector<ScopedConnection> sourcePageConnections_;

    // ---- auto MS/MS page, collision energies, precursor lists and developer grid
};

// The page set for a new control (UserControl1::PagesFactory).
std::shared_ptr<EditorPages> makeAcqPages(UserControl1& control);
