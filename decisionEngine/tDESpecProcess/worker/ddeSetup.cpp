// SetupDDE, CtrlDDE and the cycle's framing and answers. The setup atom is
// read only through the locator's byte offsets and memcpy; every count is
// checked against the atom's length before a record is read, and cut to its
// table before one is stored.
#include "worker/ddeSetup.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "decision/ddeState.h"
#include "runtime/deTrace.h"
#include "worker/deParmFile.h"

namespace {

enum class FieldKind { i32, f64 };

struct Field {
    const char* name;
    size_t offset;
    FieldKind kind;
    const char* note; // appended after the value
};

#define DDE_FIELD(record, name, kind)                                                              \
    Field {                                                                                        \
#name, offsetof(record, name), FieldKind::kind, ""                                         \
    }
#define DDE_NOTED(record, name, kind, note)                                                        \
    Field {                                                                                        \
#name, offsetof(record, name), FieldKind::kind, note                                       \
    }

const Field kHeaderFields[] = {
    DDE_FIELD(s_DDESetup_Header, AccessControl, i32),
    DDE_FIELD(s_DDESetup_Header, MaxNumPrecursors, i32),
    DDE_FIELD(s_DDESetup_Header, InclusionElements, i32),
    DDE_FIELD(s_DDESetup_Header, ExclusionElements, i32),
    DDE_FIELD(s_DDESetup_Header, CalibrationParms, i32),
    DDE_FIELD(s_DDESetup_Header, CIDTableEntries, i32),
    DDE_FIELD(s_DDESetup_Header, NumberTransientEntries, i32),
    DDE_FIELD(s_DDESetup_Header, digest, i32),
    DDE_NOTED(s_DDESetup_Header, runstate, i32, "\n"),
};

const Field kCIDFields[] = {
    DDE_FIELD(s_CIDTable, iJustOneSlope, i32), DDE_FIELD(s_CIDTable, slope_Z1, f64),
    DDE_FIELD(s_CIDTable, offset_Z1, f64),     DDE_FIELD(s_CIDTable, slope_Z2, f64),
    DDE_FIELD(s_CIDTable, offset_Z2, f64),     DDE_FIELD(s_CIDTable, slope_Z3, f64),
    DDE_FIELD(s_CIDTable, offset_Z3, f64),     DDE_FIELD(s_CIDTable, slope_Z4, f64),
    DDE_FIELD(s_CIDTable, offset_Z4, f64),
};

const Field kPeakFinderFields[] = {
    DDE_FIELD(s_PeakFinderSetup, thresholdMSAbs, f64),
    DDE_FIELD(s_PeakFinderSetup, thresholdMSRel, f64),
    DDE_FIELD(s_PeakFinderSetup, thresholdMSMSAbs, f64),
    DDE_FIELD(s_PeakFinderSetup, thresholdMSMSRel, f64),
    DDE_FIELD(s_PeakFinderSetup, amuWindowSize, f64),
    DDE_FIELD(s_PeakFinderSetup, lReserved01, i32),
    DDE_FIELD(s_PeakFinderSetup, dReserved01, f64),
};

const Field kExpSpecifierFields[] = {
    DDE_FIELD(s_ExpSpecifier, isolationWidth, i32),
    DDE_FIELD(s_ExpSpecifier, starttime, i32),
    DDE_FIELD(s_ExpSpecifier, endtime, i32),
    DDE_FIELD(s_ExpSpecifier, startcounter, i32),
    DDE_FIELD(s_ExpSpecifier, endcounter, i32),
    DDE_FIELD(s_ExpSpecifier, scanRangeStartMS, f64),
    DDE_FIELD(s_ExpSpecifier, scanRangeEndMS, f64),
    DDE_FIELD(s_ExpSpecifier, scanRangeStartMSMS, f64),
    DDE_FIELD(s_ExpSpecifier, scanRangeEndMSMS, f64),
    DDE_FIELD(s_ExpSpecifier, numTransientsMS, i32),
    DDE_FIELD(s_ExpSpecifier, numTransientsMSMS, i32),
    DDE_FIELD(s_ExpSpecifier, ionizationMode_MS, i32),
    DDE_FIELD(s_ExpSpecifier, ionizationMode_MSMS, i32),
    DDE_FIELD(s_ExpSpecifier, iChargePreference, i32),
    DDE_FIELD(s_ExpSpecifier, iFirstPreferredCharge, i32),
    DDE_FIELD(s_ExpSpecifier, iSecondPreferredCharge, i32),
    DDE_FIELD(s_ExpSpecifier, iThirdPreferredCharge, i32),
    DDE_FIELD(s_ExpSpecifier, iForthPreferredCharge, i32),
    DDE_FIELD(s_ExpSpecifier, narrowIsoWindowWidth, f64),
    DDE_FIELD(s_ExpSpecifier, narrowIsoWindowTolerance, f64),
    DDE_FIELD(s_ExpSpecifier, narrowIsoMassTolerance, f64),
    DDE_FIELD(s_ExpSpecifier, narrowIsoWindowShift, f64),
    DDE_FIELD(s_ExpSpecifier, mediumIsoWindowWidth, f64),
    DDE_FIELD(s_ExpSpecifier, mediumIsoWindowTolerance, f64),
    DDE_FIELD(s_ExpSpecifier, mediumIsoMassTolerance, f64),
    DDE_FIELD(s_ExpSpecifier, mediumIsoWindowFactor, f64),
    DDE_FIELD(s_ExpSpecifier, wideIsoWindowWidth, f64),
    DDE_FIELD(s_ExpSpecifier, wideIsoWindowTolerance, f64),
    DDE_FIELD(s_ExpSpecifier, wideIsoMassTolerance, f64),
    DDE_FIELD(s_ExpSpecifier, wideIsoWindowFactor, f64),
    DDE_NOTED(s_ExpSpecifier, lReserved01, i32, " (5th preferred charge)"),
    DDE_NOTED(s_ExpSpecifier, lReserved02, i32, " (precursor abs. threshold)"),
    DDE_FIELD(s_ExpSpecifier, lReserved03, i32),
    DDE_NOTED(s_ExpSpecifier, dReserved01, f64, " scans/sec"),
    DDE_FIELD(s_ExpSpecifier, dReserved02, f64),
    DDE_FIELD(s_ExpSpecifier, dReserved03, f64),
};

const Field kExtraFields[] = {
    DDE_FIELD(s_DE_ExtraParms, lPreferredOnly, i32),
    DDE_FIELD(s_DE_ExtraParms, useMS2AccLimit, i32),
    DDE_FIELD(s_DE_ExtraParms, dPurityStringency, f64),
    DDE_FIELD(s_DE_ExtraParms, dPurityCutoff, f64),
    DDE_FIELD(s_DE_ExtraParms, dTargetMS2TIC, f64),
    DDE_FIELD(s_DE_ExtraParms, lIsotopModel, i32),
    DDE_FIELD(s_DE_ExtraParms, useDynPrecursorRejection, i32),
};

#undef DDE_FIELD
#undef DDE_NOTED

// One line per field: "<prefix><name> = <value><note>\n".
template <size_t N>
void traceFields(const char* prefix, const void* record, const Field (&fields)[N]) {
    const auto* bytes = static_cast<const unsigned char*>(record);
    for (const Field& f : fields) {
        if (f.kind == FieldKind::f64) {
            double v;
            std::memcpy(&v, bytes + f.offset, sizeof v);
            deTrace("%s%s = %f%s\n", prefix, f.name, v, f.note);
        } else {
            int32_t v;
            std::memcpy(&v, bytes + f.offset, sizeof v);
            deTrace("%s%s = %d%s\n", prefix, f.name, v, f.note);
        }
    }
}

// Entries of a list kept in its table: the first ones when it has more.
int keptEntries(const char* what, int32_t count, int capacity) {
    if (count <= capacity)
        return count;
    deTrace("WARNING: %d %s in the setup; the first %d are kept.\n", count, what, capacity);
    return capacity;
}

template <class T>
void copyRecords(T* table, const uint32_t* payload, uint64_t at, int count) {
    for (int k = 0; k < count; ++k)
        table[k] = readDDERecord<T>(payload, at + sizeof(T) * static_cast<uint64_t>(k));
}

// Ascending m/z with NaN after every number, so that the order is strict
// and weak whatever the driver sent.
bool centerBefore(const s_PeakInclusion& a, const s_PeakInclusion& b) {
    if (std::isnan(a.peakCenter))
        return false;
    if (std::isnan(b.peakCenter))
        return true;
    return a.peakCenter < b.peakCenter;
}

void calibrationUpdate(const s_DDESetup_Header& header, const uint32_t* payload,
                       const DDESetupLayout& at) {
    deTrace("Obtained new calibration coefficients...\n");
    const int inForce = pg_DDESetup->CalibrationParms;
    if (header.CalibrationParms != inForce) {
        deTrace("Error: Number of calibration parms changed from %d to %d. Update refused\n",
                inForce, header.CalibrationParms);
        return;
    }
    copyRecords(pg_calibrationParms, payload, at.calibration, inForce);
}

// The survey abundance floor derived from the target ion count of an MS/MS scan.
void setAbundanceFloor() {
    const int rampMode = pg_ExpSpecifier->lReserved03;
    const double maxTransients = (rampMode == 1 || rampMode == 3) && g_powerRampUseMS2AccLimit == 0
                                     ? 16383.0
                                     : static_cast<double>(pg_ExpSpecifier->numTransientsMSMS);
    const double ms2PerTransient = g_targetTIC / maxTransients;
    const double ms1PerTransient =
        std::pow(10.0, -g_powerRampIntercept) * std::pow(ms2PerTransient, 1.0 / g_powerRampSlope);
    g_abundMin = pg_ExpSpecifier->numTransientsMS * ms1PerTransient;
    deTrace("Precursor MS1 threshold: MS1 IC/transient = %f, MS1 IC/transient =%f, g_abundMin = "
            "%f\n",
            ms1PerTransient, ms2PerTransient, g_abundMin);
}

void takeExtraParameters() {
    const s_DE_ExtraParms& x = *pg_DE_ExtraParms;
    g_DirectedMSMS = x.lPreferredOnly;
    g_powerRampUseMS2AccLimit = x.useMS2AccLimit;
    g_purityStringency = x.dPurityStringency;
    g_purityCutoff = x.dPurityCutoff;
    g_targetTIC = x.dTargetMS2TIC;
    g_isotopeModel = x.lIsotopModel;
    g_powerRampDynamicThreshold = x.useDynPrecursorRejection;
    g_precursorThresholdAbs = x.dPrecursorThresholdAbs;
    g_precursorThresholdPct = x.dPrecursorThresholdPct;
}

void traceAppliedSetup() {
    deTrace("Collision Energy Table - data from s_CIDTable:\n");
    traceFields("   pg_CIDTable->", pg_CIDTable, kCIDFields);
    deTrace("Parameters for peak-finder - data from s_PeakFinderSetup:\n");
    traceFields("   pg_PeakFinderSetup->", pg_PeakFinderSetup, kPeakFinderFields);
    deTrace("Parameters for Experiment Specifier - data from s_ExpSpecifier:\n");
    traceFields("   pg_ExpSpecifier->", pg_ExpSpecifier, kExpSpecifierFields);
    traceFields("   pg_DE_ExtraParms->", pg_DE_ExtraParms, kExtraFields);
    deTrace("Initial calibration parameters:\n");
    deTrace("    -> CalibrationParms = %d\n", pg_DDESetup->CalibrationParms);
    for (int k = 0; k < pg_DDESetup->CalibrationParms; ++k)
        deTrace("    -> pg_calibrationParms[%d] = %e\n", k, pg_calibrationParms[k]);
}

void fullSetup(const s_DDESetup_Header& header, const uint32_t* payload, const DDESetupLayout& at,
               const s_DE_ExtraParms& extra, int32_t experiment) {
    deTrace("Process new DDE setup atom...\n");
    *pg_DDESetup = header;
    pg_DDESetup->InclusionElements =
        keptEntries("inclusion entries", header.InclusionElements, kMaxInclusionEntries);
    pg_DDESetup->ExclusionElements =
        keptEntries("exclusion entries", header.ExclusionElements, kMaxExclusionEntries);
    pg_DDESetup->CIDTableEntries =
        keptEntries("collision-energy entries", header.CIDTableEntries, kMaxCIDEntries);
    pg_DDESetup->NumberTransientEntries =
        keptEntries("transient-table entries", header.NumberTransientEntries, kMaxNumTransEntries);
    pg_DDESetup->CalibrationParms =
        keptEntries("calibration coefficients", header.CalibrationParms, kMaxCalibrationParms);

    const int inclusions = pg_DDESetup->InclusionElements;
    copyRecords(pg_PeakInclusion, payload, at.inclusion, inclusions);
    std::copy(pg_PeakInclusion, pg_PeakInclusion + inclusions, pg_OrgPeakInclusion);
    copyRecords(pg_PeakExclusion, payload, at.exclusion, pg_DDESetup->ExclusionElements);
    *pg_PeakFinderSetup = readDDERecord<s_PeakFinderSetup>(payload, at.peakFinder);
    copyRecords(pg_CIDTable, payload, at.cidTable, pg_DDESetup->CIDTableEntries);
    copyRecords(pg_NumTransTable, payload, at.numTransTable, pg_DDESetup->NumberTransientEntries);
    *pg_ExpSpecifier = readDDERecord<s_ExpSpecifier>(payload, at.expSpecifier);
    copyRecords(pg_calibrationParms, payload, at.calibration, pg_DDESetup->CalibrationParms);
    *pg_DE_ExtraParms = extra;

    for (int k = 0; k < inclusions; ++k)
        pg_PeakInclusionMzIndex[k] = k;
    std::sort(pg_PeakInclusionMzIndex, pg_PeakInclusionMzIndex + inclusions,
              [](int a, int b) { return centerBefore(pg_PeakInclusion[a], pg_PeakInclusion[b]); });

    pg_PeakInclusionMaxWidthPPM = pg_PeakFinderSetup->dReserved01;
    for (int k = 0; k < inclusions; ++k)
        if (pg_PeakInclusion[k].width > pg_PeakInclusionMaxWidthPPM)
            pg_PeakInclusionMaxWidthPPM = pg_PeakInclusion[k].width;

    takeExtraParameters();
    testHighLowMarker();
    readOrCreateParmFile();
    if (g_powerRampDynamicThreshold == 1)
        setAbundanceFloor();

    g_experiment =
        experiment == DDE_TARGETEDMSMS && g_highLowCollision ? DDE_HIGHLOWCOLLISION : experiment;
    g_processState = kProcessIdle;
    g_icyclic = 0;
    g_current_cycle_time = 0.0f; // no cycle of this setup yet
    g_DDEControlFlag = kNoCycle;
    ++g_setupCount;

    traceAppliedSetup();
    g_A = pg_calibrationParms[0];
    g_T0 = pg_calibrationParms[1];
    deTrace("Initialize A = %f and T0 = %f\n", g_A, g_T0);
}

} // namespace

