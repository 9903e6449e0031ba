// The parameter atom trace: field-by-field dumps of the parameter atoms,
// responses, data containers and cycle atoms that the server sends or keeps,
// and of the DSP parameter sets it builds. Called by the atom server, the DSP
// dispatch, the run-table dump, the console and the set builders; reads the
// kept client tables and register shadows as they stand (no lock of its own).
#include "parmAtomTrace.h"

#include <algorithm>
#include <cstddef>

#include "atom.h"
#include "conversions.h"
#include "ddeCycle.h"
#include "dspParmSet.h"
#include "dspParmSets.h"
#include "parameterBlock.h"
#include "parmTable.h"
#include "sideFiles.h"
#include "trace.h"
#include "tuneRecords.h"

namespace {

// The words of one atom that may be read: none for a missing atom, else its
// first ulLen words. Words beyond read as 0.
class AtomWords {
  public:
    explicit AtomWords(const uint32_t* atom) : atom_(atom), words_(atom ? atom[CAtom::ulLen] : 0) {}
    bool holds(size_t word) const { return word < words_; }
    uint32_t word(size_t w) const { return holds(w) ? atom_[w] : 0; }
    float asFloat(size_t w) const { return wordToFloat(word(w)); }
    long asLong(size_t w) const { return wordToInt(word(w)); }
    size_t words() const { return words_; }

