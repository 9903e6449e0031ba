// CParameterBlock: one grid of a method's values, rows (parameters) times
// column capacity cells, and the value store by which every value enters a
// cell. Kinds: 0 acquisition time segment (columns are scan segments), 1 tune
// time segment (columns are the four polarity banks), 2 calibration block
// (columns are the two polarities), 3 data-dependent segment (one column).
// The block keeps one configuration interface of its kind and asks it for
// every parameter's type, limits, constraints and default. No lock: the
// method object's data lock guards every block.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "QvlMSParameterInterfaces.h"
#include "comPtr.h"
#include "comVariant.h"
#include "safeArray.h"

enum ParameterBlockKind : int32_t {
    kBlockAcquisition = 0,
    kBlockTune = 1,
    kBlockCalibration = 2,
    kBlockDataDependent = 3,
};

// Where the value store takes a parameter's description from.
enum ValueStoreMode : int32_t {
    kStoreAcquisition = 0,   // setpoints: type, limits, resolution, constraints
    kStoreTune = 1,          // as acquisition
    kStoreCalibration = 2,   // calibration values: type only
    kStoreDataDependent = 3, // data-dependent setpoints: type, limits, constraints
};

// Columns of a tune grid: the bank of each polarity, and the same pair for
// fast polarity switching.
inline constexpr int32_t kTuneBanks = 4;
// Columns of the calibration block: polarity 0 and polarity 1.
inline constexpr int32_t kCalibrationColumns = 2;

class CParameterBlock {
  public:
    // Kinds 0 and 1 take the setpoint interface, kind 2 the calibrations and
    // kind 3 the data-dependent interface (asked from `configuration` by
    // QueryInterface); a null configuration makes a block that stores
    // nothing (E_POINTER). One scan segment in use, start time 0.0.
    CParameterBlock(IUnknown* configuration, ParameterBlockKind kind, int32_t rows,
                    int32_t capacity);
    // The calibration block: capacity 2, both columns in use.
    CParameterBlock(IQvlMSCalibrations* calibrations, int32_t rows);
    // A deep copy (every cell copied, the interface shared).
    CParameterBlock(const CParameterBlock& other) = default;
    CParameterBlock& operator=(const CParameterBlock&) = delete;

    int32_t rows() const { return rows_; }
    int32_t capacity() const { return capacity_; }
    ParameterBlockKind kind() const { return kind_; }
    int32_t scanSegmentsInUse() const { return inUse_; }
    void setScanSegmentsInUse(int32_t inUse) { inUse_ = inUse; }
    double startTime() const { return startTime_; }
    void setStartTime(double start) { startTime_ = start; }

    // The cell's copy (any row and column of the grid; E_INVALIDARG outside
    // it, E_UNEXPECTED for a cell of a type a method never holds).
    HRESULT GetValue(int32_t row, int32_t column, Variant* value) const;
    // The value store: type check, limits, rounding to the resolution,
    // constraints, substitution and change detection. S_OK, E_INVALIDARG
    // (refused, cell unchanged), E_POINTER without the mode's interface,
    // E_OUTOFMEMORY when an array could not be copied (cell unchanged), or
    // the configuration's failure to give the parameter's type.
    HRESULT PutValue(int32_t row, int32_t column, const Variant& value, ValueStoreMode mode,
                     int32_t* changed, bool substitutionAllowed);

    // One more scan segment in use (E_INVALIDARG when all are). Unless
    // noCopy, every parameter that is not tune-dependent takes the value of
    // the last scan segment in use into the new one.
    HRESULT AppendScanSegment(bool noCopy);
    // One fewer scan segment in use (E_INVALIDARG when none is).
    HRESULT RemoveLastScanSegment();

    IQvlMSSetpoints* setpoints() const { return setpoints_.get(); }

    // The array copy the value store makes; tests replace it to make a copy
    // fail (nullopt). Answers the previous one.
    using ArrayCopy = std::optional<SafeArray> (*)(const SafeArray&);
    static ArrayCopy setArrayCopy(ArrayCopy copy);

  private:
    struct Description;
    HRESULT describe(int32_t row, ValueStoreMode mode, Description* description) const;
    HRESULT defaultOf(int32_t row, ValueStoreMode mode, Variant* value) const;
    bool constraintsHold(const Description& description, int32_t column, double newValue) const;
    Variant& cell(int32_t row, int32_t column) {
        return cells_[static_cast<size_t>(row) * static_cast<size_t>(capacity_) +
                      static_cast<size_t>(column)];
    }
    const Variant& cell(int32_t row, int32_t column) const {
        return cells_[static_cast<size_t>(row) * static_cast<size_t>(capacity_) +
                      static_cast<size_t>(column)];
    }

    // The streams carry these three as a segment's head, in this order.
    int32_t rows_ = 0;
    int32_t inUse_ = 1;
    double startTime_ = 0.0;
    int32_t capacity_ = 0;
    ComPtr<IQvlMSSetpoints> setpoints_;
    ComPtr<IQvlMSCalibrations> calibrations_;
    ComPtr<IQvlMSDataDependentExperiments> dataDependent_;
    ParameterBlockKind kind_ = kBlockAcquisition;
    std::vector<Variant> cells_; // row r, column c at r * capacity + c
};
