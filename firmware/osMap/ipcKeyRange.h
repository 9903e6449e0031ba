// Removal of every System V semaphore and message queue whose key lies in a
// range: for orderly ends, for tests and for the claimed key ranges of test
// processes. Standard C and System V calls only, so that programs outside the
// firmware (the decision engine's tests) use it without the OS layer.
#pragma once

void removeIpcKeyRange(unsigned firstKey, unsigned count);
