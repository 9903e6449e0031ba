// The type library TOFGlobals of the globals library: the identities of the
// library, its classes and their default interfaces, the interfaces of the
// XML reader and the log-file functions, the records of ramp optima, and the
// enumerations by which the whole tuning side names setpoints, actuals and
// options. Every value is compiled into the deliverables that use it. Each
// enumeration is its own scope (a namespace around an unscoped enumeration,
// so that a member converts to the 32-bit index the interfaces take); member
// names repeat across enumerations with other values.
#pragma once

#include <cstdint>

#include "bstr.h"
#include "comPtr.h"
#include "comVariant.h"
#include "guid.h"
#include "safeArray.h"
#include "textStream.h"
#include "typeLibMembers.h"
#include "unknown.h"

namespace TOFGlobals {
inline constexpr GUID libraryId = makeGuid("{52dafb80-1e10-43da-949e-f7199faeff77}");
inline constexpr uint16_t majorVersion = 20;
inline constexpr uint16_t minorVersion = 0;
inline constexpr uint32_t locale = 0x409;
inline constexpr const char* documentation = "Quorvel TOF/ZIRI Shared variables, methods, etc.";
} // namespace TOFGlobals

inline constexpr CLSID CLSID_clsLogFileFunctions =
    makeGuid("{f6356445-864e-438e-b0ed-0431736a45ae}");
inline constexpr CLSID CLSID_clsTOFGlobals = makeGuid("{ca9e0f7c-0c8e-4b4e-ba87-90ab4fbd474f}");
inline constexpr CLSID CLSID_clsXMLReaderWriter =
    makeGuid("{f0b4cdf8-aad2-4925-9e17-e3cc4a9b6b5b}");
inline constexpr IID IID__clsTOFGlobals = makeGuid("{79a4dacb-b45f-4094-994a-2c77d9dcba62}");

inline constexpr const char* kProgId_clsLogFileFunctions = "TOFGlobals.clsLogFileFunctions";
inline constexpr const char* kProgId_clsTOFGlobals = "TOFGlobals.clsTOFGlobals";
inline constexpr const char* kProgId_clsXMLReaderWriter = "TOFGlobals.clsXMLReaderWriter";

// One value of an XML file: the text of the child `ParamName` of the first
// node that `XMLPath` selects. Every call loads the file again. Errors: -904
// (file not loadable, child missing, save failed), -905 (path selects nothing).
struct _clsXMLReaderWriter : IDispatch {
    static constexpr IID iid = makeGuid("{685388f8-63fc-4928-8400-6283752efb39}");
    virtual HRESULT GetValueByXMLPath(const Bstr& XMLFilePath, const Bstr& XMLPath,
                                      const Bstr& ParamName, Bstr* value) = 0;
    virtual HRESULT WriteValueByXMLPath(const Bstr& XMLFilePath, const Bstr& XMLPath,
                                        const Bstr& strParamName,
                                        const Bstr& strNewParameterValue) = 0;
};

// Dated log files in the tune folder's "Logfiles" and comma-separated lines.
// Neither member fails: a failure is traced and the stream is null, the line
// empty.
struct _clsLogFileFunctions : IDispatch {
    static constexpr IID iid = makeGuid("{cc0be5ab-65c1-4ae4-9c86-d979f0aa399b}");
    // PREFIX "Log_" YYYYMMDD "_" HHmmss (".csv" for the format "CSV", else
    // ".txt"), opened in myIOMode (created when missing), strFirstLine written.
    virtual HRESULT CreateNewLogFile(const Bstr& strLogFilePrefix, const Bstr& strFirstLine,
                                     IOMode myIOMode, const Bstr& strFileFormat,
                                     ComPtr<ITextStream>* stream) = 0;
    virtual HRESULT GetTextLineFromCSVLine(const SafeArray& args, Bstr* line) = 0;
};

// The optimum of a ramp: x the setpoint value, y the measured value.
struct OPTIMUM_POINT {
    static constexpr GUID identity = makeGuid("{9069c971-3315-44bf-bb6d-63a079bc20b4}");
    float x = 0.0f;
    int32_t y = 0;
};

// x: a one-dimensional array of 32-bit floats.
struct OPTIMUM_POINT_LIST {
    static constexpr GUID identity = makeGuid("{4e280929-436d-4b32-9dd4-9c3eaea0e740}");
    SafeArray x = SafeArray::vector(VT_R4, 0);
    int32_t y = 0;
};

