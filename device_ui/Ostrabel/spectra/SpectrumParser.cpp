// SpectrumParser as a whole (see SpectrumParser.h): construction, the
// helpers every group of members shares, the interface members (each runs
// its library member and answers the raised error as its result), and the
// class's entry in the class registry, whose factory answers an error raised
// by the construction as the creation's result.
#include "spectra/SpectrumParser.h"

#include "classRegistry.h"
#include "spectra/peakWindows.h"
#include "trace.h"
#include "tuneErrors.h"

SpectrumParser::SpectrumParser() {
    ostrabel::modStartup();
    globals_ = makeComObject<clsTOFGlobals>();
    globals_->init();
    tuneGlobals_ = makeComObject<TuneGlobals>();
    tuneParams_ = makeComObject<clsTuneParamsXML>();
    tunePrefs_ = makeComObject<clsTunePrefsXML>();
    abort_ = makeComObject<AbortHelper>();
}

// ---- Helpers

namespace {

template <class I>
I& held(const ComPtr<I>& pointer) {
    if (!pointer)
        throw objectNotSet();
    return *pointer;
}

} // namespace

IQvlMSSetpoints& SpectrumParser::setpoints() const {
    return held(globals_->setpoints());
}

IQvlMSActuals& SpectrumParser::actuals() const {
    return held(globals_->actuals());
}

IQvlMSCalibrations& SpectrumParser::calibrations() const {
    return held(globals_->calibration());
}

IMSControl& SpectrumParser::control() const {
    return held(globals_->control());
}

Variant SpectrumParser::tuneSetpointValue(int32_t index) const {
    int32_t timeSegment = 0;
    int32_t scanSegment = 0;
    vbCheck(tuneGlobals_->get_CurrentTimeSegment(&timeSegment));
    vbCheck(tuneGlobals_->get_CurrentScanSegment(&scanSegment));
    Variant value;
    vbCheck(setpoints().get_SetpointValue(index, timeSegment, scanSegment, &value));
    return value;
}

double SpectrumParser::binWidthNs() {
    double seconds = 0.0;
    vbCheck(globals_->GetBinWidthInSecondsAsDouble(&seconds));
    return seconds * 1e9;
}

ComPtr<IQvlTskMTCalc> SpectrumParser::tunePolarityCalculator() {
    const int32_t polarity = checked(CLng(tuneSetpointValue(SetpointIndexes::eTunePolarity)));
    ComPtr<IUnknown> object;
    vbCheck(calibrations().GetCalibrationCoefficients(polarity, object.put()));
    ComPtr<IQvlTskMTCalc> calculator = object.as<IQvlTskMTCalc>();
    if (!calculator)
        throw objectNotSet();
    return calculator;
}

void SpectrumParser::writeTuneLog(const std::string& line) {
    vbCheck(tuneGlobals_->WriteLineToTuneLogFile(Bstr(line)));
}

// ---- _SpectrumParser

HRESULT SpectrumParser::VerifyInstrumentIsShowingValidCalibrantSpectrum() {
    return vbCall([&] { verifyInstrumentIsShowingValidCalibrantSpectrum(); });
}

HRESULT SpectrumParser::GetPeakInfoForCalibrantMasses(const Variant& varCalibrantMasses,
                                                      double* dPeakFindTimeWindow,
                                                      Variant* peakInfo) {
    if (!dPeakFindTimeWindow || !peakInfo)
        return E_POINTER;
    return vbCall([&] {
        *peakInfo = getPeakInfoForCalibrantMasses(varCalibrantMasses, *dPeakFindTimeWindow);
    });
}

HRESULT SpectrumParser::GetPeakListsForCalibrantMasses(const Variant& varCalibrantMasses,
                                                       Variant* peakLists) {
    if (!peakLists)
        return E_POINTER;
    return vbCall([&] { *peakLists = getPeakListsForCalibrantMasses(varCalibrantMasses); });
}

HRESULT SpectrumParser::FindPeakForMass(int32_t massIndex, double dSpectrumStartTimeInNS,
                                        const Variant& vYData, PeakAttribs* peakInfoInNanoseconds,
                                        PeakAttribs* peakInfoInAmu, double* baseLine,
                                        IQvlTskMTCalc* pMTObj, int32_t* result) {
    if (!peakInfoInNanoseconds || !peakInfoInAmu || !baseLine || !result)
        return E_POINTER;
    return vbCall([&] {
        *result = findPeakForMass(massIndex, dSpectrumStartTimeInNS, vYData, *peakInfoInNanoseconds,
                                  *peakInfoInAmu, *baseLine, pMTObj);
    });
}

HRESULT SpectrumParser::FindPeakListForMass(int32_t massIndex, double dSpectrumStartTimeInNS,
                                            const Variant& vYData, IQvlTskPeakList** peakList,
                                            double baseLine, IQvlTskMTCalc* pMTObj,
                                            int32_t PeakInfoUnits, int32_t* result) {
    if (!peakList || !result)
        return E_POINTER;
    // The list the search reached stays the caller's, also on a failure.
    ComPtr<IQvlTskPeakList> list;
    list.attach(*peakList);
    *peakList = nullptr;
    const HRESULT hr = vbCall([&] {
        *result = findPeakListForMass(massIndex, dSpectrumStartTimeInNS, vYData, list, baseLine,
                                      pMTObj, PeakInfoUnits);
    });
    *peakList = list.detach();
    return hr;
}

