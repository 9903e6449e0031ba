// The type library TOFTuneLib of the tune library: the identities of the
// library, its classes and their default interfaces, the interfaces of the
// tune preferences, the abort channel, the tune parameters and the calibrant
// mass lists, and the enumerations and record the tuning side shares
// (autotune status codes, tune step identifiers, sampling rates,
// polarities). Each enumeration is its own scope; a class's programmatic
// identifier is "TOFTuneLib." + its name.
#pragma once

#include <cstdint>

#include "QvlTskMTCalc.h"
#include "QvlTskPeakFind.h"
#include "bstr.h"
#include "comVariant.h"
#include "guid.h"
#include "safeArray.h"
#include "typeLibMembers.h"
#include "unknown.h"

namespace TOFTuneLib {
inline constexpr GUID libraryId = makeGuid("{17BAD744-87D4-47E7-A98D-043FA450702E}");
inline constexpr uint16_t majorVersion = 25;
inline constexpr uint16_t minorVersion = 0;
inline constexpr uint32_t locale = 0x409;
inline constexpr const char* documentation =
    "Quorvel TOF/ZIRI Shared Tune variables, methods, etc.";
} // namespace TOFTuneLib

inline constexpr CLSID CLSID_clsTunePrefsXML = makeGuid("{0487A79A-CD93-4CDD-883D-507EFF7924EC}");
inline constexpr CLSID CLSID_AbortHelper = makeGuid("{DF743572-81A2-4EA9-8C4C-F3D5D1C0B140}");
inline constexpr CLSID CLSID_SpectrumParser = makeGuid("{7F409FCB-677F-4017-BA4D-30B2961FE5CA}");
inline constexpr CLSID CLSID_CalMassList = makeGuid("{EDEA514F-E2CA-4FFB-82B4-C42ADB4F6AB9}");
inline constexpr CLSID CLSID_clsTuneParamsXML = makeGuid("{9F4B41C9-70D0-402E-B48E-45B916C06E2D}");
inline constexpr CLSID CLSID_TuneGlobals = makeGuid("{08781FF5-94A1-44FC-A1B0-EE2DB09FDE6F}");
inline constexpr IID IID__SpectrumParser = makeGuid("{737F5F7E-BD07-4E99-A76B-AFFCF713ACCC}");
inline constexpr IID IID__CalMassList = makeGuid("{A88E53BD-635F-4811-8AD3-7B2B2AD952D2}");
inline constexpr IID IID__TuneGlobals = makeGuid("{41488664-5B5F-4B5B-9516-1D281DA3E4D9}");

inline constexpr const char* kProgId_clsTunePrefsXML = "TOFTuneLib.clsTunePrefsXML";
inline constexpr const char* kProgId_AbortHelper = "TOFTuneLib.AbortHelper";
inline constexpr const char* kProgId_clsTuneParamsXML = "TOFTuneLib.clsTuneParamsXML";
inline constexpr const char* kProgId_CalMassList = "TOFTuneLib.CalMassList";
inline constexpr const char* kProgId_TuneGlobals = "TOFTuneLib.TuneGlobals";

// Single settings of TunePreferences.xml by key (a child of the root
// TunePreferences). A read uses the instance's cached document and loads the
// file first when there is none or bReOpenXMLFile is true; a write always
// reloads, sets the text and saves. Errors: -904 (file, key), -905 (root).
struct _clsTunePrefsXML : IDispatch {
    static constexpr IID iid = makeGuid("{24663466-5367-48BB-83B6-3E6642A8F9EB}");
    virtual HRESULT GetTunePreference(const Bstr& ParamName, bool bReOpenXMLFile, Bstr* value) = 0;
    virtual HRESULT WriteTunePreference(const Bstr& strParamName,
                                        const Bstr& strNewParameterValue) = 0;
};

// The abort channel between the processes of the tuning side: the text of
// AbortFlag in TunePreferences.xml, "0" when no abort is requested.
struct _AbortHelper : IDispatch {
    static constexpr IID iid = makeGuid("{2CAEB1C5-1022-4BAC-964F-9DA729FBA95B}");
    // Reads the flag fresh from the file: true unless its text is exactly "0".
    virtual HRESULT UserHasClickedAbort(bool* aborted) = 0;
    virtual HRESULT Reset() = 0;                       // writes "0"
    virtual HRESULT TriggerAbort(Variant* result) = 0; // writes "1"; an empty result
};

// Numbers of TuneParams.xml by group (or path) and name, and the autotune
// permission of a polarity and source. Errors: -904 (file, value), -905
// (group or path), -906 (a group the member does not take), 13 (a text that
// is no number).
struct _clsTuneParamsXML : IDispatch {
    static constexpr IID iid = makeGuid("{12B3887A-8B43-485D-8A47-AEDA429E4A59}");
    virtual HRESULT GetTuneParamByXMLPath(const Bstr& XMLPath, const Bstr& ParamName,
                                          bool bReOpenXMLFile, double* value) = 0;
    // strAltTreeNode: "AutotuneParameters" or "ManualTuneParameters".
    virtual HRESULT WriteTuneParamValue(const Bstr& ParamGroupName, const Bstr& strParamName,
                                        const Bstr& strNewParamValue,
                                        const Bstr& strAltTreeNode) = 0;
    virtual HRESULT GetAutoParm(const Bstr& LimitGroupType, int32_t LimitType, bool bReOpenXMLFile,
                                double* value) = 0;
    virtual HRESULT GetAutotuneLimitValue(const Bstr& LimitGroupType, const Bstr& ParamName,
                                          bool bReOpenXMLFile, double* value) = 0;
    virtual HRESULT GetManualTuneValue(const Bstr& GroupType, const Bstr& ParamName,
                                       bool bReOpenXMLFile, double* value) = 0;
    virtual HRESULT IsThisSourceSupportedForAutotuning(const Bstr& strPolarity,
                                                       const Bstr& StrSourceType,
                                                       bool* supported) = 0;
    virtual HRESULT GetAutotuneParameterXMLPath(Bstr* fileName) = 0;
};

