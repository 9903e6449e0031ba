// AutoMsmsPage: the auto MS/MS page's controls (the five sub-tabs' boxes,
// check boxes, options, lists and the charge-state lists with their
// buttons), the collision-energy settings and grids of both MS/MS pages,
// the preferred/exclude and static exclusion lists and the hidden developer
// grid, over the control's form and state. The scan-box handlers serve both
// MS/MS pages' scan blocks. The page set (AcqPages) owns one and routes its
// routines here; what the page needs of the other pages (the scan-block
// arithmetic, the cycle time, the CE charts and checks) it asks of the page
// set. Runs on the editor's user-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "gridModel.h"
#include "methodAccess/pageAccess.h"
#include "trace.h"

class AcqPages;
class Form;
class UserControl1;
struct EditorThreadState;

// The trace level of the page's procedures: the pages' one.
using pages::kPageTraceLevel;

// What the writer and the check show, after the instrument type, for a
// collision-energy table without rows.
inline constexpr const char* kEmptyCETable =
    "UI Error - The collision energy table in Acquisition tab Auto MS/MS Parameters sub tab "
    "can't be empty.";

// The page's controls (control arrays as "name(i)").
namespace autoCtl {
inline constexpr const char* tabAuto = "SSActiveTabsAuto";
inline constexpr const char* Combo2 = "comboAutoDefIsoWidth";
inline constexpr const char* ComboIsotopeModel = "ComboIsotopeModel";
inline constexpr const char* txtMaxPrecursors = "txtPrecSelect(2)";
inline constexpr const char* txtExcludedAfter = "txtPrecSelect(3)";
inline constexpr const char* txtReleasedAfter = "txtPrecSelect(4)";
inline constexpr const char* txtActiveDelay = "txtPrecSelect(8)";
inline constexpr const char* txtPrecursorAbsThreshold = "txtPrecursorAbsThreshold";
inline constexpr const char* txtPrecursorRelThreshold = "txtPrecursorRelThreshold";
inline constexpr const char* chkAutoMSMSActiveExclusion = "chkAutoMSMSActiveExclusion";
inline constexpr const char* PVListBox1 = "PVListBox1"; // "Inactive"
inline constexpr const char* PVListBox2 = "PVListBox2"; // "Active"
inline constexpr const char* grpPreferredChargeState = "cmdPreferredChargeState";
inline constexpr const char* grpSortChargeOrAbund = "OptSortChargeOrAbund";
inline constexpr const char* txtPurityStringency = "txtPurityStringency";
inline constexpr const char* txtPurityCutoff = "txtPurityCutoff";
inline constexpr const char* chkVaryScanSpeed = "chkVaryScanSpeed";
inline constexpr const char* txtTargetMS2TIC = "txtTargetMS2TIC";
inline constexpr const char* chkUseMS2AccLimit = "chkUseMS2AccLimit";
inline constexpr const char* chkUseDynPrecursorRejection = "chkUseDynPrecursorRejection";
inline constexpr const char* chkActiveExclusionOfIsolationRanges =
    "chkActiveExclusionOfIsolationRanges";
inline constexpr const char* chkPreferredOnly = "chkPreferredOnly";
inline constexpr const char* txtAutoDefDeltaRT = "txtAutoDefDeltaRT(0)";
inline constexpr const char* txtAutoDefDeltaMass = "txtAutoDefDeltaRT(1)";
// The collision-energy mode options of the two MS/MS pages.
inline constexpr const char* grpOptCE2 = "OptCE2";
inline constexpr const char* grpTargetOptCE2 = "TargetOptCE2";
} // namespace autoCtl

// The charge-state texts in their order.
inline constexpr const char* kChargeStates[] = {"1", "2", "3", ">3", "Unk"};
// The charge-state buttons by index.
enum ChargeStateButton : int16_t {
    ChargeState_Activate = 0,   // ">>"
    ChargeState_Deactivate = 1, // "<<"
    ChargeState_Reset = 2,
    ChargeState_Up = 3,
    ChargeState_Down = 4,
};

// The boxes of the two scan-box arrays by index (null where an index names
// no box): txtSurveyScan 0-4 auto survey, 6-11 targeted MS1 (10 its "Max
// Time between MS1 Spectra"); txtMSMSAcquire 0-4 auto, 6-11 targeted MS/MS.
inline constexpr int16_t kScanBoxCount = 12;
const char* surveyScanBox(int16_t index);
const char* msmsAcquireBox(int16_t index);

// The CE mode of an MS/MS page: the index of its option.
enum CEMode : int16_t { CEMode_Fixed = 0, CEMode_Table = 1, CEMode_Formula = 2 };

