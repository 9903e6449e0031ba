// The instrument globals object (see clsTOFGlobals.h).
#include "clsTOFGlobals.h"

#include "modStartup.h"

ComModule& clsTOFGlobals::comModule() {
    return pallowin::comModule();
}

clsTOFGlobals::clsTOFGlobals() {
    pallowin::modStartup();
}

clsTOFGlobals::~clsTOFGlobals() = default;

void clsTOFGlobals::init() {}

HRESULT clsTOFGlobals::get_IDriver(IBrolDataAccess**) {
    return E_NOTIMPL;
}

HRESULT clsTOFGlobals::put_IDriver(IBrolDataAccess*) {
    return E_NOTIMPL;
}

HRESULT clsTOFGlobals::get_IControl(IMSControl**) {
    return E_NOTIMPL;
}

HRESULT clsTOFGlobals::put_IControl(IMSControl*) {
    return E_NOTIMPL;
}

HRESULT clsTOFGlobals::get_ISetpoints(IQvlMSSetpoints**) {
    return E_NOTIMPL;
}

HRESULT clsTOFGlobals::put_ISetpoints(IQvlMSSetpoints*) {
    return E_NOTIMPL;
}

HRESULT clsTOFGlobals::get_IActuals(IQvlMSActuals**) {
    return E_NOTIMPL;
}

HRESULT clsTOFGlobals::put_IActuals(IQvlMSActuals*) {
    return E_NOTIMPL;
}

HRESULT clsTOFGlobals::get_ISignals(IQvlMSSignals**) {
    return E_NOTIMPL;
}

HRESULT clsTOFGlobals::put_ISignals(IQvlMSSignals*) {
    return E_NOTIMPL;
}

HRESULT clsTOFGlobals::get_ICalibration(IQvlMSCalibrations**) {
    return E_NOTIMPL;
}

HRESULT clsTOFGlobals::put_ICalibration(IQvlMSCalibrations*) {
    return E_NOTIMPL;
}

HRESULT clsTOFGlobals::get_ICDA(IBrolDataAccess**) {
    return E_NOTIMPL;
}

HRESULT clsTOFGlobals::put_ICDA(IBrolDataAccess*) {
    return E_NOTIMPL;
}

HRESULT clsTOFGlobals::get_IDriverESetpoint(IQvlMSDataDependentExperiments**) {
    return E_NOTIMPL;
}

HRESULT clsTOFGlobals::put_IDriverESetpoint(IQvlMSDataDependentExperiments*) {
    return E_NOTIMPL;
}

HRESULT clsTOFGlobals::get_IGeneral(IQvlMSGeneral**) {
    return E_NOTIMPL;
}

HRESULT clsTOFGlobals::put_IGeneral(IQvlMSGeneral*) {
    return E_NOTIMPL;
}

HRESULT clsTOFGlobals::get_ITune(IQvlMSSTune**) {
    return E_NOTIMPL;
}

HRESULT clsTOFGlobals::put_ITune(IQvlMSSTune*) {
    return E_NOTIMPL;
}

HRESULT clsTOFGlobals::GetStringConstant(const Bstr&, Bstr*) {
    return E_NOTIMPL;
}

HRESULT clsTOFGlobals::InstrumentTypeString(Bstr*) {
    return E_NOTIMPL;
}

HRESULT clsTOFGlobals::GetInstrumentModelString(Bstr*) {
    return E_NOTIMPL;
}

HRESULT clsTOFGlobals::GetIBrolDataAccessPointer(IBrolDataAccess**) {
    return E_NOTIMPL;
}

HRESULT clsTOFGlobals::GetInstrumentType(Variant*) {
    return E_NOTIMPL;
}

HRESULT clsTOFGlobals::ThisIsAQTOF(bool*) {
    return E_NOTIMPL;
}

HRESULT clsTOFGlobals::ThisIsATOF(bool*) {
    return E_NOTIMPL;
}

HRESULT clsTOFGlobals::GetBinWidthInSecondsAsDouble(double*) {
    return E_NOTIMPL;
}

HRESULT clsTOFGlobals::CurrentConfigurationSupportsThisMSOption(const Bstr&, bool*) {
    return E_NOTIMPL;
}

HRESULT clsTOFGlobals::CalcNumTransientsForScanRate(double, double*) {
    return E_NOTIMPL;
}

HRESULT clsTOFGlobals::CalcScanRateBasedOnNumTransients(double, double*) {
    return E_NOTIMPL;
}