// The calibrant mass lists of one file, one per ion source and polarity (the
// Configuration elements of the root ZIDA_MassListConfiguration, attributes
// IonSource and IonPolarity), each held as a list text: one line per mass,
// the Used flag text, a tab and the mass text, lines joined by a line feed.
// Lists are found by source and polarity without regard to case. Errors: -1
// with a description; conversions fail with the language's errors.
struct _CalMassList : IDispatch {
    static constexpr IID iid = IID__CalMassList;
    // Every mass of one list straight from the file (Used not looked at);
    // an open file and its unsaved changes stay as they are. VT_R8, from 0.
    virtual HRESULT GetMassListArrayFromFile(const Bstr& fileName, const Bstr& sourceType,
                                             const Bstr& polarity, SafeArray* masses) = 0;
    virtual HRESULT OpenMassListFile(const Bstr& fileName) = 0;
    virtual HRESULT CloseMassListFile() = 0;
    // Writes the changed lists into the document and saves it; a null
    // (omitted) name counts as empty and fails.
    virtual HRESULT SaveMassListToFile(const Bstr& fileName) = 0;
    // The lines of one list text (VT_BSTR, from 0).
    virtual HRESULT GetMassListArray(const Bstr& sourceType, const Bstr& polarity,
                                     SafeArray* lines) = 0;
    virtual HRESULT GetMassList(const Bstr& sourceType, const Bstr& polarity, Bstr* massList) = 0;
    virtual HRESULT UpdateMassList(const Bstr& sourceType, const Bstr& polarity,
                                   const Bstr& massList) = 0;
    virtual HRESULT IsMassListDirty(const Bstr& sourceType, const Bstr& polarity, bool* dirty) = 0;
    virtual HRESULT AnyMassListsDirty(bool* dirty) = 0;
};

inline constexpr const char* kDefaultTuneParamTree = "AutotuneParameters";

// Spectra of the driver and the peaks of calibrant masses in them. A search
// window table (CalculateTimeIndex) holds, per mass of the last list, the
// sample indexes of the window's two ends; the searches read the entry of
// their mass index. Peak records are in ns as found, in m/z after conversion
// through a mass-time calculator. An argument the automation clients may
// leave out takes the default named beside it (an empty variant for an
// omitted mass list). Booleans are true/false; peak lists are handed out
// with a reference the caller releases.
inline constexpr double kDefaultPeakMassWindow = 0.2;             // amu, either side
inline constexpr double kDefaultDualGainMassWindow = 10.0;        // amu
inline constexpr double kDefaultBinarySearchMassWindow = 30.0;    // amu, traced only
inline constexpr double kPeakFindWindowFromPreferences = -1.0;    // percent of flight time
inline constexpr double kSetpointSearchValueNotGiven = -123456789.0;
// The description of the error (-1) GetPeakAttribute(s) raise for a window
// without peaks; callers that go on without the peak tell it apart by it.
inline constexpr const char* kNoPeaksDescription = "No peaks returned by peakfinder";
struct _SpectrumParser : IDispatch {
    static constexpr IID iid = IID__SpectrumParser;
    virtual HRESULT VerifyInstrumentIsShowingValidCalibrantSpectrum() = 0;
    // peakInfo: records (ns row 0, amu row 1) by mass; dPeakFindTimeWindow
    // -1 takes the preference and receives its value.
    virtual HRESULT GetPeakInfoForCalibrantMasses(const Variant& varCalibrantMasses,
                                                  double* dPeakFindTimeWindow,
                                                  Variant* peakInfo) = 0;
    virtual HRESULT GetPeakListsForCalibrantMasses(const Variant& varCalibrantMasses,
                                                   Variant* peakLists) = 0;
    // *result 1 with both records and the baseline written, 0 (outputs as
    // passed) when the highest peak's centre is not strictly inside the window.
    virtual HRESULT FindPeakForMass(int32_t massIndex, double dSpectrumStartTimeInNS,
                                    const Variant& vYData, PeakAttribs* peakInfoInNanoseconds,
                                    PeakAttribs* peakInfoInAmu, double* baseLine,
                                    IQvlTskMTCalc* pMTObj, int32_t* result) = 0;
    // *peakList receives the sorted list (in m/z for amu when a peak was found).
    virtual HRESULT FindPeakListForMass(int32_t massIndex, double dSpectrumStartTimeInNS,
                                        const Variant& vYData, IQvlTskPeakList** peakList,
                                        double baseLine, IQvlTskMTCalc* pMTObj,
                                        int32_t PeakInfoUnits, int32_t* result) = 0;
    virtual HRESULT GetNewSpectrumAndVerifyDataIsPopulated(Variant* vMassData, Variant* vYData,
                                                           Variant* vMetaData,
                                                           double* dSpectrumStartTimeInNS,
                                                           bool* bUserHasCancelledRampInGUI) = 0;
    // mList: the masses (VT_R8 from 0); percentT above 0: windows of that
    // percentage of each flight time, else deltaMass amu either side.
    virtual HRESULT CalculateTimeIndex(const Variant& vMassData, IQvlTskMTCalc* mtDLL,
                                       const SafeArray& mList, double deltaMass,
                                       float percentT) = 0;
    virtual HRESULT GetMassArrayIndexForThisMass(const Variant& vMassData, double mass,
                                                 int32_t* index) = 0;
    // CalcType: a PeakCalculationtype value (kDefaultPeakMassWindow, false, true).
    virtual HRESULT GetPeakAttribute(int32_t CalcType, double targetMass, double dMassWindow,
                                     bool bOKToReturnZero, bool bThrowErrorOnNoPeaksFound,
                                     double* value) = 0;
    virtual HRESULT GetPeakAttributes(double targetMass, double dMassWindow,
                                      int32_t PeakInfoUnits, bool bThrowErrorOnNoPeaksFound,
                                      PeakAttribs* record) = 0;
    virtual HRESULT GetPeakListOfOnlyThisOneMass(double targetMass, double dMassWindow,
                                                 int32_t PeakInfoUnits,
                                                 IQvlTskPeakList** peakList) = 0;
    // MaxPeaks 0 or less leaves the finder's own maximum.
    virtual HRESULT GetPeakList(double dTimeToStartSearchInNS, double dTimeToEndSearchInNS,
                                int32_t MaxPeaks, IQvlTskPeakList** peakList) = 0;
    virtual HRESULT AbundancesAreBelowDualGainThreshold(const Variant& varCalibrantMasses,
                                                        double dMassWindow, bool* below) = 0;
    // bLowerThisSPToReduceAbundance: an empty variant counts as true; the last
    // three take kSetpointSearchValueNotGiven when left out.
    virtual HRESULT BinaryAdjustAbundanceDownUsingThisSetpoint(
        int32_t IdxOfSetpointToAdjust, double mz, double AbTarget, double dmz,
        const Variant& bLowerThisSPToReduceAbundance, double StartingMinSPValue,
        double StartingMaxSPValue, double SPResolution, double* value) = 0;
};
inline constexpr const char* kProgId_SpectrumParser = "TOFTuneLib.SpectrumParser";