// The indexes of setpoints on the driver's setpoint interface (values 0 to 201).
// ePreAmpOffset4GHzHighRes has its own value between its neighbours: nothing
// addresses a setpoint by it, and the funnel DC setpoint stays 187.
#define TYPELIB_SETPOINT_INDEXES(X)                                                                \
    X(eVCapES, 0)                                                                                  \
    X(eVCapChip, 1)                                                                                \
    X(eVCapMicroES, 2)                                                                             \
    X(eVCapAPPI, 3)                                                                                \
    X(eCoronaPositive, 4)                                                                          \
    X(eCoronaNegative, 5)                                                                          \
    X(eSkim1, 6)                                                                                   \
    X(eOpolPeak, 7)                                                                                \
    X(eDoesNotExist8, 8)                                                                           \
    X(eNumTrans, 9)                                                                                \
    X(enumPts, 10)                                                                                 \
    X(eGasTemp, 11)                                                                                \
    X(eVaporMultimode, 12)                                                                         \
    X(eDryingGas, 13)                                                                              \
    X(eNebPres, 14)                                                                                \
    X(ePolarity, 15)                                                                               \
    X(eFragment, 16)                                                                               \
    X(eStopTime, 17)                                                                               \
    X(eBinWidth, 18)                                                                               \
    X(eSprayChamType, 19)                                                                          \
    X(eStopTimeMode, 20)                                                                           \
    X(eDataStorageMode, 21)                                                                        \
    X(eMinRangeNotUsed, 22)                                                                        \
    X(eMaxRangeNotUsed, 23)                                                                        \
    X(espectrumfilter, 24)                                                                         \
    X(eDivertValve, 25)                                                                            \
    X(eCenThrshldAbs, 26)                                                                          \
    X(eCenThrshldRel, 27)                                                                          \
    X(eAPPIUV, 28)                                                                                 \
    X(eSelectedCalibrant, 29)                                                                      \
    X(eNotUsed_EnableRefMassCorrection, 30)                                                        \
    X(eNotUsed_ScansToAvg, 31)                                                                     \
    X(eNotUsed_PeakDetWindow, 32)                                                                  \
    X(eNotUsed_PeakDetThresholdID, 33)                                                             \
    X(eNotUsed_VCapMALDI, 34)                                                                      \
    X(eDisableTemperatures, 35)                                                                    \
    X(eMSMSMode, 36)                                                                               \
    X(eTuneFileName, 37)                                                                           \
    X(eMinRangeSurvey, 38)                                                                         \
    X(eMaxRangeSurvey, 39)                                                                         \
    X(eNumTransSurvey, 40)                                                                         \
    X(eCenThrshldAbsSurvey, 41)                                                                    \
    X(eCenThrshldRelSurvey, 42)                                                                    \
    X(eNotUsed_MSGroup, 43)                                                                        \
    X(ePolaritySwitch, 44)                                                                         \
    X(eMinRangeTarget, 45)                                                                         \
    X(eMaxRangeTarget, 46)                                                                         \
    X(eNumTransTarget, 47)                                                                         \
    X(eTargetMSFreq, 48)                                                                           \
    X(eDoesNotExist49, 49)                                                                         \
    X(eLens0Skim2, 50)                                                                             \
    X(eHexDC, 50)                                                                                  \
    X(eOctDC1, 51)                                                                                 \
    X(eOctDC2, 52)                                                                                 \
    X(eOctDC3, 53)                                                                                 \
    X(eIonFocus, 54)                                                                               \
    X(eDoesNotExist55, 55)                                                                         \
    X(eQDC1, 56)                                                                                   \
    X(eQDC2, 57)                                                                                   \
    X(eSlitLeft, 58)                                                                               \
    X(eSlitRight, 59)                                                                              \
    X(eSlicer, 60)                                                                                 \
    X(eVLiner, 61)                                                                                 \
    X(eVp1, 62)                                                                                    \
    X(eAccFocus, 62)                                                                               \
    X(eVPulse, 63)                                                                                 \
    X(ePusher, 63)                                                                                 \
    X(eV2Pulse, 64)                                                                                \
    X(ePuller, 64)                                                                                 \
    X(eV2DC, 65)                                                                                   \
    X(ePullerOffset, 65)                                                                           \
    X(eVm1, 66)                                                                                    \
    X(eMidMirror, 66)                                                                              \
    X(eVm2, 67)                                                                                    \
    X(eBackMirror, 67)                                                                             \
    X(eVmcpback, 68)                                                                               \
    X(eMCP, 68)                                                                                    \
    X(eScint, 69)                                                                                  \
    X(eLens2, 70)                                                                                  \
    X(ePulseDelay, 71)                                                                             \
    X(ePulseWidth, 72)                                                                             \
    X(eExtra10, 73)                                                                                \
    X(ePreAmpOffset, 74)                                                                           \
    X(ePMT, 75)                                                                                    \
    X(eDoesNotExist76, 76)                                                                         \
    X(eLens1, 77)                                                                                  \
    X(eMassGain, 78)                                                                               \
    X(eMassOffset, 79)                                                                             \
    X(eWidthGain, 80)                                                                              \
    X(eWidthOffset, 81)                                                                            \
    X(eQuadDC, 82)                                                                                 \
    X(eQuadAMU, 83)                                                                                \
    X(eCellExit, 84)                                                                               \
    X(eHexdV, 85)                                                                                  \
    X(eCellEntr, 86)                                                                               \
    X(eNotUsedWVMIrror87, 87)                                                                      \
    X(eDoesNotExist88, 88)                                                                         \
    X(eLens2RFEnable, 89)                                                                          \
    X(eLens2RFV, 90)                                                                               \
    X(eLens2RFPhase, 91)                                                                           \
    X(eHexRF, 92)                                                                                  \
    X(eOct2RF, 93)                                                                                 \
    X(eCollisionCellSelectedGas, 94)                                                               \
    X(eCollisionCellGasFlow, 95)                                                                   \
    X(eCollisionCellQuadHeaterOn, 96)                                                              \
    X(eTuneGasTemp, 97)                                                                            \
    X(eDoesNotExist98, 98)                                                                         \
    X(eTuneDryingGas, 99)                                                                          \
    X(eTuneNebulizerPressure, 100)                                                                 \
    X(eTuneFragmentor, 101)                                                                        \
    X(eTuneSkimmer, 102)                                                                           \
    X(eTuneOct1RF, 103)                                                                            \
    X(eTuneVCapESI, 104)                                                                           \
    X(eTuneVCapMultiMode, 105)                                                                     \
    X(eTuneVCapNanoESI, 106)                                                                       \
    X(eTuneVCapAPPI, 107)                                                                          \
    X(eTuneVCapMALDI, 108)                                                                         \
    X(eChargingVolt, 109)                                                                          \
    X(eMultimodeSource, 110)                                                                       \
    X(eVCapMultimode, 111)                                                                         \
    X(eTuneMinRange, 112)                                                                          \
    X(eTuneMaxRange, 113)                                                                          \
    X(eRefNeb, 114)                                                                                \
    X(ePeakWidth, 115)                                                                             \
    X(eTuneVCapDravelle, 116)                                                                      \
    X(eTuneSprayChamType, 117)                                                                     \
    X(eTuneInfo, 118)                                                                              \
    X(eTunePolarity, 119)                                                                          \
    X(eVCapAPCI, 120)                                                                              \
    X(eTuneVCapAPCI, 121)                                                                          \
    X(eVaporAPCI, 122)                                                                             \
    X(eTuneVaporizerAPCI, 123)                                                                     \
    X(eTuneVaporizerMultiMode, 124)                                                                \
    X(eTuneCoronaPositive, 125)                                                                    \
    X(eTuneCoronaNegative, 126)                                                                    \
    X(eNumTransTune, 127)                                                                          \
    X(eenumLenOfTrans, 128)                                                                        \
    X(eMinRangeTOF, 129)                                                                           \
    X(eMaxRangeTOF, 130)                                                                           \
    X(eMinRangeTargetMS1, 131)                                                                     \
    X(eMaxRangeTargetMS1, 132)                                                                     \
    X(eMinRangeAutoMS1, 133)                                                                       \
    X(eMaxRangeAutoMS1, 134)                                                                       \
    X(eTuneMinRangeEx, 135)                                                                        \
    X(eTuneMaxRangeEx, 136)                                                                        \
    X(eViewContext, 137)                                                                           \
    X(eIsoWindowShift, 138)                                                                        \
    X(eIsoWindowFactor, 139)                                                                       \
    X(eQuadPeakWidthReserved, 140)                                                                 \
    X(eLens2RFMassTable, 141)                                                                      \
    X(eLens2RFVoltTable, 142)                                                                      \
    X(eTuneChargingElectrode, 143)                                                                 \
    X(eNotUsed_TuneMMSource144, 144)                                                               \
    X(eNotUsed_QuadPeakWidth145, 145)                                                              \
    X(eNotUsed_QuadPeakWidthTol146, 146)                                                           \
    X(eNotUsed_QuadPeakMassTol147, 147)                                                            \
    X(eTuneCollisionEnergy, 148)                                                                   \
    X(eGainChannelSelect, 149)                                                                     \
    X(ePeakPicking, 150)                                                                           \
    X(eHighGainT0Offset, 151)                                                                      \
    X(eLowGainPreAmpOffSetValue, 152)                                                              \
    X(eDualGainLowHighAbundanceRatio, 153)                                                         \
    X(eNumTrans2GHz, 154)                                                                          \
    X(eNumTransSurvey2GHz, 155)                                                                    \
    X(eNumTransTarget2GHz, 156)                                                                    \
    X(eNumTrans4GHz, 157)                                                                          \
    X(eNumTransSurvey4GHz, 158)                                                                    \
    X(eNumTransTarget4GHz, 159)                                                                    \
    X(eNumTrans2GHzTune, 160)                                                                      \
    X(eNumTrans4GHzTune, 161)                                                                      \
    X(eTunePolaritySwitch, 162)                                                                    \
    X(eFastPolaritySwitchingSettlingTime, 163)                                                     \
    X(eVCapXES, 164)                                                                               \
    X(eTuneVCapXES, 165)                                                                           \
    X(eSheathGasFlow, 166)                                                                         \
    X(eTuneSheathGasFlow, 167)                                                                     \
    X(eSheathGasTemp, 168)                                                                         \
    X(eTuneSheathGasTemp, 169)                                                                     \
    X(eNozzleVoltage, 170)                                                                         \
    X(eTuneNozzleVoltage, 171)                                                                     \
    X(eTuneAcquisitionRate, 172)                                                                   \
    X(eAcquisitionRateMS, 173)                                                                     \
    X(eAcquisitionRateMSMS, 174)                                                                   \
    X(eTuneHex2DC, 175)                                                                            \
    X(eTuneHex2RF, 176)                                                                            \
    X(eTuneHex2dV, 177)                                                                            \
    X(eTuneHex3DC, 178)                                                                            \
    X(eTuneExtractorDC, 179)                                                                       \
    X(eAcqHoldOffDelayTime, 180)                                                                   \
    X(eNotUsed_MaxNumPts2GHzNonDual, 181)                                                          \
    X(ePreAmpOffsetGeneral, 182)                                                                   \
    X(ePreAmpOffset2GHzDualGain, 183)                                                              \
    X(ePreAmpOffset4GHzHighRes, 184)                                                               \
    X(eNotUsed_GeneralAcqHoldOffDelayTime, 185)                                                    \
    X(eNotUsed_ExtMassHighMassAcqHoldOffDelayTime, 186)                                            \
    X(eFunnelDC, 187)                                                                              \
    X(eFunnelHPVoltageDrop, 188)                                                                   \
    X(eFunnelLPVoltageDrop, 189)                                                                   \
    X(eFunnelHPRFVoltage, 190)                                                                     \
    X(eFunnelLPRFVoltage, 191)                                                                     \
    X(eMidSlit, 192)                                                                               \
    X(eSlicerLens, 193)                                                                            \
    X(eSlitExit, 194)                                                                              \
    X(eVCapGCAPCI, 195)                                                                            \
    X(eSlicerPosition, 196)                                                                        \
    X(eLens2DCMassTable, 197)                                                                      \
    X(eLens2DCVoltTable, 198)                                                                      \
    X(eLens2DCTableEnabled, 199)                                                                   \
    X(eLens2RFTableEnabled, 200)                                                                   \
    X(ePusherOffset, 201)                                                                          \
    X(MaxSetpointIdx, 201)