  private:
    const uint32_t* atom_;
    size_t words_;
};

// ---------------------------------------------------------------- header lines

void headerLines(int level, const AtomWords& a, int lines) {
    debugTrace(level, "atom->ulType         : 0x%x/%ld\r\n", a.word(CAtom::ulType),
               static_cast<long>(a.word(CAtom::ulType)));
    debugTrace(level, "atom->m_ulDataFormat : %ld\r\n", a.asLong(CAtom::m_ulDataFormat));
    debugTrace(level, "atom->atom->ulSrc    : %ld\r\n", a.asLong(CAtom::ulSrc));
    debugTrace(level, "atom->m_ulSignalTag  : %ld\r\n", a.asLong(CAtom::m_ulSignalTag));
    debugTrace(level, "atom->m_ulSequence   : %ld\r\n", a.asLong(CAtom::m_ulSequence));
    debugTrace(level, "atom->m_ulReserved6  : %ld\r\n", a.asLong(CAtom::m_ulReserved6));
    debugTrace(level, "atom->m_ulReserved7  : %ld\r\n", a.asLong(CAtom::m_ulReserved7));
    debugTrace(level, "atom->m_ulReserved8  : %ld\r\n", a.asLong(CAtom::m_ulReserved8));
    if (lines < 10)
        return;
    debugTrace(level, "atom->m_ulReserved9  : %ld\r\n", a.asLong(CAtom::m_ulReserved9));
    debugTrace(level, "atom->m_ulReserved10 : %ld\r\n", a.asLong(CAtom::m_ulReserved10));
}

// ---------------------------------------------------------------- parameter lines

enum class Form { fixed2, fixed3, exponent, integer };

struct ParmLine {
    const char* label;
    int word; // block word
    Form form = Form::fixed2;
};

constexpr ParmLine kScalarLines[] = {
    {"Quad Heater     : ", e_temperature},
    {"VP1             : ", e_vP1},
    {"V Liner         : ", e_vLiner},
    {"V Pulse 1       : ", e_vPulse1},
    {"V2DC            : ", e_v2DC},
    {"VM1             : ", e_vM1},
    {"VM2             : ", e_vM2},
    {"VMCPBack        : ", e_vMcpBack},
    {"VW - TTI Relay  : ", e_vScint},
    {"V Pulse 2       : ", e_parm_vPulse2},
    {"FW Version      : ", e_parm_version, Form::fixed3},
    {"APPI Lamp       : ", e_parm_appiLamp},
    {"ACQResyncInit   : ", e_parm_extra11},
    {"APPI Voltage    : ", e_parm_appiVoltage},
    {"Slicer Index    : ", e_slicerIndex},
    {"Retention Time  : ", e_runRetentionTime},
    {"Parm Extra 13   : ", e_parm_extra13},
    {"Number Points   : ", e_numberOfPoints},
    {"Num Transients  : ", e_numberOfTransients},
    {"Preamp Offset   : ", e_preampOffset},
    {"Width Gain      : ", e_parm_extra15},
    {"Width Offset    : ", e_parm_extra16},
    {"Axis Gain       : ", e_zone0},
    {"Axis Offset z15 : ", e_zone15},
    {"QuadAMU         : ", e_analyzer},
    {"Zone 2 CCexit   : ", e_zone2},
    {"Zone 3 DeltaV   : ", e_zone3},
    {"Zone 4 CCGas    : ", e_zone4},
    {"Zone 5 CCFlow   : ", e_zone5},
    {"Drying Gas Temp : ", e_gasTemp},
    {"Vaporizer Temp  : ", e_vaporizer},
    {"Rough Vac       : ", e_roughVac, Form::exponent},
    {"High1Vac-Quad V.: ", e_highVac, Form::exponent},
    {"High2Vac-TOF V. : ", e_octknee, Form::exponent},
    {"Cap Current     : ", e_capCur},
    {"Chamber Current : ", e_chamCur},
    {"Corona Voltage  : ", e_coronaVol},
    {"Drying Gas Flow : ", e_dryingGas},
    {"NebulizerPrs REF: ", e_nebPres},
    {"Turbo 1 Speed   : ", e_turbo1Spd},
    {"Turbo 2 Speed   : ", e_turbo2Spd},
    {"Turbo 1 Power   : ", e_turbo1Pwr},
    {"Turbo 2 Power   : ", e_turbo2Pwr},
    {"RF Drive CC RF  : ", e_rfDrive},
    {"Octopole 2 RF   : ", e_qdTpDrv},
    {"GasTmpDrv TimSp : ", e_gasTpDrv},
    {"Vap Tmp Drv     : ", e_vapTpDrv},
    {"NebulizerPrsDrv : ", e_nebPrDrv},
    {"Gas  Flo Drv    : ", e_gasFloDrv},
    {"Delay Sensor    : ", e_delaySens},
    {"Aux Input       : ", e_auxInput},
    {"Other Det       : ", e_otherDet},
    {"Valve3 CCEntr   : ", e_valve_3},
    {"Valve 4         : ", e_valve_4},
    {"CDS Valve       : ", e_cds_valve},
    {"MS Stream Valve : ", e_msstream_valve},
    {"Extra Valve 3   : ", e_extra_valve3},
    {"Num Data Ranges : ", e_numberOfDataRanges, Form::integer},
    {"ZIDASerialNumber: ", e_long_extra1, Form::integer},
    {"ChargeState Lbl.: ", e_long_extra2, Form::integer},
    {"Extra3          : ", e_long_extra3, Form::integer},
    {"ManufacturerSite: ", e_long_extra4, Form::integer},
    {"Inlet Type      : ", e_inletType, Form::integer},
    {"SprayChamberType: ", e_sprayChamberType, Form::integer},
    {"RunState        : ", e_run_state, Form::integer},
    {"PeriodTag       : ", e_period_tag, Form::integer},
    {"Num Experiments : ", e_experiment_tag, Form::integer},
};

// The funnel's entries are the upper half of the capillary array.
constexpr int kIonFunnelWord = e_esCap + 4;       // 77
constexpr int kIonFunnelDcWord = e_esChamber + 4; // 85

// Printed once per scan segment; "Ion Funnel DC" between the two runs, once.
constexpr ParmLine kSegmentLinesBeforeFunnelDc[] = {
    {"Ion Polarity    : ", e_ion_polarity},
    {"EsCap Vcap/Vcham: ", e_esCap},
    {"EsChamber vLiner: ", e_esChamber},
    {"Ion Funnel: ", kIonFunnelWord},
};
constexpr ParmLine kIonFunnelDcLine = {"Ion Funnel DC: ", kIonFunnelDcWord};
constexpr ParmLine kSegmentLinesAfterFunnelDc[] = {
    {"Mid slit    : ", e_midSlit},
    {"Lens 3    : ", e_lens3},
    {"Slit Exit vP1: ", e_slitExit},
    {"EsExtra1 vM2    : ", e_esExtra1},
    {"EsExtra2 vM1    : ", e_esExtra2},
    {"APCI Cap        : ", e_apciCap},
    {"APCI Chamber vP1: ", e_apciChamber},
    {"Corona Current  : ", e_coronaCur},
    {"CoronaCurNeg vPulse1: ", e_coronaCurNeg},
    {"APCI Extra1 vPulse2 : ", e_apciExtra1},
    {"APCI Extra2 v2DC: ", e_apciExtra2},
    {"APCI Extra3 vMcpBack: ", e_apciExtra3},
    {"APCI Extra4  CE : ", e_apciExtra4},
    {"PMT                 : ", e_vPMT},
    {"fragUnlnk   CE : ", e_fragUnlnk},
    {"Fragmentor      : ", e_fragment},
    {"Skimmer 1       : ", e_skim1},
    {"Hexapole DCV    : ", e_skim2},
    {"Octopole DC1    : ", e_octDC1},
    {"Lens 1          : ", e_lens1},
    {"Lens 2 DC       : ", e_lens2},
    {"Octopole DC2    : ", e_octDC2},
    {"PostFilter DC   : ", e_octDC3},
    {"Ion Focus       : ", e_ionFocus},
    {"Quad DC1 Hor    : ", e_qDC1},
    {"Quad DC2 Ver    : ", e_qDC2},
    {"Slit Left Top   : ", e_slitLeft},
    {"Slit Right Bot  : ", e_slitRight},
    {"Slicer          : ", e_slicer},
    {"Quad DC         : ", e_quaddc},
    {"Oct Peak        : ", e_octpeak},
    {"Lens2 RF V      : ", e_esl2dc},
    {"Lens2 RF ENABLE : ", e_esl2en},
    {"Lens2 RF PHASE   : ", e_esl2ph},
};

// The four columns of one block word.
struct ParmColumns {
    const AtomWords& traced;
    const AtomWords& second;
    const AtomWords& third;
};

void parmLine(int level, const ParmColumns& c, const char* label, int w, Form form) {
    const size_t sP = static_cast<size_t>(kParmSetpointWord + w);
    const size_t aL = static_cast<size_t>(kParmReadbackWord + w);
    if (form == Form::integer) {
        debugTrace(level, "%ssP:%ld,aL:%ld,oP:%ld,rB:%ld\r\n", label, c.traced.asLong(sP),
                   c.traced.asLong(aL), c.second.asLong(sP), c.third.asLong(sP));
        return;
    }
    const double v[4] = {c.traced.asFloat(sP), c.traced.asFloat(aL), c.second.asFloat(sP),
                         c.third.asFloat(sP)};
    switch (form) {
    case Form::fixed3:
        debugTrace(level, "%ssP:%.3f,aL:%.3f,oP:%.3f,rB:%.3f\r\n", label, v[0], v[1], v[2], v[3]);
        break;
    case Form::exponent:
        debugTrace(level, "%ssP:%.2e,aL:%.2e,oP:%.2e,rB:%.2e\r\n", label, v[0], v[1], v[2], v[3]);
        break;
    default:
        debugTrace(level, "%ssP:%.2f,aL:%.2f,oP:%.2f,rB:%.2f\r\n", label, v[0], v[1], v[2], v[3]);
        break;
    }
}

template <size_t N>
void segmentLines(int level, const ParmColumns& c, const ParmLine (&lines)[N], int segments) {
    for (const ParmLine& line : lines)
        for (int s = 0; s < segments; ++s)
            parmLine(level, c, line.label, line.word + s, line.form);
}

// ---------------------------------------------------------------- kept tables

void pulsersAndRanges(int level, const AtomWords& a) {
    const auto block = [&](int w) { return a.asLong(static_cast<size_t>(kParmSetpointWord + w)); };
    for (int s = 0; s < kBlockArrayEntries; ++s)
        debugTrace(level, "Pulser[%d].width: %ld Pulser[%d].delay: %ld\r\n", s,
                   block(e_pulse_width_segments + s), s, block(e_pulse_delay_segments + s));
    for (int s = 0; s < kBlockArrayEntries; ++s)
        debugTrace(level, "Range[%d].Start : %ld Range[%d].Length: %ld\r\n", s,
                   block(e_range_start_segments + s), s, block(e_range_length_segments + s));
}

void isolationTableLines(int level) {
    if (!g_quadDacSet) {
        debugTrace(level, "Isolation: No eIsolationTableType Atom.\r\n");
        return;
    }
    const AtomWords t(g_quadDacSet);
    debugTrace(level, "Isolation: eIsolationTableType Atom Loaded.\r\n");
    static constexpr const char* kWidths[] = {"Narrow", "Medium", "Wide"};
    for (int table = 0; table < 3; ++table) {
        const size_t w = static_cast<size_t>(kAtomHeaderWords + 4 * table);
        debugTrace(level, "%s Isolation->axisOffsetDac[%ld].\r\n", kWidths[table], t.asLong(w));
        debugTrace(level, "%s Isolation->axisGainDac[%ld].\r\n", kWidths[table], t.asLong(w + 1));
        debugTrace(level, "%s Isolation->widthOffsetDac[%ld].\r\n", kWidths[table],
                   t.asLong(w + 2));
        debugTrace(level, "%s Isolation->widthGainDac[%ld].\r\n", kWidths[table], t.asLong(w + 3));
    }
}

// An element-ramp atom: its head, its linked elements and its value pairs, as
// far as its length holds them.
void elementRampLines(int level, const uint32_t* atom, int controlWord, const char* missing) {
    if (!atom) {
        debugTrace(level, "%s", missing);
        return;
    }
    const AtomWords r(atom);
    const char* name = parmName(parmOffsetToIndex(controlWord));
    const auto payload = [](long k) { return static_cast<size_t>(kAtomHeaderWords + k); };
    const long controlled = r.asLong(payload(kRampControlElementWord));
    const long elements = r.asLong(payload(kRampLinkedElementsWord));
    const long values = r.asLong(payload(kRampLinkedValuesWord));
    debugTrace(level, "%s: eTypeElementRamp Atom Loaded.\r\n", name);
    debugTrace(level, "%s: CElmt[%ld]/PI[%d] nLnkdElmt[%ld]nLnkdV[%ld]aWIW[%ld]\r\n", name,
               controlled, parmOffsetToIndex(static_cast<int>(controlled)), elements, values,
               r.asLong(payload(kRampActiveWithIsolationWord)));
    const long payloadWords = r.words() > static_cast<size_t>(kAtomHeaderWords)
                                  ? static_cast<long>(r.words()) - kAtomHeaderWords
                                  : 0;
    const long elementsHeld =
        std::clamp(elements, 0L, std::max(0L, payloadWords - kRampHeaderWords));
    for (long k = 0; k < elementsHeld; ++k) {
        const long element = r.asLong(payload(kRampHeaderWords + k));
        debugTrace(level, "%s: LinkedE[%ld]/PI[%d]\r\n", name, element,
                   parmOffsetToIndex(static_cast<int>(element)));
    }
    // Pairs of every linked element, one element's pairs after the other's.
    const long firstPair = kRampHeaderWords + elementsHeld;
    const long pairsHeld = std::max(0L, (payloadWords - firstPair) / 2);
    const long pairsClaimed =
        elements > 0 && values > 0 && values <= payloadWords ? elements * values : 0;
    const long pairs = std::min(pairsClaimed, pairsHeld);
    for (long i = 0; i < pairs; ++i)
        debugTrace(level, "%s: CValue[%.1f]LValue[%.2f]\r\n", name,
                   static_cast<double>(r.asFloat(payload(firstPair + 2 * i))),
                   static_cast<double>(r.asFloat(payload(firstPair + 2 * i + 1))));
    if (elementsHeld < elements || pairs < pairsClaimed)
        debugTrace(level,
                   "traceParameterAtom():  %s ramp atom of %zu words holds %ld of %ld "
                   "elements and %ld of %ld values.\r\n",
                   name, r.words(), elementsHeld, elements, pairs, pairsClaimed);
}

void parameterAtomLines(int level, const AtomWords& traced, const uint32_t* second,
                        const uint32_t* third) {
    headerLines(level, traced, 10);
    const AtomWords s(second);
    const AtomWords t(third);
    const ParmColumns c{traced, s, t};
    for (const ParmLine& line : kScalarLines)
        parmLine(level, c, line.label, line.word, line.form);

    const long experiments =
        traced.asLong(static_cast<size_t>(kParmSetpointWord + e_experiment_tag));
    const int segments = experiments < 1 ? 1 : 4;
    segmentLines(level, c, kSegmentLinesBeforeFunnelDc, segments);
    parmLine(level, c, kIonFunnelDcLine.label, kIonFunnelDcLine.word, kIonFunnelDcLine.form);
    segmentLines(level, c, kSegmentLinesAfterFunnelDc, segments);

    pulsersAndRanges(level, traced);
    debugTrace(level, "DDSFreq         : sP:%.5f\r\n", static_cast<double>(g_dynamicParms[0]));
    debugTrace(level, "UA/UB           : sP:%.2f\r\n", static_cast<double>(g_dynamicParms[1]));
    isolationTableLines(level);
    elementRampLines(level, g_rampAtom_lens2RF, e_esl2dc,
                     "Lens2 RF: No eTypeElementRamp Atom.\r\n");
    elementRampLines(level, g_rampAtom_lens2DC, e_lens2, "Lens2 DC: No eTypeElementRamp Atom.\r\n");
    debugTrace(level, "g_inletControlRegister_1[0x%x]\r\n", g_inletControlRegister_1);
    debugTrace(level, "g_analyzerControlRegister_1[0x%x]\r\n", g_analyzerControlRegister_1);
    debugTrace(level, "g_inletControlRegister_2[0x%x]\r\n", g_inletControlRegister_2);
    debugTrace(level, "g_analyzerControlRegister_2[0x%x]\r\n", g_analyzerControlRegister_2);
}

// ---------------------------------------------------------------- cycle atoms

// One "name [value]" line of a record field at payload word `field`.
enum class FieldForm { integer, float1, float2 };
struct FieldLine {
    const char* name;
    int field;
    FieldForm form;
};

// Prints the fields of a record at payload word `first` that the atom holds;
// false (with a note) when it ends inside them.
template <size_t N>
bool fieldLines(int level, const AtomWords& a, size_t first, const FieldLine (&fields)[N]) {
    for (const FieldLine& f : fields) {
        const size_t w = first + static_cast<size_t>(f.field);
        if (!a.holds(w)) {
            debugTrace(level, "traceParameterAtom():  atom of %zu words ends before %s.\r\n",
                       a.words(), f.name);
            return false;
        }
        switch (f.form) {
        case FieldForm::integer:
            debugTrace(level, "%s [%ld]\r\n", f.name, a.asLong(w));
            break;
        case FieldForm::float1:
            debugTrace(level, "%s [%.1f]\r\n", f.name, static_cast<double>(a.asFloat(w)));
            break;
        case FieldForm::float2:
            debugTrace(level, "%s [%.2f]\r\n", f.name, static_cast<double>(a.asFloat(w)));
            break;
        }
    }
    return true;
}

constexpr FieldLine kTuneProfileFields[] = {
    {"m_start", 0, FieldForm::float2},          {"m_end", 1, FieldForm::float2},
    {"m_step_size", 2, FieldForm::float2},      {"m_average", 3, FieldForm::float1},
    {"m_data_start", 4, FieldForm::float1},     {"m_data_stop", 5, FieldForm::float1},
    {"m_reserved_01", 8, FieldForm::float1},    {"m_reserved_02", 9, FieldForm::float1},
    {"m_reserved_03", 10, FieldForm::float1},   {"m_reserved_04", 11, FieldForm::float1},
    {"m_num_of_points", 12, FieldForm::float1},
};
static_assert(offsetof(TuneProfile_t, m_reserved_01) == 8 * 4 &&
              offsetof(TuneProfile_t, m_num_of_points) == 12 * 4);

constexpr FieldLine kTuneRampingFields[] = {
    {"m_setpoint_id", 0, FieldForm::integer}, {"m_num_of_points", 1, FieldForm::integer},
    {"m_unit_id", 2, FieldForm::integer},     {"m_data_start", 3, FieldForm::integer},
    {"m_data_stop", 4, FieldForm::integer},   {"m_reserved_01", 5, FieldForm::integer},
    {"m_reserved_02", 6, FieldForm::integer}, {"m_reserved_03", 7, FieldForm::integer},
    {"m_start", 8, FieldForm::float2},        {"m_end", 9, FieldForm::float2},
    {"m_step_size", 10, FieldForm::float2},   {"m_average", 11, FieldForm::float2},
    {"m_reserved_04", 12, FieldForm::float1}, {"m_reserved_05", 13, FieldForm::float1},
};
static_assert(offsetof(TuneRamping_t, m_start) == 8 * 4 &&
              offsetof(TuneRamping_t, m_reserved_05) == 13 * 4);

constexpr FieldLine kDecisionCycleFields[] = {
    {"m_lCommID", 0, FieldForm::integer},        {"m_lCycle_status", 1, FieldForm::integer},
    {"m_lNum_of_points", 2, FieldForm::integer}, {"m_lReserved_01", 3, FieldForm::integer},
    {"m_lReserved_02", 4, FieldForm::integer},   {"m_precision_start_time", 5, FieldForm::float1},
    {"m_reserved_01", 6, FieldForm::float1},     {"m_reserved_02", 7, FieldForm::float1},
    {"m_reserved_03", 8, FieldForm::float1},     {"m_reserved_04", 9, FieldForm::float1},
};
static_assert(offsetof(s_DDECycle, m_precision_start_time) == 5 * 4);

constexpr FieldLine kDecisionPointFields[] = {
    {"m_lStep_status", 0, FieldForm::integer},      {"m_lIsolationMode", 1, FieldForm::integer},
    {"m_lNumberTransients", 2, FieldForm::integer}, {"m_lIonizationMode", 3, FieldForm::integer},
    {"m_lReserved_01", 4, FieldForm::integer},      {"m_lReserved_02", 5, FieldForm::integer},
    {"m_precursor_mass", 6, FieldForm::float1},     {"m_collisionEnergy", 7, FieldForm::float1},
    {"m_reserved_01", 8, FieldForm::float1},        {"m_reserved_02", 9, FieldForm::float1},
    {"m_reserved_03", 10, FieldForm::float1},       {"m_reserved_04", 11, FieldForm::float1},
};
static_assert(offsetof(s_DDECyclePoint, m_precursor_mass) == 6 * 4);

void decisionCycleLines(int level, const AtomWords& a) {
    headerLines(level, a, 8);
    const size_t head = kAtomHeaderWords;
    if (!fieldLines(level, a, head, kDecisionCycleFields))
        return;
    const long claimed = a.asLong(head + 2);
    const size_t pointWords = a.words() - head - kDDECycleHeadWords;
    const long held = static_cast<long>(pointWords / kDDECyclePointWords);
    const long points = std::clamp(claimed, 0L, held);
    for (long p = 0; p < points; ++p)
        fieldLines(level, a,
                   head + kDDECycleHeadWords + static_cast<size_t>(p) * kDDECyclePointWords,
                   kDecisionPointFields);
    if (points < claimed)
        debugTrace(level,
                   "traceParameterAtom():  cycle atom of %zu words holds %ld of its %ld "
                   "points.\r\n",
                   a.words(), points, claimed);
}

} // namespace

