// The run table's three lists and their operations: filing parameter atoms by
// run time, arming (the deep copy a run consumes), the saved parameter states
// by index, and the console dumps. Every list, node and g_parmIndex is touched
// under g_runTableAccessSem; nodes and atoms are tracked memory.
#include "runTable.h"
#include "runTableInternal.h"

#include <cstring>

#include "atomMakers.h"
#include "conversions.h"
#include "parameterBlock.h"
#include "parmAtomTrace.h"
#include "parmEngine.h"
#include "systemEngine.h"
#include "trace.h"

listType* g_runTableList = nullptr;
listType* g_runTableCopy = nullptr;
listType* g_oldParmAtomList = nullptr;
int g_parmIndex = 0;
int g_nodeCount = 0;
SEM_ID g_runTableAccessSem = -1;

namespace {

constexpr int kNoMemoryWaitTicks = 60;
constexpr int kCopyPauseNodes = 1'000;
constexpr int kCopyPauseTicks = 10;
constexpr int kArmPauseTicks = 60;

int g_oldParmCount = 0;              // saved states in g_oldParmAtomList
listType* g_newestOldParm = nullptr; // its last node: a state is saved an atom, up to 1,000 kept

// The saved states' own ring of blocks, taken and touched once: they come and
// go oldest first, and a block of the heap for each grew it a page at a time
// (a system call and a page fault) on the way of every parameter atom's
// answer until the bound was reached. Slots are used in turn: g_ringLive of
// them from g_ringOldest on hold states of the list, in its order.
constexpr int kStateRingSlots = kMaxSavedParmStates + 1; // the bound, and the one saved past it
constexpr size_t kStateWords = kParmAtomWords;
uint32_t* g_stateRing = nullptr;
int g_ringOldest = 0;
int g_ringLive = 0;

uint32_t* stateRing() {
    if (!g_stateRing) {
        const size_t bytes = kStateRingSlots * kStateWords * 4;
        g_stateRing = static_cast<uint32_t*>(bMalloc(bytes));
        if (g_stateRing)
            std::memset(g_stateRing, 0, bytes); // every page in now, not on an atom's way
    }
    return g_stateRing;
}

bool inStateRing(const uint32_t* item) {
    return g_stateRing && item >= g_stateRing &&
           item < g_stateRing + static_cast<size_t>(kStateRingSlots) * kStateWords;
}

// A ring slot holding a copy of `state` (which is freed), or `state` itself
// when it is no state of the usual length or the ring is full or missing.
uint32_t* intoStateRing(uint32_t* state) {
    if (state[CAtom::ulLen] != kStateWords || g_ringLive == kStateRingSlots || !stateRing())
        return state;
    uint32_t* slot =
        g_stateRing +
        static_cast<size_t>((g_ringOldest + g_ringLive) % kStateRingSlots) * kStateWords;
    std::memcpy(slot, state, kStateWords * 4);
    bFree(state);
    ++g_ringLive;
    return slot;
}

// ---------------------------------------------------------------- list operations

listType* newNode(int index, uint32_t* item) {
    auto* node = static_cast<listType*>(bMalloc(sizeof(listType)));
    if (!node) {
        debugTrace(1, "newNode():  Can't malloc!\r\n");
        taskDelay(kNoMemoryWaitTicks);
        return nullptr;
    }
    node->index = index;
    node->next = nullptr;
    node->item = item;
    ++g_nodeCount;
    return node;
}

listType* addToFrontOfList(listType* head, listType* node) {
    node->next = head;
    return node;
}

listType* findElementByIndex(listType* head, int index) {
    for (listType* n = head; n; n = n->next)
        if (n->index == index)
            return n;
    debugTrace(3, "findElementByIndex():  WARNING!  Could not find index %0d\r\n", index);
    return nullptr;
}

// Releases the nodes from the head up to, not including, `keep`; returns keep.
listType* truncateList(listType* head, listType* keep, int* released) {
    while (head && head != keep) {
        listType* next = head->next;
        releaseNode(head);
        ++*released;
        head = next;
    }
    return keep;
}

// A deep copy; entries that cannot be made are left out. Pauses with the lock held.
listType* copyParmList(const listType* head) {
    listType* copy = nullptr;
    listType* last = nullptr;
    int copied = 0;
    for (const listType* n = head; n; n = n->next) {
        uint32_t* atom = n->item ? copyAtom(n->item) : nullptr;
        if (!atom) {
            debugTrace(1, "copyParmList():  null atom.\r\n");
            taskDelay(kNoMemoryWaitTicks);
            continue;
        }
        listType* node = newNode(n->index, atom);
        if (!node) {
            debugTrace(1, "copyParmList():  null node.\r\n");
            bFree(atom);
            continue;
        }
        if (last)
            last->next = node;
        else
            copy = node;
        last = node;
        if (++copied % kCopyPauseNodes == 0) {
            debugTrace(1, "copyParmList(%d)\r\n", copied);
            taskDelay(kCopyPauseTicks);
        }
    }
    debugTrace(1, "copyParmList():  %d atoms copied.\r\n", copied);
    taskDelay(kCopyPauseTicks);
    return copy;
}

float nodeRunTime(const listType* node) {
    return parmAtomRunTime(node->item);
}

// Files a timed node: an equal run time replaces that entry's atom, else the
// node goes before the first later entry or at the end. An immediate head
// (the baseline) is never passed over, so it stays the head even when a
// client files a negative run time.
void insertInRunTableList(listType* node) {
    listType** link = &g_runTableList;
    if (*link && nodeRunTime(*link) == 0.0f)
        link = &(*link)->next;
    for (; *link; link = &(*link)->next) {
        const int order = compareByRunTime(node->item, (*link)->item);
        if (order == 0) {
            debugTrace(1, "insertInRunTableList():  Warning.  Parm atom replacement.  \r\n");
            bFree((*link)->item);
            (*link)->item = node->item;
            bFree(node);
            --g_nodeCount;
            return;
        }
        if (order < 0)
            break;
    }
    node->next = *link;
    *link = node;
}

void rebuildArmedCopy() {
    deleteParmList(g_runTableCopy);
    g_runTableCopy = copyParmList(g_runTableList);
}

} // namespace