namespace SetpointIndexes {
inline constexpr GUID identity = makeGuid("{619277dd-4ddf-47b6-9959-088c78a1a233}");
enum Value : int32_t { TYPELIB_SETPOINT_INDEXES(TYPELIB_ENUM_VALUE) };
inline constexpr TypeLibMember members[] = {TYPELIB_SETPOINT_INDEXES(TYPELIB_MEMBER)};
} // namespace SetpointIndexes

// The indexes of actuals (read-backs) on the driver's actuals interface (values 0 to 40).
#define TYPELIB_ACTUAL_INDEXES(X)                                                                  \
    X(eGasTemp, 0)                                                                                 \
    X(eVapor, 1)                                                                                   \
    X(eSheathGasTemp, 1)                                                                           \
    X(eDryingGas, 2)                                                                               \
    X(eNebPres, 3)                                                                                 \
    X(eRoughVac, 4)                                                                                \
    X(eQuadVacGauge, 5)                                                                            \
    X(eCapCur, 6)                                                                                  \
    X(eChamCur, 7)                                                                                 \
    X(eCoronaVol, 8)                                                                               \
    X(eTurbo1Spd, 9)                                                                               \
    X(eTurbo2Spd, 10)                                                                              \
    X(eTurbo3Spd, 11)                                                                              \
    X(eTurbo1Pwr, 12)                                                                              \
    X(eTurbo2Pwr, 13)                                                                              \
    X(eTurbo3Pwr, 14)                                                                              \
    X(eGasTpDrv, 15)                                                                               \
    X(eVapTpDrv, 16)                                                                               \
    X(eNebPrDrv, 17)                                                                               \
    X(eNotUsedGasFloDrv, 18)                                                                       \
    X(eNotUsed2ndSprayer, 19)                                                                      \
    X(eDivertValve, 20)                                                                            \
    X(eSprayChamType, 21)                                                                          \
    X(eFaultReg, 22)                                                                               \
    X(eExperIndex, 23)                                                                             \
    X(ePolarity, 24)                                                                               \
    X(eRunStatus, 25)                                                                              \
    X(eStopTime, 26)                                                                               \
    X(eAPPIUV, 27)                                                                                 \
    X(eFlightTube, 28)                                                                             \
    X(eVCap, 29)                                                                                   \
    X(eextravalue3, 30)                                                                            \
    X(eNotUsedPeriodIndex, 31)                                                                     \
    X(eDoesNotExist32, 32)                                                                         \
    X(eFirmwareVersion, 33)                                                                        \
    X(eSerialNumber, 34)                                                                           \
    X(eSelectedCalibrant, 35)                                                                      \
    X(eQuadHeaterTemp, 36)                                                                         \
    X(eCollisionCellGasFlow, 37)                                                                   \
    X(eTOFVacGauge, 38)                                                                            \
    X(eMSOptions, 39)                                                                              \
    X(eSheathGasFlow, 40)                                                                          \
    X(MaxSetpointIdx, 40)
