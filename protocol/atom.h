// The atom: the framed message that every program of the system speaks.
// An atom is `ulLen` 32-bit words, a 25-word header then the payload. In memory it
// is one contiguous block of words (uint32_t*), header first; word 24 is never a
// pointer. Shared by the firmware, the decision engine and every PC-side client.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

// Header word indexes (payload word k is atom word kAtomHeaderWords + k).
namespace CAtom {
enum : int {
    ulLen = 0,          // length of the whole atom in words, header included
    ulType = 1,         // EAtomType, possibly with the reply bit
    ulSrc = 2,          // source code
    m_ulSignalTag = 3,  // signal tag; experiment tag of a data container
    m_ulSequence = 4,   // server's running count of atoms sent
    m_fTimeStamp = 5,   // float seconds since the server's run-time origin
    m_ulDataFormat = 6, // data container format: 0/1 unpacked, 10/11 packed
    m_ulReserved2 = 7,
    m_ulReserved3 = 8, // client tag
    m_ulReserved4 = 9, // compression tag of a data container
    m_ulReserved5 = 10,
    m_ulReserved6 = 11, // parameter tag of the DSP set a container was taken under
    m_ulReserved7 = 12, // cycle type: 0, 110, 111, 112 or 120
    m_ulReserved8 = 13, // repeat count of a cycle step
    m_ulReserved9 = 14, // acquisition board's running container number
    m_ulReserved10 = 15,
    m_ulReserved11 = 16,
    m_ulReserved12 = 17,
    m_ulReserved13 = 18,
    m_ulReserved14 = 19,
    m_ulReserved15 = 20,
    m_ulReserved16 = 21,
    m_ulReserved17 = 22,
    m_ulReserved18 = 23,
    m_pUlData = 24, // meaningless on the wire; never set or read
};
} // namespace CAtom

inline constexpr int kAtomHeaderWords = 25;
inline constexpr int kClientTagWord = CAtom::m_ulReserved3;
inline constexpr int kParmTagWord = CAtom::m_ulReserved6;
inline constexpr int kCycleTypeWord = CAtom::m_ulReserved7;

// Length limit of an atom read from a client, in words (9,187,760 bytes).
inline constexpr uint32_t kMaxClientAtomWords = 2'296'940;

// Bit 30 of ulType marks a reply; bit 29 marks the server's own types.
inline constexpr uint32_t kReplyBit = 0x40000000u;
inline constexpr uint32_t kServerTypeBit = 0x20000000u;

inline constexpr uint32_t PROTOCOL_VERSION_MAJOR = 5;
inline constexpr uint32_t PROTOCOL_VERSION_MINOR = 2;

enum EAtomType : uint32_t {
    eTypeNull = 0,
    eProtocolVersion = 1,
    eSoftwareVersion = 2,
    eHardwareVersion = 3,
    eMSEWrite = 4,
    eMSERead = 5,
    eStatus = 6,
    eStatusEx = 7,
    eInitialize = 8,
    eShutDown = 9,
    eSetDataPts = 10,
    eSetInitDelay = 11,
    eSetNumOfSums = 12,
    eAcquireN = 13,
    eAcquireContinuous = 14,
    eSetPulseGen = 15,
    eSetPulseOut = 16,
    eSetTimeToMass = 17,
    eReqDataType = 18,
    eSamplerParms = 19,
    eGetPulseGen = 20,
    eGetPulseOut = 21,
    eEnableDummyMode = 22,
    eDisableDummyMode = 23,
    eGetLog = 24,
    eSetDSPState = 25,
    eSetDSPParms = 26,
    eMSEPoll = 27,
    eCompoundDB = 28,
    eBlankingList = 29,
    eSetDSPParmsInst = 30,
    eGetBlankingDatabaseFile = 47,
    eSetBlankingDatabaseFile = 48,
    eError = 100,
    eDataContainer = 101,
    eGetResource = 102,
    eLogin = 103,
    eRequestSharedMemory = 104,
    eGrantSharedMemory = 105,
    eSharedDataContainer = 106,
    eReleaseSharedDataContainer = 107,
    eDDESetup = 108,
    eDDECtrl = 109,
    eTUNERamping = 110,
    eTUNEProfile = 111,
    eDDECycle = 112,
    eExperiments = 113,
    eTypeElementRamp = 114,
    eIsolationTableType = 115,
    eTypeRevisionRequest = 116,
    eMSESequence = 117,
    eSystemEngineSuspend = 118,
    eSystemEngineResume = 119,
    eParameterRamp = 120,
    eExtExperiments = 121,
    ePackedDataContainer = 122,
    eGather = 200,
    eSumData = 201,
    eGetFeatureSet = 300,
    eGetFeatureSetEx = 301,
    eSetFeatureSet = 302,
    eToolMsg = 350,
    ePreAlarm = 400,
    eAlarm = 401,
    eRecipeStart = 402,
    eRecipeStop = 403,
    eGetAlarmDatabaseFile = 440,
    eSetAlarmDatabaseFile = 441,
    eGetCompoundDatabaseFile = 450,
    eSetCompoundDatabaseFile = 451,
    eGetRecipeDatabaseFile = 460,
    eSetRecipeDatabaseFile = 461,
    eNCAPGetStimInfo = 500,
    eNCAPGetChannelInfo = 501,
    eNCAPReadSensor = 502,
    eNCAPWriteActuator = 503,
    eSetSecsServer = 600,
    eManAcqCont = 700,
    eManAcqN = 701,
    eManAcqStop = 702,
    eTimeOffset = 703,
    eTypeParameter = 800,
    eTypeCommand = 801,
    eTypeSuspendAcquisition = 802,
    eTypeResumeAcquisition = 803,
    eTypeSerdesLoopBackTest = 804,
    eTypeEnableSerdesCheck = 805,
    eTypeDisableSerdesCheck = 806,
    eTypeTarnix4Cal = 807,
    eTypeWendleAutoRecover = 808,
    eQQQParameter = 900,
    eQQQStartAcq = 901,
    eQQQStopAcq = 902,
    eQQQMSStandby = 903,
    eQQQAcqScanN = 904,
    eQQQInstActReq = 905,
    eQQQRuntimeParmUpdate = 906,
    eQQQMSOff = 907,
    eQQQSetQuadFreq = 908,
    eQQQSetCDSValve = 909,
    eQQQSetDivertValve = 910,
    eQQQPumpDown = 911,
    eQQQVent = 912,
    eQQQDataRecords = 913,
    eQQQInstActuals = 914,
    eQQQFaultStatus = 915,
    eQQQSetFaultMask = 916,
    eQQQSetDSPParms = 917,
    eQQQSIMRamp = 918,
    eQQQLookupTblSetup = 919,
    eQQQParmDebug = 920,
    eQQQReadStatusReg = 921,
    eQQQDSPLog = 922,
    eQQQSIMRampDataRec = 923,
    eQQQParmResponse = 924,
    eQQQCapture = 925,
    eQQQCaptureDataRec = 926,
    eQQQVersionInfo = 927,
    eQQQSetRunParms = 928,
    eQQQAdditionalParms = 929,
    eQQQAPGARMInst = 930,
    eQQQAPGStatus = 931,
    eDSPMemoryCheck = 932,
    eDAQNoResponse = 933,
    eDSPOutOfMemory = 934,
    eSerdesFault = 935,
    eKillAtomQueue = 936,
    eIonFunnelCMDSet = 940,
    eSlicerRunTimes = 941,
    eDisableDataAtoms = 1000,
    eEnableDataAtoms = 1001,
    eDataHeader = 1002,
    eDebugText = 0x20000000,
    eMemCheck = 0x20000001,
    eHeapCheck = 0x20000002,
    ePing = 0x20000003,
    eSetDummyData = 0x20000004,
    eAtomQManagement = 0x20000005,
    eNetworkConnect = 0x20000006,
    eTypeParameterResponse = eTypeParameter | kReplyBit, // 0x40000320
};

