// The start-up register download, the frequency synthesisers and the
// mainboards' status registers. The download is one bus-write atom of 125
// operations whose regulation terms come from the parameter table; the
// synthesiser takes single writes to its command register with pauses that
// the board needs between them (scaled with the start-up pauses).
#include <atomic>
#include <cmath>
#include <cstdint>

#include "atomMakers.h"
#include "conversions.h"
#include "parmEngine.h"
#include "parmTable.h"
#include "registers.h"
#include "trace.h"
#include "velmond.h"

namespace {

constexpr int kDdsInitPauseTicks = 10;
constexpr int kDds2InitPauseTicks = 1;
constexpr int kDdsWordPauseTicks = 1;
constexpr float kDdsClockMHz = 20.0f;
constexpr float kTwoTo32 = 4'294'967'296.0f;

// Set by the start-up and the console threads, read by the console.
std::atomic<float> g_ddsMegahertz{0.0f};

enum class Term { constant, initValue, iTerm, pTerm, dTerm };

// A run of consecutive registers written with one value.
struct DownloadRun {
    uint32_t first;
    int count;
    Term term;
    const char* row; // for the table's terms; none for a constant
    int32_t value;
};

constexpr DownloadRun kDownload[] = {
    {2303, 1, Term::constant, nullptr, 0},
    {1029, 1, Term::constant, nullptr, 0},
    {1031, 9, Term::constant, nullptr, 0},
    {1040, 12, Term::constant, nullptr, 8192},
    {1056, 4, Term::constant, nullptr, 0},
    {1061, 4, Term::constant, nullptr, 0},
    {1092, 1, Term::constant, nullptr, 0},
    {1093, 1, Term::initValue, "NebulizerPressure", 0},
    {1094, 1, Term::initValue, "DryingGasFlow", 0},
    {1095, 1, Term::initValue, "NebPresDrive", 0},
    {1096, 1, Term::constant, nullptr, 0},
    {1108, 1, Term::constant, nullptr, 0},
    {1109, 1, Term::iTerm, "NebulizerPressure", 0},
    {1110, 1, Term::iTerm, "DryingGasFlow", 0},
    {1111, 1, Term::iTerm, "NebPresDrive", 0},
    {1112, 1, Term::constant, nullptr, 0},
    {1124, 1, Term::constant, nullptr, 0},
    {1125, 1, Term::pTerm, "NebulizerPressure", 0},
    {1126, 1, Term::pTerm, "DryingGasFlow", 0},
    {1127, 1, Term::pTerm, "NebPresDrive", 0},
    {1128, 1, Term::constant, nullptr, 0},
    {1140, 1, Term::constant, nullptr, 0},
    {1141, 1, Term::dTerm, "NebulizerPressure", 0},
    {1142, 1, Term::dTerm, "DryingGasFlow", 0},
    {1143, 1, Term::dTerm, "NebPresDrive", 0},
    {1144, 1, Term::constant, nullptr, 0},
    {1152, 2, Term::constant, nullptr, 0},
    {1155, 1, Term::constant, nullptr, 0},
    {1165, 3, Term::constant, nullptr, 0},
    {1541, 1, Term::constant, nullptr, 0},
    {1543, 9, Term::constant, nullptr, 0},
    {1552, 12, Term::constant, nullptr, 8192},
    {1568, 4, Term::constant, nullptr, 0},
    {1573, 4, Term::constant, nullptr, 0},
    {1601, 4, Term::constant, nullptr, 0},
    {1605, 1, Term::initValue, "CCFlow", 0},
    {1606, 3, Term::constant, nullptr, 0},
    {1617, 2, Term::constant, nullptr, 0},
    {1619, 1, Term::constant, nullptr, 111}, // mainboard 2 zone 3: fixed I
    {1620, 1, Term::constant, nullptr, 0},
    {1621, 1, Term::iTerm, "CCFlow", 0},
    {1622, 3, Term::constant, nullptr, 0},
    {1633, 2, Term::constant, nullptr, 0},
    {1635, 1, Term::constant, nullptr, 4013}, // fixed P
    {1636, 1, Term::constant, nullptr, 0},
    {1637, 1, Term::pTerm, "CCFlow", 0},
    {1638, 3, Term::constant, nullptr, 0},
    {1649, 4, Term::constant, nullptr, 0},
    {1653, 1, Term::dTerm, "CCFlow", 0},
    {1654, 3, Term::constant, nullptr, 0},
    {1664, 2, Term::constant, nullptr, 0},
    {1667, 1, Term::constant, nullptr, 0},
    {1677, 3, Term::constant, nullptr, 0},
};

constexpr int downloadOperations() {
    int n = 0;
    for (const DownloadRun& run : kDownload)
        n += run.count;
    return n;
}
static_assert(downloadOperations() == kRegisterDownloadOps);

// A row's term; a row the table lacks (the lookup traces it) gives 0.
int32_t termValue(const DownloadRun& run) {
    if (run.term == Term::constant)
        return run.value;
    const int row = parmNameToIndexValue(run.row);
    if (row < 0 || row >= nParms)
        return 0;
    const parmType& r = parms[row];
    switch (run.term) {
    case Term::initValue:
        return truncToInt(r.initValue);
    case Term::iTerm:
        return r.iTerm;
    case Term::pTerm:
        return r.pTerm;
    case Term::dTerm:
        return r.dTerm;
    case Term::constant:
        break;
    }
    return 0;
}

constexpr uint32_t kDdsInitSequence[kDdsInitWords] = {
    0xD800, 0xA000, 0x1800, 0x0900, 0x1A00, 0x0B00, 0x1C00, 0x0D00, 0x1E00, 0x0F00,
    0x3400, 0x2500, 0x3600, 0x2700, 0x30CD, 0x21CC, 0x32CC, 0x230C, 0x6000, 0xC000};

void pokeSequence(uint32_t address, const uint32_t* words, int n, int pauseTicks) {
    for (int i = 0; i < n; ++i) {
        MSEPoke(address, words[i]);
        startupPause(pauseTicks);
    }
}

} // namespace

