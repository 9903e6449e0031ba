// The decision engine's setup and control atoms on arbitrary input: raw
// words under a setup or control header, or a well-formed setup whose counts
// and records come from the input. Whatever arrives, the setup in force
// keeps its counts within the tables and above their limits, its m/z index
// stays a permutation of its entries, and nothing is read beyond the atom.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "ddeRecords.h"
#include "ddeSetup.h"
#include "ddeState.h"
#include "deSettings.h"
#include "deTrace.h"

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    prepare();
    const uint8_t mode = data[0] % 3;
    ++data;
    --size;
    std::vector<uint32_t> atom;
    if (mode == 0) {
        atom = rawAtom(eDDESetup, data, size);
        if (atom.size() > kAtomHeaderWords)
            atom[kAtomHeaderWords] = static_cast<uint32_t>(kDDESetupAccessControl);
        SetupDDE(atom.data());
    } else if (mode == 1) {
        atom = builtSetup(data, size);
        if (!atom.empty())
            SetupDDE(atom.data());
    } else {
        atom = rawAtom(eDDECtrl, data, size);
        CtrlDDE(atom.data());
        DDECycleAnswer();
    }
    checkSetupInForce();
    return 0;
}
