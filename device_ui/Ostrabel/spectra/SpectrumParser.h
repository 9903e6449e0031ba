// SpectrumParser: the tune library's class through which the autotune server,
// the tune panel, the ramp server and the calibration library take spectra
// from the driver and measure calibrant peaks in them. An instance creates at
// construction its own instrument globals (bound to the driver), tune
// globals, tune parameters, tune preferences and abort channel, and keeps the
// driver's control interface (set by the calibrant members), the metadata
// positions of the experiment index and the polarity, the per-mass search
// windows and the binary-search log. The members throw VbError for the
// library's own callers; the interface members return it as their result.
// Used on its creator's thread; the fetch pumps that thread's queued tasks.
#pragma once

#include <string>
#include <vector>

#include "BrolNotify.h"
#include "Marrowick.h"
#include "QvlMSParameterInterfaces.h"
#include "TOFTuneLib.h"
#include "clsTOFGlobals.h"
#include "comObject.h"
#include "shell/AbortHelper.h"
#include "shell/TuneGlobals.h"
#include "shell/modStartup.h"
#include "textStream.h"
#include "tuneFiles/clsTuneParamsXML.h"
#include "tuneFiles/clsTunePrefsXML.h"

class TraceObj;

// The sample indexes (whole numbers, kNoMassIndex where a window mass lies
// outside the spectrum) of one mass's search window.
struct MassTimeWindow {
    double startIndex = -1.0;
    double endIndex = -1.0;
};

class SpectrumParser : public ComObjectRoot, public _SpectrumParser {
  public:
    using Interfaces =
        ComInterfaces<ComInterface<_SpectrumParser>, ComInterface<IDispatch, _SpectrumParser>>;
    static ComModule& comModule() { return ostrabel::comModule(); }

    SpectrumParser();

    // ---- _SpectrumParser, in slot order
    HRESULT VerifyInstrumentIsShowingValidCalibrantSpectrum() override;
    HRESULT GetPeakInfoForCalibrantMasses(const Variant& varCalibrantMasses,
                                          double* dPeakFindTimeWindow, Variant* peakInfo) override;
    HRESULT GetPeakListsForCalibrantMasses(const Variant& varCalibrantMasses,
                                           Variant* peakLists) override;
    HRESULT FindPeakForMass(int32_t massIndex, double dSpectrumStartTimeInNS, const Variant& vYData,
                            PeakAttribs* peakInfoInNanoseconds, PeakAttribs* peakInfoInAmu,
                            double* baseLine, IQvlTskMTCalc* pMTObj, int32_t* result) override;
    HRESULT FindPeakListForMass(int32_t massIndex, double dSpectrumStartTimeInNS,
                                const Variant& vYData, IQvlTskPeakList** peakList, double baseLine,
                                IQvlTskMTCalc* pMTObj, int32_t PeakInfoUnits,
                                int32_t* result) override;
    HRESULT GetNewSpectrumAndVerifyDataIsPopulated(Variant* vMassData, Variant* vYData,
                                                   Variant* vMetaData,
                                                   double* dSpectrumStartTimeInNS,
                                                   bool* bUserHasCancelledRampInGUI) override;
    HRESULT CalculateTimeIndex(const Variant& vMassData, IQvlTskMTCalc* mtDLL,
                               const SafeArray& mList, double deltaMass, float percentT) override;
    HRESULT GetMassArrayIndexForThisMass(const Variant& vMassData, double mass,
                                         int32_t* index) override;
    HRESULT GetPeakAttribute(int32_t CalcType, double targetMass, double dMassWindow,
                             bool bOKToReturnZero, bool bThrowErrorOnNoPeaksFound,
                             double* value) override;
    HRESULT GetPeakAttributes(double targetMass, double dMassWindow, int32_t PeakInfoUnits,
                              bool bThrowErrorOnNoPeaksFound, PeakAttribs* record) override;
    HRESULT GetPeakListOfOnlyThisOneMass(double targetMass, double dMassWindow,
                                         int32_t PeakInfoUnits,
                                         IQvlTskPeakList** peakList) override;
    HRESULT GetPeakList(double dTimeToStartSearchInNS, double dTimeToEndSearchInNS,
                        int32_t MaxPeaks, IQvlTskPeakList** peakList) override;
    HRESULT AbundancesAreBelowDualGainThreshold(const Variant& varCalibrantMasses,
                                                double dMassWindow, bool* below) override;
    HRESULT BinaryAdjustAbundanceDownUsingThisSetpoint(int32_t IdxOfSetpointToAdjust, double mz,
                                                       double AbTarget, double dmz,
                                                       const Variant& bLowerThisSPToReduceAbundance,
                                                       double StartingMinSPValue,
                                                       double StartingMaxSPValue,
                                                       double SPResolution, double* value) override;