int SetupDDE(const uint32_t* atom) {
    const uint32_t words = atom[CAtom::ulLen];
    const uint32_t* payload = atomPayload(atom);
    if (words < kAtomHeaderWords + sizeof(s_DDESetup_Header) / 4) {
        deTrace("ERROR: eDDESetup atom of %u words holds no setup header. Setup refused.\n", words);
        return 0;
    }
    const auto header = readDDERecord<s_DDESetup_Header>(payload, 0);
    deTrace("Input from s_DDESetup_Header:\n");
    traceFields("   -> ", &header, kHeaderFields);
    if (header.AccessControl != kDDESetupAccessControl) {
        deTrace("ERROR: eDDESetup access control word 0x%x is not 0x%x. Setup refused.\n",
                static_cast<uint32_t>(header.AccessControl),
                static_cast<uint32_t>(kDDESetupAccessControl));
        return 0;
    }
    if (!ddeSetupCountsValid(header)) {
        deTrace("ERROR: eDDESetup counts below their limits (inclusion %d, exclusion %d, "
                "collision energy %d, transients %d, calibration %d). Setup refused.\n",
                header.InclusionElements, header.ExclusionElements, header.CIDTableEntries,
                header.NumberTransientEntries, header.CalibrationParms);
        return 0;
    }
    if (header.MaxNumPrecursors == 0)
        deTrace("Setup atom with zero maximum precursors per cycle -> force DDE_PAUSE\n");
    const DDESetupLayout at = locateDDESetup(header);
    if (at.atomWords > words) {
        deTrace("ERROR: eDDESetup atom of %u words is shorter than the %llu words its counts "
                "announce. Setup refused.\n",
                words, static_cast<unsigned long long>(at.atomWords));
        return 0;
    }
    auto extra = readDDERecord<s_DE_ExtraParms>(payload, at.extraParms);
    extra.dPurityStringency /= 100.0;
    extra.dPurityCutoff /= 100.0;
    const auto experiment = readDDERecord<int32_t>(payload, at.experimentCode);
    if (experiment == DDE_CALIBRATIONUPDATE)
        calibrationUpdate(header, payload, at);
    else
        fullSetup(header, payload, at, extra, experiment);
    return 1;
}