HRESULT SpectrumParser::GetNewSpectrumAndVerifyDataIsPopulated(Variant* vMassData, Variant* vYData,
                                                               Variant* vMetaData,
                                                               double* dSpectrumStartTimeInNS,
                                                               bool* bUserHasCancelledRampInGUI) {
    if (!vMassData || !vYData || !vMetaData || !dSpectrumStartTimeInNS ||
        !bUserHasCancelledRampInGUI)
        return E_POINTER;
    return vbCall([&] {
        getNewSpectrumAndVerifyDataIsPopulated(
            *vMassData, *vYData, *vMetaData, *dSpectrumStartTimeInNS, *bUserHasCancelledRampInGUI);
    });
}

HRESULT SpectrumParser::CalculateTimeIndex(const Variant& vMassData, IQvlTskMTCalc* mtDLL,
                                           const SafeArray& mList, double deltaMass,
                                           float percentT) {
    return vbCall(
        [&] { calculateTimeIndex(vMassData, mtDLL, arrayAsDoubles(mList), deltaMass, percentT); });
}

HRESULT SpectrumParser::GetMassArrayIndexForThisMass(const Variant& vMassData, double mass,
                                                     int32_t* index) {
    if (!index)
        return E_POINTER;
    return vbCall([&] { *index = getMassArrayIndexForThisMass(vMassData, mass); });
}

HRESULT SpectrumParser::GetPeakAttribute(int32_t CalcType, double targetMass, double dMassWindow,
                                         bool bOKToReturnZero, bool bThrowErrorOnNoPeaksFound,
                                         double* value) {
    if (!value)
        return E_POINTER;
    return vbCall([&] {
        *value = getPeakAttribute(CalcType, targetMass, dMassWindow, bOKToReturnZero,
                                  bThrowErrorOnNoPeaksFound);
    });
}

HRESULT SpectrumParser::GetPeakAttributes(double targetMass, double dMassWindow,
                                          int32_t PeakInfoUnits, bool bThrowErrorOnNoPeaksFound,
                                          PeakAttribs* record) {
    if (!record)
        return E_POINTER;
    return vbCall([&] {
        *record =
            getPeakAttributes(targetMass, dMassWindow, PeakInfoUnits, bThrowErrorOnNoPeaksFound);
    });
}

HRESULT SpectrumParser::GetPeakListOfOnlyThisOneMass(double targetMass, double dMassWindow,
                                                     int32_t PeakInfoUnits,
                                                     IQvlTskPeakList** peakList) {
    if (!peakList)
        return E_POINTER;
    *peakList = nullptr;
    return vbCall([&] {
        *peakList = getPeakListOfOnlyThisOneMass(targetMass, dMassWindow, PeakInfoUnits).detach();
    });
}

HRESULT SpectrumParser::GetPeakList(double dTimeToStartSearchInNS, double dTimeToEndSearchInNS,
                                    int32_t MaxPeaks, IQvlTskPeakList** peakList) {
    if (!peakList)
        return E_POINTER;
    *peakList = nullptr;
    return vbCall([&] {
        *peakList = getPeakList(dTimeToStartSearchInNS, dTimeToEndSearchInNS, MaxPeaks).detach();
    });
}

HRESULT SpectrumParser::AbundancesAreBelowDualGainThreshold(const Variant& varCalibrantMasses,
                                                            double dMassWindow, bool* below) {
    if (!below)
        return E_POINTER;
    return vbCall(
        [&] { *below = abundancesAreBelowDualGainThreshold(varCalibrantMasses, dMassWindow); });
}

HRESULT SpectrumParser::BinaryAdjustAbundanceDownUsingThisSetpoint(
    int32_t IdxOfSetpointToAdjust, double mz, double AbTarget, double dmz,
    const Variant& bLowerThisSPToReduceAbundance, double StartingMinSPValue,
    double StartingMaxSPValue, double SPResolution, double* value) {
    if (!value)
        return E_POINTER;
    return vbCall([&] {
        *value = binaryAdjustAbundanceDownUsingThisSetpoint(
            IdxOfSetpointToAdjust, mz, AbTarget, dmz, bLowerThisSPToReduceAbundance,
            StartingMinSPValue, StartingMaxSPValue, SPResolution);
    });
}

// ---- Class registry

namespace {

// Creates a SpectrumParser for each CreateInstance; an error the
// construction raises (no tune folder, a driver without an interface) is the
// creation's result.
class SpectrumParserFactory : public ComObjectRoot, public IClassFactory {
  public:
    using Interfaces = ComInterfaces<ComInterface<IClassFactory>>;

    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        HRESULT hr = S_OK;
        const HRESULT made = vbCall([&] { hr = createComObject<SpectrumParser>(iid, object); });
        return FAILED(made) ? made : hr;
    }
    HRESULT LockServer(bool lock) override {
        lock ? ostrabel::comModule().lock() : ostrabel::comModule().unlock();
        return S_OK;
    }
};

class SpectrumParserRegistration {
  public:
    SpectrumParserRegistration()
        : cookie_(ClassRegistry::instance().registerClass(
              {CLSID_SpectrumParser, kProgId_SpectrumParser, "", "SpectrumParser", "Apartment"},
              ComPtr<IClassFactory>(makeComObject<SpectrumParserFactory>()))) {}
    ~SpectrumParserRegistration() { ClassRegistry::instance().revoke(cookie_); }

  private:
    ClassRegistry::Cookie cookie_;
};

const SpectrumParserRegistration g_spectrumParserRegistration;

} // namespace
