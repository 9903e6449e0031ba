// A stand-in for the acquisition board until its link exists: a task that
// takes every atom the server sends to the board and answers it the way the
// board does, with the request's type plus the reply bit, its source and its
// payload unchanged, so that replies reach the main task and the clients.
#include <cstdint>

#include "acqBoard.h"
#include "atom.h"
#include "atomQueue.h"
#include "pending.h"
#include "trace.h"

namespace {

int dspStandIn(TaskArgs args) {
    atomQStruct* dspQ = reinterpret_cast<atomQStruct*>(args.a[0]);
    for (;;) {
        uint32_t* atom = getAtom(dspQ);
        if (!atom)
            continue;
        atom[CAtom::ulType] = boardReplyType(atom[CAtom::ulType]);
        debugTrace(3, "dspStandIn():  reply 0x%x\r\n", atom[CAtom::ulType]);
        dispatchAtom(dspQ, atom);
        semGive(GlobalEventSem);
    }
    return 0;
}

} // namespace

void initPlx(atomQStruct* dataQ) {
    debugTrace(2, "initPlx():  no board link yet; board stand-in answers the DSP queue.\r\n");
    g_fpgaInit = 1;
    taskSpawn("dspStandIn", 60, 0, 20000, dspStandIn, reinterpret_cast<long>(dataQ));
}
