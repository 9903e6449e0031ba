// The parameter interfaces of the instrument (the framework's interface
// library qvlmsspimoifc): IQvlMSSetpoints, IQvlMSActuals, IQvlMSCalibrations,
// IQvlMSSignals, IQvlMSGeneral, IQvlMSSTune, IQvlMSDataDependentExperiments,
// IQvlMSDateTime, the method object's IQvlMSSp and the signal object's
// IQvlMSSignalObject. The instrument configuration server, the method and
// setpoint object and the driver implement the parameter interfaces; the
// member order below is the slot order every one of them answers (slots 0 to 6 are IUnknown and
// IDispatch, so the first member of a dual interface is slot 7; IQvlMSDateTime starts at slot 3).
//
// Conventions: "index" is a parameter index of the configuration, "ts" a time
// segment and "ss" a scan segment (from 0); a bool is a VARIANT_BOOL (-1, 0);
// the last pointer argument receives the result (E_POINTER when null). The
// value type codes and the 16-byte constraint records are defined here too.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "bstr.h"
#include "comVariant.h"
#include "unknown.h"

// Value types of a parameter (SetpointType, ActualType, CalibrationType, DDESetpointType).
enum QvlMSValueType : int32_t {
    kMSTypeNone = 0,
    kMSTypeBoolean = 1,
    kMSTypeShort = 2,
    kMSTypeLong = 3,
    kMSTypeDouble = 4,
    kMSTypeString = 5,
    kMSTypeShortAlternative = 6,
    kMSTypeBooleanArray = 1025,
    kMSTypeShortArray = 1026,
    kMSTypeLongArray = 1027,
    kMSTypeDoubleArray = 1028,
    kMSTypeStringArray = 1029,
    kMSTypeShortArrayAlternative = 1230,
};

bool isKnownMSValueType(int32_t type);
bool isMSArrayType(int32_t type);
// The VARIANT type that holds a value of the type (VT_EMPTY for none).
VARTYPE variantTypeOfMSValue(int32_t type);

// A cross-parameter constraint: the other parameter's value compared with the
// new value plus the offset must hold. Travels as a VARIANT holding an array
// of 16-byte records (VT_ARRAY | VT_RECORD).
enum SetpointComparison : int32_t {
    kConstraintEqual = 1,
    kConstraintNotEqual = 2,
    kConstraintLess = 3,
    kConstraintLessOrEqual = 4,
    kConstraintGreater = 5,
    kConstraintGreaterOrEqual = 6,
};

struct SetpointConstraint {
    int32_t comparison = 0; // a SetpointComparison
    int32_t otherIndex = 0; // the parameter compared
    double offset = 0.0;
};
static_assert(sizeof(SetpointConstraint) == 16);

// VT_EMPTY for no constraints, else the record array.
Variant constraintsToVariant(std::span<const SetpointConstraint> constraints);
// The records of a VT_ARRAY | VT_RECORD of 16-byte records; any other value: none.
std::vector<SetpointConstraint> constraintsFromVariant(const Variant& value);
// Whether `other` compared with newValue + offset holds.
bool constraintHolds(const SetpointConstraint& constraint, double newValue, double other);

struct IQvlMSSignalObject;