// The unit of peak positions and widths in the spectrum parser's peak lists.
#define TYPELIB_ENUM_PEAK_INFO_UNITS(X)                                                            \
    X(ns, 0)                                                                                       \
    X(amu, 1)
namespace enumPeakInfoUnits {
enum Value : int32_t { TYPELIB_ENUM_PEAK_INFO_UNITS(TYPELIB_ENUM_VALUE) };
inline constexpr TypeLibMember members[] = {TYPELIB_ENUM_PEAK_INFO_UNITS(TYPELIB_MEMBER)};
} // namespace enumPeakInfoUnits

// The result of the settling wait of a setpoint write.
#define TYPELIB_SETPOINT_MODIFICATION_RETURN_CODES(X)                                              \
    X(Success, 0)                                                                                  \
    X(Timeout, 1)                                                                                  \
    X(UserAborted, 2)                                                                              \
    X(UnexpectedError, 3)
namespace SetpointModificationReturnCodes {
enum Value : int32_t { TYPELIB_SETPOINT_MODIFICATION_RETURN_CODES(TYPELIB_ENUM_VALUE) };
inline constexpr TypeLibMember members[] = {
    TYPELIB_SETPOINT_MODIFICATION_RETURN_CODES(TYPELIB_MEMBER)};
} // namespace SetpointModificationReturnCodes

// Published for clients; no member takes or returns it.
struct META_INDEX {
    int32_t lExpIndex = 0;
    int32_t lPolarityIndex = 0;
};

#define TYPELIB_MASS_RANGE_COMBO_BOX_SELECTION(X)                                                  \
    X(MassRangeComboBoxSelection_Low, 0)                                                           \
    X(MassRangeComboBoxSelection_Standard, 1)                                                      \
    X(MassRangeComboBoxSelection_High, 2)
namespace MassRangeComboBoxSelection {
enum Value : int32_t { TYPELIB_MASS_RANGE_COMBO_BOX_SELECTION(TYPELIB_ENUM_VALUE) };
inline constexpr TypeLibMember members[] = {TYPELIB_MASS_RANGE_COMBO_BOX_SELECTION(TYPELIB_MEMBER)};
} // namespace MassRangeComboBoxSelection

// The kind of quadrupole by its mass limit; no member is 0.
#define TYPELIB_ENUM_QUAD_TYPE(X)                                                                  \
    X(MaxMass4k, 1)                                                                                \
    X(MaxMass8k, 2)
namespace enumQuadType {
enum Value : int32_t { TYPELIB_ENUM_QUAD_TYPE(TYPELIB_ENUM_VALUE) };
inline constexpr TypeLibMember members[] = {TYPELIB_ENUM_QUAD_TYPE(TYPELIB_MEMBER)};
} // namespace enumQuadType

#define TYPELIB_AUTOTUNE_POLARITY(X)                                                               \
    X(AutotunePolarity_Positive, 0)                                                                \
    X(AutotunePolarity_Negative, 1)                                                                \
    X(AutotunePolarity_Both, 2)
namespace AutotunePolarity {
enum Value : int32_t { TYPELIB_AUTOTUNE_POLARITY(TYPELIB_ENUM_VALUE) };
inline constexpr TypeLibMember members[] = {TYPELIB_AUTOTUNE_POLARITY(TYPELIB_MEMBER)};
} // namespace AutotunePolarity

// One value per family of tune sequences.
#define TYPELIB_AUTOABORT(X)                                                                       \
    X(AUTOABORT_Std, 0)                                                                            \
    X(AUTOABORT_Init, 1)                                                                           \
    X(AUTOABORT_PS_Std, 2)                                                                         \
    X(AUTOABORT_QK, 3)                                                                             \
    X(AUTOABORT_SetDetGain, 4)
namespace AUTOABORT {
enum Value : int32_t { TYPELIB_AUTOABORT(TYPELIB_ENUM_VALUE) };
inline constexpr TypeLibMember members[] = {TYPELIB_AUTOABORT(TYPELIB_MEMBER)};
} // namespace AUTOABORT

// The digitiser's sampling rate counted from 0 (the sampling-rate setpoint
// counts from 1).
#define TYPELIB_SAMPLING_RATE_ID(X)                                                                \
    X(SamplingRateId_1GHz, 0)                                                                      \
    X(SamplingRateId_2GHz, 1)                                                                      \
    X(SamplingRateId_4GHz, 2)
namespace SamplingRateId {
enum Value : int32_t { TYPELIB_SAMPLING_RATE_ID(TYPELIB_ENUM_VALUE) };
inline constexpr TypeLibMember members[] = {TYPELIB_SAMPLING_RATE_ID(TYPELIB_MEMBER)};
} // namespace SamplingRateId

