// The fixed collision energies and the collision-energy formula of both
// MS/MS pages between their grids and the method (data-dependent arrays of
// the current time segment), and the two grids' checks.
#include <string_view>

#include "collisionEnergy/ceTransfer.h"
#include "methodAccess/inputValidation.h"
#include "safeArray.h"
#include "shell/AcqPages.h"
#include "shell/UserControl1.h"
#include "shell/editorControls.h"

namespace {

constexpr const char* kChargeColumn = "Charge";
constexpr const char* kSlopeColumn = "Slope";
constexpr const char* kOffsetColumn = "Offset";
constexpr const char* kEnergyColumn = "Collision Energy";

// A formula row's charge texts and their codes.
constexpr struct {
    const char* text;
    int16_t code;
} kChargeCodes[] = {{"All", 0}, {"1", 1}, {"2", 2}, {"3", 3}, {">3", 4}, {"Unk", -1}};

// What a new grid holds when the method gives it no row.
constexpr double kDefaultFixedCE = 30.0;
constexpr double kDefaultSlope = 0.0;
constexpr double kDefaultOffset = 30.0;

// The reals of a stored one-dimensional array from its lower to its upper
// bound; a value that is no array is a type mismatch. first: how many to
// read (all when negative), counted from the lower bound.
std::vector<double> realsOf(const Variant& stored, int32_t count = -1) {
    const SafeArray* array = stored.parray();
    if (!array)
        throw VbError::fromNumber(kVbErrorTypeMismatch);
    int32_t lower = 0, upper = -1;
    vbCheck(array->lowerBound(1, &lower));
    vbCheck(array->upperBound(1, &upper));
    if (count >= 0)
        upper = lower + count - 1;
    std::vector<double> values;
    for (int32_t i = lower; i <= upper; ++i) {
        Variant element;
        const int32_t at[] = {i};
        vbCheck(array->getElement(at, element));
        values.push_back(must(CDbl(element)));
    }
    return values;
}

Variant realArray(const std::vector<double>& values) {
    SafeArray array = SafeArray::vector(VT_R8, static_cast<uint32_t>(values.size()), 0);
    std::span<double> data = array.data<double>();
    std::copy(values.begin(), values.end(), data.begin());
    return Variant(std::move(array));
}

void addRow(Recordset& table, std::initializer_list<std::pair<const char*, Variant>> cells) {
    vbCheck(table.addNew());
    for (const auto& [field, value] : cells)
        vbCheck(table.setValue(field, value));
    vbCheck(table.update());
}

// A cell's value as a real; an empty cell or one without a number raises.
double realCell(const Recordset& table, int row, const char* field) {
    return must(CDbl(table.valueAt(row, table.fieldIndex(field))));
}

} // namespace

// ---- the method's values

std::string describedError(const std::string& prefix, const VbError& error) {
    return prefix + error.description() + "\t" + std::to_string(error.number());
}

const CEPageParameters& ceParameters(bool autoPage) {
    static const CEPageParameters kAuto{grid::AutoFixedCEs,
                                        grid::AutoSlopeOffsets,
                                        grid::CE2,
                                        autoCtl::grpOptCE2,
                                        "AutoMultipleCE",
                                        "DDECollEng",
                                        "CERampChargeAuto",
                                        "CESlopesAuto",
                                        "CEOffsetsAuto",
                                        "CollEngSlope",
                                        "CollEngOffset",
                                        "DDECollEng",
                                        {"AutoSlope+1", "AutoOffset+1", "AutoSlope+2",
                                         "AutoOffset+2", "AutoSlope+3", "AutoOffset+3",
                                         "AutoSlope>+3", "AutoOffset>+3"}};
    static const CEPageParameters kTarget{grid::TargetFixedCEs,
                                          grid::TargetSlopeOffsets,
                                          grid::TargetCE2,
                                          autoCtl::grpTargetOptCE2,
                                          "TargetMultipleCE",
                                          "CollEngTarget",
                                          "CERampChargeTarget",
                                          "CESlopesTarget",
                                          "CEOffsetsTarget",
                                          "CollEngSlopeTarget",
                                          "CollEngOffsetTarget",
                                          "CollEngTarget",
                                          {"TargetSlope+1", "TargetOffset+1", "TargetSlope+2",
                                           "TargetOffset+2", "TargetSlope+3", "TargetOffset+3",
                                           "TargetSlope>+3", "TargetOffset>+3"}};
    return autoPage ? kAuto : kTarget;
}

