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
#include "controls.h"
#include "comVariant.h"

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