void lockRunTable() {
    semTake(g_runTableAccessSem, WAIT_FOREVER);
}
void unlockRunTable() {
    semGive(g_runTableAccessSem);
}

void releaseNode(listType* node) {
    if (inStateRing(node->item)) {
        // The oldest slot in use (the saved states go oldest first).
        const auto slot =
            static_cast<int>(static_cast<size_t>(node->item - g_stateRing) / kStateWords);
        g_ringOldest = (slot + 1) % kStateRingSlots;
        --g_ringLive;
    } else {
        bFree(node->item);
    }
    bFree(node);
    --g_nodeCount;
}

void deleteParmList(listType* head) {
    while (head) {
        listType* next = head->next;
        releaseNode(head);
        head = next;
    }
}

int compareByRunTime(const uint32_t* a, const uint32_t* b) {
    const float d = parmAtomRunTime(a) - parmAtomRunTime(b);
    if (d < 0.0f)
        return -1;
    if (d == 0.0f)
        return 0;
    return 1;
}

void resetRunTable() {
    if (g_runTableAccessSem < 0) {
        g_runTableAccessSem = semCCreate(0, 1);
        noteSem(g_runTableAccessSem, "g_runTableAccessSem");
    }
    lockRunTable();
    deleteParmList(g_runTableList);
    deleteParmList(g_runTableCopy);
    deleteParmList(g_oldParmAtomList);
    g_runTableList = g_runTableCopy = g_oldParmAtomList = g_newestOldParm = nullptr;
    g_oldParmCount = 0;
    g_nodeCount = 0;
    g_parmIndex = 0;
    unlockRunTable();
}

int initRunTable(atomQStruct* runTableQ) {
    resetRunTable();
    stateRing();
    return taskSpawn("runTableEngine", 60, 0, 20000, runTableEngine,
                     reinterpret_cast<long>(runTableQ));
}

void addToRunTable(uint32_t* parmAtom) {
    if (!parmAtom)
        return;
    lockRunTable();
    listType* node = newNode(0, parmAtom);
    if (!node) {
        unlockRunTable();
        bFree(parmAtom);
        return;
    }
    if (nodeRunTime(node) != 0.0f) {
        insertInRunTableList(node);
        if (getRunState() == kRunStateRunning) {
            debugTrace(1, "addToRunTable():  Run table modified while running.  Updating copy "
                          "list.\r\n");
            rebuildArmedCopy();
        }
    } else if (!g_runTableList) {
        g_runTableList = node;
    } else if (nodeRunTime(g_runTableList) == 0.0f) {
        listType* old = g_runTableList;
        node->next = old->next;
        releaseNode(old);
        g_runTableList = node;
        debugTrace(2, "addToRunTable():  Replacing run table start atom.\r\n");
    } else {
        debugTrace(1, "addToRunTable():  ERROR!  First parm atom in run table is not "
                      "immediate!\r\n");
        g_runTableList = addToFrontOfList(g_runTableList, node);
    }
    unlockRunTable();
}

void prepareRunTable() {
    debugTrace(1, "prepareRunTable():  Arming run table\r\n");
    taskDelay(kArmPauseTicks);
    lockRunTable();
    deleteParmList(g_runTableCopy);
    g_runTableCopy = nullptr;
    debugTrace(1, "prepareRunTable():  g_runTableCopy deleted\r\n");
    unlockRunTable();
    taskDelay(kArmPauseTicks);
    lockRunTable();
    g_runTableCopy = copyParmList(g_runTableList);
    debugTrace(1, "prepareRunTable():  g_runTableCopy copied\r\n");
    unlockRunTable();
}

