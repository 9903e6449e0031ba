// Range removal of System V objects (see ipcKeyRange.h).
#include "ipcKeyRange.h"

#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/sem.h>

void removeIpcKeyRange(unsigned firstKey, unsigned count) {
    for (unsigned k = firstKey; k < firstKey + count; ++k) {
        const int sem = semget(static_cast<key_t>(k), 0, 0);
        if (sem >= 0)
            semctl(sem, 0, IPC_RMID);
        const int queue = msgget(static_cast<key_t>(k), 0);
        if (queue >= 0)
            msgctl(queue, IPC_RMID, nullptr);
    }
}
