// A stand-in for the acquisition board until its link exists: a task that
// takes every atom the server sends to the board and answers it the way the
// board does, with the request's type plus the reply bit, its source and its
// payload unchanged, so that replies reach the main task and the clients.
// A template spectrum (type 10, a client's fake data) comes back once as a
// data container in a pool buffer, as the board would deliver one spectrum.
#include <cstdint>
#include <cstring>

#include "acqBoard.h"
#include "atom.h"
#include "atomQueue.h"
#include "dataPool.h"
#include "pending.h"
#include "trace.h"

namespace {

// The template's words in a pool buffer as a data container, or none.
uint32_t* spectrumFromTemplate(const uint32_t* fake) {
    uint32_t* container = allocateDataAtom();
    if (!container) {
        debugTrace(1, "dspStandIn():  no free data buffer; spectrum dropped.\r\n");
        return nullptr;
    }
    const uint32_t words =
        fake[CAtom::ulLen] < kDataPoolBufferWords ? fake[CAtom::ulLen] : kDataPoolBufferWords;
    std::memcpy(container, fake, static_cast<size_t>(words) * 4);
    container[CAtom::ulLen] = words;
    container[CAtom::ulType] = eDataContainer;
    container[CAtom::ulSrc] = kSrcDspSimulator;
    return container;
}

int dspStandIn(TaskArgs args) {
    atomQStruct* dspQ = reinterpret_cast<atomQStruct*>(args.a[0]);
    for (;;) {
        uint32_t* atom = getAtom(dspQ);
        if (!atom)
            continue;
        if (atom[CAtom::ulType] == eSetDataPts) {
            uint32_t* spectrum = spectrumFromTemplate(atom);
            bFree(atom);
            if (!spectrum)
                continue;
            dispatchAtom(dspQ, spectrum);
            semGive(GlobalEventSem);
            continue;
        }
        atom[CAtom::ulType] = boardReplyType(atom[CAtom::ulType]);
        debugTrace(3, "dspStandIn():  reply 0x%x\r\n", atom[CAtom::ulType]);
        dispatchAtom(dspQ, atom);
        semGive(GlobalEventSem);
    }
    return 0;
}

} // namespace

SEM_ID g_busAccessSem = -1;
PciBridgeDevice PLX_DEVICE = {};

PciBridgeStatus PlxBusIopWrite_Local(PciBridgeDevice*, int, uint32_t address, int,
                                     const void* buffer, uint32_t byteCount, PciBridgeAccess) {
    uint32_t value = 0;
    std::memcpy(&value, buffer, byteCount < sizeof value ? byteCount : sizeof value);
    debugTrace(2, "PlxBusIopWrite_Local(0x%x, 0x%x):  no board link yet.\r\n", address, value);
    return kPciBridgeSuccess;
}

void fpgaHardReset() {
    debugTrace(2, "fpgaHardReset():  no board link yet.\r\n");
}

void initPlx(atomQStruct* dataQ) {
    debugTrace(2, "initPlx():  no board link yet; board stand-in answers the DSP queue.\r\n");
    g_fpgaInit = 1;
    g_busAccessSem = semCCreate(0, 1);
    taskSpawn("dspStandIn", 60, 0, 20000, dspStandIn, reinterpret_cast<long>(dataQ));
}