void deleteRunTable() {
    lockRunTable();
    if (g_runTableList) {
        deleteParmList(g_runTableList->next);
        g_runTableList->next = nullptr;
    }
    deleteParmList(g_runTableCopy);
    g_runTableCopy = nullptr;
    unlockRunTable();
}

// ---------------------------------------------------------------- saved states

void saveOldParmAtom(uint32_t* state) {
    if (!state)
        return;
    lockRunTable();
    const int index = g_parmIndex++;
    listType* node = newNode(index, nullptr);
    if (!node) {
        unlockRunTable();
        bFree(state);
        return;
    }
    state = node->item = intoStateRing(state);
    // Saved at the end without a walk of the list (the truncations below and
    // in clearOldParmsToIndex keep the newest node).
    if (g_oldParmAtomList)
        g_newestOldParm->next = node;
    else
        g_oldParmAtomList = node;
    g_newestOldParm = node;
    ++g_oldParmCount;
    debugTrace(1, "saveOldParmAtom():  Storing parm index %d:  tag=%d\r\n", index,
               blockInt(state + kParmSetpointWord, e_period_tag));
    // Without data to clear them (acquisition stopped) the states would pile
    // up: the oldest go once the newest fill the bound.
    if (g_oldParmCount > kMaxSavedParmStates) {
        listType* keep = g_oldParmAtomList;
        for (int i = g_oldParmCount - kMaxSavedParmStates; i > 0; --i)
            keep = keep->next;
        int released = 0;
        g_oldParmAtomList = truncateList(g_oldParmAtomList, keep, &released);
        g_oldParmCount -= released;
        debugTrace(2, "saveOldParmAtom():  %d oldest saved states released; %d kept.\r\n", released,
                   g_oldParmCount);
    }
    unlockRunTable();
}

int getNextParmIndex() {
    lockRunTable();
    const int index = g_parmIndex;
    unlockRunTable();
    return index;
}

uint32_t* findOldParmByIndex(int index) {
    lockRunTable();
    listType* node = findElementByIndex(g_oldParmAtomList, index);
    uint32_t* state = node ? node->item : nullptr;
    unlockRunTable();
    if (!state)
        debugTrace(2, "findParmAtomByIndex():  Can't find parm atom %d\r\n", index);
    return state;
}

void clearOldParmsToIndex(int index) {
    lockRunTable();
    if (g_oldParmAtomList && g_oldParmAtomList->index != index) {
        if (listType* keep = findElementByIndex(g_oldParmAtomList, index)) {
            int released = 0;
            g_oldParmAtomList = truncateList(g_oldParmAtomList, keep, &released);
            g_oldParmCount -= released;
        }
    }
    unlockRunTable();
}

void updateReadbacks(const uint32_t* readbackBlock) {
    lockRunTable();
    if (g_oldParmAtomList && g_oldParmAtomList->item)
        std::memcpy(g_oldParmAtomList->item + kParmReadbackWord, readbackBlock, kBlockWords * 4);
    unlockRunTable();
}

int savedParmStateCount() {
    lockRunTable();
    const int n = g_oldParmCount;
    unlockRunTable();
    return n;
}

// ---------------------------------------------------------------- console dumps

void showRunTableComplete() {
    debugTrace(1, "Run Table: \r\n");
    lockRunTable();
    for (const listType* n = g_runTableList; n; n = n->next) {
        const uint32_t* block = n->item + kParmSetpointWord;
        debugTrace(1, "  Node Count[%d]\r\n", g_nodeCount);
        debugTrace(1, "  Run Time: %.2f  Period Tag=%d\r\n", static_cast<double>(nodeRunTime(n)),
                   blockInt(block, e_period_tag));
        debugTrace(1, "  Mode[%d]AMU[%.1f]Fragmentor[%.1f]\r\n",
                   truncToInt(blockFloat(block, e_vScint)),
                   static_cast<double>(blockFloat(block, e_analyzer)),
                   static_cast<double>(blockFloat(block, e_fragment)));
        debugTrace(1, "  WG[%.1f]WO[%.1f]AG[%.1f]AO[%.1f]IW[%d]\r\n",
                   static_cast<double>(blockFloat(block, e_parm_extra15)),
                   static_cast<double>(blockFloat(block, e_parm_extra16)),
                   static_cast<double>(blockFloat(block, e_zone0)),
                   static_cast<double>(blockFloat(block, e_zone15)),
                   truncToInt(blockFloat(block, e_valve_4)));
        traceParameterAtom(0, n->item, g_parmAtomSetpoint, g_parmAtomReadback);
    }
    unlockRunTable();
    debugTrace(1, "Old Parm List: \r\n");
    showOldParmList();
}

void showOldParmList() {
    debugTrace(1, "Stale parameter atom list:  ");
    lockRunTable();
    for (const listType* n = g_oldParmAtomList; n; n = n->next)
        debugTrace(1, "  Parm Index: %3d  Activation Time: %.2f\r\n", n->index,
                   static_cast<double>(wordToFloat(n->item[CAtom::m_fTimeStamp])));
    unlockRunTable();
}
