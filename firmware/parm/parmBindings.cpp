// The hardware binding of every parameter name: bus, direction, bus
// operations, conversions and block index, one table entry per name in the
// order the parameter file lists the rows. Binding a row copies its site data
// from the file row and attaches the binding record, which the row owns.
#include "parmBindings.h"

#include <cstring>
#include <strings.h>

#include "conversions.h"
#include "trace.h"

namespace {

struct OpSpec {
    uint32_t direction;
    uint32_t address;
};

enum BindingFlags : unsigned {
    kMarksEntries = 1u,  // a scalar that marks the seven entries after it as its own
    kNoLookup = 2u,      // sets no lookup entry (its words follow from the row order)
    kForcesValid = 4u,   // scanSegEnable 0 and valid 1 whatever the file says
    kLiner = 8u,         // records its row in VLINER
    kLinerFast = 16u,    // records its row in VLINER_FAST
    kSettlingTime = 32u, // g_ParmSettling from initValue
    kGaugeKind = 64u,    // g_LPorPP from initValue
};

struct ParmBinding {
    const char* parameter;
    const char* binding; // the binding's own name, for traces
    int index;           // block index of the first word, -1 none
    int busId;
    int direction;
    int nOps;
    OpSpec ops[2];
    ValueToBusFn toBus;
    BusToValueFn fromBus;
    InternalOutFn out;
    InternalInFn in;
    InternalInLFn inL;
    int dspCode;
    unsigned flags;
};

constexpr ParmBinding write(const char* p, const char* b, int index, uint32_t address,
                            ValueToBusFn toBus = stdFloatToMse,
                            BusToValueFn fromBus = stdMseToFloat, unsigned flags = 0) {
    return {p,     b,       index,   kBusMse, PARM_WRITE, 1, {{kBusWrite, address}, {}},
            toBus, fromBus, nullptr, nullptr, nullptr,    0, flags};
}

constexpr ParmBinding writeRead(const char* p, const char* b, int index, uint32_t writeAddress,
                                uint32_t readAddress, ValueToBusFn toBus, BusToValueFn fromBus,
                                unsigned flags = 0) {
    return {p,
            b,
            index,
            kBusMse,
            PARM_READ_WRITE,
            2,
            {{kBusWrite, writeAddress}, {kBusRead, readAddress}},
            toBus,
            fromBus,
            nullptr,
            nullptr,
            nullptr,
            0,
            flags};
}

constexpr ParmBinding read(const char* p, const char* b, int index, uint32_t address,
                           BusToValueFn fromBus = stdMseToFloat, unsigned flags = 0) {
    return {p,
            b,
            index,
            kBusMse,
            PARM_READ,
            1,
            {{kBusRead, address}, {}},
            stdFloatToMse,
            fromBus,
            nullptr,
            nullptr,
            nullptr,
            0,
            flags};
}

constexpr ParmBinding internal(const char* p, const char* b, int index, int direction,
                               InternalOutFn out, InternalInFn in) {
    return {p, b, index, kBusInternal, direction, 0, {}, nullptr, nullptr, out, in, nullptr, 0, 0};
}

constexpr ParmBinding internalL(const char* p, const char* b, int index, int direction,
                                InternalOutFn out, InternalInLFn in) {
    return {p, b, index, kBusInternalL, direction, 0, {}, nullptr, nullptr, out, nullptr, in, 0, 0};
}

constexpr ParmBinding dsp(const char* p, const char* b, int index, int code, unsigned flags = 0) {
    return {p,       b,       index,   kBusDsp, PARM_WRITE, 0,    {},
            nullptr, nullptr, nullptr, nullptr, nullptr,    code, flags};
}

constexpr ParmBinding none(const char* p, const char* b, int index, int direction,
                           unsigned flags = 0) {
    return {p,       b,       index,   kBusNone, direction, 0, {},
            nullptr, nullptr, nullptr, nullptr,  nullptr,   0, flags};
}

constexpr ParmBinding readOnly(ParmBinding b) {
    b.direction = PARM_READ;
    return b;
}

constexpr unsigned kM = kMarksEntries;
constexpr auto kZ = stdFloatToZanbor;
constexpr auto kFast = fastHighVoltage;
constexpr auto kStd = stdMseToFloat;

const ParmBinding kBindings[kBoundParms] = {
    internal("MS1Heater", "QuadHeaterInit", 0, PARM_READ_WRITE, setQuadTemperature,
             getQuadTemperature),
    write("VP1", "VP1Init", 1, 1340, kZ),
    write("VLiner", "VLinerInit", 2, 1343, kZ, kStd, kLiner),
    write("PulserVoltage1", "PulserVoltage1Init", 3, 1337, kZ),
    write("PullerOffset", "PullerOffsetInit", 4, 1050),
    write("VMirror1", "VMirror1Init", 5, 1341, kZ),
    write("VMirror2", "VMirror2Init", 6, 1342, kZ),
    write("MCPBack", "MCPBackInit", 7, 1335, kZ),
    internal("TTIRelay", "TTIRelayInit", 8, PARM_WRITE, ttiRelayOut, ttiRelayIn),
    write("PulserVoltage2", "PulserVoltage2Init", 9, 1338, kZ),
    none("FirmwareVersion", "FirmwareVersionInit", 10, PARM_READ),
    internal("APPILamp", "APPILampInit", 11, PARM_READ_WRITE, appiLampControl, appiLampStatus),
    none("ACQResync", "ACQResyncInit", 12, PARM_NONE),
    internal("APPIVoltage", "APPIVoltageInit", 13, PARM_READ, appiVoltageControl,
             appiVoltageStatus),
    none("RunRetentionTime", "RunRetentionTimeInit", 14, PARM_READ),
    none("ParmExtra13", "ParmExtra13Init", 15, PARM_NONE),
    dsp("NumberofPoints", "NumberofPointsInit", 16, kDspPoints),
    dsp("NumberofTransients", "NumberofTransientsInit", 17, kDspTransients),
    none("PreAmpOffset", "PreAmpOffsetInit", 18, PARM_NONE),
    write("AmuGain", "AmuGainInit", 19, 1034, stdFloatToMse, kStd, kM),
    write("AmuOffset", "AmuOffsetInit", 20, 1033, stdFloatToMse, kStd, kM),
    write("MassGain", "MassGainInit", 21, 1032, stdFloatToMse, kStd, kM),
    write("ZIDAMassDac", "ZIDAMassDacInit", 22, 1035, stdFloatToMse, kStd, kM),
    write("CollisionCellExit", "CollisionCellExitInit", 23, 1561, stdFloatToMse, kStd, kM),
    write("DeltaV", "DeltaVInit", 24, 1572, stdFloatToMse, kStd, kM),
    write("CCGas", "CCGasInit", 25, 1278, CCGasSelect, kStd, kM),
    writeRead("CCFlow", "CCFlowInit", 26, 1605, 1685, stdFloatToMse, kStd),
    internal("DryingGasTemp", "DryingGasTempInit", 27, PARM_READ_WRITE, setDGasTemperature,
             getDGasTemperature),
    internal("VaporizerTemperature", "VaporizerTemperatureInit", 28, PARM_READ_WRITE,
             setApciTemperature, getApciTemperature),
    read("Roughvacuum", "RoughVacuumInit", 29, 1237, roughVacToFloat),
    read("Highvacuum", "HighVacuumInit", 30, 1238, highVacToFloat),
    read("CapillaryCurrent", "CapillaryCurrentInit", 31, 1176),
    read("ChamberCurrent", "ChamberCurrentInit", 32, 1177),
    read("CoronaVoltage", "CoronaVoltageInit", 33, 1179),
    writeRead("DryingGasFlow", "DryingGasFlowInit", 34, 1094, 1174, dgasToMse, mseToDgas),
    writeRead("NebulizerPressure", "NebulizerPressureInit", 35, 1095, 1175, stdFloatToMse, kStd,
              kForcesValid),
    write("MassOffset", "MassOffsetInit", 36, 1031, stdFloatToMse, kStd, kM),
    read("Turbo1Speed", "Turbo1SpeedInit", 37, 1240),
    read("Turbo2Speed", "Turbo2SpeedInit", 38, 1241),
    read("Turbo1Power", "Turbo1PowerInit", 39, 1242, turboPowerToFloat, kForcesValid),
    read("Turbo2Power", "Turbo2PowerInit", 40, 1243, turboPowerToFloat, kForcesValid),
    write("CollisionCellRF", "CollisionCellRFInit", 41, 1571, collisionCellRF),
    write("Octopole2RF", "Octopole2RFInit", 42, 1547, octopole2RF),
    none("GasTempDrive", "GasTempDriveInit", 43, PARM_NONE),
    none("VaporTempDrive", "VaporTempDriveInit", 44, PARM_NONE),
    internal("NebPresDrive", "NebPresDriveInit", 45, PARM_READ_WRITE, setNebPresDrive,
             getNebPresDrive),
    none("GasFlowDrive", "GasFlowDriveInit", 46, PARM_NONE),
    none("DelaySensor", "DelaySensorInit", 47, PARM_NONE),
    none("AuxInput", "AuxInputInit", 48, PARM_NONE),
    none("OtherDet", "OtherDetInit", 49, PARM_NONE),
    write("CollisionCellEntrance", "CollisionCellEntranceInit", 50, 1553),
    none("Valve4", "Valve4Init", 51, PARM_NONE),
    internal("CDSState", "CDSStateInit", 52, PARM_WRITE, cdsOutput, cdsInput),
    internal("StreamSelectionValve", "StreamSelectionValveInit", 53, PARM_WRITE, ssvOutput,
             ssvInput),
    none("ExtraValve3", "ExtraValve3Init", 54, PARM_NONE),
    dsp("NumberofDataRanges", "NumberofDataRangesInit", 55, kDspDataRanges),
    internalL("InstrumentSerialNumber", "InstrumentSerialNumberInit", 56, PARM_READ_WRITE,
              serialNumberOutput, serialNumberInput),
    internalL("LongExtra2", "LongExtra2Init", 57, PARM_READ, LongExtra2, LongExtra2),
    none("LongExtra3", "LongExtra3Init", 58, PARM_NONE),
    internalL("ManufacturingSite", "SiteNumberInit", 59, PARM_READ_WRITE, siteNumberOutput,
              siteNumberInput),
    none("InletType", "InletTypeInit", 60, PARM_NONE),
    // A read-only row whose one operation writes the spray-chamber word; its
    // readback word is the source type that the readback cycle stores.
    readOnly(write("SprayChamberType", "SprayChamberTypeInit", 61, 2303)),
    none("RunState", "RunStateInit", 62, PARM_NONE),
    none("PeriodTag", "PeriodTagInit", 63, PARM_NONE),
    none("ExperimentTag", "ExperimentTagInit", 64, PARM_NONE),
    none("Polarity", "PolarityInit", 65, PARM_WRITE),
    writeRead("VCap/VChamber", "VCapVChamberInit", 73, 1057, 1259, esHighVoltage, mseToVCap),
    write("Vliner-FAST", "esChamberInit", 81, 1343, kFast, kStd, kLinerFast),
    write("VMirrorback-FAST", "esExtra1Init", 89, 1342, kFast),
    write("VMirrormiddle-FAST", "esExtra2Init", 97, 1340, kFast),
    write("ApciCap/Kelpoelectrode", "e_apciCapInit", 105, 1060, setKelpoElectrode),
    write("Accfocus/VP1-FAST", "e_apciChamberInit", 113, 1341, kFast),
    write("CoronaCurrent", "CoronaCurrentInit", 121, 1056, apciCoronaCurrent),
    write("Pusher-FAST", "APCICoronaNegInit", 129, 1337, kFast),
    write("Puller-FAST", "APCIExtra1Init", 137, 1338, kFast),
    write("V2/PullerOffset-FAST", "APCIExtra2Init", 145, 1050),
    write("MCPBack-FAST", "APCIExtra3Init", 153, 1335, kFast),
    none("APCIExtra4", "APCIExtra4Init", 161, PARM_NONE),
    write("PMTVoltage", "PMTVoltageInit", 169, 1063, pmt),
    none("FragUnlink", "FragUnlinkInit", 177, PARM_NONE),
    write("FragmentorVoltage", "FragmentorVoltageInit", 185, 1040),
    write("Skimmer1Voltage", "Skimmer1VoltageInit", 193, 1041),
    write("HexapoleDCVoltage", "HexapoleDCVoltageInit", 201, 1554),
    write("OctopoleDC1Voltage", "OctopoleDC1VoltageInit", 209, 1042),
    write("Lens1", "Lens1Init", 217, 1044),
    write("Lens2", "Lens2Init", 225, 1045),
    write("OctopoleDC2", "OctopoleDC2Init", 233, 1049),
    write("PostFilterDC/Shroud", "PostFilterDCShroudInit", 241, 1046),
    write("IonFocus", "IonFocusInit", 249, 1557),
    write("QuadDC1Horz", "QuadDC1HorzInit", 257, 1547, hex2DeltaVToMse),
    write("QuadDC2Vert", "QuadDC2VertInit", 265, 1048),
    write("SlitLeft/Top", "SlitLeftTopInit", 273, 1563),
    write("SlitLeft/Bottom", "SlitLeftBottomInit", 281, 1560),
    write("Slicer", "SlicerInit", 289, 1039),
    write("QuadDC", "QuadDCVoltageInit", 297, 1036),
    write("OctopolePeak", "OctopolePeakInit", 305, 1058, octopoleRF1),
    read("HighVacuum2", "HighVacuum2Init", 313, 1236, highVacToFloat),
    write("Lens2RF", "Lens2RFInit", 321, 1059),
    write("Lens2RFEnable", "Lens2RFEnableInit", 329, 1278, lens2RFEnable),
    write("Lens2RFPhase", "Lens2RFPhaseInit", 337, 1155, lens2RFPhase),
    dsp("PulserDelay", "PulserDelayInit", 345, kDspPulseDelays, kNoLookup),
    dsp("PulserWidth", "PulserWidthInit", 353, kDspPulseWidths, kNoLookup),
    dsp("RangeStart", "RangeStartInit", 361, kDspRangeStarts),
    dsp("RangeLength", "RangeLengthInit", 369, kDspRangeLengths),
    none("ParmSettlingTime", "ParmSettlingTimeInit", -1, PARM_NONE, kSettlingTime),
    none("LPorPP", "LPorPPInit", -1, PARM_NONE, kGaugeKind),
    write("MidSlit", "MidSlitInit", e_midSlit, 1555),
    write("Lens3", "Lens3Init", e_lens3, 1556),
    write("SlitExit", "SlitExitInit", e_slitExit, 1562),
    internalL("SlicerIndex", "SlicerIndexInit", e_slicerIndex, PARM_WRITE, setSlicerIndex,
              getSlicerIndex),
};

// The per-experiment arrays (first index 65 + 8k below the integer arrays)
// mark their upper entries; so do the scalars flagged kMarksEntries.
bool marksEntries(const ParmBinding& b) {
    const bool firstOfFloatArray = b.index >= e_ion_polarity && b.index < e_max_cntl_props &&
                                   (b.index - e_ion_polarity) % kBlockArrayEntries == 0;
    return firstOfFloatArray || (b.flags & kMarksEntries);
}

// Gives the row a copy of its binding record; 0 when memory ran out.
template <class Record>
int attach(parmType& p, const Record& record) {
    auto* copy = static_cast<Record*>(bMalloc(sizeof(Record)));
    if (!copy)
        return 0;
    *copy = record;
    p.busData = copy;
    return 1;
}

int attachRecord(parmType& p, const ParmBinding& b, int row) {
    switch (b.busId) {
    case kBusMse: {
        xActionType* ops = initOpcodeList(b.nOps);
        if (!ops)
            return 0;
        for (int i = 0; i < b.nOps; ++i) {
            ops[i].direction = b.ops[i].direction;
            ops[i].address = b.ops[i].address;
            if (b.ops[i].direction == kBusRead)
                ops[i].readBackTag = static_cast<uint32_t>(row);
        }
        if (attach(p, MSEType{b.nOps, ops, b.toBus, b.fromBus, 0}))
            return 1;
        bFree(ops);
        return 0;
    }
    case kBusInternal:
        return attach(p, InternalType{b.out, b.in});
    case kBusInternalL:
        return attach(p, InternalType_L{b.out, b.inL});
    case kBusDsp:
        return attach(p, DSPType{b.dspCode, 0});
    default:
        return 1;
    }
}

void bind(int row, const ParmBinding& b) {
    parmType& p = parms[row];
    p.busId = b.busId;
    SetValueParameters(row);
    p.direction = b.direction;
    if (!attachRecord(p, b, row)) {
        resetParmRow(&p);
        debugTrace(1, "initParmStruct():  %s: no memory for its binding.\r\n", fparms[row].name);
        return;
    }
    if (b.index >= 0 && !(b.flags & kNoLookup)) {
        parmOffsetLookupTable[b.index] = row;
        if (marksEntries(b))
            setOffsetForExperiments(b.index);
    }
    if (b.flags & kForcesValid) {
        p.scanSegEnable = 0;
        p.valid = 1;
    }
    if (b.flags & kLiner)
        VLINER = row;
    if (b.flags & kLinerFast)
        VLINER_FAST = row;
    if (b.flags & kSettlingTime)
        g_ParmSettling = truncToInt(p.initValue);
    if (b.flags & kGaugeKind)
        g_LPorPP = truncToInt(p.initValue);
    p.Initialized = 1;
    debugTrace(3, "initParmStruct():  row %d %s bound by %s\r\n", row, p.name, b.binding);
}

} // namespace