constexpr uint32_t replyType(uint32_t requestType) {
    return requestType | kReplyBit;
}
constexpr bool isReply(uint32_t type) {
    return (type & kReplyBit) != 0;
}

// Source codes (header word 2).
enum EAtomSource : uint32_t {
    kSrcSharedMemory = 0, // grant 105, offset atom 106, protocol atom to the DSP
    kSrcClient = 1,       // every atom read from a client
    kSrcServer = 3,       // default of the server's constructors
    kSrcDspSimulator = 4, // data containers made by the DSP simulator
    kSrcRunTable = 7,     // run-table activations during a run, baseline re-sends
    kSrcShutdown = 8,     // instrument-off / baseline set, source-door shutdown set
    kSrcSystemEngine = 9, // system engine and its companion tasks
};

// Client tags (header word 8).
enum EClientTag : int32_t {
    kTagAcquisitionClient = 1000, // "ZAZOZIZEDO"
    kTagControlClient = 1001,     // "DIDEZARIVO"
    kTagDataSystemClient = 0,     // "TALLOWBROOK"
    kTagNoAtomYet = -1,           // "UNKNOWN"
};

// The name under which a client tag is shown ("UNKNOWN" for any other tag).
const char* clientTagName(int32_t tag);

// 1 when the header's ulLen lies between 25 and maxWords, both unsigned; else 0.
int checkAtomLength(const uint32_t* header, uint32_t maxWords);

// Word-by-word byte order conversion of a whole atom, applied only on remote
// connections. Both return the word count.
int convertWordsIn(int count, uint32_t* buffer);
int convertWordsOut(int count, uint32_t* buffer);
// `count` words from host to network order (or back: the same swap) while
// copying them; `to` may be `from` itself. One pass over the memory, 16 bytes
// a step where the processor has SSSE3 (a spectrum is 2.3 MB).
void copyWordsInNetworkOrder(uint32_t* to, const uint32_t* from, size_t count);

// Floats travel as IEEE single precision in a word.
inline float wordToFloat(uint32_t w) {
    return std::bit_cast<float>(w);
}
inline uint32_t floatToWord(float f) {
    return std::bit_cast<uint32_t>(f);
}
inline int32_t wordToInt(uint32_t w) {
    return static_cast<int32_t>(w);
}
inline uint32_t intToWord(int32_t i) {
    return static_cast<uint32_t>(i);
}

// Payload access: payload word k is atom word 25 + k.
inline uint32_t* atomPayload(uint32_t* atom) {
    return atom + kAtomHeaderWords;
}
inline const uint32_t* atomPayload(const uint32_t* atom) {
    return atom + kAtomHeaderWords;
}

// Copy a record of 32-bit fields out of, or into, a run of atom words.
template <class T>
T readRecord(const uint32_t* words) {
    static_assert(std::is_trivially_copyable_v<T> && sizeof(T) % 4 == 0);
    T record;
    std::memcpy(&record, words, sizeof(T));
    return record;
}

template <class T>
void writeRecord(uint32_t* words, const T& record) {
    static_assert(std::is_trivially_copyable_v<T> && sizeof(T) % 4 == 0);
    std::memcpy(words, &record, sizeof(T));
}