struct IQvlMSSetpoints : IDispatch {
    static constexpr IID iid = makeGuid("{60DE1573-B3F7-480F-A013-301084015A3E}");
    virtual HRESULT NumberOfSetpoints(int32_t* count) = 0;                          // 7
    virtual HRESULT NumberOfTimeSegments(int32_t* count) = 0;                       // 8
    virtual HRESULT NumberOfScanSegments(int32_t ts, int32_t* count) = 0;           // 9
    virtual HRESULT NumberOfMaxExperiments(int32_t* count) = 0;                     // 10
    virtual HRESULT InsertTimeSegment(double start, int32_t* ts) = 0;               // 11
    virtual HRESULT AppendScanSegment(int32_t ts) = 0;                              // 12
    virtual HRESULT DeleteTimeSegment(int32_t ts) = 0;                              // 13
    virtual HRESULT RemoveScanSegment(int32_t ts) = 0;                              // 14
    virtual HRESULT GetStartTimeSegment(int32_t ts, double* start) = 0;             // 15
    virtual HRESULT PutStartTimeSegment(int32_t ts, double start) = 0;              // 16
    virtual HRESULT StartTimeSegmentIndex(double start, int32_t* ts) = 0;           // 17
    virtual HRESULT GetCurrentTimeSegment(int32_t* ts) = 0;                         // 18
    virtual HRESULT PutCurrentTimeSegment(int32_t ts) = 0;                          // 19
    virtual HRESULT SpecialSetpointIndex(int32_t role, int32_t* index) = 0;         // 20
    virtual HRESULT SetpointDescription(int32_t index, Bstr* text) = 0;             // 21
    virtual HRESULT SetpointDefaultValue(int32_t index, Variant* value) = 0;        // 22
    virtual HRESULT SetpointReserved23(int32_t index, Variant* value) = 0;          // 23
    virtual HRESULT SetpointIndex(const Bstr& name, int32_t* index) = 0;            // 24
    virtual HRESULT SetpointName(int32_t index, Bstr* name) = 0;                    // 25
    virtual HRESULT SetpointIsInstrumentCurve(int32_t index, VARIANT_BOOL* is) = 0; // 26
    virtual HRESULT SetpointIsValidForSource(int32_t index, const Bstr& source,     // 27
                                             VARIANT_BOOL* is) = 0;
    virtual HRESULT SetpointIsValidForSourceType(int32_t index, int32_t sourceType, // 28
                                                 VARIANT_BOOL* is) = 0;
    virtual HRESULT SetpointValidSources(int32_t index, Variant* names) = 0;    // 29
    virtual HRESULT SetpointIsOptimizable(int32_t index, VARIANT_BOOL* is) = 0; // 30
    virtual HRESULT SetpointIsValidForPolarity(int32_t index, int32_t polarity, // 31
                                               VARIANT_BOOL* is) = 0;
    virtual HRESULT SetpointIsPolarityDependent(int32_t index, VARIANT_BOOL* is) = 0;    // 32
    virtual HRESULT SetpointIsScanSegmentDependent(int32_t index, VARIANT_BOOL* is) = 0; // 33
    virtual HRESULT SetpointIsTimeSegmentDependent(int32_t index, VARIANT_BOOL* is) = 0; // 34
    virtual HRESULT SetpointIsExcluded(int32_t index, VARIANT_BOOL* is) = 0;             // 35
    virtual HRESULT SetpointPolarityToggle(int32_t index, VARIANT_BOOL* is) = 0;         // 36
    virtual HRESULT SetpointConstraints(int32_t index, Variant* constraints) = 0;        // 37
    virtual HRESULT SetpointIsTuneDependent(int32_t index, VARIANT_BOOL* is) = 0;        // 38
    virtual HRESULT SetpointMax(int32_t index, double* max) = 0;                         // 39
    virtual HRESULT SetpointMin(int32_t index, double* min) = 0;                         // 40
    virtual HRESULT SetpointLabel(int32_t index, Bstr* label) = 0;                       // 41
    virtual HRESULT SetpointResolution(int32_t index, double* resolution) = 0;           // 42
    virtual HRESULT SetpointReserved43(int32_t index, Variant* value) = 0;               // 43
    virtual HRESULT SetpointUnits(int32_t index, Bstr* units) = 0;                       // 44
    virtual HRESULT get_SetpointValue(int32_t index, int32_t ts, int32_t ss,             // 45
                                      Variant* value) = 0;
    virtual HRESULT put_SetpointValue(int32_t index, int32_t ts, int32_t ss, // 46
                                      const Variant& value) = 0;
    virtual HRESULT SetpointType(int32_t index, int32_t* type) = 0;             // 47
    virtual HRESULT SetpointFormat(int32_t index, Bstr* format) = 0;            // 48
    virtual HRESULT SetpointPrintFormat(int32_t index, Bstr* format) = 0;       // 49
    virtual HRESULT SetpointHasFPSValues(int32_t index, VARIANT_BOOL* has) = 0; // 50
    virtual HRESULT get_SetpointValueForViewContext(int32_t index, int32_t ts,  // 51
                                                    int32_t ss, int16_t viewContext,
                                                    Variant* value) = 0;
    virtual HRESULT put_SetpointValueForViewContext(int32_t index, int32_t ts, // 52
                                                    int32_t ss, int16_t viewContext,
                                                    const Variant& value) = 0;
};

