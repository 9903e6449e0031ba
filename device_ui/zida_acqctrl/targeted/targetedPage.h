// TargetedPage: the targeted MS/MS page (its targeted list, the three
// default values of the list, the "Max Time between MS1 Spectra" check box),
// the transfer of the whole page to and from the method for the shown time
// segment, and the page's checks. The page's scan boxes share the auto
// MS/MS page's handlers, its collision-energy grids and mode are the
// collision-energy settings' (AutoMsmsPage), and the collision-energy
// transfer and charts are asked of the page set. The page set (AcqPages)
// owns one and routes its routines here. Runs on the editor's user-interface
// thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "autoMsms/tableArrays.h"
#include "comVariant.h"
#include "recordset.h"

class AcqPages;
class Form;
class GridModel;
class TextBox;
class TraceObj;
class UserControl1;
struct EditorThreadState;

// The page's own controls (the scan boxes are surveyScanBox/msmsAcquireBox 6-11).
namespace targetCtl {
inline constexpr const char* grpTargetOptCE2 = "TargetOptCE2";
inline constexpr const char* txtTargetDefZ = "txtTargetDefZ";
inline constexpr const char* txtTargetedDefDeltaRT = "txtTargetedDefDeltaRT";
inline constexpr const char* comboTargetDefIsoWidth = "comboTargetDefIsoWidth";
inline constexpr const char* EnableIRMScan = "EnableIRMScan";
inline constexpr const char* txtMaxTimeMS1 = "txtTargetMaxTimeMS1"; // txtSurveyScan(10)
inline constexpr const char* tabTargeted = "SSActiveTabsTargeted";
} // namespace targetCtl

inline constexpr const char* kTargetedListTitle = "TargetedMSMSTable";
inline constexpr const char* kTargetedListCaption = "Targeted List Table";
inline constexpr const char* kTargetedListInvalidInput = "Invalid input for Targeted List.";
inline constexpr const char* kTargetedPageInvalid =
    "Invalid input for Acquisition tab Targeted MS/MS mode.";
inline constexpr const char* kMsmsScanRateInvalid =
    "Invalid input for MS/MS Scan tab scan rate or transients per scan";
// Follows the instrument type text.
inline constexpr const char* kTargetCETableEmpty =
    "UI Error - The collision energy table in Acquisition tab Targeted MS/MS Parameters sub tab "
    "can't be empty.";
// The tabs of the page's tab strip, 1-based as the page check brings them to the front.
inline constexpr int32_t kTargetedSpectralTab = 1;
inline constexpr int32_t kTargetedEnergyTab = 2;
inline constexpr int32_t kTargetedListTab = 3;

// The targeted list's columns in table order, and their parameters.
struct TargetedColumn {
    const char* column;
    const char* parameter;
};
inline constexpr TargetedColumn kTargetedColumns[] = {
    {"On", "TargetOn"},
    {"Prec. m/z", "TargetMass"},
    {"Z", "TargetCharge"},
    {"Ret. Time (min)", "TargetRetTime"},
    {"Delta Ret. Time (min)", "TargetDeltaRetTime"},
    {"Iso. Width", "TargetTableIsoWidth"},
    {"Collision Energy", "TargetCollEng"},
    {"Acquisition Time (ms/spec)", "TargetScanRate"},
};

// The eight targeted list arrays from the list's rows (display order; the
// caller commits the pending edit), from the lower bound of the stored
// TargetMass (1 while the method holds none); all empty without rows. A
// required column whose cell is no number stops with the column's message;
// an unknown isolation width or a non-number optional cell is shown and
// written as its fallback.
TableArrays targetedListArrays(const Recordset& rows, const Variant& storedMass);
// CIDTableTarget from the targeted CE table: a real array [row, 0..4], empty
// without rows; a cell that is no number stops with "Invalid input for CE table".
TableArrays targetCETableArrays(const Recordset& rows);


class TargetedPage {
  public:
    TargetedPage(UserControl1& control, AcqPages& pages) : control_(control), pages_(pages) {}

    // ---- list and controls (targetedPage.cpp)
    // Sets up the list grid; the first set-up also connects the page's events.
    void InitializeSSUltraGrid1_TargetMSMS();
    void SSUltraGrid1_TargetMSMS_AfterCellUpdate();
    void SSUltraGrid1_TargetMSMS_CellListSelect();
    void txtTargetDefZ_Change();
    void txtTargetedDefDeltaRT_Change();
    void comboTargetDefIsoWidth_Change(const char* handler);
    void EnableIRMScan_Click();

    // ---- writer (targetedWriter.cpp)
    void WriteTargetMSMS();
    void WriteTargetSurveyScan();
    // Stops (a refused CE cell, default or list cell) raise after their
    // message so that the save reports them; other failing steps are shown
    // and the writer goes on.
    void WriteTargetMSMS_Parameters();

    // ---- reader (targetedReader.cpp)
    void UpdateUITargetMSMS();
    void UpdateTarget_Parameters();

    // ---- checks (targetedCheck.cpp)
    bool AcqTargetedTab_IsValid();
    bool ValidateTargetedList();

  private:
    EditorThreadState& state();
    Form& form();
    GridModel& grid(const char* name);
    TextBox& box(const char* name);
    void markDirty();
    int32_t index(const char* parameter);
    Variant dde(const char* parameter);
    Variant ddeAt(int32_t index);
    void putDDE(const char* parameter, const Variant& value);
    void putDDEAt(int32_t index, const Variant& value);
    void connectEvents();
    // The writer's sections.
    void writeCETable(const TraceObj& trace);
    void writeMsmsScan(const TraceObj& trace);
    void writeDefaults(const TraceObj& trace);
    void writeList(const TraceObj& trace);
    // The reader's tables.
    void readCETable(const TraceObj& trace);
    void readList(const TraceObj& trace);

    UserControl1& control_;
    AcqPages& pages_;
    bool connected_ = false;
};
