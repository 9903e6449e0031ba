// The editor pages' routines as the shell calls them (the scan and source,
// auto MS/MS, targeted MS/MS and chromatogram pages share the control and
// its state). EditorPages itself is the page set that does nothing: every
// routine passes through `routine` and every validation through `validity`
// (True), so that a page set of the pages' own overrides the routines it
// owns, and RecordingEditorPages records the calls and can fail any routine
// by name with a VbError. Runs on the editor's user-interface thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "vbcompat.h"

class EditorPages {
  public:
    virtual ~EditorPages() = default;

    // Routines without arguments.
    virtual void ResetChargeStateLists() { routine("ResetChargeStateLists"); }
    virtual void InitializeSSUltraGrid1_AutoMSMS() { routine("InitializeSSUltraGrid1_AutoMSMS"); }
    virtual void InitializeSSUltraGrid1_TargetMSMS() {
        routine("InitializeSSUltraGrid1_TargetMSMS");
    }
    virtual void InitializeSSUltraGrid1_CE2() { routine("InitializeSSUltraGrid1_CE2"); }
    virtual void InitializeSSUltraGrid1_TargetCE2() { routine("InitializeSSUltraGrid1_TargetCE2"); }
    virtual void InitializeSSUltraGrid_InExMassList() {
        routine("InitializeSSUltraGrid_InExMassList");
    }
    virtual void InitializeSSUltraGrid_ReferenceMass() {
        routine("InitializeSSUltraGrid_ReferenceMass");
    }
    virtual void InitializeSSUltraGrid_DEParams() { routine("InitializeSSUltraGrid_DEParams"); }
    virtual void InitializeSSUltraGrid1_AutoFixedCEs() {
        routine("InitializeSSUltraGrid1_AutoFixedCEs");
    }
    virtual void InitializeSSUltraGrid1_TargetFixedCEs() {
        routine("InitializeSSUltraGrid1_TargetFixedCEs");
    }
    virtual void InitializeSSUltraGrid_TimeSegments() {
        routine("InitializeSSUltraGrid_TimeSegments");
    }
    virtual void init_CE2Plot() { routine("init_CE2Plot"); }
    virtual void UpdateUIGeneral() { routine("UpdateUIGeneral"); }
    virtual void UpdateUISourceSetPoints() { routine("UpdateUISourceSetPoints"); }
    virtual void UpdateUIAutotMSMSmode() { routine("UpdateUIAutotMSMSmode"); }
    virtual void UpdateUITargetMSMS() { routine("UpdateUITargetMSMS"); }
    virtual void UpdateUITOFmode() { routine("UpdateUITOFmode"); }
    virtual void WriteGeneralSetPoints() { routine("WriteGeneralSetPoints"); }
    virtual void WriteSourceSetPoints() { routine("WriteSourceSetPoints"); }
    virtual void WriteTOFmode() { routine("WriteTOFmode"); }
    virtual void WriteAutoMSMSmode() { routine("WriteAutoMSMSmode"); }
    virtual void WriteTargetMSMS() { routine("WriteTargetMSMS"); }
    virtual void EnableRefMassControls() { routine("EnableRefMassControls"); }
    virtual void InitUISourceLabels() { routine("InitUISourceLabels"); }
    virtual void InitUIGeneralLabels() { routine("InitUIGeneralLabels"); }
    virtual void InitUITOFmodeLabels() { routine("InitUITOFmodeLabels"); }
    virtual void InitUISurveyScanLabels() { routine("InitUISurveyScanLabels"); }
    virtual void SSUltraGridChroms_Init() { routine("SSUltraGridChroms_Init"); }
    virtual void UpdateTimeUIFromDD() { routine("UpdateTimeUIFromDD"); }
    virtual void UpdateCommonArea() { routine("UpdateCommonArea"); }
    virtual void UpdateUIRefMass() { routine("UpdateUIRefMass"); }
    virtual void UpdateChromSetpoints() { routine("UpdateChromSetpoints"); }
    virtual void WriteCommonArea() { routine("WriteCommonArea"); }
    virtual void WriteRefMass() { routine("WriteRefMass"); }
    virtual void WriteChromSetpoints() { routine("WriteChromSetpoints"); }
    virtual void DeleteTimeSegment() { routine("DeleteTimeSegment"); }
    virtual void DeleteScanSegment() { routine("DeleteScanSegment"); }
    // Routines with arguments.
    virtual void InitializeSSUltraGrid1_SlopeOffsets(const std::string& grid) {
        routine("InitializeSSUltraGrid1_SlopeOffsets(" + grid + ")");
    }
    virtual void ShowRefNebulizerFields(bool show) {
        routine(std::string("ShowRefNebulizerFields(") + (show ? "True" : "False") + ")");
    }
    virtual void OptCE2_Click(int16_t index) {
        routine("OptCE2_Click(" + std::to_string(index) + ")");
    }
    virtual void TargetOptCE2_Click(int16_t index) {
        routine("TargetOptCE2_Click(" + std::to_string(index) + ")");
    }
    virtual void UpdateUISourceActuals(double index, double value) {
        routine("UpdateUISourceActuals(" + CStr(index) + "," + CStr(value) + ")");
    }
    virtual void UpdateScanUIFromDD(int32_t timeSegment) {
        routine("UpdateScanUIFromDD(" + std::to_string(timeSegment) + ")");
    }
    virtual void UpdateTimeAndScanSegmentTables(bool selectFirstRows) {
        routine(std::string("UpdateTimeAndScanSegmentTables(") +
                (selectFirstRows ? "True" : "False") + ")");
    }
    virtual void SetIonSource(int32_t ionSource) {
        routine("SetIonSource(" + std::to_string(ionSource) + ")");
    }
    virtual void AddTimeSegment(bool inserting) {
        routine(std::string("AddTimeSegment(") + (inserting ? "True" : "False") + ")");
    }
    virtual void AddScanSegment(bool inserting) {
        routine(std::string("AddScanSegment(") + (inserting ? "True" : "False") + ")");
    }
    virtual double GetSheathGasTempLimit(double sheathGasFlow) {
        routine("GetSheathGasTempLimit(" + CStr(sheathGasFlow) + ")");
        return 0.0;
    }