// The autotune server's status and error codes (179 members): errors below 0
// (-822 to -801 its own), 0 done, 1 aborted by the operator (the error a set
// abort flag raises), 2 a single code, then steps as _START/_END pairs (the
// pairs from 140 on begin at even values; 139, 144 and 145 are single codes).
// The server also reports 200, no member, for a ramp's progress.
#define TYPELIB_AUTOTUNE_STATUS(X)                                                                 \
    X(ERROR_MassAxisCalibrationFailed_NoLikelyAFound, -822)                                        \
    X(ERROR_InvalidSpectrumDuringAutotune, -821)                                                   \
    X(ERROR_SourceNotFoundInTuneXML, -820)                                                         \
    X(ERROR_InvalidMasslist, -819)                                                                 \
    X(ERROR_BaselineBelowZero, -818)                                                               \
    X(ERROR_RampDataDoesNotMatchExpectedRampType, -817)                                            \
    X(ERROR_FindZeroBaselineOffsetError, -816)                                                     \
    X(ERROR_MassAxisCalibrationFailed, -815)                                                       \
    X(ERROR_Init_AutotuneParamsXMLFileNotFound, -814)                                              \
    X(ERROR_Init_LoadingAutotuneParamsFromXML, -813)                                               \
    X(ERROR_Calibrate_BadRegistryInfo, -812)                                                       \
    X(ERROR_MassRangeDoesNotIncludeAllCalibrantMasses, -811)                                       \
    X(ERROR_WrongNumberOfCalibMasses, -810)                                                        \
    X(ERROR_UnknownSourceType, -809)                                                               \
    X(ERROR_SetDetGain_SlopeOfRampIsZero, -808)                                                    \
    X(ERROR_SetDetGain_SetpointNeverReachedNewValue, -807)                                         \
    X(ERROR_SetDetGain_FwhmTooHigh, -806)                                                          \
    X(ERROR_SetDetGain_CalibrateBasline_Error, -805)                                               \
    X(ERROR_SetDetGain_FindGain_Error, -804)                                                       \
    X(ERROR_CheckAbundance_Error, -803)                                                            \
    X(ERROR_SetDetGain_GainDeterimination_SlopeIsZero, -802)                                       \
    X(ERROR_SetDetGain_BaselineDetermination_SlopeIsZero, -801)                                    \
    X(ERROR_CheckAbundance_PMTMaxedAndTargetAbundanceNotReached, -34)                              \
    X(ERROR_CheckAbundance_CouldNotReachTargetAbundance, -33)                                      \
    X(ERROR_SetDetGain_PMTTooHigh, -32)                                                            \
    X(ERROR_InstrumentFaultDetected, -2)                                                           \
    X(Autotune_unexpected_error, -1)                                                               \
    X(AUTOTUNE_DONE, 0)                                                                            \
    X(AUTOTUNE_ABORTED, 1)                                                                         \
    X(INIT_STANDARD_AUTOTUNE, 2)                                                                   \
    X(INIT_TUNE_PARAMS_START, 3)                                                                   \
    X(INIT_TUNE_PARAMS_END, 4)                                                                     \
    X(INIT_DET_START, 5)                                                                           \
    X(INIT_DET_END, 6)                                                                             \
    X(SET_BASE_START, 7)                                                                           \
    X(SET_BASE_END, 8)                                                                             \
    X(CHK_ABUND1_START, 9)                                                                         \
    X(CHK_ABUND1_END, 10)                                                                          \
    X(RAMP_OCTDC2_START, 11)                                                                       \
    X(RAMP_OCTDC2_END, 12)                                                                         \
    X(CHK_ABUND2_START, 13)                                                                        \
    X(CHK_ABUND2_END, 14)                                                                          \
    X(AXIS_CAL1_START, 15)                                                                         \
    X(AXIS_CAL1_END, 16)                                                                           \
    X(OPTIMIZE_SOURCE_START, 17)                                                                   \
    X(OPTIMIZE_SOURCE_END, 18)                                                                     \
    X(OPTIMIZE_1OCTDC2_START, 19)                                                                  \
    X(OPTIMIZE_1OCTDC2_END, 20)                                                                    \
    X(OPTIMIZE_IONEOFF1_START, 21)                                                                 \
    X(OPTIMIZE_IONEOFF1_END, 22)                                                                   \
    X(OPTIMIZE_OCTOFF_START, 23)                                                                   \
    X(OPTIMIZE_OCTOFF_END, 24)                                                                     \
    X(OPTIMIZE_2OCTDC2_START, 25)                                                                  \
    X(OPTIMIZE_2OCTDC2_END, 26)                                                                    \
    X(OPTIMIZE_IONFOCUS1_START, 27)                                                                \
    X(OPTIMIZE_IONFOCUS1_END, 28)                                                                  \
    X(OPTIMIZE_QUAD_START, 29)                                                                     \
    X(OPTIMIZE_QUAD_END, 30)                                                                       \
    X(OPTIMIZE_2QUAD_START, 31)                                                                    \
    X(OPTIMIZE_2QUAD_END, 32)                                                                      \
    X(OPTIMIZE_VERTQ_START, 33)                                                                    \
    X(OPTIMIZE_VERTQ_END, 34)                                                                      \
    X(OPTIMIZE_SLITS_START, 35)                                                                    \
    X(OPTIMIZE_SLITS_END, 36)                                                                      \
    X(OPTIMIZE_BOTSLIT_START, 37)                                                                  \
    X(OPTIMIZE_BOTSLIT_END, 38)                                                                    \
    X(OPTIMIZE_IONEOFF2_START, 39)                                                                 \
    X(OPTIMIZE_IONEOFF2_END, 40)                                                                   \
    X(OPTIMIZE_IONFOCUS2_START, 41)                                                                \
    X(OPTIMIZE_IONFOCUS2_END, 42)                                                                  \
    X(OPTIMIZE_2IONEOFF1_START, 43)                                                                \
    X(OPTIMIZE_2IONEOFF1_END, 44)                                                                  \
    X(CHK_ABUND3_START, 45)                                                                        \
    X(CHK_ABUND3_END, 46)                                                                          \
    X(OPTIMIZE_RESOLUTION_START, 47)                                                               \
    X(OPTIMIZE_RESOLUTION_END, 48)                                                                 \
    X(OPTIMIZE_MIDMIRROR1_START, 49)                                                               \
    X(OPTIMIZE_MIDMIRROR1_END, 50)                                                                 \
    X(OPTIMIZE_ACCFOCUS_START, 51)                                                                 \
    X(OPTIMIZE_ACCFOCUS_END, 52)                                                                   \
    X(OPTIMIZE_MIDMIRROR2_START, 53)                                                               \
    X(OPTIMIZE_MIDMIRROR2_END, 54)                                                                 \
    X(OPTIMIZE_MIDMIRROR3_START, 55)                                                               \
    X(OPTIMIZE_MIDMIRROR3_END, 56)                                                                 \
    X(CHK_ABUND4_START, 57)                                                                        \
    X(CHK_ABUND4_END, 58)                                                                          \
    X(AXIS_CAL2_START, 59)                                                                         \
    X(AXIS_CAL2_END, 60)                                                                           \
    X(SET_DET_START, 61)                                                                           \
    X(SET_DET_END, 62)                                                                             \
    X(AXIS_CAL3_START, 63)                                                                         \
    X(AXIS_CAL3_END, 64)                                                                           \
    X(STD_CHK_ABUND1_START, 65)                                                                    \
    X(STD_CHK_ABUND1_END, 66)                                                                      \
    X(STD_OPTIMIZE_SOURCE_START, 67)                                                               \
    X(STD_OPTIMIZE_SOURCE_END, 68)                                                                 \
    X(STD_OPTIMIZE_OCTDC2_START, 69)                                                               \
    X(STD_OPTIMIZE_OCTDC2_END, 70)                                                                 \
    X(STD_OPTIMIZE_IONFOCUS_START, 71)                                                             \
    X(STD_OPTIMIZE_IONFOCUS_END, 72)                                                               \
    X(STD_OPTIMIZE_VERTQ_START, 73)                                                                \
    X(STD_OPTIMIZE_VERTQ_END, 74)                                                                  \
    X(STD_OPTIMIZE_BOTSLIT_START, 75)                                                              \
    X(STD_OPTIMIZE_BOTSLIT_END, 76)                                                                \
    X(STD_CHK_ABUND2_START, 77)                                                                    \
    X(STD_CHK_ABUND2_END, 78)                                                                      \
    X(STD_OPTIMIZE_RESOLUTION_START, 79)                                                           \
    X(STD_OPTIMIZE_RESOLUTION_END, 80)                                                             \
    X(STD_OPTIMIZE_MIDMIRROR_START, 81)                                                            \
    X(STD_OPTIMIZE_MIDMIRROR_END, 82)                                                              \
    X(STD_AXIS_CAL1_START, 83)                                                                     \
    X(STD_AXIS_CAL1_END, 84)                                                                       \
    X(STD_SET_DET_START, 85)                                                                       \
    X(STD_SET_DET_END, 86)                                                                         \
    X(STD_AXIS_CAL2_START, 87)                                                                     \
    X(STD_AXIS_CAL2_END, 88)                                                                       \
    X(QK_OPTIMIZE_SOURCE_START, 89)                                                                \
    X(QK_OPTIMIZE_SOURCE_END, 90)                                                                  \
    X(QK_OPTIMIZE_VERTQ_START, 91)                                                                 \
    X(QK_OPTIMIZE_VERTQ_END, 92)                                                                   \
    X(QK_OPTIMIZE_BOTSLIT_START, 93)                                                               \
    X(QK_OPTIMIZE_BOTSLIT_END, 94)                                                                 \
    X(QK_OPTIMIZE_RESOLUTION_START, 95)                                                            \
    X(QK_OPTIMIZE_RESOLUTION_END, 96)                                                              \
    X(QK_OPTIMIZE_MIDMIRROR_START, 97)                                                             \
    X(QK_OPTIMIZE_MIDMIRROR_END, 98)                                                               \
    X(QK_AXIS_CAL_START, 99)                                                                       \
    X(QK_AXIS_CAL_END, 100)                                                                        \
    X(DET_GAIN_START, 101)                                                                         \
    X(DET_GAIN_END, 102)                                                                           \
    X(DET_FIND_BASELINE_START, 103)                                                                \
    X(DET_FIND_BASELINE_END, 104)                                                                  \
    X(DET_ADJUST_ABUND_START, 105)                                                                 \
    X(DET_ADJUST_ABUND_END, 106)                                                                   \
    X(DET_SET_PMT_START, 107)                                                                      \
    X(DET_SET_PMT_END, 108)                                                                        \
    X(PS_STD_SET_BASE1_START, 109)                                                                 \
    X(PS_STD_SET_BASE1_END, 110)                                                                   \
    X(PS_STD_CHK_ABUND1_START, 111)                                                                \
    X(PS_STD_CHK_ABUND1_END, 112)                                                                  \
    X(PS_STD_AXIS_CAL1_START, 113)                                                                 \
    X(PS_STD_AXIS_CAL1_END, 114)                                                                   \
    X(PS_STD_OPTIMIZE_RESOLUTION1_START, 115)                                                      \
    X(PS_STD_OPTIMIZE_RESOLUTION1_END, 116)                                                        \
    X(PS_STD_OPTIMIZE_MIDMIRROR1_START, 117)                                                       \
    X(PS_STD_OPTIMIZE_MIDMIRROR1_END, 118)                                                         \
    X(PS_STD_AXIS_CAL2_START, 119)                                                                 \
    X(PS_STD_AXIS_CAL2_END, 120)                                                                   \
    X(PS_STD_OPTIMIZE_RESOLUTION2_START, 121)                                                      \
    X(PS_STD_OPTIMIZE_RESOLUTION2_END, 122)                                                        \
    X(PS_STD_OPTIMIZE_MIDMIRROR2_START, 123)                                                       \
    X(PS_STD_OPTIMIZE_MIDMIRROR2_END, 124)                                                         \
    X(PS_STD_OPTIMIZE_ACCFOCUS_START, 125)                                                         \
    X(PS_STD_OPTIMIZE_ACCFOCUS_END, 126)                                                           \
    X(PS_STD_OPTIMIZE_MIDMIRROR3_START, 127)                                                       \
    X(PS_STD_OPTIMIZE_MIDMIRROR3_END, 128)                                                         \
    X(PS_STD_SET_BASE2_START, 129)                                                                 \
    X(PS_STD_SET_BASE2_END, 130)                                                                   \
    X(PS_STD_CHK_ABUND2_START, 131)                                                                \
    X(PS_STD_CHK_ABUND2_END, 132)                                                                  \
    X(PS_STD_AXIS_CAL3_START, 133)                                                                 \
    X(PS_STD_AXIS_CAL3_END, 134)                                                                   \
    X(FULL_AUTOTUNE_INIT_SETPOINTS_FROM_XML_START, 135)                                            \
    X(FULL_AUTOTUNE_INIT_SETPOINTS_FROM_XML_END, 136)                                              \
    X(FULL_AUTOTUNE_INIT_CALIBRATION_START, 137)                                                   \
    X(FULL_AUTOTUNE_INIT_CALIBRATION_END, 138)                                                     \
    X(OPTIMIZE_MIDMIRROR3_SKIPPED, 139)                                                            \
    X(OPTIMIZE_2Lens1_START, 140)                                                                  \
    X(OPTIMIZE_2Lens1_END, 141)                                                                    \
    X(OPTIMIZE_2Lens2_START, 142)                                                                  \
    X(OPTIMIZE_2Lens2_END, 143)                                                                    \
    X(OPTIMIZE_MIDMIRROR1_SKIPPED, 144)                                                            \
    X(AXIS_CAL1_SKIPPED, 145)                                                                      \
    X(OPTIMIZE_QUAD_AMU_START, 146)                                                                \
    X(OPTIMIZE_QUAD_AMU_END, 147)                                                                  \
    X(OPTIMIZE_QUAD_AMU2_START, 148)                                                               \
    X(OPTIMIZE_QUAD_AMU2_END, 149)                                                                 \
    X(OPTIMIZE_PULLEROFFSET_START, 150)                                                            \
    X(OPTIMIZE_PULLEROFFSET_END, 151)