void putDDE(EditorThreadState& state, const char* name, const Variant& value) {
    const int32_t index = pages::setpointIndex(state, name);
    vbCheck(required(state.g_QvlMSDDESetpoint)
                .put_DDEValues(state.g_CurrentTimeSegment, index, value));
}

bool ceModeSelected(Form& form, bool autoPage, CEMode mode) {
    return form.getOptionGroup(ceParameters(autoPage).options).option(mode).value();
}

// ---- charge codes

std::string AcqPages::getChargeStateText(double code) {
    const int16_t whole = must(CInt(Variant(code)));
    for (const auto& c : kChargeCodes)
        if (c.code == whole && whole != -1)
            return c.text;
    return "Unk";
}

double AcqPages::getChargeState(GridModel& formula, int row, bool* valid) {
    TraceObj trace;
    trace.TR_ENTRY(kPageTraceLevel, "getChargeState");
    if (valid)
        *valid = true;
    const std::string text = formula.cellText(row, formula.columnIndex(kChargeColumn));
    trace.TR_PRINT("Charge = " + text);
    for (const auto& c : kChargeCodes)
        if (text == c.text)
            return c.code;
    if (valid)
        *valid = false;
    return 0.0;
}

// ---- reading the method into the grids

void AcqPages::UpdateSlopeOffsets(bool autoPage) {
    TraceObj trace;
    trace.TR_ENTRY(kPageTraceLevel, "UpdateSlopeOffsets");
    const CEPageParameters& p = ceParameters(autoPage);
    EditorThreadState& s = state();
    try {
        const double singleSlope = must(CDbl(pages::currentDDE(s, p.singleSlope)));
        const double singleOffset = must(CDbl(pages::currentDDE(s, p.singleOffset)));
        IQvlMSDataDependentExperiments& dde = required(s.g_QvlMSDDESetpoint);
        Bstr slopeFormat, offsetFormat;
        vbCheck(dde.DDEFormat(pages::setpointIndex(s, p.slopes), &slopeFormat));
        vbCheck(dde.DDEFormat(pages::setpointIndex(s, p.offsets), &offsetFormat));
        const Variant storedSlopes = pages::currentDDE(s, p.slopes);
        const Variant storedOffsets = pages::currentDDE(s, p.offsets);
        const Variant storedCharges = pages::currentDDE(s, p.charges);

        std::shared_ptr<Recordset> table = control_.GetRecordSet(TableKind_AutoSlopeOffset);
        if (!table->isOpen())
            vbCheck(table->open());
        if (storedSlopes.isEmpty()) {
            addRow(*table, {{kChargeColumn, Variant("All")},
                            {kSlopeColumn, Variant(singleSlope)},
                            {kOffsetColumn, Variant(singleOffset)}});
        } else {
            const std::vector<double> slopes = realsOf(storedSlopes);
            const auto count = static_cast<int32_t>(slopes.size());
            // The rows are parallel: a shorter offset or charge array fails the read.
            const std::vector<double> offsets = realsOf(storedOffsets, count);
            const std::vector<double> charges = realsOf(storedCharges, count);
            for (size_t i = 0; i < slopes.size(); ++i) {
                const std::string charge = getChargeStateText(charges[i]);
                trace.TR_PRINT("vCharges(Index) =  " + CStr(charges[i]) + " " + charge);
                trace.TR_PRINT("vSlopes(Index) =  " + CStr(slopes[i]));
                trace.TR_PRINT("vOffsets(Index) =  " + CStr(offsets[i]));
                // The values stay whole; the grid shows them with the parameters' decimals.
                addRow(*table, {{kChargeColumn, Variant(charge.c_str())},
                                {kSlopeColumn, Variant(slopes[i])},
                                {kOffsetColumn, Variant(offsets[i])}});
            }
        }
        if (table->recordCount() == 0)
            addRow(*table, {{kChargeColumn, Variant("All")},
                            {kSlopeColumn, Variant(kDefaultSlope)},
                            {kOffsetColumn, Variant(kDefaultOffset)}});
        else
            vbCheck(table->moveFirst());
        GridModel& formula = form().get<GridModel>(p.formulaGrid);
        formula.setDataSource(table);
        formula.setColumnFormat(formula.columnIndex(kSlopeColumn), slopeFormat.str());
        formula.setColumnFormat(formula.columnIndex(kOffsetColumn), offsetFormat.str());
    } catch (const VbError& error) {
        trace.TR_PRINT(describedError("UpdateSlopeOffsets - ", error));
    }
}