    // ---- The same members for the library's own callers; they throw VbError.
    void verifyInstrumentIsShowingValidCalibrantSpectrum();
    Variant getPeakInfoForCalibrantMasses(const Variant& varCalibrantMasses,
                                          double& dPeakFindTimeWindow);
    Variant getPeakListsForCalibrantMasses(const Variant& varCalibrantMasses);
    int32_t findPeakForMass(int32_t massIndex, double dSpectrumStartTimeInNS, const Variant& vYData,
                            PeakAttribs& peakInfoInNanoseconds, PeakAttribs& peakInfoInAmu,
                            double& baseLine, IQvlTskMTCalc* pMTObj);
    int32_t findPeakListForMass(int32_t massIndex, double dSpectrumStartTimeInNS,
                                const Variant& vYData, ComPtr<IQvlTskPeakList>& peakList,
                                double baseLine, IQvlTskMTCalc* pMTObj,
                                int32_t PeakInfoUnits = enumPeakInfoUnits::amu);
    void getNewSpectrumAndVerifyDataIsPopulated(Variant& vMassData, Variant& vYData,
                                                Variant& vMetaData, double& dSpectrumStartTimeInNS,
                                                bool& bUserHasCancelledRampInGUI);
    void calculateTimeIndex(const Variant& vMassData, IQvlTskMTCalc* mtDLL,
                            const std::vector<double>& mList, double deltaMass, float percentT);
    int32_t getMassArrayIndexForThisMass(const Variant& vMassData, double mass);
    double getPeakAttribute(int32_t CalcType, double targetMass,
                            double dMassWindow = kDefaultPeakMassWindow,
                            bool bOKToReturnZero = false, bool bThrowErrorOnNoPeaksFound = true);
    PeakAttribs getPeakAttributes(double targetMass, double dMassWindow = kDefaultPeakMassWindow,
                                  int32_t PeakInfoUnits = enumPeakInfoUnits::amu,
                                  bool bThrowErrorOnNoPeaksFound = true);
    ComPtr<IQvlTskPeakList>
    getPeakListOfOnlyThisOneMass(double targetMass, double dMassWindow = kDefaultPeakMassWindow,
                                 int32_t PeakInfoUnits = enumPeakInfoUnits::amu);
    ComPtr<IQvlTskPeakList> getPeakList(double dTimeToStartSearchInNS, double dTimeToEndSearchInNS,
                                        int32_t MaxPeaks = 0);
    bool abundancesAreBelowDualGainThreshold(const Variant& varCalibrantMasses,
                                             double dMassWindow = kDefaultDualGainMassWindow);
    double binaryAdjustAbundanceDownUsingThisSetpoint(
        int32_t IdxOfSetpointToAdjust, double mz, double AbTarget,
        double dmz = kDefaultBinarySearchMassWindow,
        const Variant& bLowerThisSPToReduceAbundance = Variant::fromBool(true),
        double StartingMinSPValue = kSetpointSearchValueNotGiven,
        double StartingMaxSPValue = kSetpointSearchValueNotGiven,
        double SPResolution = kSetpointSearchValueNotGiven);

    // The search windows of the last CalculateTimeIndex (empty before it).
    const std::vector<MassTimeWindow>& timeWindows() const { return timeWindows_; }

  private:
    friend class SpectrumParserTestAccess;

    // ---- Private members, in declaration order
    bool IsDataReturnedFromGetNextSpectrumPopulated(const Variant& vMassData, const Variant& vYData,
                                                    const Variant& vMetaData);
    Variant GetPeakAbForThisMass(double& mass);
    int32_t WaitForSpectrumWithProperPolarityAndExperimentIndex(Variant& vMassData, Variant& vYData,
                                                                Variant& vMetaDesc,
                                                                Variant& vMetaData,
                                                                double& dSpectrumStartTimeInNS,
                                                                bool& bUserHasCancelledRampInGUI);
    bool ReturnedSpectrumIsOfSoughtPolarity(const Variant& vMetaData);
    double GetNextSpectrumYDataIndex_to_TimeIndex(double dArrayIndex,
                                                  double dSpectrumStartTimeInNS);
    void GetMetaDataIndexesForExperimentIdxAndPolarity(const Variant& vMetaDesc);
    int32_t FindIndexOfMostAbundantMasses(const Variant& varCalibrantMasses);
    double BinaryAdjustAbundanceDownUsingThisSetpoint_Fast(
        int32_t IdxOfSetpointToAdjust, double mz, double AbTarget, double dmz,
        const Variant& bLowerThisSPToReduceAbundance, double StartingMinSPValue,
        double StartingMaxSPValue, double SPResolution);
    void WriteLineToBinarySearchLogFile(const std::string& line);
    int32_t GetAveragedPeakAbundance(double mz, int32_t measurements);
    bool CheckInstrumentReadyState();