// The invalid-input messages of the grids.
inline constexpr const char* kPreferredListInvalidInput =
    "Invalid input for Preferred/Exclude table.";
inline constexpr const char* kStaticListInvalidInput =
    "Invalid input for Static Exclusion Range List.";

class AutoMsmsPage {
  public:
    AutoMsmsPage(UserControl1& control, AcqPages& pages) : control_(control), pages_(pages) {}

    // The page's controls, added to the control's form as designed.
    static void addControls(Form& form);
    // Connects the events of the page's controls and grids to the handlers below.
    void connectEvents();

    // ---- controls
    void ResetChargeStateLists();
    void UpdateVaryScanSpeed();
    void txtSurveyScan_Change(int16_t index);
    void txtMSMSAcquire_Change(int16_t index);
    void txtPrecSelect_Change(int16_t index);
    void txtAutoDefDeltaRT_Change(int16_t index);
    void cmdPreferredChargeState_Click(int16_t button);
    void chkVaryScanSpeed_Click();
    void OptSortChargeOrAbund_Click();
    // A box's key press goes to the host; byReference: the host's change reaches the box.
    void relayKeyPress(const char* box, int16_t& key, bool byReference);

    // ---- collision energies of both pages
    void InitializeSSUltraGrid1_SlopeOffsets(const std::string& grid);
    void InitializeSSUltraGrid1_AutoFixedCEs();
    void InitializeSSUltraGrid1_TargetFixedCEs();
    void InitializeSSUltraGrid1_CE2();
    void InitializeSSUltraGrid1_TargetCE2();
    void OptCE2_Click(int16_t index);
    void TargetOptCE2_Click(int16_t index);

    // ---- preferred/exclude list
    void InitializeSSUltraGrid1_AutoMSMS();
    void DisableAutoTableExcludeFields();
    bool ValidatePreferredList();
    void SSUltraGrid1_AutoMSMS_BeforeCellActivate(CellActivateArgs& args);
    void SSUltraGrid1_AutoMSMS_AfterCellUpdate(const GridCell& cell);
    void SSUltraGrid1_AutoMSMS_CellListSelect(const GridCell& cell);

    // ---- static exclusion list
    void InitializeSSUltraGrid_InExMassList();
    bool ValidateStaticExclusionList();
    void SSUltraGrid_InExMassList_AfterCellUpdate();

    // ---- developer grid
    void InitializeSSUltraGrid_DEParams();

    // ---- the page between the method and its controls: the writer
    // (autoMsmsWriter.cpp) writes only in auto MS/MS mode; the fill and its
    // reader (autoMsmsReader.cpp) run in every mode; the page check
    // (autoMsmsCheck.cpp) runs before the method is accepted.
    void WriteAutoMSMSmode();
    void WriteSurveyScan();
    void WriteDDE_Parameters();
    void UpdateUIAutotMSMSmode();
    void UpdateUISurveyScan();
    void UpdateDDE_Parameters();
    bool AcqAutoTab_IsValid();

  private:
    // The data-dependent value of the current time segment, and its put.
    Variant storedDDE(const char* parameter);
    void putDDE(const char* parameter, const Variant& value);
    void fillStaticExclusionList(TraceObj& trace);
    void fillPreferredList(TraceObj& trace);
    // The reader's steps after the CE settings; false: it ended early.
    bool readChargeStates(TraceObj& trace);
    void readDeveloperParameters(TraceObj& trace);
    EditorThreadState& state();
    Form& form();
    GridModel& grid(const char* name);
    void markDirty();
    // The driver index of a data-dependent parameter by its slot name.
    int32_t ddeIndex(const char* parameter);
    void scanBoxChanged(bool survey, int16_t index);
    // A checked box's change: marks, checks the text (nothing for a box
    // without a check), traces and paints; an error is traced and shown.
    struct CheckedText {
        int32_t parameter;
        bool valid;
    };
    using BoxCheck = std::function<std::optional<CheckedText>(const std::string& text)>;
    void checkedBoxChanged(const char* handler, const std::string& boxName,
                           const std::string& arrayName, const BoxCheck& check);
    // A grid's set-up: traced; an error traced in the common form and raised.
    void setUpGrid(const char* routine, const std::function<void()>& body);
    void setDelayTime(bool valid);
    void selectCEMode(bool autoPage, int16_t index);
    // The grid events every CE grid handles alike.
    void connectCEGrid(const char* grid, bool autoPage);
    void connectGridError(const char* grid, std::string message);
    void connectListGrids();

    UserControl1& control_;
    AcqPages& pages_;
};