struct IQvlMSActuals : IDispatch {
    static constexpr IID iid = makeGuid("{4EDBBDFA-21EE-4393-AF58-9CC8B074FA24}");
    virtual HRESULT NumberOfActuals(int32_t* count) = 0;                          // 7
    virtual HRESULT ActualDescription(int32_t index, Bstr* text) = 0;             // 8
    virtual HRESULT ActualIndex(const Bstr& name, int32_t* index) = 0;            // 9
    virtual HRESULT ActualName(int32_t index, Bstr* name) = 0;                    // 10
    virtual HRESULT ActualIsInstrumentCurve(int32_t index, VARIANT_BOOL* is) = 0; // 11
    virtual HRESULT ActualIsValidForSource(int32_t index, const Bstr& source,     // 12
                                           VARIANT_BOOL* is) = 0;
    virtual HRESULT ActualReserved13(int32_t index, int32_t argument, Variant* value) = 0; // 13
    virtual HRESULT ActualIsValidForPolarity(int32_t index, int32_t polarity,              // 14
                                             VARIANT_BOOL* is) = 0;
    virtual HRESULT ActualMax(int32_t index, double* max) = 0;             // 15
    virtual HRESULT ActualMin(int32_t index, double* min) = 0;             // 16
    virtual HRESULT ActualLabel(int32_t index, Bstr* label) = 0;           // 17
    virtual HRESULT ActualTolerance(int32_t index, double* tolerance) = 0; // 18
    virtual HRESULT ActualUnits(int32_t index, Bstr* units) = 0;           // 19
    virtual HRESULT ActualValue(int32_t index, Variant* value) = 0;        // 20
    virtual HRESULT ActualType(int32_t index, int32_t* type) = 0;          // 21
    virtual HRESULT ActualFormat(int32_t index, Bstr* format) = 0;         // 22
    virtual HRESULT ActualPrintFormat(int32_t index, Bstr* format) = 0;    // 23
};

struct IQvlMSCalibrations : IDispatch {
    static constexpr IID iid = makeGuid("{BBC871B1-E16D-4D70-90C9-66483ED3B255}");
    virtual HRESULT LoadCalibrationFromFile(const Bstr& path) = 0;                            // 7
    virtual HRESULT SaveCalibrationToFile(const Bstr& path) = 0;                              // 8
    virtual HRESULT NumberOfCalibrationValues(int32_t* count) = 0;                            // 9
    virtual HRESULT CalibrationDefaultValue(int32_t index, Variant* value) = 0;               // 10
    virtual HRESULT CalibrationIndex(const Bstr& name, int32_t* index) = 0;                   // 11
    virtual HRESULT CalibrationName(int32_t index, Bstr* name) = 0;                           // 12
    virtual HRESULT CalibrationLabel(int32_t index, Bstr* label) = 0;                         // 13
    virtual HRESULT CalibrationUnits(int32_t index, Bstr* units) = 0;                         // 14
    virtual HRESULT GetCalibrationValue(int32_t index, int32_t polarity, Variant* value) = 0; // 15
    virtual HRESULT PutCalibrationValue(int32_t index, int32_t polarity,                      // 16
                                        const Variant& value) = 0;
    virtual HRESULT CalibrationType(int32_t index, int32_t* type) = 0;       // 17
    virtual HRESULT CalibrationFormat(int32_t index, Bstr* format) = 0;      // 18
    virtual HRESULT CalibrationPrintFormat(int32_t index, Bstr* format) = 0; // 19
    // The current mass-time calculator of a polarity (the driver answers these two).
    virtual HRESULT GetCalibrationCoefficients(int32_t polarity, IUnknown** calculator) = 0; // 20
    virtual HRESULT PutCalibrationCoefficients(int32_t polarity, IUnknown* calculator) = 0;  // 21
    // Reference masses: VT_EMPTY, or VT_ARRAY | VT_R8 of n rows (dimension 1)
    // and 2 columns (dimension 2): enabled (-1 or 0) and m/z.
    virtual HRESULT GetReferenceMasses(int32_t selector, Variant* masses) = 0;       // 22
    virtual HRESULT PutReferenceMasses(int32_t selector, const Variant& masses) = 0; // 23
};

struct IQvlMSSignals : IDispatch {
    static constexpr IID iid = makeGuid("{E5003A7F-A916-4B63-8911-E0A58CF3335E}");
    virtual HRESULT MaxNumberOfSignals(int32_t* count) = 0;                    // 7
    virtual HRESULT SignalNames(Variant* names) = 0;                           // 8
    virtual HRESULT PutSignal(int32_t index, IQvlMSSignalObject* signal) = 0;  // 9
    virtual HRESULT GetSignal(int32_t index, IQvlMSSignalObject** signal) = 0; // 10
    virtual HRESULT GetSignalIndexes(Variant* indexes) = 0;                    // 11
};