namespace ActualIndexes {
inline constexpr GUID identity = makeGuid("{3b532d04-c675-42e7-ab1d-263846b25663}");
enum Value : int32_t { TYPELIB_ACTUAL_INDEXES(TYPELIB_ENUM_VALUE) };
inline constexpr TypeLibMember members[] = {TYPELIB_ACTUAL_INDEXES(TYPELIB_MEMBER)};
} // namespace ActualIndexes

// The instrument's MS options (option strings come from clsTOFGlobals.MSOptionDecoder).
#define TYPELIB_MS_OPTIONS_ENUM(X)                                                                 \
    X(MSOption_1GHz, 1)                                                                            \
    X(MSOption_2GHz, 2)                                                                            \
    X(MSOption_2_4GHz, 3)                                                                          \
    X(MSOption_4GHz, 4)                                                                            \
    X(MSOption_1_2_4GHz, 5)                                                                        \
    X(MSOption_Keelboard4, 6)                                                                      \
    X(MSOption_Keelboard3, 7)                                                                      \
    X(MSOption_PolaritySwitchingWithTimeSegments, 8)                                               \
    X(MSOption_PolaritySwitchingWithScanSegments, 9)                                               \
    X(MSOption_QuorvelVortaline, 10)                                                               \
    X(MSOption_HalvikTOF, 11)                                                                      \
    X(MSOption_Corvane, 12)                                                                        \
    X(MSOption_IonFunnel, 13)                                                                      \
    X(MSOption_HighEnergySlicer, 14)                                                               \
    X(MSOption_IonBeamCompressor, 15)                                                              \
    X(Count, 15)