namespace AUTOTUNE_STATUS {
enum Value : int32_t { TYPELIB_AUTOTUNE_STATUS(TYPELIB_ENUM_VALUE) };
inline constexpr TypeLibMember members[] = {TYPELIB_AUTOTUNE_STATUS(TYPELIB_MEMBER)};
} // namespace AUTOTUNE_STATUS

// One identifier per step of each tune sequence (70 members): standard tune
// 0 to 15, full autotune 16 to 48, polarity switching 49 to 58, quick tune 59
// to 65, detector gain 66 to 69.
#define TYPELIB_STATUS_ID(X)                                                                       \
    X(STD_CHK_ABUND1, 0)                                                                           \
    X(STD_OPTIMIZE_SOURCE, 1)                                                                      \
    X(STD_OPTIMIZE_OCTDC2, 2)                                                                      \
    X(STD_OPTIMIZE_IONFOCUS, 3)                                                                    \
    X(STD_OPTIMIZE_VERTQ, 4)                                                                       \
    X(STD_OPTIMIZE_BOTSLIT, 5)                                                                     \
    X(STD_CHK_ABUND2, 6)                                                                           \
    X(STD_OPTIMIZE_RESOLUTION, 7)                                                                  \
    X(STD_OPTIMIZE_MIDMIRROR, 8)                                                                   \
    X(STD_AXIS_CAL1, 9)                                                                            \
    X(STD_SET_DET, 10)                                                                             \
    X(STD_ADJBASE, 11)                                                                             \
    X(STD_ADJABUND, 12)                                                                            \
    X(STD_ADJPMT, 13)                                                                              \
    X(STD_AXIS_CAL2, 14)                                                                           \
    X(STD_TUNEREPORT, 15)                                                                          \
    X(INIT_TUNEPARAM, 16)                                                                          \
    X(INIT_DETSETTINGS, 17)                                                                        \
    X(INIT_BASELINE, 18)                                                                           \
    X(INIT_CHK_ABUND1, 19)                                                                         \
    X(INIT_RAMP_OCTDC2, 20)                                                                        \
    X(INIT_CHK_ABUND2, 21)                                                                         \
    X(INIT_MIDMIRROR, 22)                                                                          \
    X(INIT_AXIS_CAL1, 23)                                                                          \
    X(INIT_OPTIMIZE_SOURCE, 24)                                                                    \
    X(INIT_OPTIMIZE_IONENERGY1, 25)                                                                \
    X(INIT_OPTIMIZE_OCT, 26)                                                                       \
    X(INIT_OPTIMIZE_OCTDC2, 27)                                                                    \
    X(INIT_OPTIMIZE_IONFOCUS1, 28)                                                                 \
    X(INIT_OPTIMIZE_QUAD1, 29)                                                                     \
    X(INIT_OPTIMIZE_VERTQ, 30)                                                                     \
    X(INIT_OPTIMIZE_SLITS, 31)                                                                     \
    X(INIT_OPTIMIZE_BOTSLITS, 32)                                                                  \
    X(INIT_OPTIMIZE_IONFOCUS2, 33)                                                                 \
    X(INIT_CHK_ABUND3, 34)                                                                         \
    X(INIT_OPTIMIZE_RESOLUTION, 35)                                                                \
    X(INIT_OPTIMIZE_IONENERGY2, 36)                                                                \
    X(INIT_OPTIMIZE_QUAD2, 37)                                                                     \
    X(INIT_OPTIMIZE_MIDMIRROR1, 38)                                                                \
    X(INIT_OPTIMIZE_ACCFOCUS, 39)                                                                  \
    X(INIT_OPTIMIZE_MIDMIRROR2, 40)                                                                \
    X(INIT_CHK_ABUND4, 41)                                                                         \
    X(INIT_AXIS_CAL2, 42)                                                                          \
    X(INIT_SET_DET, 43)                                                                            \
    X(INIT_ADJBASE, 44)                                                                            \
    X(INIT_ADJABUND, 45)                                                                           \
    X(INIT_ADJPMT, 46)                                                                             \
    X(INIT_AXIS_CAL3, 47)                                                                          \
    X(INIT_TUNEREPORT, 48)                                                                         \
    X(PS_BASELINE1, 49)                                                                            \
    X(PS_AXIS_CAL1, 50)                                                                            \
    X(PS_OPTIMIZE_RESOLUTION1, 51)                                                                 \
    X(PS_OPTIMIZE_MIDMIRROR1, 52)                                                                  \
    X(PS_AXIS_CAL2, 53)                                                                            \
    X(PS_OPTIMIZE_RESOLUTION2, 54)                                                                 \
    X(PS_OPTIMIZE_MIDMIRROR2, 55)                                                                  \
    X(PS_BASELINE2, 56)                                                                            \
    X(PS_AXIS_CAL3, 57)                                                                            \
    X(PS_TUNEREPORT, 58)                                                                           \
    X(QK_OPTIMIZE_SOURCE, 59)                                                                      \
    X(QK_OPTIMIZE_VERTQ, 60)                                                                       \
    X(QK_OPTIMIZE_BOTSLITS, 61)                                                                    \
    X(QK_OPTIMIZE_RESOLUTION, 62)                                                                  \
    X(QK_OPTIMIZE_MIDMIRROR, 63)                                                                   \
    X(QK_AXIS_CAL, 64)                                                                             \
    X(QK_TUNEREPORT, 65)                                                                           \
    X(DET_SET_DET, 66)                                                                             \
    X(DET_ADJBASE, 67)                                                                             \
    X(DET_ADJABUND, 68)                                                                            \
    X(DET_ADJPMT, 69)