HRESULT clsTOFGlobals::ThisIsATinyTOF(bool*) {
    return E_NOTIMPL;
}

HRESULT clsTOFGlobals::ThisInstrumentHasAnOct2DC(bool*) {
    return E_NOTIMPL;
}

HRESULT clsTOFGlobals::ThisIsA160cmFlightTube(bool*) {
    return E_NOTIMPL;
}

HRESULT clsTOFGlobals::ThisInstrumentHasAnIBC(bool*) {
    return E_NOTIMPL;
}

HRESULT clsTOFGlobals::ThisInstrumentHasHVSlitsAndMidSlit(bool*) {
    return E_NOTIMPL;
}

HRESULT clsTOFGlobals::ThisIsAnKVRPlatform(bool*) {
    return E_NOTIMPL;
}

HRESULT clsTOFGlobals::ThisIsAnCorvaneInstrument(bool*) {
    return E_NOTIMPL;
}

HRESULT clsTOFGlobals::ShouldEnableVortalineTechnology(bool*) {
    return E_NOTIMPL;
}

HRESULT clsTOFGlobals::ThisInstrumentModelAllowsVortalineTechnology(bool*) {
    return E_NOTIMPL;
}

HRESULT clsTOFGlobals::GetFullSourceTypeStringFromEnum(int32_t, Bstr*) {
    return E_NOTIMPL;
}

HRESULT clsTOFGlobals::AdjustSheathGasFlowIfNecessary(double, double, double*) {
    return E_NOTIMPL;
}

HRESULT clsTOFGlobals::AdjustSheathGasTemperatureIfNecessary(double, double, double*) {
    return E_NOTIMPL;
}

HRESULT clsTOFGlobals::RoundToValue(double, double, bool, double*) {
    return E_NOTIMPL;
}

HRESULT clsTOFGlobals::GetMinSpectrumTimeInCurrentMassRange_usec(int32_t*) {
    return E_NOTIMPL;
}

HRESULT clsTOFGlobals::GetMaxSpectrumTimeInCurrentMassRange_usec(int32_t*) {
    return E_NOTIMPL;
}

HRESULT clsTOFGlobals::GetIndexForActualFromNDRName(const Bstr&, int32_t*) {
    return E_NOTIMPL;
}

HRESULT clsTOFGlobals::TimeWithMillisecond(Bstr*) {
    return E_NOTIMPL;
}

HRESULT clsTOFGlobals::ConvertpsigTokPa(double, double*) {
    return E_NOTIMPL;
}

HRESULT clsTOFGlobals::ConverttorrTombar(double, double*) {
    return E_NOTIMPL;
}

HRESULT clsTOFGlobals::ThisInstrumentHasAnIonFunnel(bool*) {
    return E_NOTIMPL;
}

HRESULT clsTOFGlobals::GetFormattedActual(int16_t, Bstr*) {
    return E_NOTIMPL;
}

HRESULT clsTOFGlobals::Init() {
    return E_NOTIMPL;
}

HRESULT clsTOFGlobals::GetInstrumentManagerObject(IQvlDaskAcqEngine**) {
    return E_NOTIMPL;
}

HRESULT clsTOFGlobals::GetDeviceDriverPointer(IBrolDataAccess**) {
    return E_NOTIMPL;
}

HRESULT clsTOFGlobals::bUserTypedSomethingAndPressedEnter(int16_t, const Bstr&, bool*) {
    return E_NOTIMPL;
}

HRESULT clsTOFGlobals::bUserPressedEnter(int16_t, bool*) {
    return E_NOTIMPL;
}

HRESULT clsTOFGlobals::ThrowErrorIfInstrumentFaultIsActive() {
    return E_NOTIMPL;
}

HRESULT clsTOFGlobals::InstrumentHasFaulted(bool*) {
    return E_NOTIMPL;
}

HRESULT clsTOFGlobals::get_MSOptionDecoder(int32_t, Variant*) {
    return E_NOTIMPL;
}

HRESULT clsTOFGlobals::GetSignalBufferService(IUnknown**) {
    return E_NOTIMPL;
}

HRESULT clsTOFGlobals::GetQuickCalibOnlyXMLFlagName(Bstr*) {
    return E_NOTIMPL;
}

HRESULT clsTOFGlobals::GetSetpointValueDirectToFW(int32_t, double*) {
    return E_NOTIMPL;
}

HRESULT clsTOFGlobals::SetSetpointValueDirectToFW(int32_t, float, float*) {
    return E_NOTIMPL;
}