namespace MSOptionsEnum {
inline constexpr GUID identity = makeGuid("{e2ed5ee4-8f93-4514-9d52-a8823fbd11aa}");
enum Value : int32_t { TYPELIB_MS_OPTIONS_ENUM(TYPELIB_ENUM_VALUE) };
inline constexpr TypeLibMember members[] = {TYPELIB_MS_OPTIONS_ENUM(TYPELIB_MEMBER)};
} // namespace MSOptionsEnum

// Results of a parameter ramp; -13 to -20 are not used.
#define TYPELIB_RAMP_STATUS_ENUM(X)                                                                \
    X(UserCancelled, 2)                                                                            \
    X(UserHasAborted, 1)                                                                           \
    X(Success, 0)                                                                                  \
    X(UnexpectedError, -1)                                                                         \
    X(InvalidArgument, -2)                                                                         \
    X(InvalidMasslist, -3)                                                                         \
    X(InvalidParameterInfo, -4)                                                                    \
    X(InvalidMassValue, -5)                                                                        \
    X(TooManyMasses, -6)                                                                           \
    X(InvalidSBS, -7)                                                                              \
    X(NoSpectrumOrNotReached, -8)                                                                  \
    X(InstrumentFaultDetected, -9)                                                                 \
    X(ErrorGettingOrSettingSetpoint, -10)                                                          \
    X(PeakFinderFailed, -11)                                                                       \
    X(UnableToGetICDAInterface, -12)                                                               \
    X(InsufficientAbundance, -21)                                                                  \
    X(InvalidGroupRampParamName, -22)                                                              \
    X(ParameterNotFoundInMetaData, -23)
