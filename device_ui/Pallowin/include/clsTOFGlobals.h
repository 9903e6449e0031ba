// clsTOFGlobals: the instrument globals object. Each owner creates its own and
// calls Init, which finds the driver through the instrument manager's engine
// (device "442_1", else "427_1"), queries the driver object for its nine
// interfaces, fills the MS option decoder table and reads the three R&D
// override elements of TunePreferences.xml. The owner then talks to the
// driver through the interface variables and asks this object about the
// instrument's identity and capabilities, scan rates, gas limits, faults and
// conversions. The direct firmware access (libQuistrel, bound at its first
// use) keeps one connection per instance, closed when the instance goes.
//
// Used on its creator's thread; no locks, nothing shared between instances.
// Interface members answer HRESULTs with the raised error in the thread's
// error info (tuneErrors.h); the C++ members below them raise VbError for the
// tuning side's own libraries in this process.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "BrolNotify.h"
#include "InstrumentManager.h"
#include "Marrowick.h"
#include "QvlMSParameterInterfaces.h"
#include "SystemInfo.h"
#include "TOFGlobals.h"
#include "comObject.h"
#include "comPtr.h"

struct QuistrelFunctions;
class TraceObj;
namespace tofGlobalsRules {
struct ScanRateModel;
}

class clsTOFGlobals : public ComObjectRoot, public _clsTOFGlobals {
  public:
    using Interfaces =
        ComInterfaces<ComInterface<_clsTOFGlobals>, ComInterface<IDispatch, _clsTOFGlobals>>;
    static ComModule& comModule(); // the globals library's module

    clsTOFGlobals();
    ~clsTOFGlobals() override;
    clsTOFGlobals(const clsTOFGlobals&) = delete;
    clsTOFGlobals& operator=(const clsTOFGlobals&) = delete;

    // _clsTOFGlobals, in slot order.
    HRESULT get_IDriver(IBrolDataAccess** value) override;
    HRESULT put_IDriver(IBrolDataAccess* value) override;
    HRESULT get_IControl(IMSControl** value) override;
    HRESULT put_IControl(IMSControl* value) override;
    HRESULT get_ISetpoints(IQvlMSSetpoints** value) override;
    HRESULT put_ISetpoints(IQvlMSSetpoints* value) override;
    HRESULT get_IActuals(IQvlMSActuals** value) override;
    HRESULT put_IActuals(IQvlMSActuals* value) override;
    HRESULT get_ISignals(IQvlMSSignals** value) override;
    HRESULT put_ISignals(IQvlMSSignals* value) override;
    HRESULT get_ICalibration(IQvlMSCalibrations** value) override;
    HRESULT put_ICalibration(IQvlMSCalibrations* value) override;
    HRESULT get_ICDA(IBrolDataAccess** value) override;
    HRESULT put_ICDA(IBrolDataAccess* value) override;
    HRESULT get_IDriverESetpoint(IQvlMSDataDependentExperiments** value) override;
    HRESULT put_IDriverESetpoint(IQvlMSDataDependentExperiments* value) override;
    HRESULT get_IGeneral(IQvlMSGeneral** value) override;
    HRESULT put_IGeneral(IQvlMSGeneral* value) override;
    HRESULT get_ITune(IQvlMSSTune** value) override;
    HRESULT put_ITune(IQvlMSSTune* value) override;

