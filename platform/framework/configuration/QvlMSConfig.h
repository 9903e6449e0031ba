// The framework's instrument configuration server (CLSID_QvlMSConfig, a
// local server): it answers the descriptive members of six parameter
// interfaces (IQvlMSGeneral, IQvlMSCalibrations, IQvlMSActuals,
// IQvlMSSetpoints, IQvlMSSignals, IQvlMSDataDependentExperiments) from the
// configuration file (QvlMSConfiguration.h). Values, segments, signals and
// files belong to the method object: those members, and those no component
// calls, answer E_NOTIMPL (E_POINTER first for a null result). A name that
// the configuration lacks, and an index outside its list, answer
// E_INVALIDARG.
//
// Creating the class loads the file (msConfigurationPath()), once per
// content: objects of one file share one immutable configuration. A file
// that cannot be read or is refused fails the creation with
// CO_E_SERVER_EXEC_FAILURE, traced ("MSCONFIG" module) with its file, line
// and reason. Thread-safe: the objects hold nothing mutable.
#pragma once

#include <memory>

#include "QvlMSConfiguration.h"
#include "QvlMSParameterInterfaces.h"
#include "classRegistry.h"
#include "comObject.h"

inline constexpr CLSID CLSID_QvlMSConfig = makeGuid("{40DBC3FB-2B27-40FC-8ED2-B13831176DF7}");