namespace RampStatusEnum {
inline constexpr GUID identity = makeGuid("{786ee5b5-f231-49b2-9c6d-c5c75bbc921b}");
enum Value : int32_t { TYPELIB_RAMP_STATUS_ENUM(TYPELIB_ENUM_VALUE) };
inline constexpr TypeLibMember members[] = {TYPELIB_RAMP_STATUS_ENUM(TYPELIB_MEMBER)};
} // namespace RampStatusEnum

// Which attribute of a peak is asked for.
#define TYPELIB_PEAK_CALCULATIONTYPE(X)                                                            \
    X(tof, 1)                                                                                      \
    X(exactmass, 2)                                                                                \
    X(Resolution, 3)                                                                               \
    X(fwhm, 4)                                                                                     \
    X(abund, 5)                                                                                    \
    X(Area, 6)
namespace PeakCalculationtype {
inline constexpr GUID identity = makeGuid("{f925475a-8399-4044-be59-6196ef322d42}");
enum Value : int32_t { TYPELIB_PEAK_CALCULATIONTYPE(TYPELIB_ENUM_VALUE) };
inline constexpr TypeLibMember members[] = {TYPELIB_PEAK_CALCULATIONTYPE(TYPELIB_MEMBER)};
} // namespace PeakCalculationtype

// The peak feature a ramp optimises.
#define TYPELIB_PEAK_FEATURE_TO_OPTIMIZE_ENUM(X)                                                   \
    X(Height, 0)                                                                                   \
    X(Area, 1)                                                                                     \
    X(Resolution, 2)                                                                               \
    X(ResxHeight, 3)                                                                               \
    X(baseLine, 4)
namespace PeakFeatureToOptimizeEnum {
inline constexpr GUID identity = makeGuid("{54d9b3e7-862e-47d5-b011-56c004f94e29}");
enum Value : int32_t { TYPELIB_PEAK_FEATURE_TO_OPTIMIZE_ENUM(TYPELIB_ENUM_VALUE) };
inline constexpr TypeLibMember members[] = {TYPELIB_PEAK_FEATURE_TO_OPTIMIZE_ENUM(TYPELIB_MEMBER)};
} // namespace PeakFeatureToOptimizeEnum

// The values of the setpoint eGainChannelSelect.
#define TYPELIB_GAIN_CHANNEL_SELECT_SETPOINT_INDEXES(X)                                            \
    X(DualGainDisabled, 0)                                                                         \
    X(HighGain, 1)                                                                                 \
    X(LowGain, 2)                                                                                  \
    X(DualGainEnabled, 3)
namespace GainChannelSelectSetpointIndexes {
inline constexpr GUID identity = makeGuid("{99891682-b2fa-4184-b699-8d9725bc1f1a}");
enum Value : int32_t { TYPELIB_GAIN_CHANNEL_SELECT_SETPOINT_INDEXES(TYPELIB_ENUM_VALUE) };
inline constexpr TypeLibMember members[] = {
    TYPELIB_GAIN_CHANNEL_SELECT_SETPOINT_INDEXES(TYPELIB_MEMBER)};
} // namespace GainChannelSelectSetpointIndexes

// Bounds of the slicer position ranges (wide 0 to 3, narrow 4 to 9).
#define TYPELIB_ENUM_SLICER_POSITIONS(X)                                                           \
    X(WideSlicer_FirstPos, 0)                                                                      \
    X(WideSlicer_LastPos, 3)                                                                       \
    X(NarrowSlicer_FirstPos, 4)                                                                    \
    X(NarrowSlicer_LastPos, 9)
namespace enumSlicerPositions {
inline constexpr GUID identity = makeGuid("{7a4da219-7acf-4963-89ab-860e28450db0}");
enum Value : int32_t { TYPELIB_ENUM_SLICER_POSITIONS(TYPELIB_ENUM_VALUE) };
inline constexpr TypeLibMember members[] = {TYPELIB_ENUM_SLICER_POSITIONS(TYPELIB_MEMBER)};
} // namespace enumSlicerPositions

// Mass ranges.
#define TYPELIB_MASS_RANGE(X)                                                                      \
    X(MassRange_Low, 0)                                                                            \
    X(MassRange_Standard, 1)                                                                       \
    X(MassRange_Full, 2)
namespace MassRange {
inline constexpr GUID identity = makeGuid("{dfe4dcd0-b940-472b-9b0b-720ef2a8b650}");
enum Value : int32_t { TYPELIB_MASS_RANGE(TYPELIB_ENUM_VALUE) };
inline constexpr TypeLibMember members[] = {TYPELIB_MASS_RANGE(TYPELIB_MEMBER)};
} // namespace MassRange

