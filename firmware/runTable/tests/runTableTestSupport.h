// Parameter atoms and queues for the run table's tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "traceMark.h"

struct atomQStruct;

// A 795-word parameter atom with this run time and period tag (tracked memory).
uint32_t* timedAtom(float runTime, int32_t periodTag);
// Run time and period tag of every entry of a list, head first.
struct Entry {
    float runTime;
    int32_t tag;
    bool operator==(const Entry&) const = default;
};
struct listStruct;
std::vector<Entry> entriesOf(const listStruct* head);
// A run-table queue of the calling test (kept to the end of the process).
atomQStruct* freshRunTableQueue();
// Atoms the engine handed to the main task, oldest first; the caller owns them.
std::vector<uint32_t*> handedOver(atomQStruct* queue);