void AcqPages::UpdateFixedCEs(bool autoPage) {
    TraceObj trace;
    trace.TR_ENTRY(kPageTraceLevel, "UpdateFixedCEs");
    const CEPageParameters& p = ceParameters(autoPage);
    EditorThreadState& s = state();
    try {
        const double single = must(CDbl(pages::currentDDE(s, p.singleEnergy)));
        const Variant stored = pages::currentDDE(s, p.fixedEnergies);
        std::shared_ptr<Recordset> table = control_.GetRecordSet(TableKind_AutoFixedCE);
        if (!table->isOpen())
            vbCheck(table->open());
        if (stored.isEmpty()) {
            addRow(*table, {{kEnergyColumn, Variant(single)}});
        } else {
            const SafeArray* array = stored.parray();
            int32_t lower = 0, upper = -1;
            if (array) {
                array->lowerBound(1, &lower);
                array->upperBound(1, &upper);
            }
            trace.TR_PRINT("lower:  " + std::to_string(lower));
            trace.TR_PRINT("upper:  " + std::to_string(upper));
            for (double energy : realsOf(stored)) {
                trace.TR_PRINT("vMultipleCE(Index) =  " + CStr(energy));
                addRow(*table, {{kEnergyColumn, Variant(energy)}});
            }
        }
        if (table->recordCount() == 0)
            addRow(*table, {{kEnergyColumn, Variant(kDefaultFixedCE)}});
        else
            vbCheck(table->moveFirst());
        form().get<GridModel>(p.fixedGrid).setDataSource(table);
    } catch (const VbError& error) {
        trace.TR_PRINT(describedError("UpdateFixedCEs - ", error));
    }
}

// ---- reading the grids and writing them into the method

int16_t AcqPages::GetSlopeOffsets(bool autoPage, std::vector<double>& charges,
                                  std::vector<double>& slopes, std::vector<double>& offsets,
                                  VbError* failure) {
    TraceObj trace;
    trace.TR_ENTRY(kPageTraceLevel, "GetSlopeOffsets");
    charges.assign(1, 0.0);
    slopes.assign(1, 0.0);
    offsets.assign(1, 0.0);
    try {
        GridModel& formula = form().get<GridModel>(ceParameters(autoPage).formulaGrid);
        formula.performAction(kGridActionExitEditMode);
        const Recordset* table = formula.dataSource().get();
        const int rows = table ? table->recordCount() : 0;
        for (int row = 0; row < rows; ++row) {
            const auto i = static_cast<size_t>(row);
            charges[i] = getChargeState(formula, row);
            slopes[i] = realCell(*table, row, kSlopeColumn);
            offsets[i] = realCell(*table, row, kOffsetColumn);
            trace.TR_PRINT("Charges(Index) =  " + CStr(charges[i]));
            trace.TR_PRINT("Slopes(Index) =  " + CStr(slopes[i]));
            trace.TR_PRINT("Offsets(Index) =  " + CStr(offsets[i]));
            if (row + 1 < rows) {
                charges.push_back(0.0);
                slopes.push_back(0.0);
                offsets.push_back(0.0);
            }
        }
        const auto count = static_cast<int16_t>(charges.size());
        trace.TR_PRINT("Number of Slope/Offsets = " + std::to_string(count));
        return count;
    } catch (const VbError& error) {
        trace.TR_PRINT(describedError("GetSlopeOffsets - ", error));
        if (failure)
            *failure = error;
        return 0;
    }
}

int16_t AcqPages::GetFixedCEs(bool autoPage, std::vector<double>& energies, VbError* failure) {
    TraceObj trace;
    trace.TR_ENTRY(kPageTraceLevel, "GetFixedCEs");
    energies.assign(1, 0.0);
    try {
        GridModel& fixed = form().get<GridModel>(ceParameters(autoPage).fixedGrid);
        fixed.performAction(kGridActionExitEditMode);
        trace.TR_PRINT("Start updating Fixed CE table");
        const Recordset* table = fixed.dataSource().get();
        const int rows = table ? table->recordCount() : 0;
        for (int row = 0; row < rows; ++row) {
            energies[static_cast<size_t>(row)] = realCell(*table, row, kEnergyColumn);
            if (row + 1 < rows)
                energies.push_back(0.0);
        }
        const auto count = static_cast<int16_t>(energies.size());
        trace.TR_PRINT("Number of CEs = " + std::to_string(count));
        return count;
    } catch (const VbError& error) {
        trace.TR_PRINT(describedError("GetFixedCEs - ", error));
        if (failure)
            *failure = error;
        return 0;
    }
}