// The values of the setpoint eBinWidth.
#define TYPELIB_SAMPLING_RATE_SETPOINT(X)                                                          \
    X(SamplingRateSetpoint_1GHz, 1)                                                                \
    X(SamplingRateSetpoint_2GHz, 2)                                                                \
    X(SamplingRateSetpoint_4GHz, 3)
namespace SamplingRateSetpoint {
inline constexpr GUID identity = makeGuid("{2b341d78-6775-4b22-b00d-28834b85a2f4}");
enum Value : int32_t { TYPELIB_SAMPLING_RATE_SETPOINT(TYPELIB_ENUM_VALUE) };
inline constexpr TypeLibMember members[] = {TYPELIB_SAMPLING_RATE_SETPOINT(TYPELIB_MEMBER)};
} // namespace SamplingRateSetpoint

// Modes of the multimode source.
#define TYPELIB_MULTIMODE_SOURCE_MODES(X)                                                          \
    X(eMultimodeESI, 0)                                                                            \
    X(eMultimodeAPCI, 1)                                                                           \
    X(eMultimodeMixed, 2)
namespace MultimodeSourceModes {
inline constexpr GUID identity = makeGuid("{b71c53b0-d2ce-4478-922b-ef2e1c406e63}");
enum Value : int32_t { TYPELIB_MULTIMODE_SOURCE_MODES(TYPELIB_ENUM_VALUE) };
inline constexpr TypeLibMember members[] = {TYPELIB_MULTIMODE_SOURCE_MODES(TYPELIB_MEMBER)};
} // namespace MultimodeSourceModes

// The instrument globals object (class clsTOFGlobals, created by every object
// of the tuning side that needs the instrument, each its own). Init finds the
// driver through the instrument manager ("442_1", else "427_1") and fills the
// ten interface variables, all interfaces of the one driver object; the
// methods answer identity and capabilities, scan-rate arithmetic, gas
// limits, fault checks, conversions and direct firmware setpoint access.
// Members in slot order. Interface results are AddRef'd; a put takes its own
// reference. Booleans are true/false here and -1/0 on the dispatch side.
struct IBrolDataAccess;
struct IMSControl;
struct IQvlMSSetpoints;
struct IQvlMSActuals;
struct IQvlMSSignals;
struct IQvlMSCalibrations;
struct IQvlMSDataDependentExperiments;
struct IQvlMSGeneral;
struct IQvlMSSTune;
struct IQvlDaskAcqEngine;

struct _clsTOFGlobals : IDispatch {
    static constexpr IID iid = IID__clsTOFGlobals;
    // The ten interface variables (get, then put).
    virtual HRESULT get_IDriver(IBrolDataAccess** value) = 0;
    virtual HRESULT put_IDriver(IBrolDataAccess* value) = 0;
    virtual HRESULT get_IControl(IMSControl** value) = 0;
    virtual HRESULT put_IControl(IMSControl* value) = 0;
    virtual HRESULT get_ISetpoints(IQvlMSSetpoints** value) = 0;
    virtual HRESULT put_ISetpoints(IQvlMSSetpoints* value) = 0;
    virtual HRESULT get_IActuals(IQvlMSActuals** value) = 0;
    virtual HRESULT put_IActuals(IQvlMSActuals* value) = 0;
    virtual HRESULT get_ISignals(IQvlMSSignals** value) = 0;
    virtual HRESULT put_ISignals(IQvlMSSignals* value) = 0;
    virtual HRESULT get_ICalibration(IQvlMSCalibrations** value) = 0;
    virtual HRESULT put_ICalibration(IQvlMSCalibrations* value) = 0;
    virtual HRESULT get_ICDA(IBrolDataAccess** value) = 0;
    virtual HRESULT put_ICDA(IBrolDataAccess* value) = 0;
    virtual HRESULT get_IDriverESetpoint(IQvlMSDataDependentExperiments** value) = 0;
    virtual HRESULT put_IDriverESetpoint(IQvlMSDataDependentExperiments* value) = 0;
    virtual HRESULT get_IGeneral(IQvlMSGeneral** value) = 0;
    virtual HRESULT put_IGeneral(IQvlMSGeneral* value) = 0;
    virtual HRESULT get_ITune(IQvlMSSTune** value) = 0;
    virtual HRESULT put_ITune(IQvlMSSTune* value) = 0;