namespace statusID {
enum Value : int32_t { TYPELIB_STATUS_ID(TYPELIB_ENUM_VALUE) };
inline constexpr TypeLibMember members[] = {TYPELIB_STATUS_ID(TYPELIB_MEMBER)};
} // namespace statusID

// The tune library's toolbox for tune routines (class TuneGlobals, each
// client its own): setpoints by index or internal name in the instance's
// time and scan segment, with a range check, an abortable pause and a wait
// until a new spectrum carries the new value; the value of a setpoint in the
// next spectrum; source, polarity and detector values; calibrations; mass
// lists and statistics; thresholds, slicer positions and mass range; the
// tune logs. Members in slot order; every property has its get, then its
// put. Optional arguments of the dispatch side are passed explicitly here
// (kNoNewSetpointValue for no new value).
struct IQvlTskMTCalc;
struct MassTimeCoefficients;

inline constexpr double kNoNewSetpointValue = -999999.0;

struct _TuneGlobals : IDispatch {
    static constexpr IID iid = IID__TuneGlobals;
    virtual HRESULT get_CurrentTimeSegment(int32_t* value) = 0;
    virtual HRESULT put_CurrentTimeSegment(int32_t value) = 0;
    virtual HRESULT get_CurrentScanSegment(int32_t* value) = 0;
    virtual HRESULT put_CurrentScanSegment(int32_t value) = 0;
    virtual HRESULT get_ErrorMsgString(Bstr* value) = 0;
    virtual HRESULT put_ErrorMsgString(const Bstr& value) = 0;
    virtual HRESULT get_m_AbundanceReductionTechnology_VCap(double* value) = 0;
    virtual HRESULT put_m_AbundanceReductionTechnology_VCap(double value) = 0;
    virtual HRESULT get_m_AbundanceReductionTechnology_Fragmentor(double* value) = 0;
    virtual HRESULT put_m_AbundanceReductionTechnology_Fragmentor(double value) = 0;