void traceParameterAtom(int level, const uint32_t* atom, const uint32_t* second,
                        const uint32_t* third) {
    if (!atom || atom[CAtom::ulLen] < static_cast<uint32_t>(kAtomHeaderWords))
        return; // no atom, or not even a header to read
    const AtomWords a(atom);
    const int at = level + 1;
    switch (a.word(CAtom::ulType)) {
    case eTypeParameterResponse:
        headerLines(at, a, 10);
        break;
    case eDataContainer:
    case eTypeParameter:
        parameterAtomLines(at, a, second, third);
        break;
    case eTUNEProfile:
        headerLines(at, a, 8);
        fieldLines(at, a, kTuneProfileRecordWord, kTuneProfileFields);
        break;
    case eDDECycle:
        decisionCycleLines(at, a);
        break;
    case eTUNERamping:
        headerLines(at, a, 8);
        fieldLines(2, a, kTuneRampingRecordWord, kTuneRampingFields);
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------- DSP parameter sets

void traceDSPAtom(int level, const uint32_t* dspAtom) {
    if (!dspAtom || dspAtom[CAtom::ulLen] < static_cast<uint32_t>(kAtomHeaderWords))
        return;
    const int at = level + 1;
    const AtomWords a(dspAtom);
    const auto header = [&](int w) { return static_cast<int>(a.word(static_cast<size_t>(w))); };
    debugTrace(at, "dspAtom.ulType               : %d\r\n", header(CAtom::ulType));
    debugTrace(at, "dspAtom.ulLen                : %d\r\n", header(CAtom::ulLen));
    debugTrace(at, "dspAtom.ulSrc                : %d\r\n", header(CAtom::ulSrc));
    debugTrace(at, "dspAtom.m_ulDataFormat       : %d\r\n", header(CAtom::m_ulDataFormat));
    debugTrace(at, "dspAtom.m_ulReserved6        : %d\r\n", header(CAtom::m_ulReserved6));
    debugTrace(at, "dspAtom.m_ulReserved7        : %d\r\n", header(CAtom::m_ulReserved7));
    debugTrace(at, "dspAtom.m_ulReserved10       : %d\r\n", header(CAtom::m_ulReserved10));
    if (!a.holds(kDspParmSetAtomWords - 1)) {
        debugTrace(at, "traceDSPAtom():  atom of %zu words holds no whole parameter set.\r\n",
                   a.words());
        return;
    }
    const SdspparmSet p = readRecord<SdspparmSet>(dspAtom + kAtomHeaderWords);
    const auto i = [](uint32_t v) { return static_cast<int>(v); };
    debugTrace(at, "dspParms->m_ulSignalTag      : %d\r\n", i(p.m_ulSignalTag));
    debugTrace(at, "dspParms->m_ulTimeSegTag     : %d\r\n", i(p.m_ulTimeSegTag));
    debugTrace(at, "dspParms->runTime            : %d\r\n", i(p.runTime));
    debugTrace(at, "dspParms->nPoints            : %d\r\n", i(p.nPoints));
    debugTrace(at, "dspParms->nTransients        : %d\r\n", i(p.nTransients));
    debugTrace(at, "dspParms->parmTag            : %d\r\n", i(p.parmTag));
    debugTrace(at, "dspParms->ms1ms2modechange   : %d\r\n", i(p.ms1ms2modechange));
    debugTrace(at, "dspParms->pulserControl      : %d\r\n", i(p.pulserControl));
    debugTrace(at, "dspParms->preampOffsetA      : %d\r\n", i(p.preampOffsetA));
    debugTrace(at, "dspParms->preampOffsetB      : %d\r\n", i(p.preampOffsetB));
    for (int k = 0; k < kDspPulsers; ++k)
        debugTrace(at, "pulserParms[%d].ulWidth:%d ulDelay:%d\r\n", k, i(p.pulserParms[k].ulWidth),
                   i(p.pulserParms[k].ulDelay));
    debugTrace(at, "nParms                       : %d\r\n", p.nParms);
    debugTrace(at, "nExperimentParms             : %d\r\n", p.nExperimentParms);
    debugTrace(at, "nExperiments                 : %d\r\n", p.nExperiments);
    debugTrace(at, "nRepeatExperiments           : %d\r\n", p.nRepeat_experiments);
    debugTrace(at, "nRanges                      : %d\r\n", p.nRanges);
    debugTrace(at, "reserved1 (End=0/Repeat=1)   : %d\r\n", i(p.reserved_01));
    debugTrace(at, "reserved2                    : %d\r\n", i(p.reserved_02));
    debugTrace(at, "reserved3                    : %d\r\n", i(p.reserved_03));
    debugTrace(at, "reserved4                    : %d\r\n", i(p.reserved_04));
    for (int k = 0; k < kDspMaxRanges; ++k)
        debugTrace(at, "dspParms->rangeStart[%d]: %d ->rangeLength[%d]: %d\r\n", k,
                   i(p.rangeStart[k]), k, i(p.rangeLength[k]));
    // The set has room for 100 pairs whatever nParms claims.
    const int pairs = std::clamp(p.nParms, 0, kDspMaxPairs);
    for (int k = 0; k < pairs; ++k)
        debugTrace(at, "dspParms:Address[0x%x] Data[0x%x]\r\n", p.address[k], p.data[k]);
    if (pairs != p.nParms)
        debugTrace(at, "traceDSPAtom():  nParms %d outside 0 to %d.\r\n", p.nParms, kDspMaxPairs);

    if (!g_experimentDSPAtomType)
        return;
    // The experiment records follow the set, then every record's pairs in a row.
    const size_t setWords = sizeof(DSPExperimentSets) / 4;
    const size_t after = a.words() - kDspParmSetAtomWords;
    const long experiments =
        std::clamp(static_cast<long>(p.nExperiments), 0L, static_cast<long>(after / setWords));
    size_t w = kDspParmSetAtomWords;
    for (long e = 0; e < experiments; ++e, w += setWords) {
        const DSPExperimentSets es = readRecord<DSPExperimentSets>(dspAtom + w);
        debugTrace(at, "nPoints                     : %d\r\n", i(es.nPoints));
        debugTrace(at, "nTransients                 : %d\r\n", i(es.nTransients));
        debugTrace(at, "nParms                      : %d\r\n", es.nParms);
        debugTrace(at, "parmSettlingTime            : %d\r\n", i(es.parmSettlingtime));
        debugTrace(at, "reserved_01 (MS/MS2 mode)   : %d\r\n", i(es.reserved_01));
    }
    const long long claimed = p.nExperimentParms > 0 && p.nExperiments > 0
                                  ? static_cast<long long>(p.nExperimentParms) * p.nExperiments
                                  : 0;
    const long long held = static_cast<long long>((a.words() - w) / 2);
    const long long expPairs = std::min(claimed, held);
    for (long long k = 0; k < expPairs; ++k, w += 2)
        debugTrace(at, "Exp:Address[0x%x] Data[0x%x]\r\n", dspAtom[w], dspAtom[w + 1]);
    if (experiments < p.nExperiments || expPairs < claimed)
        debugTrace(at,
                   "traceDSPAtom():  atom of %zu words holds %ld of %d experiment sets and "
                   "%lld of %lld pairs.\r\n",
                   a.words(), experiments, p.nExperiments, expPairs, claimed);
}