    HRESULT GetStringConstant(const Bstr& strConstantName, Bstr* text) override;
    HRESULT InstrumentTypeString(Bstr* text) override;
    HRESULT GetInstrumentModelString(Bstr* model) override;
    HRESULT GetIBrolDataAccessPointer(IBrolDataAccess** driver) override;
    HRESULT GetInstrumentType(Variant* type) override;
    HRESULT ThisIsAQTOF(bool* is) override;
    HRESULT ThisIsATOF(bool* is) override;
    HRESULT GetBinWidthInSecondsAsDouble(double* seconds) override;
    HRESULT CurrentConfigurationSupportsThisMSOption(const Bstr& strMSOption,
                                                     bool* supported) override;
    HRESULT CalcNumTransientsForScanRate(double dScanRate, double* transients) override;
    HRESULT CalcScanRateBasedOnNumTransients(double dNumTransients, double* scanRate) override;
    HRESULT ThisIsATinyTOF(bool* is) override;
    HRESULT ThisInstrumentHasAnOct2DC(bool* has) override;
    HRESULT ThisIsA160cmFlightTube(bool* is) override;
    HRESULT ThisInstrumentHasAnIBC(bool* has) override;
    HRESULT ThisInstrumentHasHVSlitsAndMidSlit(bool* has) override;
    HRESULT ThisIsAnKVRPlatform(bool* is) override;
    HRESULT ThisIsAnCorvaneInstrument(bool* is) override;
    HRESULT ShouldEnableVortalineTechnology(bool* enable) override;
    HRESULT ThisInstrumentModelAllowsVortalineTechnology(bool* allows) override;
    HRESULT GetFullSourceTypeStringFromEnum(int32_t lSourceType, Bstr* text) override;
    HRESULT AdjustSheathGasFlowIfNecessary(double SheathGasTemperature, double SheathGasFlow,
                                           double* flow) override;
    HRESULT AdjustSheathGasTemperatureIfNecessary(double SheathGasFlow, double SheathGasTemperature,
                                                  double* temperature) override;
    HRESULT RoundToValue(double nValue, double nCeiling, bool roundUp, double* rounded) override;
    HRESULT GetMinSpectrumTimeInCurrentMassRange_usec(int32_t* microseconds) override;
    HRESULT GetMaxSpectrumTimeInCurrentMassRange_usec(int32_t* microseconds) override;
    HRESULT GetIndexForActualFromNDRName(const Bstr& NDRName, int32_t* index) override;
    HRESULT TimeWithMillisecond(Bstr* text) override;
    HRESULT ConvertpsigTokPa(double psigValue, double* kPa) override;
    HRESULT ConverttorrTombar(double torrValue, double* mbar) override;
    HRESULT ThisInstrumentHasAnIonFunnel(bool* has) override;
    HRESULT GetFormattedActual(int16_t paramIdx, Bstr* text) override;
    HRESULT Init() override;
    HRESULT GetInstrumentManagerObject(IQvlDaskAcqEngine** engine) override;
    HRESULT GetDeviceDriverPointer(IBrolDataAccess** driver) override;
    HRESULT bUserTypedSomethingAndPressedEnter(int16_t KeyCode, const Bstr& strTextInBox,
                                               bool* entered) override;
    HRESULT bUserPressedEnter(int16_t KeyCode, bool* pressed) override;
    HRESULT ThrowErrorIfInstrumentFaultIsActive() override;
    HRESULT InstrumentHasFaulted(bool* faulted) override;
    HRESULT get_MSOptionDecoder(int32_t idx, Variant* option) override;
    HRESULT GetSignalBufferService(IUnknown** service) override;
    HRESULT GetQuickCalibOnlyXMLFlagName(Bstr* name) override;
    HRESULT GetSetpointValueDirectToFW(int32_t FWSPIdx, double* value) override;
    HRESULT SetSetpointValueDirectToFW(int32_t FWSPIdx, float sNewValue, float* value) override;