    // ---- Helpers
    // The driver's interfaces as the instrument globals hold them (error 91
    // when the globals found no driver).
    IQvlMSSetpoints& setpoints() const;
    IQvlMSActuals& actuals() const;
    IQvlMSCalibrations& calibrations() const;
    IMSControl& control() const;
    // A setpoint in the tune globals' time and scan segment.
    Variant tuneSetpointValue(int32_t index) const;
    // The finder's list of one window search, steps shared by the two searches.
    struct WindowSearch {
        ComPtr<IQvlTskPeakFindParams> settings;
        ComPtr<IQvlTskPeakList> list;
        int32_t count = 0;
        double largest = 0.0;
        int32_t upperBound = -1;
    };
    WindowSearch searchWindow(TraceObj& trace, int32_t massIndex, double dSpectrumStartTimeInNS,
                              const Variant& vYData, bool traceMassTime);
    // The sampling interval in ns (the globals' bin width in seconds x 1e9).
    double binWidthNs();
    // A new finder with the settings every search of this class makes.
    ComPtr<IQvlTskPeakFinder> newPeakFinder(ComPtr<IQvlTskPeakFindParams>& settings);
    // The driver's calibration of the tune polarity (a new copy).
    ComPtr<IQvlTskMTCalc> tunePolarityCalculator();
    // Up to two spectra for the window of a mass (made through the driver's
    // calibration of the tune polarity, which `calculator` receives); the
    // list of the last one.
    ComPtr<IQvlTskPeakList> peakListAroundMass(double targetMass, double dMassWindow,
                                               bool traceWindow, ComPtr<IQvlTskMTCalc>& calculator);
    // The driver call of the fetch, the three variants cleared before it.
    void getNextSpectrum(Variant& vMassData, Variant& vYData, Variant& vMetaData,
                         double& dSpectrumStartTimeInNS, int32_t& experimentIndex,
                         double& retentionTime);
    void writeTuneLog(const std::string& line);

    // ---- State
    ComPtr<IMSControl> pMSControl_;           // set by the calibrant members
    ComPtr<IBrolDataAccess> pDataAccess_;     // queried with it, not used further
    ComPtr<clsTOFGlobals> globals_;           // bound to the driver at construction
    ComPtr<TuneGlobals> tuneGlobals_;         // segments, tune log, setpoint routines
    ComPtr<clsTuneParamsXML> tuneParams_;     // autotune limit values
    ComPtr<clsTunePrefsXML> tunePrefs_;       // preferences, fault injection
    ComPtr<AbortHelper> abort_;               // the cross-process abort flag
    ComPtr<ITextStream> binarySearchLog_;     // opened on the first logged line
    int32_t experimentIndexPosition_ = 0;     // metadata entry of the experiment index
    int32_t polarityPosition_ = 0;            // metadata entry of the tune polarity
    std::vector<MassTimeWindow> timeWindows_; // per mass of the last CalculateTimeIndex
    // The integer copy of a search's abundances where the spectrum's are not
    // 32-bit integers already, its storage kept for the next search of a
    // spectrum of the same size.
    SafeArray abundanceCopy_ = SafeArray::vector(VT_I4, 0);

    // ---- Calibrant peaks, the dual-gain test and the abundance reduction:
    // their shared steps and the search's view of this instance.
  public:
    // The records of a peak-info array: unit 0 (ns) or 1 (amu), mass index.
    static PeakAttribs peakInfoRecord(const Variant& peakInfo, int32_t unit, int32_t mass);

  private:
    friend class SpectrumParserSearchInstrument;
    // One spectrum of the tune polarity with what the calibrant members
    // measure in it.
    struct CalibrantSpectrum {
        Variant vMassData, vYData, vMetaDesc, vMetaData;
        double dSpectrumStartTimeInNS = 0.0;
        ComPtr<IQvlTskMTCalc> calculator;
    };
    void refreshDriverInterfaces();
    Variant zeroScintillator(const TraceObj& trace, bool& zeroed);
    void putTuneSetpointValue(int32_t index, const Variant& value);
    std::vector<double> calibrantMassList(const Variant& varCalibrantMasses);
    CalibrantSpectrum waitForCalibrantSpectrum(const std::vector<double>& masses, double window);
    double minimumAcceptableAbundance();
    double peakFindWindowPreference();
    void logPeakHeight(const char* label, const char* indexName, int32_t i, double mass,
                       const std::string& field, double height);
};