struct IQvlMSGeneral : IDispatch {
    static constexpr IID iid = makeGuid("{55325991-281B-488D-8729-7042E4C7774B}");
    virtual HRESULT IsConfigurationChanged(VARIANT_BOOL* changed) = 0; // 7
    // "word major.minor.build"
    virtual HRESULT ConfigurationVersion(Bstr* version) = 0; // 8
    // Array of BSTR indexed by the SprayChamType value.
    virtual HRESULT SprayChamberNames(Variant* names) = 0; // 9
    virtual HRESULT MSOptionList(Variant* options) = 0;    // 10
    virtual HRESULT DDEStructureNames(Variant* names) = 0; // 11
    // The driver has stored a new MS option.
    virtual HRESULT ApplyMSOption() = 0;                                            // 12
    virtual HRESULT GetValueFromLocation(const Bstr& location, Variant* value) = 0; // 13
    virtual HRESULT CopyTuneValuesToFPSBanks() = 0;                                 // 14
};

struct IQvlMSSTune : IDispatch {
    static constexpr IID iid = makeGuid("{F6FC5BB5-A441-42D3-ACB7-86F0640BA543}");
    virtual HRESULT LoadTuneFromFile(const Bstr& path) = 0; // 7
    virtual HRESULT SaveTuneToFile(const Bstr& path) = 0;   // 8
};

struct IQvlMSDateTime : IUnknown {
    static constexpr IID iid = makeGuid("{D295CBF0-26AF-4FBD-97E1-2CDDC53F15FF}");
    virtual HRESULT GetDateAndTime(int32_t* year, int32_t* month, int32_t* day, // 3
                                   int32_t* hour, int32_t* minute, int32_t* second) = 0;
    virtual HRESULT PutDateAndTime(int32_t year, int32_t month, int32_t day, // 4
                                   int32_t hour, int32_t minute, int32_t second) = 0;
};

struct IQvlMSDataDependentExperiments : IDispatch {
    static constexpr IID iid = makeGuid("{12E04D9A-7AFE-4D10-82C7-12CD11EB6C14}");
    virtual HRESULT NumberOfDDESegments(int32_t* count) = 0;                           // 7
    virtual HRESULT NumberOfDDESetpoints(int32_t* count) = 0;                          // 8
    virtual HRESULT InsertDDESegment(double start, int32_t* segment) = 0;              // 9
    virtual HRESULT RemoveDDESegment(int32_t segment) = 0;                             // 10
    virtual HRESULT GetStartDDESegment(int32_t segment, double* start) = 0;            // 11
    virtual HRESULT PutStartDDESegment(int32_t segment, double start) = 0;             // 12
    virtual HRESULT DDEReserved13(int32_t segment, int32_t index, Variant* value) = 0; // 13
    virtual HRESULT DDEReserved14(int32_t argument) = 0;                               // 14
    virtual HRESULT DDEReserved15(int32_t argument) = 0;                               // 15
    virtual HRESULT DDESetpointDefaultValue(int32_t index, Variant* value) = 0;        // 16
    virtual HRESULT DDESetpointIndex(const Bstr& name, int32_t* index) = 0;            // 17
    virtual HRESULT DDESetpointName(int32_t index, Bstr* name) = 0;                    // 18
    virtual HRESULT DDEReserved19(int32_t segment, int32_t index, Variant* value) = 0; // 19
    virtual HRESULT DDESetpointResolution(int32_t index, double* resolution) = 0;      // 20
    virtual HRESULT DDESetpointConstraints(int32_t index, Variant* constraints) = 0;   // 21
    virtual HRESULT DDESetpointLabel(int32_t index, Bstr* label) = 0;                  // 22
    virtual HRESULT DDESetpointMin(int32_t index, double* min) = 0;                    // 23
    virtual HRESULT DDESetpointMax(int32_t index, double* max) = 0;                    // 24
    virtual HRESULT DDESetpointUnits(int32_t index, Bstr* units) = 0;                  // 25
    virtual HRESULT DDESetpointType(int32_t index, int32_t* type) = 0;                 // 26
    // A display pattern for the value ("###0.00").
    virtual HRESULT DDEFormat(int32_t index, Bstr* format) = 0;                              // 27
    virtual HRESULT DDESetpointPrintFormat(int32_t index, Bstr* format) = 0;                 // 28
    virtual HRESULT put_DDEValues(int32_t segment, int32_t index, const Variant& value) = 0; // 29
    virtual HRESULT get_DDEValues(int32_t segment, int32_t index, Variant* value) = 0;       // 30
    virtual HRESULT DDESetpointDescription(int32_t index, Bstr* text) = 0;                   // 31
    virtual HRESULT DDESetpointIsOptimizable(int32_t index, VARIANT_BOOL* is) = 0;           // 32
};