void CtrlDDE(const uint32_t* atom) {
    if (atom[CAtom::ulLen] < kDDECtrlAtomWords) {
        deTrace("ERROR: eDDECtrl atom of %u words carries no state; ignored.\n",
                atom[CAtom::ulLen]);
        return;
    }
    g_DDE_STATUS = wordToInt(atomPayload(atom)[kDDECtrlStateWord]);
    switch (g_DDE_STATUS) {
    case DDE_PAUSE:
        deTrace("From CtrlDDE(): DDE_PAUSE\n");
        break;
    case DDE_EXIT:
        deTrace("From CtrlDDE(): DDE_EXIT\n");
        break;
    case DDE_CONTINUE:
        deTrace("From CtrlDDE(): DDE_CONTINUE\n");
        break;
    case DDE_STATUS:
        deTrace("From CtrlDDE(): DDE_STATUS\n");
        break;
    default:
        deTrace("ERROR: Unknown request\n");
        break;
    }
    if ((g_DDE_STATUS == DDE_PAUSE || g_DDE_STATUS == DDE_EXIT) && g_pg_params == 1) {
        g_processState = kProcessIdle;
        g_DDEControlFlag = kNoCycle;
    }
}

void DDECycleAnswer() {
    if (g_DDEControlFlag != kCycleAtFirmware) {
        deTrace("WARNING: Received unnecessary eDDECycle from CoreFW.\r\n");
        return;
    }
    if (g_num_eDDECycle_atoms == 0) {
        deTrace("DDE CYCLE: CoreFW acknowledges eDDECycle atom.\r\n");
        g_num_eDDECycle_atoms = 1;
        return;
    }
    g_DDEControlFlag = kNoCycle;
    g_processState = kProcessIdle;
    g_DDE_STATUS = DDE_CONTINUE;
    g_icyclic = 1;
    deTrace("DDE CYCLE: CoreFW returns after completed eDDECycle request.\r\n");
    g_num_eDDECycle_atoms = 0;
}

AtomPtr makeDDECycleAtom() {
    const int points = pg_DDECycle->head.m_lNum_of_points;
    if (points < 1 || points > kMaxCyclePoints) {
        deTrace("ERROR: decision cycle of %d points cannot be framed.\n", points);
        return nullptr;
    }
    AtomPtr atom = makeAtomOfType(
        eDDECycle, static_cast<uint32_t>(ddeCycleAtomWords(static_cast<uint64_t>(points))));
    uint32_t* payload = atomPayload(atom.get());
    writeRecord(payload, pg_DDECycle->head);
    for (int k = 0; k < points; ++k)
        writeRecord(payload + kDDECycleHeadWords + kDDECyclePointWords * k, pg_DDECycle->points[k]);
    return atom;
}

void submitDDECycle(int socket) {
    AtomPtr atom = makeDDECycleAtom();
    if (!atom) {
        g_DDEControlFlag = kNoCycle;
        g_processState = kProcessIdle;
        return;
    }
    sendAtom(socket, atom.get());
    g_DDEControlFlag = kCycleAtFirmware;
    deTrace("DDE Cycle: new DDE cycle atom submitted with %ld elements\n",
            static_cast<long>(pg_DDECycle->head.m_lNum_of_points));
}
