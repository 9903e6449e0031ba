// Single method values and the instrument's identity: the value accessors
// over the method object's setpoint and calibration interfaces, the MS
// options the firmware can report (driver string ids 4416 to 4466) with the
// model each one names, the configured MS option and the serial number's
// text. The data instance's members of the same concern (actual values,
// ModifyMethod, the parameter arrays, UpdateMSFlavors, the digitizer and
// resolution texts) are in modelAccess.cpp. The accessors call only the
// method object, which serialises its own data; they take no lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "QvlMSParameterInterfaces.h"
#include "bstr.h"
#include "link/firmwareFloat.h"

inline constexpr int32_t kMSOptionsFirstId = 4416; // "MSOptions_Unsupported"
inline constexpr int32_t kMSOptionsLastId = 4466;
// Options from this id on (R4807A and later) have the slicer-dependent resolution.
inline constexpr int32_t kMSOptionsSlicerResolutionId = 4456;

// What one MS option means to the driver.
struct MSOptionRow {
    int32_t id;
    const char* name;  // the string table's text
    const char* model; // null: the model stays as it was
    int32_t modelClass;
    int32_t newGeneration; // -1: the extended-model flag stays as it was
    int32_t messageId;
    bool modelError;
};
// The row of an id, or null for an id without a name.
const MSOptionRow* findMSOption(int32_t id);
// The string table's text of an MS-option id, or null.
const char* msOptionName(int32_t id);

// The MS option that the configuration (key MSOptions of section ZIRI)
// names exactly, case included; false, and id untouched, when it names none.
bool GetConfiguredMSOption(int32_t* id);

// "%c%c%04d%c%c%02d" of the packed characters (c0 in the low byte) and the
// number's upper and lower 16 bits; "US%08d" of the number when c0 is zero.
std::string FormatSerialNumber(uint32_t packedCharacters, int32_t number);

// A number of a method value: 16- and 32-bit integers, floats and doubles
// as they are, a Boolean as 1 (true) or 0; nothing for any other type.
std::optional<double> methodValueNumber(const Variant& value);

class MethodValueAccessors {
  public:
    void Attach(IQvlMSSetpoints* setpoints, IQvlMSCalibrations* calibrations);
    void Detach() { Attach(nullptr, nullptr); }
    void SetPolarity(int32_t polarity) { polarity_ = polarity ? 1 : 0; }
    int32_t Polarity() const { return polarity_; }

    // Each answers true on success; a failing call leaves the out value as it was.
    bool GetSetpointArrayElement(int32_t index, int32_t element, double* value) const;
    bool GetSetpointDouble(int32_t index, double* value) const;
    bool GetSetpointLong(int32_t index, int32_t* value) const;
    bool GetCalibrationDouble(int32_t index, double* value) const;
    bool GetCalibrationDoubleByName(const Bstr& name, double* value) const;
    bool GetPolarityCalibrationDouble(int32_t index, double* value) const;
    bool PutPolarityCalibrationDouble(int32_t index, double value) const;
    bool GetPolarityCalibrationDoubleByName(const Bstr& name, double* value) const;
    bool PutPolarityCalibrationDoubleByName(const Bstr& name, double value) const;
    bool PutPolarityCalibrationLong(int32_t index, int32_t value) const;
    bool GetPolarityCalibrationArrayByName(const Bstr& name, std::vector<double>* values) const;

  private:
    bool CalibrationIndex(const Bstr& name, int32_t* index) const;

    IQvlMSSetpoints* setpoints_ = nullptr;
    IQvlMSCalibrations* calibrations_ = nullptr;
    int32_t polarity_ = 0;
};