// The method and setpoint object's own interface, declared beside the
// parameter interfaces so that its clients and the object share one
// declaration: copying a method from another object, and the method file.
struct IQvlMSSp : IDispatch {
    static constexpr IID iid = makeGuid("{1A59DB2B-541D-447F-95E0-7B38988BCBF8}");
    virtual HRESULT CopyMethod(IQvlMSSp* source) = 0;     // 7
    virtual HRESULT SaveMethod(const Bstr& fileName) = 0; // 8
    virtual HRESULT LoadMethod(const Bstr& fileName) = 0; // 9
};

// The method and setpoint object's class: it answers IQvlMSSp, the seven
// parameter interfaces, IBrolDataAccess and a connection point for
// IBrolNotifySink.
inline constexpr CLSID CLSID_QvlMSSp = makeGuid("{47D84106-639C-496B-A3D8-3C05E68B8982}");

// One chromatogram of a method: total ion, extracted ion, base peak, or the
// trace of a setpoint or actual (the signal object's properties).
struct IQvlMSSignalObject : IDispatch {
    static constexpr IID iid = makeGuid("{91036243-3560-4918-8F57-FE0750B1B782}");
    virtual HRESULT get_Name(Bstr* name) = 0;                             // 7
    virtual HRESULT put_Name(const Bstr& name) = 0;                       // 8
    virtual HRESULT get_Label(Bstr* label) = 0;                           // 9
    virtual HRESULT put_Label(const Bstr& label) = 0;                     // 10
    virtual HRESULT get_SignalTag(int32_t* tag) = 0;                      // 11
    virtual HRESULT put_SignalTag(int32_t tag) = 0;                       // 12
    virtual HRESULT get_ParameterIndex(int32_t* index) = 0;               // 13
    virtual HRESULT put_ParameterIndex(int32_t index) = 0;                // 14
    virtual HRESULT get_IsParameter(VARIANT_BOOL* is) = 0;                // 15
    virtual HRESULT put_IsParameter(VARIANT_BOOL is) = 0;                 // 16
    virtual HRESULT get_IsMassRange(VARIANT_BOOL* is) = 0;                // 17
    virtual HRESULT put_IsMassRange(VARIANT_BOOL is) = 0;                 // 18
    virtual HRESULT get_IsAllTimeSegments(VARIANT_BOOL* is) = 0;          // 19
    virtual HRESULT put_IsAllTimeSegments(VARIANT_BOOL is) = 0;           // 20
    virtual HRESULT get_IsAllScanSegments(VARIANT_BOOL* is) = 0;          // 21
    virtual HRESULT put_IsAllScanSegments(VARIANT_BOOL is) = 0;           // 22
    virtual HRESULT get_OffsetYMinimum(double* value) = 0;                // 23
    virtual HRESULT put_OffsetYMinimum(double value) = 0;                 // 24
    virtual HRESULT get_PolarityType(int32_t* type) = 0;                  // 25
    virtual HRESULT put_PolarityType(int32_t type) = 0;                   // 26
    virtual HRESULT get_RangeYMaximum(double* value) = 0;                 // 27
    virtual HRESULT put_RangeYMaximum(double value) = 0;                  // 28
    virtual HRESULT get_SpectrumType(int32_t* type) = 0;                  // 29
    virtual HRESULT put_SpectrumType(int32_t type) = 0;                   // 30
    virtual HRESULT get_ArrayOfMassRanges(Variant* ranges) = 0;           // 31
    virtual HRESULT put_ArrayOfMassRanges(const Variant& ranges) = 0;     // 32
    virtual HRESULT GetArrayOfTimeSegments(Variant* segments) = 0;        // 33
    virtual HRESULT PutArrayOfTimeSegments(const Variant& segments) = 0;  // 34
    virtual HRESULT GetArrayOfScanSegments(Variant* segments) = 0;        // 35
    virtual HRESULT put_ArrayOfScanSegments(const Variant& segments) = 0; // 36
};