    // The time-segment grid's selection handlers of the pages: True when the
    // pages handled the change (the shell's own handling then stays out).
    virtual bool TimeSegmentsBeforeSelectChange(bool& /*cancel*/) { return false; }
    virtual bool TimeSegmentsAfterSelectChange() { return false; }

    // Validations: True when the page is valid (they paint invalid fields).
    virtual bool GeneralTab_IsValid() { return validity("GeneralTab_IsValid"); }
    virtual bool CommonArea_IsValid() { return validity("CommonArea_IsValid"); }
    virtual bool SourceTab_IsValid() { return validity("SourceTab_IsValid"); }
    virtual bool AcqTab_IsValid() { return validity("AcqTab_IsValid"); }
    virtual bool RefMassTab_IsValid() { return validity("RefMassTab_IsValid"); }
    virtual bool ChromTab_IsValid() { return validity("ChromTab_IsValid"); }

  protected:
    virtual void routine(const std::string&) {}
    virtual bool validity(const std::string&) { return true; }

    // ---- the grid tables' after-edit checks: True when the table is valid
    // (they paint invalid cells and may show their own messages); auto
    // selects the auto MS/MS page's table, else the targeted page's.
  public:
    virtual bool ValidateStaticExclusionList() { return validity("ValidateStaticExclusionList"); }
    virtual bool ValidateReferenceMassTable() { return validity("ValidateReferenceMassTable"); }
    virtual bool ValidatePreferredList() { return validity("ValidatePreferredList"); }
    virtual bool ValidateTargetedList() { return validity("ValidateTargetedList"); }
    virtual bool ValidateCEZTable(bool autoTable) {
        return validity(std::string("ValidateCEZTable(") + (autoTable ? "True" : "False") + ")");
    }
    virtual bool ValidateFixedCEs(bool autoTable) {
        return validity(std::string("ValidateFixedCEs(") + (autoTable ? "True" : "False") + ")");
    }
    virtual bool ValidateCESlopeOffsets(bool autoTable) {
        return validity(std::string("ValidateCESlopeOffsets(") + (autoTable ? "True" : "False") +
                        ")");
    }
};

// Records every routine and validation by name (with its arguments) in call
// order; a routine given a failure raises it, a validation given a result
// answers it.
class RecordingEditorPages : public EditorPages {
  public:
    std::vector<std::string> calls;

    void failWith(const std::string& call, VbError error) { failures_[call] = std::move(error); }
    void answer(const std::string& validation, bool valid) { answers_[validation] = valid; }
    void clearCalls() { calls.clear(); }
    bool called(const std::string& call) const;

  protected:
    void routine(const std::string& call) override;
    bool validity(const std::string& validation) override;

  private:
    std::map<std::string, VbError> failures_;
    std::map<std::string, bool> answers_;
};
