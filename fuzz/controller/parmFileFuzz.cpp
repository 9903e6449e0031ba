// The parameter file: whatever its lines say, the table stays within its rows,
// every row's words lie inside the parameter block or it has none, and the
// rows' conversions and the block rules run without undefined behaviour.
// The first byte chooses raw text or lines built from the file's grammar.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "controller/ownKeys.h"
#include "osMap.h"
#include "parmChange.h"
#include "parmTable.h"
#include "settings.h"
#include "sideFiles.h"
#include "trace.h"
#include "zanbor.h"

namespace {

const char* const kFields[] = {
    "name",         "valid",        "scanSegEnable", "parmAtomOffset", "minValue",
    "maxValue",     "gain",         "offset",        "slopeValue",     "offsetValue",
    "currentValue", "standbyValue", "initValue",     "polarityLinked", "units",
    "MINVALUE",     "dirty",        "pTerm",         "color",          " name",
};
const char* const kValues[] = {
    "0",           "1",     "-1",    "2",   "7",    "8192", "-8192",      "1e38",
    "-1e38",       "3.5",   "nan",   "inf", "-0.0", "x",    "2147483647", "-2147483648",
    "99999999999", "0.001", "1e-40", "65",  "385",  "",     "12abc",
};

std::string grammarText(const uint8_t* data, size_t size) {
    std::string text;
    int tag = 0;
    for (size_t i = 0; i + 3 <= size; i += 3) {
        if (data[i] & 0x80)
            ++tag;
        const char* field = kFields[data[i + 1] % (sizeof kFields / sizeof kFields[0])];
        std::string value;
        if (std::strcmp(field, "name") == 0) {
            const char* name = parmBindingName(data[i + 2] % (kBoundParms + 5));
            value = name ? name : "NoSuchParameter";
        } else {
            value = kValues[data[i + 2] % (sizeof kValues / sizeof kValues[0])];
        }
        text +=
            "t" + std::to_string(tag) + "," + field + "," + value + ((data[i] & 1) ? "\r\n" : "\n");
    }
    return text;
}

void checkTable() {
    if (nParms < 0 || nParms > kMaxParms)
        __builtin_trap();
    for (int r = 0; r < nParms; ++r) {
        const parmType& p = parms[r];
        const int words = p.scanSegEnable == 1 ? kBlockArrayEntries : 1;
        if (p.parmAtomOffset != -1 &&
            (p.parmAtomOffset < 0 || p.parmAtomOffset + words > kBlockWords))
            __builtin_trap();
        if (std::memchr(p.name, '\0', sizeof p.name) == nullptr)
            __builtin_trap();
    }
    for (const int entry : parmOffsetLookupTable)
        if (entry < -kBlockWords || entry >= kMaxParms)
            __builtin_trap();
}

// Every row's value through its binding, in both high-voltage modes, and the
// block rules over a block made of the input.
void exercise(const uint8_t* data, size_t size) {
    std::vector<uint32_t> block(kBlockWords, 0);
    std::memcpy(block.data(), data, std::min(size, block.size() * 4));
    for (int mode = 0; mode < 2; ++mode) {
        g_zanborMode = mode;
        mseOpStateStruct* state = openMseOps();
        for (int r = 0; r < nParms; ++r) {
            const int word = parms[r].parmAtomOffset;
            const float v = word >= 0 ? parmValueOffset(block.data(), word) : 1.0f;
            processParameterChange(r, v, state);
        }
        uint32_t* atom = closeMseOps(state);
        bFree(atom);
        updateAllLinkedPolaritiesCorrectly(block.data(), mode);
    }
    g_zanborMode = 0;
    std::vector<uint32_t> before = block;
    zanborParmConversion(block.data());
    const int delta = findParmDelta(block.data(), before.data(), 0);
    if (delta < 0 || delta > kBlockWords)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    leaveNoIpcObjects();
    const bool raw = data[0] & 1;
    g_disableDesolvationAssembly = (data[0] >> 1) & 1;
    const std::string text = raw ? std::string(reinterpret_cast<const char*>(data + 1), size - 1)
                                 : grammarText(data + 1, size - 1);
    FILE* file = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    if (!file)
        return 0;
    readParmFile(file);
    std::fclose(file);
    g_disableDesolvationAssembly = 0;
    checkTable();
    exercise(data + 1, size - 1);
    return 0;
}