    virtual HRESULT GetStringConstant(const Bstr& strConstantName, Bstr* text) = 0;
    virtual HRESULT InstrumentTypeString(Bstr* text) = 0; // "Q-TOF" or "TOF"
    virtual HRESULT GetInstrumentModelString(Bstr* model) = 0;
    virtual HRESULT GetIBrolDataAccessPointer(IBrolDataAccess** driver) = 0;
    virtual HRESULT GetInstrumentType(Variant* type) = 0; // "ZIRI", "TOF" or empty
    virtual HRESULT ThisIsAQTOF(bool* is) = 0;
    virtual HRESULT ThisIsATOF(bool* is) = 0;
    virtual HRESULT GetBinWidthInSecondsAsDouble(double* seconds) = 0;
    virtual HRESULT CurrentConfigurationSupportsThisMSOption(const Bstr& strMSOption,
                                                             bool* supported) = 0;
    virtual HRESULT CalcNumTransientsForScanRate(double dScanRate, double* transients) = 0;
    virtual HRESULT CalcScanRateBasedOnNumTransients(double dNumTransients, double* scanRate) = 0;
    virtual HRESULT ThisIsATinyTOF(bool* is) = 0;
    virtual HRESULT ThisInstrumentHasAnOct2DC(bool* has) = 0;
    virtual HRESULT ThisIsA160cmFlightTube(bool* is) = 0;
    virtual HRESULT ThisInstrumentHasAnIBC(bool* has) = 0;
    virtual HRESULT ThisInstrumentHasHVSlitsAndMidSlit(bool* has) = 0;
    virtual HRESULT ThisIsAnKVRPlatform(bool* is) = 0;
    virtual HRESULT ThisIsAnCorvaneInstrument(bool* is) = 0;
    virtual HRESULT ShouldEnableVortalineTechnology(bool* enable) = 0;
    virtual HRESULT ThisInstrumentModelAllowsVortalineTechnology(bool* allows) = 0;
    virtual HRESULT GetFullSourceTypeStringFromEnum(int32_t lSourceType, Bstr* text) = 0;
    // 0 when no change is needed, else the minimum flow / maximum temperature.
    virtual HRESULT AdjustSheathGasFlowIfNecessary(double SheathGasTemperature,
                                                   double SheathGasFlow, double* flow) = 0;
    virtual HRESULT AdjustSheathGasTemperatureIfNecessary(double SheathGasFlow,
                                                          double SheathGasTemperature,
                                                          double* temperature) = 0;
    virtual HRESULT RoundToValue(double nValue, double nCeiling, bool roundUp, double* rounded) = 0;
    virtual HRESULT GetMinSpectrumTimeInCurrentMassRange_usec(int32_t* microseconds) = 0;
    virtual HRESULT GetMaxSpectrumTimeInCurrentMassRange_usec(int32_t* microseconds) = 0;
    virtual HRESULT GetIndexForActualFromNDRName(const Bstr& NDRName, int32_t* index) = 0;
    virtual HRESULT TimeWithMillisecond(Bstr* text) = 0; // "9:5:7:42"
    virtual HRESULT ConvertpsigTokPa(double psigValue, double* kPa) = 0;
    virtual HRESULT ConverttorrTombar(double torrValue, double* mbar) = 0;
    virtual HRESULT ThisInstrumentHasAnIonFunnel(bool* has) = 0;
    virtual HRESULT GetFormattedActual(int16_t paramIdx, Bstr* text) = 0;
    virtual HRESULT Init() = 0;
    virtual HRESULT GetInstrumentManagerObject(IQvlDaskAcqEngine** engine) = 0;
    virtual HRESULT GetDeviceDriverPointer(IBrolDataAccess** driver) = 0;
    virtual HRESULT bUserTypedSomethingAndPressedEnter(int16_t KeyCode, const Bstr& strTextInBox,
                                                       bool* entered) = 0;
    virtual HRESULT bUserPressedEnter(int16_t KeyCode, bool* pressed) = 0;
    virtual HRESULT ThrowErrorIfInstrumentFaultIsActive() = 0; // error -9 on a fault
    virtual HRESULT InstrumentHasFaulted(bool* faulted) = 0;
    virtual HRESULT get_MSOptionDecoder(int32_t idx, Variant* option) = 0; // error 9 outside 0-15
    virtual HRESULT GetSignalBufferService(IUnknown** service) = 0;
    virtual HRESULT GetQuickCalibOnlyXMLFlagName(Bstr* name) = 0;
    // Firmware setpoint words straight through the direct access library.
    virtual HRESULT GetSetpointValueDirectToFW(int32_t FWSPIdx, double* value) = 0;
    virtual HRESULT SetSetpointValueDirectToFW(int32_t FWSPIdx, float sNewValue, float* value) = 0;
};