class CQvlMSConfig : public ComObjectRoot,
                     public IQvlMSGeneral,
                     public IQvlMSCalibrations,
                     public IQvlMSActuals,
                     public IQvlMSSetpoints,
                     public IQvlMSSignals,
                     public IQvlMSDataDependentExperiments {
  public:
    using Interfaces =
        ComInterfaces<ComInterface<IQvlMSGeneral>, ComInterface<IDispatch, IQvlMSGeneral>,
                      ComInterface<IQvlMSCalibrations>, ComInterface<IQvlMSActuals>,
                      ComInterface<IQvlMSSetpoints>, ComInterface<IQvlMSSignals>,
                      ComInterface<IQvlMSDataDependentExperiments>>;

    explicit CQvlMSConfig(std::shared_ptr<const MSConfiguration> configuration);
    const MSConfiguration& configuration() const { return *configuration_; }

    // IQvlMSGeneral
    HRESULT IsConfigurationChanged(VARIANT_BOOL* changed) override;
    HRESULT ConfigurationVersion(Bstr* version) override;
    HRESULT SprayChamberNames(Variant* names) override;
    HRESULT MSOptionList(Variant* options) override;
    HRESULT DDEStructureNames(Variant* names) override;
    HRESULT ApplyMSOption() override;
    HRESULT GetValueFromLocation(const Bstr& location, Variant* value) override;
    HRESULT CopyTuneValuesToFPSBanks() override;

    // IQvlMSCalibrations
    HRESULT LoadCalibrationFromFile(const Bstr& path) override;
    HRESULT SaveCalibrationToFile(const Bstr& path) override;
    HRESULT NumberOfCalibrationValues(int32_t* count) override;
    HRESULT CalibrationDefaultValue(int32_t index, Variant* value) override;
    HRESULT CalibrationIndex(const Bstr& name, int32_t* index) override;
    HRESULT CalibrationName(int32_t index, Bstr* name) override;
    HRESULT CalibrationLabel(int32_t index, Bstr* label) override;
    HRESULT CalibrationUnits(int32_t index, Bstr* units) override;
    HRESULT GetCalibrationValue(int32_t index, int32_t polarity, Variant* value) override;
    HRESULT PutCalibrationValue(int32_t index, int32_t polarity, const Variant& value) override;
    HRESULT CalibrationType(int32_t index, int32_t* type) override;
    HRESULT CalibrationFormat(int32_t index, Bstr* format) override;
    HRESULT CalibrationPrintFormat(int32_t index, Bstr* format) override;
    HRESULT GetCalibrationCoefficients(int32_t polarity, IUnknown** calculator) override;
    HRESULT PutCalibrationCoefficients(int32_t polarity, IUnknown* calculator) override;
    HRESULT GetReferenceMasses(int32_t selector, Variant* masses) override;
    HRESULT PutReferenceMasses(int32_t selector, const Variant& masses) override;

    // IQvlMSActuals
    HRESULT NumberOfActuals(int32_t* count) override;
    HRESULT ActualDescription(int32_t index, Bstr* text) override;
    HRESULT ActualIndex(const Bstr& name, int32_t* index) override;
    HRESULT ActualName(int32_t index, Bstr* name) override;
    HRESULT ActualIsInstrumentCurve(int32_t index, VARIANT_BOOL* is) override;
    HRESULT ActualIsValidForSource(int32_t index, const Bstr& source, VARIANT_BOOL* is) override;
    HRESULT ActualReserved13(int32_t index, int32_t argument, Variant* value) override;
    HRESULT ActualIsValidForPolarity(int32_t index, int32_t polarity, VARIANT_BOOL* is) override;
    HRESULT ActualMax(int32_t index, double* max) override;
    HRESULT ActualMin(int32_t index, double* min) override;
    HRESULT ActualLabel(int32_t index, Bstr* label) override;
    HRESULT ActualTolerance(int32_t index, double* tolerance) override;
    HRESULT ActualUnits(int32_t index, Bstr* units) override;
    // The configuration knows no readbacks: an actual's idle value (its default).
    HRESULT ActualValue(int32_t index, Variant* value) override;
    HRESULT ActualType(int32_t index, int32_t* type) override;
    HRESULT ActualFormat(int32_t index, Bstr* format) override;
    HRESULT ActualPrintFormat(int32_t index, Bstr* format) override;

    // IQvlMSSetpoints
    HRESULT NumberOfSetpoints(int32_t* count) override;
    HRESULT NumberOfTimeSegments(int32_t* count) override;
    HRESULT NumberOfScanSegments(int32_t ts, int32_t* count) override;
    HRESULT NumberOfMaxExperiments(int32_t* count) override;
    HRESULT InsertTimeSegment(double start, int32_t* ts) override;
    HRESULT AppendScanSegment(int32_t ts) override;
    HRESULT DeleteTimeSegment(int32_t ts) override;
    HRESULT RemoveScanSegment(int32_t ts) override;
    HRESULT GetStartTimeSegment(int32_t ts, double* start) override;
    HRESULT PutStartTimeSegment(int32_t ts, double start) override;
    HRESULT StartTimeSegmentIndex(double start, int32_t* ts) override;
    HRESULT GetCurrentTimeSegment(int32_t* ts) override;
    HRESULT PutCurrentTimeSegment(int32_t ts) override;
    HRESULT SpecialSetpointIndex(int32_t role, int32_t* index) override;
    HRESULT SetpointDescription(int32_t index, Bstr* text) override;
    HRESULT SetpointDefaultValue(int32_t index, Variant* value) override;
    HRESULT SetpointReserved23(int32_t index, Variant* value) override;
    HRESULT SetpointIndex(const Bstr& name, int32_t* index) override;
    HRESULT SetpointName(int32_t index, Bstr* name) override;
    HRESULT SetpointIsInstrumentCurve(int32_t index, VARIANT_BOOL* is) override;
    HRESULT SetpointIsValidForSource(int32_t index, const Bstr& source, VARIANT_BOOL* is) override;
    HRESULT SetpointIsValidForSourceType(int32_t index, int32_t sourceType,
                                         VARIANT_BOOL* is) override;
    HRESULT SetpointValidSources(int32_t index, Variant* names) override;
    HRESULT SetpointIsOptimizable(int32_t index, VARIANT_BOOL* is) override;
    HRESULT SetpointIsValidForPolarity(int32_t index, int32_t polarity, VARIANT_BOOL* is) override;
    HRESULT SetpointIsPolarityDependent(int32_t index, VARIANT_BOOL* is) override;
    HRESULT SetpointIsScanSegmentDependent(int32_t index, VARIANT_BOOL* is) override;
    HRESULT SetpointIsTimeSegmentDependent(int32_t index, VARIANT_BOOL* is) override;
    HRESULT SetpointIsExcluded(int32_t index, VARIANT_BOOL* is) override;
    HRESULT SetpointPolarityToggle(int32_t index, VARIANT_BOOL* is) override;
    HRESULT SetpointConstraints(int32_t index, Variant* constraints) override;
    HRESULT SetpointIsTuneDependent(int32_t index, VARIANT_BOOL* is) override;
    HRESULT SetpointMax(int32_t index, double* max) override;
    HRESULT SetpointMin(int32_t index, double* min) override;
    HRESULT SetpointLabel(int32_t index, Bstr* label) override;
    HRESULT SetpointResolution(int32_t index, double* resolution) override;
    HRESULT SetpointReserved43(int32_t index, Variant* value) override;
    HRESULT SetpointUnits(int32_t index, Bstr* units) override;
    HRESULT get_SetpointValue(int32_t index, int32_t ts, int32_t ss, Variant* value) override;
    HRESULT put_SetpointValue(int32_t index, int32_t ts, int32_t ss, const Variant& value) override;
    HRESULT SetpointType(int32_t index, int32_t* type) override;
    HRESULT SetpointFormat(int32_t index, Bstr* format) override;
    HRESULT SetpointPrintFormat(int32_t index, Bstr* format) override;
    HRESULT SetpointHasFPSValues(int32_t index, VARIANT_BOOL* has) override;
    HRESULT get_SetpointValueForViewContext(int32_t index, int32_t ts, int32_t ss,
                                            int16_t viewContext, Variant* value) override;
    HRESULT put_SetpointValueForViewContext(int32_t index, int32_t ts, int32_t ss,
                                            int16_t viewContext, const Variant& value) override;

    // IQvlMSSignals
    HRESULT MaxNumberOfSignals(int32_t* count) override;
    HRESULT SignalNames(Variant* names) override;
    HRESULT PutSignal(int32_t index, IQvlMSSignalObject* signal) override;
    HRESULT GetSignal(int32_t index, IQvlMSSignalObject** signal) override;
    HRESULT GetSignalIndexes(Variant* indexes) override;

    // IQvlMSDataDependentExperiments
    HRESULT NumberOfDDESegments(int32_t* count) override;
    HRESULT NumberOfDDESetpoints(int32_t* count) override;
    HRESULT InsertDDESegment(double start, int32_t* segment) override;
    HRESULT RemoveDDESegment(int32_t segment) override;
    HRESULT GetStartDDESegment(int32_t segment, double* start) override;
    HRESULT PutStartDDESegment(int32_t segment, double start) override;
    HRESULT DDEReserved13(int32_t segment, int32_t index, Variant* value) override;
    HRESULT DDEReserved14(int32_t argument) override;
    HRESULT DDEReserved15(int32_t argument) override;
    HRESULT DDESetpointDefaultValue(int32_t index, Variant* value) override;
    HRESULT DDESetpointIndex(const Bstr& name, int32_t* index) override;
    HRESULT DDESetpointName(int32_t index, Bstr* name) override;
    HRESULT DDEReserved19(int32_t segment, int32_t index, Variant* value) override;
    HRESULT DDESetpointResolution(int32_t index, double* resolution) override;
    HRESULT DDESetpointConstraints(int32_t index, Variant* constraints) override;
    HRESULT DDESetpointLabel(int32_t index, Bstr* label) override;
    HRESULT DDESetpointMin(int32_t index, double* min) override;
    HRESULT DDESetpointMax(int32_t index, double* max) override;
    HRESULT DDESetpointUnits(int32_t index, Bstr* units) override;
    HRESULT DDESetpointType(int32_t index, int32_t* type) override;
    HRESULT DDEFormat(int32_t index, Bstr* format) override;
    HRESULT DDESetpointPrintFormat(int32_t index, Bstr* format) override;
    HRESULT put_DDEValues(int32_t segment, int32_t index, const Variant& value) override;
    HRESULT get_DDEValues(int32_t segment, int32_t index, Variant* value) override;
    HRESULT DDESetpointDescription(int32_t index, Bstr* text) override;
    HRESULT DDESetpointIsOptimizable(int32_t index, VARIANT_BOOL* is) override;

  private:
    std::shared_ptr<const MSConfiguration> configuration_;
};

// The class factory: loads (or reuses) the configuration of
// msConfigurationPath() at every creation.
ComPtr<IClassFactory> makeQvlMSConfigFactory();

// The configuration of a file, shared while its content is unchanged
// (modification time and size); the refusal when it is refused.
MSConfigurationLoad sharedMSConfiguration(const std::string& path);