    virtual HRESULT convert_coefficients_usec_to_nsec(const MassTimeCoefficients& calcoef,
                                                      MassTimeCoefficients* result) = 0;
    // b_usec_to_nsec: true rescales microseconds to nanoseconds, false the other way.
    virtual HRESULT convert_coefficients_nsec_to_usec(const MassTimeCoefficients& calcoef,
                                                      bool b_usec_to_nsec,
                                                      MassTimeCoefficients* result) = 0;
    // Dispatch defaults: bDoMessageBox false, bDoTraceOutput true.
    virtual HRESULT ReportStatusToLogbook(const Bstr& sMessage, bool bDoMessageBox,
                                          bool bDoTraceOutput) = 0;
    virtual HRESULT LargestMassInMassList(const Variant& massList, Variant* largest) = 0;
    virtual HRESULT UserHasClickedAbort(bool* aborted) = 0;
    virtual HRESULT GetDefaultMassList(const Bstr& sourceType, const Bstr& polarity,
                                       SafeArray* masses) = 0;
    virtual HRESULT GetPolarityStr(Bstr* polarity) = 0;
    virtual HRESULT GetPolarityTuneSetpointValue(int32_t* polarity) = 0;
    virtual HRESULT GetMassListTypeFromSourceTypeString(const Bstr& sourceType,
                                                        Bstr* massListType) = 0;
    virtual HRESULT GetSourceTypeStr(Bstr* sourceType) = 0;
    virtual HRESULT GetSourceSpecificVaporizerSetpointIndex(int32_t* index) = 0;
    virtual HRESULT GetSourceSpecificVCapSetpointIndex(int32_t* index) = 0;
    virtual HRESULT GetNumTransTuneSPForCurrentSamplingRate(int32_t* index) = 0;
    virtual HRESULT QuadType(int32_t* quadType) = 0; // an enumQuadType value
    virtual HRESULT EnableAbundanceReductionTechnology(bool* enable) = 0;
    virtual HRESULT GetPulseHeightTarget(double* value) = 0;
    virtual HRESULT GetBaselineCutoff(double* value) = 0;
    virtual HRESULT GetNumTransScalingFactor(double* value) = 0;
    virtual HRESULT GetCurrentCalibrationObjFromDD(IQvlTskMTCalc** calculator) = 0;
    virtual HRESULT getDefaultCalibCoefA_nsec(double* value) = 0;
    virtual HRESULT getDefaultCalibrationCoeffs_nsec(MassTimeCoefficients* coefficients) = 0;
    virtual HRESULT getDefaultMTObj_nsec(IQvlTskMTCalc** calculator) = 0;
    virtual HRESULT GetDefaultFragmentorValue(double* value) = 0;
    virtual HRESULT GetDefaultGasTempValue(double* value) = 0;
    virtual HRESULT GetDefaultSheathGasTempValue(double* value) = 0;
    virtual HRESULT GetDefaultSheathGasPressureValue(double* value) = 0;
    virtual HRESULT GetDefaultDryingGasValue(double* value) = 0;
    virtual HRESULT CalculateStdevOfMassAssignmentErrorForTheseMasses(
        const Variant& varExpectedMasses, const Variant& varMeasuredTimes,
        IQvlTskMTCalc* pLocalCopyOfCurrentMTCalcObjFromDD, Variant* calibErrorRawData,
        Variant* calibErrorMean, Variant* calibStdDevs) = 0;
    virtual HRESULT CalculateMeanAndStdevForThisData(const Variant& varMeasuredValues,
                                                     Variant* Means, Variant* StdDevs) = 0;
    virtual HRESULT WriteLineToTuneErrorLogFile(const Bstr& strMessage) = 0;
    virtual HRESULT ReleaseTuneLogFile() = 0;
    virtual HRESULT WriteLineToTuneLogFile(const Bstr& strMessage) = 0;
    virtual HRESULT WriteLineToSetpointLogFile(const Bstr& strMessage) = 0;
    virtual HRESULT WriteThisCalibrationObjToDD(IQvlTskMTCalc* pMTCalcObj) = 0;
    virtual HRESULT SetNewCalibrationWithTheseAAndt0Values_usec(double LikelyA, double t0) = 0;
    virtual HRESULT GetMetaValue(const Bstr& SetpointExternalName, double* value) = 0;
    virtual HRESULT GetPolaritySpecificCoronaSetpointIndex(int32_t* index) = 0;
    virtual HRESULT WaitThisManySeconds(const Variant& wait_time_in_seconds) = 0;
    virtual HRESULT GetPolarity3LetterAbbreviation(Bstr* abbreviation) = 0;
    virtual HRESULT GetMinSpectrumTime_usec(int32_t* microseconds) = 0;
    virtual HRESULT GetMaxSpectrumTime_usec(int32_t* microseconds) = 0;
    // Dispatch default of bLowGainPreAmp: false.
    virtual HRESULT GetPreAmpOffsetRampStart(bool bLowGainPreAmp, double* value) = 0;
    virtual HRESULT GetPreAmpOffsetRampStop(bool bLowGainPreAmp, double* value) = 0;
    virtual HRESULT GetPreAmpOffsetRampStep(double* value) = 0;
    virtual HRESULT GetInitSP(const Bstr& polarity, const Bstr& Source,
                              const Bstr& InternalNameOfParameterToRetrieve, double* value) = 0;
    virtual HRESULT GetAutotuneSetpointInitValue(const Bstr& strParamInternalName,
                                                 double* value) = 0;
    virtual HRESULT GetHardSaturationThreshold(double* value) = 0;
    virtual HRESULT GetSaturationThreshold_Hard(double* value) = 0;
    virtual HRESULT GetAbForFullDetectorSaturation(double* value) = 0;
    virtual HRESULT GetSaturationThreshold_Begin(double* value) = 0;
    virtual HRESULT GetMaxAbBeforeSaturationOccurs(double* value) = 0;
    // PeakFeatureToOptimize: a PeakFeatureToOptimizeEnum value.
    virtual HRESULT ThisIsAnAbundanceAdjustableRamp(int32_t PeakFeatureToOptimize,
                                                    const Variant& vCalibrantMasses,
                                                    bool* adjustable) = 0;
    // Dispatch defaults: new_value kNoNewSetpointValue, Delta 0, wait_time 0,
    // bDoNotReturnUntilSetpointValueHasBeenSet false. The result is the value
    // read back from the setpoint interface.
    virtual HRESULT SetMSSetpointValueByInternalName(const Bstr& strParameterName, double new_value,
                                                     double Delta, float wait_time,
                                                     bool bDoNotReturnUntilSetpointValueHasBeenSet,
                                                     double* value) = 0;
    virtual HRESULT SetMSSetpointValueByIdx(int32_t SetpointIdx, double new_value, double Delta,
                                            float wait_time,
                                            bool bDoNotReturnUntilSetpointValueHasBeenSet,
                                            double* value) = 0;
    virtual HRESULT GetMSSetpointValueByInternalName(const Bstr& strParameterName,
                                                     double* value) = 0;
    virtual HRESULT GetMSSetpointValueByIdx(int32_t lSetpointIdx, double* value) = 0;
    virtual HRESULT IsSlicerPosHighResolution(bool* high) = 0;
    virtual HRESULT SeekNextAvailableCleanSlicerPosForTune(double* position) = 0;
    virtual HRESULT GetMaxMassForCurrentMassRange(double* mass) = 0;
    virtual HRESULT IsThisMassInCurrentMassRange(double mz, bool* inRange) = 0;
    virtual HRESULT GetCurrentInstrumentStateAsString(Bstr* text) = 0;
};
