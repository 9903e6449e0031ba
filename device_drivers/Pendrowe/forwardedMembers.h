// The parameter interface members that the method object passes on to the
// same member of the instrument configuration server, one list per
// interface: X(interface, member, (parameters), (arguments), result pointer).
// The method object declares and defines its forwarders from these lists;
// ApplyMSOption, the one forwarded member without a result, is written out.
#pragma once

#define PENDROWE_FORWARDED_SETPOINTS(X)                                                            \
    X(IQvlMSSetpoints, NumberOfSetpoints, (int32_t * count), (count), count)                       \
    X(IQvlMSSetpoints, NumberOfMaxExperiments, (int32_t * count), (count), count)                  \
    X(IQvlMSSetpoints, SpecialSetpointIndex, (int32_t role, int32_t * index), (role, index),       \
      index)                                                                                       \
    X(IQvlMSSetpoints, SetpointDescription, (int32_t index, Bstr * text), (index, text), text)     \
    X(IQvlMSSetpoints, SetpointDefaultValue, (int32_t index, Variant * value), (index, value),     \
      value)                                                                                       \
    X(IQvlMSSetpoints, SetpointIndex, (const Bstr& name, int32_t* index), (name, index), index)    \
    X(IQvlMSSetpoints, SetpointName, (int32_t index, Bstr * name), (index, name), name)            \
    X(IQvlMSSetpoints, SetpointIsInstrumentCurve, (int32_t index, VARIANT_BOOL * is), (index, is), \
      is)                                                                                          \
    X(IQvlMSSetpoints, SetpointIsValidForSource,                                                   \
      (int32_t index, const Bstr& source, VARIANT_BOOL* is), (index, source, is), is)              \
    X(IQvlMSSetpoints, SetpointIsValidForSourceType,                                               \
      (int32_t index, int32_t sourceType, VARIANT_BOOL * is), (index, sourceType, is), is)         \
    X(IQvlMSSetpoints, SetpointValidSources, (int32_t index, Variant * names), (index, names),     \
      names)                                                                                       \
    X(IQvlMSSetpoints, SetpointIsOptimizable, (int32_t index, VARIANT_BOOL * is), (index, is), is) \
    X(IQvlMSSetpoints, SetpointIsValidForPolarity,                                                 \
      (int32_t index, int32_t polarity, VARIANT_BOOL * is), (index, polarity, is), is)             \
    X(IQvlMSSetpoints, SetpointIsPolarityDependent, (int32_t index, VARIANT_BOOL * is),            \
      (index, is), is)                                                                             \
    X(IQvlMSSetpoints, SetpointIsScanSegmentDependent, (int32_t index, VARIANT_BOOL * is),         \
      (index, is), is)                                                                             \
    X(IQvlMSSetpoints, SetpointIsTimeSegmentDependent, (int32_t index, VARIANT_BOOL * is),         \
      (index, is), is)                                                                             \
    X(IQvlMSSetpoints, SetpointIsExcluded, (int32_t index, VARIANT_BOOL * is), (index, is), is)    \
    X(IQvlMSSetpoints, SetpointPolarityToggle, (int32_t index, VARIANT_BOOL * is), (index, is),    \
      is)                                                                                          \
    X(IQvlMSSetpoints, SetpointConstraints, (int32_t index, Variant * constraints),                \
      (index, constraints), constraints)                                                           \
    X(IQvlMSSetpoints, SetpointIsTuneDependent, (int32_t index, VARIANT_BOOL * is), (index, is),   \
      is)                                                                                          \
    X(IQvlMSSetpoints, SetpointMax, (int32_t index, double* max), (index, max), max)               \
    X(IQvlMSSetpoints, SetpointMin, (int32_t index, double* min), (index, min), min)               \
    X(IQvlMSSetpoints, SetpointLabel, (int32_t index, Bstr * label), (index, label), label)        \
    X(IQvlMSSetpoints, SetpointResolution, (int32_t index, double* resolution),                    \
      (index, resolution), resolution)                                                             \
    X(IQvlMSSetpoints, SetpointUnits, (int32_t index, Bstr * units), (index, units), units)        \
    X(IQvlMSSetpoints, SetpointType, (int32_t index, int32_t * type), (index, type), type)         \
    X(IQvlMSSetpoints, SetpointFormat, (int32_t index, Bstr * format), (index, format), format)    \
    X(IQvlMSSetpoints, SetpointPrintFormat, (int32_t index, Bstr * format), (index, format),       \
      format)                                                                                      \
    X(IQvlMSSetpoints, SetpointHasFPSValues, (int32_t index, VARIANT_BOOL * has), (index, has), has)

