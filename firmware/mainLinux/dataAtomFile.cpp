// The data-atom file: atoms stored back to back, each exactly ulLen words in
// host byte order, header first, no file header. The console saves the next
// data container into one and loads containers back from one.
#include <cstdio>

#include "atom.h"
#include "atomMakers.h"
#include "dataContainer.h"
#include "parameterBlock.h"
#include "trace.h"
#include "velmond.h"

namespace {

constexpr uint32_t kMaxFileAtomWords = 500'000;

// Summary of a container read from a file; words beyond ulLen are not read.
void traceContainerSummary(const uint32_t* atom) {
    const uint32_t len = atom[CAtom::ulLen];
    debugTrace(1, "readDataAtomFromFile():  [DATA ATOM]<<<<<<<<<<\r\n");
    debugTrace(1, "  time stamp=%.3f  compression=%u  signal tag=%u  format=%u\r\n",
               static_cast<double>(wordToFloat(atom[CAtom::m_fTimeStamp])),
               atom[CAtom::m_ulReserved4], atom[CAtom::m_ulSignalTag], atom[CAtom::m_ulDataFormat]);
    if (len < static_cast<uint32_t>(kReadbackBlockWord)) {
        debugTrace(1, "  (no parameter block: %u words)\r\n", len);
        return;
    }
    const uint32_t* block = atom + kSetpointBlockWord;
    debugTrace(1, "  points=%.0f  ranges=%d  first range start=%d length=%d\r\n",
               static_cast<double>(blockFloat(block, e_numberOfPoints)),
               blockInt(block, e_numberOfDataRanges), blockInt(block, e_range_start_segments),
               blockInt(block, e_range_length_segments));
    if (atom[CAtom::m_ulDataFormat] != kFormatRanges || len < kFirstRangePointsWord)
        return;
    const uint32_t* data = atom + kContainerHeadWords;
    debugTrace(1, "data:  Length of all Ranges:  %d\r\n", wordToInt(data[0]));
    debugTrace(1, "data:  Total number of ranges:  %d\r\n", wordToInt(data[1]));
    debugTrace(1, "data:  Length of first range: %d\r\n", wordToInt(data[kRangeHeadWords]));
    debugTrace(1, "data:  Starting sample of first range: %d\r\n",
               wordToInt(data[kRangeHeadWords + 1]));
    const int64_t claimed = wordToInt(data[kRangeHeadWords]);
    const int64_t present = static_cast<int64_t>(len) - kFirstRangePointsWord;
    const int64_t points = claimed < 0 ? 0 : (claimed < present ? claimed : present);
    double tic = 0.0;
    for (int64_t i = 0; i < points; ++i)
        tic += wordToInt(atom[kFirstRangePointsWord + i]);
    debugTrace(1, "data:  TIC=%.2f\r\n", tic);
}

} // namespace

void storeAtom(const uint32_t* atom, const char* fileName) {
    FILE* file = std::fopen(fileName, "wbe");
    if (!file) {
        debugTrace(1, "storeAtom():  Error.  Could not open %s for writing.\r\n", fileName);
        return;
    }
    const size_t words = atom[CAtom::ulLen];
    const size_t written = std::fwrite(atom, 4, words, file);
    const bool closed = std::fclose(file) == 0;
    if (written != words || !closed) {
        debugTrace(1, "storeAtom():  Error.  Could not write %s.\r\n", fileName);
        return;
    }
    debugTrace(1, "storeAtom(%s,ulLen=%d):  Complete\r\n", fileName, static_cast<int>(words));
}

uint32_t* readDataAtomFromFile(int n, const char* fileName) {
    FILE* file = std::fopen(fileName, "rbe");
    if (!file) {
        debugTrace(1, "readDataAtomFromFile():  Error.  Could not open %s for reading.\r\n",
                   fileName);
        return nullptr;
    }
    uint32_t* held = nullptr;
    int containers = 0;
    for (;;) {
        uint32_t header[kAtomHeaderWords];
        if (std::fread(header, 4, kAtomHeaderWords, file) != kAtomHeaderWords) {
            debugTrace(1, "readDataAtomFromFile():  end of file at header read\r\n");
            break;
        }
        debugTrace(1, "readDataAtomFromFile():  Type=0x%x  Len=0x%x\r\n", header[CAtom::ulType],
                   header[CAtom::ulLen]);
        if (!checkAtomLength(header, kMaxFileAtomWords)) {
            debugTrace(1, "readDataAtomFromFile():  BAD HEADER at atom read\r\n");
            break;
        }
        uint32_t* atom = allocateAtom(header);
        const size_t rest = header[CAtom::ulLen] - kAtomHeaderWords;
        if (std::fread(atom + kAtomHeaderWords, 4, rest, file) != rest) {
            debugTrace(1, "readDataAtomFromFile():  end of file at atom body read\r\n");
            bFree(atom);
            break;
        }
        if (atom[CAtom::ulType] != eDataContainer) {
            bFree(atom);
            continue;
        }
        traceContainerSummary(atom);
        if (containers++ == n) {
            held = atom;
            break;
        }
        bFree(atom);
    }
    debugTrace(1, "readDataAtomFromFile():  >>>>>>>>>>  End of Record  <<<<<<<<<<\r\n\n");
    std::fclose(file);
    return held;
}