void AcqPages::WriteSlopeOffsets(bool autoPage) {
    std::vector<double> charges, slopes, offsets;
    VbError failure;
    // Only a whole formula is written: after a failed read nothing is put.
    if (GetSlopeOffsets(autoPage, charges, slopes, offsets, &failure) == 0)
        throw failure;
    const CEPageParameters& p = ceParameters(autoPage);
    putDDE(state(), p.charges, realArray(charges));
    putDDE(state(), p.slopes, realArray(slopes));
    putDDE(state(), p.offsets, realArray(offsets));
}

void AcqPages::WriteFixedCEs(bool autoPage) {
    std::vector<double> energies;
    VbError failure;
    if (GetFixedCEs(autoPage, energies, &failure) == 0)
        throw failure;
    putDDE(state(), ceParameters(autoPage).fixedEnergies, realArray(energies));
}

// ---- the grids' checks

bool AcqPages::ValidateCESlopeOffsets(bool autoPage) {
    TraceObj trace;
    trace.TR_ENTRY(kPageTraceLevel, "ValidateCESlopeOffsets");
    bool valid = true;
    try {
        if (!ceModeSelected(form(), autoPage, CEMode_Formula))
            return true;
        const CEPageParameters& p = ceParameters(autoPage);
        EditorThreadState& s = state();
        const int32_t slopeIndex = pages::setpointIndex(s, p.slopes);
        const int32_t offsetIndex = pages::setpointIndex(s, p.offsets);
        GridModel& formula = form().get<GridModel>(p.formulaGrid);
        formula.performAction(kGridActionExitEditMode);
        if (formula.rowCount() == 0) {
            showPrompt("Must have at least one Slope/Offset.", "", PromptButtons::Ok);
            return false;
        }
        const int charge = formula.columnIndex(kChargeColumn);
        const int slope = formula.columnIndex(kSlopeColumn);
        const int offset = formula.columnIndex(kOffsetColumn);
        int rows = 0;
        for (int row = formula.firstRow(); row >= 0; row = formula.nextRow(row)) {
            ++rows;
            bool chargeValid = true;
            getChargeState(formula, row, &chargeValid);
            ColorCellForValidity(formula, row, charge, chargeValid);
            if (!chargeValid) {
                valid = false;
                trace.TR_PRINT("Invalid, exit");
            }
            if (!ValidateDDEDoubleCell(s, formula, row, slope, slopeIndex, false))
                valid = false;
            if (!ValidateDDEDoubleCell(s, formula, row, offset, offsetIndex, false))
                valid = false;
        }
        if (rows > kMaxSlopeOffsetRows) {
            showPrompt("Too many Slope/Offset, maximum number of row is 30", "", PromptButtons::Ok);
            valid = false;
        }
        return valid;
    } catch (const VbError& error) {
        trace.TR_PRINT(errorInText("ValidateCESlopeOffsets", error));
        return false;
    }
}

bool AcqPages::ValidateFixedCEs(bool autoPage) {
    TraceObj trace;
    trace.TR_ENTRY(kPageTraceLevel, "ValidateFixedCEs");
    bool valid = true;
    try {
        if (!ceModeSelected(form(), autoPage, CEMode_Fixed))
            return true;
        const CEPageParameters& p = ceParameters(autoPage);
        const int32_t index = pages::setpointIndex(state(), p.fixedEnergies);
        GridModel& fixed = form().get<GridModel>(p.fixedGrid);
        fixed.performAction(kGridActionExitEditMode);
        if (fixed.rowCount() == 0) {
            showPrompt("Must have at least one Collision Energy.", "", PromptButtons::Ok);
            return false;
        }
        const int energy = fixed.columnIndex(kEnergyColumn);
        int rows = 0;
        for (int row = fixed.firstRow(); row >= 0; row = fixed.nextRow(row)) {
            ++rows;
            if (!ValidateDDEDoubleCell(state(), fixed, row, energy, index, false))
                valid = false;
        }
        if (rows > kMaxFixedCERows) {
            showPrompt("Too many Fixed Collision Energies, maximum number of Fixed CEs is 10", "",
                       PromptButtons::Ok);
            valid = false;
        }
        return valid;
    } catch (const VbError& error) {
        trace.TR_PRINT(errorInText("ValidateFixedCEs", error));
        return false;
    }
}
