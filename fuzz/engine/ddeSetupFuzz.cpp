// The decision engine's setup and control atoms on arbitrary input: raw
// words under a setup or control header, or a well-formed setup whose counts
// and records come from the input. Whatever arrives, the setup in force
// keeps its counts within the tables and above their limits, its m/z index
// stays a permutation of its entries, and nothing is read beyond the atom.
// A built setup may be followed by a survey's peak table from the input
// (isotope-spaced runs of peaks at arbitrary charges and heights): the
// grouping, the selection over the setup's lists and the cycle assembly keep
// the cycle within its buffer and its atom as long as its points.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "ddeCycle.h"
#include "ddeRecords.h"
#include "decision/ddeState.h"
#include "decision/peakInvestigation.h"
#include "parameterBlock.h"
#include "runtime/deSettings.h"
#include "runtime/deTrace.h"
#include "worker/ddeSetup.h"

namespace {

void check(bool holds) {
    if (!holds)
        std::abort();
}

std::string g_base;

void removeBase() {
    std::error_code ignored;
    std::filesystem::remove_all(g_base, ignored);
}

// One engine folder for the process (the setup reads or writes DEparms.txt
// there), the tables allocated once, traces formatted but written nowhere.
void prepare() {
    static bool done = false;
    if (done)
        return;
    done = true;
    std::string pattern =
        (std::filesystem::temp_directory_path() / "ddeSetupFuzz").string() + "XXXXXX";
    g_base = mkdtemp(pattern.data());
    std::filesystem::create_directories(g_base + "/DE");
    std::atexit(removeBase);
    g_deSettings.base = g_base;
    allocateDecisionTables();
    g_printMode = 1;
}

void checkSetupInForce() {
    const s_DDESetup_Header& h = *pg_DDESetup;
    if (h.AccessControl == 0)
        return; // no setup applied yet
    check(h.InclusionElements >= 1 && h.InclusionElements <= kMaxInclusionEntries);
    check(h.ExclusionElements >= 1 && h.ExclusionElements <= kMaxExclusionEntries);
    check(h.CIDTableEntries >= 1 && h.CIDTableEntries <= kMaxCIDEntries);
    check(h.NumberTransientEntries >= 1 && h.NumberTransientEntries <= kMaxNumTransEntries);
    check(h.CalibrationParms >= 2 && h.CalibrationParms <= kMaxCalibrationParms);
    std::vector<int> index(pg_PeakInclusionMzIndex, pg_PeakInclusionMzIndex + h.InclusionElements);
    std::sort(index.begin(), index.end());
    for (int k = 0; k < h.InclusionElements; ++k)
        check(index[static_cast<size_t>(k)] == k);
    check(std::isfinite(g_powerRampSlope) && g_powerRampSlope > 0.0);
}

// The input as the payload of an atom of `type`, its length the input's.
std::vector<uint32_t> rawAtom(uint32_t type, const uint8_t* data, size_t size) {
    std::vector<uint32_t> atom(kAtomHeaderWords + size / 4, 0);
    std::memcpy(atom.data() + kAtomHeaderWords, data, size / 4 * 4);
    atom[CAtom::ulLen] = static_cast<uint32_t>(atom.size());
    atom[CAtom::ulType] = type;
    return atom;
}

// A setup of small counts from the first bytes, records from the rest.
std::vector<uint32_t> builtSetup(const uint8_t* data, size_t size) {
    if (size < 6)
        return {};
    s_DDESetup_Header h{};
    h.MaxNumPrecursors = data[0] % 4;
    h.InclusionElements = data[1] % 6;
    h.ExclusionElements = data[2] % 4;
    h.CIDTableEntries = data[3] % 3;
    h.NumberTransientEntries = data[4] % 3;
    h.CalibrationParms = data[5] % 24;
    const DDESetupLayout at = locateDDESetup(h);
    std::vector<uint32_t> atom(at.atomWords);
    initDDESetupAtom(atom.data(), h);
    const size_t room = (at.atomWords - kAtomHeaderWords - 12) * 4;
    std::memcpy(reinterpret_cast<uint8_t*>(atom.data() + kAtomHeaderWords + 12), data + 6,
                std::min(room, size - 6));
    static const int32_t kCodes[] = {DDE_CALIBRATIONUPDATE, DDE_AUTOMSMS, DDE_HIGHLOWCOLLISION,
                                     DDE_TARGETEDMSMS};
    if (size > 6 && (data[6] & 0x80))
        writeDDERecord(atomPayload(atom.data()), at.experimentCode, kCodes[data[6] & 3]);
    // Now and then one word short of what the counts announce.
    if (size > 7 && data[7] == 0xFF)
        atom[CAtom::ulLen] -= 1;
    return atom;
}

// A survey's peaks from the last bytes of the input, in runs of up to four
// peaks one isotope spacing (for charge 1 to 4) apart on the emulated board's
// axis (t = 120 + 1450 sqrt(m/z) ns), through the selection of the setup in
// force, whatever its calibration.
void selectFrom(const uint8_t* data, size_t size) {
    if (pg_DDESetup->AccessControl == 0 || size < 4)
        return;
    const size_t tail = std::min<size_t>(size, 96);
    const uint8_t* in = data + size - tail;
    std::vector<std::pair<double, double>> peaks; // flight time ns, height
    for (size_t k = 0; k + 3 < tail; k += 4) {
        const double mz = 50.0 + 10.0 * (in[k] | (in[k + 1] << 8)) / 16.0;
        const int charge = 1 + (in[k + 2] & 3);
        const int run = 1 + ((in[k + 2] >> 2) & 3);
        for (int i = 0; i < run; ++i)
            peaks.push_back({120.0 + 1450.0 * std::sqrt(mz + i * 1.00336 / charge),
                             (in[k + 3] + 1) * 100.0 / (i + 1)});
    }
    std::sort(peaks.begin(), peaks.end());
    g_numpeaks = static_cast<int>(std::min<size_t>(peaks.size(), kMaxPeaks));
    for (int k = 0; k < g_numpeaks; ++k) {
        pg_PeakLoc[k] = s_PeakLoc{};
        pg_PeakLoc[k].peakCenter = peaks[static_cast<size_t>(k)].first;
        pg_PeakLoc[k].peakHeight = peaks[static_cast<size_t>(k)].second;
    }
    std::vector<uint32_t> block(kBlockWords, 0);
    setBlockFloat(block.data(), e_vScint, 1.0f);
    g_processState = kProcessIdle;
    g_DDEControlFlag = kNoCycle;
    peakInvestigation(block.data(), static_cast<float>(in[0]));
    const int points = pg_DDECycle->head.m_lNum_of_points;
    check(points >= 0 && points <= kMaxCyclePoints);
    if (g_DDEControlFlag == kCycleWaiting) {
        const AtomPtr atom = makeDDECycleAtom();
        check(!atom || atom[CAtom::ulLen] == ddeCycleAtomWords(static_cast<uint64_t>(points)));
    }
    g_DDEControlFlag = kNoCycle;
    g_processState = kProcessIdle;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    prepare();
    const uint8_t mode = data[0] % 4;
    ++data;
    --size;
    std::vector<uint32_t> atom;
    if (mode == 0) {
        atom = rawAtom(eDDESetup, data, size);
        if (atom.size() > kAtomHeaderWords)
            atom[kAtomHeaderWords] = static_cast<uint32_t>(kDDESetupAccessControl);
        SetupDDE(atom.data());
    } else if (mode == 1 || mode == 3) {
        atom = builtSetup(data, size);
        if (!atom.empty())
            SetupDDE(atom.data());
        if (mode == 3) {
            g_DDE_STATUS = DDE_CONTINUE;
            if (size > 1 && (data[1] & 1)) {
                // Every charge preferred and no threshold, so that clusters qualify.
                pg_ExpSpecifier->iFirstPreferredCharge = 1;
                pg_ExpSpecifier->iSecondPreferredCharge = 2;
                pg_ExpSpecifier->iThirdPreferredCharge = 3;
                pg_ExpSpecifier->iForthPreferredCharge = 4;
                pg_ExpSpecifier->lReserved01 = 5;
                g_precursorThresholdAbs = g_precursorThresholdPct = g_abundMin = 0.0;
                g_purityCutoff = 0.0;
            }
            selectFrom(data, size);
        }
    } else {
        atom = rawAtom(eDDECtrl, data, size);
        CtrlDDE(atom.data());
        DDECycleAnswer();
    }
    checkSetupInForce();
    return 0;
}
