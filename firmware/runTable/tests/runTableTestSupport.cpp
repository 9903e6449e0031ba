#include "runTableTestSupport.h"

#include "atomMakers.h"
#include "atomQueue.h"
#include "parameterBlock.h"
#include "runTable.h"

uint32_t* timedAtom(float runTime, int32_t periodTag) {
    uint32_t header[kAtomHeaderWords] = {};
    header[CAtom::ulLen] = kParmAtomWords;
    header[CAtom::ulType] = eTypeParameter;
    header[CAtom::ulSrc] = kSrcClient;
    uint32_t* atom = allocateAtom(header);
    setBlockFloat(atom + kParmSetpointWord, e_runRetentionTime, runTime);
    setBlockInt(atom + kParmSetpointWord, e_period_tag, periodTag);
    return atom;
}

std::vector<Entry> entriesOf(const listStruct* head) {
    std::vector<Entry> entries;
    for (const listStruct* n = head; n; n = n->next)
        entries.push_back(
            {parmAtomRunTime(n->item), blockInt(n->item + kParmSetpointWord, e_period_tag)});
    return entries;
}

atomQStruct* freshRunTableQueue() {
    static auto* kept = new std::vector<atomQStruct*>;
    kept->push_back(initAtomQueue(atomPush, atomPop, dataAvail, "RUNTABLE"));
    return kept->back();
}

std::vector<uint32_t*> handedOver(atomQStruct* queue) {
    std::vector<uint32_t*> atoms;
    while (uint32_t* atom = atomPop(queue))
        atoms.push_back(atom);
    return atoms;
}
