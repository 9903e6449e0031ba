// ChromatogramPage: the chromatogram page of the editor, one grid with one
// row per chromatogram signal of the method (TIC, EIC, BPC, a setpoint or
// an actual trace), its pop-up menu "&Add"/"&Delete", the transfer of the
// rows to and from the method's signal objects, and the table's check. The
// page set (AcqPages) owns one and routes the shell's routines here. Rows
// map to the method's signal indices by position (the grid does not sort).
// Runs on the editor's user-interface thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "comVariant.h"
#include "gridModel.h"
#include "menu.h"
#include "modelSignal.h"
#include "recordset.h"

class UserControl1;
struct EditorThreadState;
struct IQvlMSSignalObject;
class TraceObj;

// The table's fields, in column order.
namespace chromCol {
inline constexpr const char* Type = "Chromatogram Type";
inline constexpr const char* Label = "Label";
inline constexpr const char* Extracted = "Extracted";
inline constexpr const char* ExptType = "Expt Type";
inline constexpr const char* SetpointType = "Setpoint Type";
inline constexpr const char* ActualType = "Actual Type";
inline constexpr const char* PolarityType = "Polarity Type";
inline constexpr const char* Offset = "Offset";
inline constexpr const char* YRange = "Y-Range";
} // namespace chromCol

// The chromatogram types (the signal names of the configuration).
inline constexpr const char* kChromTypes[] = {"TIC", "EIC", "BPC", "Setpoint", "Actual"};
// The main tab that holds the page.
inline constexpr int32_t kChromatogramTab = 5;
inline constexpr const char* kChromInvalidInput = "Invalid input for Chromatogram table.";
// Followed by the driver's limit.
inline constexpr const char* kTooManyChromatograms =
    "Too many chromatograms in the Chromatogram tab, maximum number of chromatograms is ";
// The class the signal objects are made of.
inline constexpr const char* kSignalObjectProgId = "Pendrowe.MSSignalObject";

// The parts of a text between the separators (an empty text is one part).
std::vector<std::string> splitAtEvery(const std::string& text, char separator);
// The m/z ranges text of an EIC row: split at every ",", each piece trimmed,
// the empty ones dropped.
std::vector<std::string> extractedPieces(const std::string& text);
// The text of a stored [n x 2] real array: "start-end" pieces joined by ","
// (15 significant digits, C locale).
std::string extractedText(const Variant& ranges);

class ChromatogramPage {
  public:
    explicit ChromatogramPage(UserControl1& control);

    // ---- table (chromTable.cpp)
    void SSUltraGridChroms_Init();
    void DisableFields();
    void ShowColumns();
    void mnuAddChrom_Click();
    void mnuDeleteChrom_Click();
    void SSUltraGridChroms_MouseDown(const MouseEventArgs& args);
    void SSUltraGridChroms_Error(DataErrorArgs& args);
    void SSUltraGridChroms_BeforeCellActivate(CellActivateArgs& args);
    void SSUltraGridChroms_BeforeCellUpdate(CellUpdateArgs& args);
    void SSUltraGridChroms_AfterCellUpdate(const GridCell& cell);
    void SSUltraGridChroms_CellChange(const GridCell& cell);
    // A choice from a drop-down list (the grid stores it first; the grid
    // calls it after the update of a list column).
    void SSUltraGridChroms_CellListSelect(const GridCell& cell);

    // ---- transfer (chromTransfer.cpp)
    void WriteChromSetpoints();
    void UpdateChromSetpoints();

    // ---- checks (chromCheck.cpp)
    bool ValidateChromTable();
    bool ValidateExtractedMassesValue(const std::string& text);
    bool ChromTab_IsValid();

    Menu mnuChromTable{"mnuChromTable", "ChromTable"};
    // The method's signal index of each row (entry k for row k), as far as
    // rows were read or written; the highest index handed out since the
    // last reading.
    std::vector<int32_t> chromSignalIndices;
    int32_t maxChromIndices = 0;

  private:
    EditorThreadState& state();
    GridModel& grid();
    int column(const char* name);
    std::string text(int row, const char* name);
    void setCell(int row, const char* name, const Variant& value);
    void markDirty();
    bool isListColumn(int column);
    void connectEvents();
    // Appends the row of a stored signal; false when its mass ranges are
    // not [n x 2] (the message is shown and the reading ends).
    bool appendSignalRow(IQvlMSSignalObject& signal, const TraceObj& trace);

    UserControl1& control_;
    std::shared_ptr<Recordset> chromRecordSet;
    std::vector<ScopedConnection> connections_;
};