#define PENDROWE_FORWARDED_ACTUALS(X)                                                              \
    X(IQvlMSActuals, NumberOfActuals, (int32_t * count), (count), count)                           \
    X(IQvlMSActuals, ActualDescription, (int32_t index, Bstr * text), (index, text), text)         \
    X(IQvlMSActuals, ActualIndex, (const Bstr& name, int32_t* index), (name, index), index)        \
    X(IQvlMSActuals, ActualName, (int32_t index, Bstr * name), (index, name), name)                \
    X(IQvlMSActuals, ActualIsInstrumentCurve, (int32_t index, VARIANT_BOOL * is), (index, is), is) \
    X(IQvlMSActuals, ActualIsValidForSource,                                                       \
      (int32_t index, const Bstr& source, VARIANT_BOOL* is), (index, source, is), is)              \
    X(IQvlMSActuals, ActualIsValidForPolarity,                                                     \
      (int32_t index, int32_t polarity, VARIANT_BOOL * is), (index, polarity, is), is)             \
    X(IQvlMSActuals, ActualMax, (int32_t index, double* max), (index, max), max)                   \
    X(IQvlMSActuals, ActualMin, (int32_t index, double* min), (index, min), min)                   \
    X(IQvlMSActuals, ActualLabel, (int32_t index, Bstr * label), (index, label), label)            \
    X(IQvlMSActuals, ActualTolerance, (int32_t index, double* tolerance), (index, tolerance),      \
      tolerance)                                                                                   \
    X(IQvlMSActuals, ActualUnits, (int32_t index, Bstr * units), (index, units), units)            \
    X(IQvlMSActuals, ActualValue, (int32_t index, Variant * value), (index, value), value)         \
    X(IQvlMSActuals, ActualType, (int32_t index, int32_t * type), (index, type), type)             \
    X(IQvlMSActuals, ActualFormat, (int32_t index, Bstr * format), (index, format), format)        \
    X(IQvlMSActuals, ActualPrintFormat, (int32_t index, Bstr * format), (index, format), format)

#define PENDROWE_FORWARDED_CALIBRATIONS(X)                                                         \
    X(IQvlMSCalibrations, NumberOfCalibrationValues, (int32_t * count), (count), count)            \
    X(IQvlMSCalibrations, CalibrationDefaultValue, (int32_t index, Variant * value),               \
      (index, value), value)                                                                       \
    X(IQvlMSCalibrations, CalibrationIndex, (const Bstr& name, int32_t* index), (name, index),     \
      index)                                                                                       \
    X(IQvlMSCalibrations, CalibrationName, (int32_t index, Bstr * name), (index, name), name)      \
    X(IQvlMSCalibrations, CalibrationLabel, (int32_t index, Bstr * label), (index, label), label)  \
    X(IQvlMSCalibrations, CalibrationUnits, (int32_t index, Bstr * units), (index, units), units)  \
    X(IQvlMSCalibrations, CalibrationType, (int32_t index, int32_t * type), (index, type), type)   \
    X(IQvlMSCalibrations, CalibrationFormat, (int32_t index, Bstr * format), (index, format),      \
      format)                                                                                      \
    X(IQvlMSCalibrations, CalibrationPrintFormat, (int32_t index, Bstr * format), (index, format), \
      format)