const char* parmBindingName(int i) {
    return i >= 0 && i < kBoundParms ? kBindings[i].parameter : nullptr;
}

int parmBusWrite(const char* name, uint32_t* address, ValueToBusFn* toBus) {
    if (!name)
        return 0;
    for (const ParmBinding& b : kBindings) {
        if (strcasecmp(name, b.parameter) != 0)
            continue;
        if (b.busId != kBusMse || b.nOps < 1 || b.ops[0].direction != kBusWrite || !b.toBus)
            return 0;
        *address = b.ops[0].address;
        *toBus = b.toBus;
        return 1;
    }
    return 0;
}

int bindParmRow(int row) {
    if (row < 0 || row >= kMaxParms || fparms[row].name[0] == '\0')
        return 0;
    for (const ParmBinding& b : kBindings) {
        if (strcasecmp(fparms[row].name, b.parameter) == 0) {
            bind(row, b);
            return parms[row].Initialized;
        }
    }
    return 0;
}

void releaseParmBinding(parmType* r) {
    if (MSEType* mse = mseBinding(r))
        bFree(mse->ops);
    bFree(r->busData);
    r->busData = nullptr;
}

void resetParmRow(parmType* r) {
    releaseParmBinding(r);
    *r = parmType{};
    r->parmAtomOffset = -1;
    r->slopeValue = 1.0f;
}
