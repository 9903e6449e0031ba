// Builders of the atoms a host sends to the acquisition board, for the
// platform tests: bus operations, polls, parameter sets, templates.
#pragma once

#include <cstdint>
#include <vector>

#include "atom.h"
#include "dataContainer.h"
#include "dspParmSet.h"
#include "records.h"

using Words = std::vector<uint32_t>;

inline Words makeAtom(uint32_t type, uint32_t src, size_t payloadWords = 0) {
    Words a(kAtomHeaderWords + payloadWords, 0);
    a[CAtom::ulLen] = static_cast<uint32_t>(a.size());
    a[CAtom::ulType] = type;
    a[CAtom::ulSrc] = src;
    return a;
}

// A bus write (or, with type 117, a sequence) of the operations.
inline Words makeBusAtom(const std::vector<xActionType>& ops, uint32_t type = eMSEWrite,
                         uint32_t src = kSrcServer) {
    Words a = makeAtom(type, src, 2 + kActionWords * ops.size());
    a[kAtomHeaderWords] = static_cast<uint32_t>(ops.size());
    a[kAtomHeaderWords + 1] = kMseBusSpeed;
    for (size_t i = 0; i < ops.size(); ++i)
        writeRecord(&a[kAtomHeaderWords + 2 + kActionWords * i], ops[i]);
    return a;
}

inline Words makePollAtom(const std::vector<xActionType>& ops) {
    Words a = makeAtom(eMSEPoll, kSrcServer, kMsePollOpsWord + kActionWords * ops.size());
    SMSEReadbacks head{};
    head.speed = kMseBusSpeed;
    head.nReadbacks = static_cast<uint32_t>(ops.size());
    writeRecord(&a[kAtomHeaderWords], head);
    for (size_t i = 0; i < ops.size(); ++i)
        writeRecord(&a[kAtomHeaderWords + kMsePollOpsWord + kActionWords * i], ops[i]);
    return a;
}

inline xActionType busOp(uint32_t address, uint32_t value, uint32_t direction = kBusWrite,
                         uint32_t tag = 0xFFFFFFFF) {
    return xActionType{direction, address, value, tag};
}

struct Experiment {
    uint32_t points;
    uint32_t transients;
    std::vector<DSPAddressDataSets> pairs = {};
    uint32_t msLevel = 0;
    uint32_t settlingMicroseconds = 0;
    uint32_t isolationWindow = 0; // of an MS/MS experiment: 1 narrow, 2 medium, 3 wide
};

struct ParmSetSpec {
    uint32_t tag = 1;
    uint32_t points = 100'000;
    uint32_t transients = 1000;
    uint32_t spacingCode = 5; // 1 GHz as the board link sends it
    uint32_t kind = 0;
    uint32_t type = eSetDSPParms;
    std::vector<DSPAddressDataSets> pairs = {};
    std::vector<std::pair<uint32_t, uint32_t>> ranges = {}; // (start, length)
    std::vector<Experiment> experiments = {};
    uint32_t repeats = 1;
};

inline Words makeParmSet(const ParmSetSpec& spec) {
    size_t extra = 0;
    for (const Experiment& e : spec.experiments)
        extra += 8 + 2 * e.pairs.size();
    Words a = makeAtom(spec.type, kSrcServer, kDspParmSetWords + extra);
    a[kCycleTypeWord] = spec.kind;
    SdspparmSet s{};
    s.nPoints = spec.points;
    s.nTransients = spec.transients;
    s.parmTag = spec.tag;
    s.reserved_02 = spec.spacingCode;
    s.nParms = static_cast<int32_t>(spec.pairs.size());
    for (size_t i = 0; i < spec.pairs.size(); ++i) {
        s.address[i] = spec.pairs[i].address;
        s.data[i] = spec.pairs[i].data;
    }
    s.nRanges = static_cast<int32_t>(spec.ranges.size());
    for (size_t i = 0; i < spec.ranges.size(); ++i) {
        s.rangeStart[i] = spec.ranges[i].first;
        s.rangeLength[i] = spec.ranges[i].second;
    }
    s.nExperiments = static_cast<int32_t>(spec.experiments.size());
    s.nRepeat_experiments = spec.repeats;
    writeRecord(&a[kAtomHeaderWords], s);
    size_t word = kDspParmSetAtomWords;
    for (const Experiment& e : spec.experiments) {
        DSPExperimentSets set{};
        set.nPoints = e.points;
        set.nTransients = e.transients;
        set.nParms = static_cast<int32_t>(e.pairs.size());
        set.parmSettlingtime = e.settlingMicroseconds;
        set.reserved_01 = e.msLevel;
        set.reserved_03 = e.isolationWindow;
        writeRecord(&a[word], set);
        word += 8;
    }
    for (const Experiment& e : spec.experiments)
        for (const DSPAddressDataSets& p : e.pairs) {
            a[word++] = p.address;
            a[word++] = p.data;
        }
    return a;
}

// A template: a format-0 container of the points at the spacing code.
inline Words makeTemplate(const std::vector<uint32_t>& points, float spacingCode) {
    Words a =
        makeAtom(eSetDataPts, kSrcClient, kContainerHeadWords - kAtomHeaderWords + points.size());
    a[kSetpointBlockWord + kBlockPoints] = floatToWord(static_cast<float>(points.size()));
    a[kSetpointBlockWord + kBlockSampleSpacing] = floatToWord(spacingCode);
    std::copy(points.begin(), points.end(), a.begin() + kContainerHeadWords);
    return a;
}

inline std::string payloadText(const Words& a) {
    std::string text;
    for (size_t i = kAtomHeaderWords; i < a.size() && a[i] != 0; ++i)
        text += static_cast<char>(a[i]);
    return text;
}