#define PENDROWE_FORWARDED_SIGNALS(X)                                                              \
    X(IQvlMSSignals, MaxNumberOfSignals, (int32_t * count), (count), count)                        \
    X(IQvlMSSignals, SignalNames, (Variant * names), (names), names)

#define PENDROWE_FORWARDED_GENERAL(X)                                                              \
    X(IQvlMSGeneral, ConfigurationVersion, (Bstr * version), (version), version)                   \
    X(IQvlMSGeneral, SprayChamberNames, (Variant * names), (names), names)                         \
    X(IQvlMSGeneral, MSOptionList, (Variant * options), (options), options)                        \
    X(IQvlMSGeneral, DDEStructureNames, (Variant * names), (names), names)                         \
    X(IQvlMSGeneral, GetValueFromLocation, (const Bstr& location, Variant* value),                 \
      (location, value), value)

#define PENDROWE_FORWARDED_DATA_DEPENDENT(X)                                                       \
    X(IQvlMSDataDependentExperiments, NumberOfDDESetpoints, (int32_t * count), (count), count)     \
    X(IQvlMSDataDependentExperiments, DDESetpointDefaultValue, (int32_t index, Variant * value),   \
      (index, value), value)                                                                       \
    X(IQvlMSDataDependentExperiments, DDESetpointIndex, (const Bstr& name, int32_t* index),        \
      (name, index), index)                                                                        \
    X(IQvlMSDataDependentExperiments, DDESetpointName, (int32_t index, Bstr * name),               \
      (index, name), name)                                                                         \
    X(IQvlMSDataDependentExperiments, DDESetpointResolution, (int32_t index, double* resolution),  \
      (index, resolution), resolution)                                                             \
    X(IQvlMSDataDependentExperiments, DDESetpointConstraints,                                      \
      (int32_t index, Variant * constraints), (index, constraints), constraints)                   \
    X(IQvlMSDataDependentExperiments, DDESetpointLabel, (int32_t index, Bstr * label),             \
      (index, label), label)                                                                       \
    X(IQvlMSDataDependentExperiments, DDESetpointMin, (int32_t index, double* min), (index, min),  \
      min)                                                                                         \
    X(IQvlMSDataDependentExperiments, DDESetpointMax, (int32_t index, double* max), (index, max),  \
      max)                                                                                         \
    X(IQvlMSDataDependentExperiments, DDESetpointUnits, (int32_t index, Bstr * units),             \
      (index, units), units)                                                                       \
    X(IQvlMSDataDependentExperiments, DDESetpointType, (int32_t index, int32_t * type),            \
      (index, type), type)                                                                         \
    X(IQvlMSDataDependentExperiments, DDEFormat, (int32_t index, Bstr * format), (index, format),  \
      format)                                                                                      \
    X(IQvlMSDataDependentExperiments, DDESetpointPrintFormat, (int32_t index, Bstr * format),      \
      (index, format), format)                                                                     \
    X(IQvlMSDataDependentExperiments, DDESetpointDescription, (int32_t index, Bstr * text),        \
      (index, text), text)                                                                         \
    X(IQvlMSDataDependentExperiments, DDESetpointIsOptimizable,                                    \
      (int32_t index, VARIANT_BOOL * is), (index, is), is)

#define PENDROWE_FORWARDED_MEMBERS(X)                                                              \
    PENDROWE_FORWARDED_SETPOINTS(X)                                                                \
    PENDROWE_FORWARDED_ACTUALS(X)                                                                  \
    PENDROWE_FORWARDED_CALIBRATIONS(X)                                                             \
    PENDROWE_FORWARDED_SIGNALS(X)                                                                  \
    PENDROWE_FORWARDED_GENERAL(X)                                                                  \
    PENDROWE_FORWARDED_DATA_DEPENDENT(X)