void checkMSEDevices(atomQStruct*) {
    debugTrace(1, "checkMSEDevices():  DISABLED.\r\n");
}

void initRegisters(atomQStruct* dspQ) {
    constexpr auto untagged = static_cast<uint32_t>(kTagNoReadback);
    xActionType ops[kRegisterDownloadOps];
    int n = 0;
    lockParms();
    for (const DownloadRun& run : kDownload) {
        const auto value = static_cast<uint32_t>(termValue(run));
        for (int i = 0; i < run.count; ++i)
            ops[n++] = {kBusWrite, run.first + static_cast<uint32_t>(i), value, untagged};
    }
    unlockParms();
    dspQ->Push(dspQ, makeMSEWriteAtom(n, ops));
}

void initDDS() {
    pokeSequence(kDdsCommandAddress, kDdsInitSequence, kDdsInitWords, kDdsInitPauseTicks);
}

void initDDS2() {
    pokeSequence(kDds2CommandAddress, kDdsInitSequence, kDdsInitWords, kDds2InitPauseTicks);
}

uint32_t ddsFrequencyWord(float megahertz, bool* valid) {
    // The product is formed in single precision: 1.0 MHz gives 0x0CCCCCD0.
    const float product = megahertz * kTwoTo32 / kDdsClockMHz;
    *valid = std::isfinite(product) && std::fabs(product) < 9.2e18f;
    if (!*valid)
        return 0;
    return static_cast<uint32_t>(static_cast<int64_t>(product));
}

void ddsCommandWords(uint32_t word, uint32_t (&commands)[4]) {
    commands[0] = (word & 0xFF) | 0x3000;
    commands[1] = ((word >> 8) & 0xFF) | 0x2100;
    commands[2] = ((word >> 16) & 0xFF) | 0x3200;
    commands[3] = (word >> 24) | 0x2300;
}

bool setDDSf(float megahertz) {
    bool valid = false;
    const uint32_t word = ddsFrequencyWord(megahertz, &valid);
    if (!valid) {
        debugTrace(1, "setDDSf():  %.4f MHZ cannot be set.\r\n", static_cast<double>(megahertz));
        return false;
    }
    debugTrace(1, "setDDSf():  Setting DDS frequency to %.4f MHZ (0x%x)\r\n",
               static_cast<double>(megahertz), word);
    setDDS(word);
    g_ddsMegahertz = megahertz;
    return true;
}

float ddsMegahertz() {
    return g_ddsMegahertz;
}

void setDDS(uint32_t word) {
    uint32_t commands[4];
    ddsCommandWords(word, commands);
    pokeSequence(kDdsCommandAddress, commands, 4, kDdsWordPauseTicks);
}

void clearMBFaults(atomQStruct*) {
    for (uint32_t address : kMainBoardStatusAddresses)
        MSEPoke(address, 0xFFFFFFFF);
}

void zeroMBFaults(atomQStruct*) {
    for (uint32_t address : kMainBoardStatusAddresses)
        MSEPoke(address, 0);
}