    // The same members for the tuning side's libraries in this process:
    // results directly, errors raised as VbError.
    void init();
    const ComPtr<IBrolDataAccess>& driver() const { return IDriver_; }
    const ComPtr<IMSControl>& control() const { return IControl_; }
    const ComPtr<IQvlMSSetpoints>& setpoints() const { return ISetpoints_; }
    const ComPtr<IQvlMSActuals>& actuals() const { return IActuals_; }
    const ComPtr<IQvlMSCalibrations>& calibration() const { return ICalibration_; }
    const ComPtr<IBrolDataAccess>& cda() const { return ICDA_; }
    const ComPtr<IQvlMSGeneral>& general() const { return IGeneral_; }
    std::string instrumentTypeString();
    std::string instrumentModelString();
    bool thisIsAQTOF();
    bool thisIsATOF();
    bool thisIsA160cmFlightTube();
    bool thisIsAnKVRPlatform();
    bool currentConfigurationSupportsThisMSOption(const std::string& option);
    double binWidthInSeconds();
    bool instrumentHasFaulted();
    bool linkToInstrumentLost();
    void throwErrorIfInstrumentFaultIsActive();
    std::string msOptionDecoder(int32_t idx) const;
    double getSetpointValueDirectToFW(int32_t FWSPIdx);
    float setSetpointValueDirectToFW(int32_t FWSPIdx, float sNewValue);
    // The direct library's abundance search (Quistrel.h): the setting it
    // found, NaN when the library has no such search or found none.
    float binarySearchForTargetAbDirectToFW(int32_t FWSPIdx, float minAb, float maxAb,
                                            float speedUp, float resolution, float low, float high,
                                            int32_t lowerToReduce, float startNs, float endNs);

  private:
    ComPtr<IBrolDataAccess> getIBrolDataAccessPointer();
    ComPtr<IQvlDaskAcqEngine> getInstrumentManagerObject();
    ComPtr<IBrolDataAccess> getDeviceDriverPointer();
    void populateSetpointAndActualIndexDecoders();
    std::string tunePreferencesPath();
    bool overrideElement(const char* element);
    bool modelHas160cmFlightTube();
    bool thereIsAVortalineEnabledESIHungOnThisInstrument();
    bool hardwareTest(const char* overrideElementName, bool (*modelTest)(const std::string&));
    double setpointAsDouble(int32_t index);
    int16_t setpointAsInteger(int32_t index);
    bool setpointAsBoolean(int32_t index);
    double effectiveNumPoints(bool isA160cmModel);
    double convertScanRate(bool forward, double x);
    void gatherScanRateInputs(tofGlobalsRules::ScanRateModel& model, const TraceObj& trace,
                              bool forward);
    void gatherTarnix4Inputs(tofGlobalsRules::ScanRateModel& model, const TraceObj& trace,
                             const char* modeTrace);
    void traceTarnix4(const tofGlobalsRules::ScanRateModel& model, const TraceObj& trace,
                      const std::string& transients, double multiplier);
    int32_t controlState();
    int32_t spectrumTimeUsec(bool wantEnd);
    const QuistrelFunctions& quistrel();

    // The interface variables (all interfaces of the one driver object after Init).
    ComPtr<IBrolDataAccess> IDriver_;
    ComPtr<IMSControl> IControl_;
    ComPtr<IQvlMSSetpoints> ISetpoints_;
    ComPtr<IQvlMSActuals> IActuals_;
    ComPtr<IQvlMSSignals> ISignals_;
    ComPtr<IQvlMSCalibrations> ICalibration_;
    ComPtr<IBrolDataAccess> ICDA_;
    ComPtr<IQvlMSDataDependentExperiments> IDriverESetpoint_;
    ComPtr<IQvlMSGeneral> IGeneral_;
    ComPtr<IQvlMSSTune> ITune_;

    ComPtr<_clsXMLReaderWriter> xmlReader_; // null until Init
    std::string instrumentType_;            // cached, never cleared
    std::string model_;                     // cached once non-empty
    bool directConnectionOpen_ = false;
    bool overrideSwitch_ = false;
    bool qtofOverride_ = false;
    bool tofOverride_ = false;
    // Segments of every setpoint read this object makes: always 0.
    int32_t timeSegment_ = 0;
    int32_t scanSegment_ = 0;
    std::array<std::string, 16> msOptionDecoder_{};
};
