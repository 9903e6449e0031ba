// The object server: a chain of listener threads on the shared ServerSocket.
// Each waits until fewer than --object-connections clients are served,
// accepts one (trying again after a failed accept), fingerprints the program
// file under SemSHA, starts the next listener and serves its client's
// transactions: a welcome, then requests answered with fixed objects and
// confirmations. A client that sends nothing, or takes nothing of an answer,
// for --object-idle-timeout is cut, and so is one whose object (or whose
// taking of an answer) is not whole within that time of its start, so that
// neither idle nor trickling peers hold every place. Shares nothing with the worker; numServers is
// guarded by SemServerCounter.
#pragma once

#include <cstdint>

#include "deSockets.h"

// The listening socket, created by the start-up before any listener runs;
// never closed.
extern ServerSocket* serverSocket;

// Counts a listener in numServers (the start-up counts the first before
// starting it, each listener the next once it has its client).
void countServer();

// Thread entry of one listener and the connection it accepts.
void* ServerThreadProc(void*);

// The fingerprint of --program-file as the file stands now, one look at a
// time (SemSHA); the file is read again only when it changed since.
void fingerprintProgram(uint32_t sha[5]);

// Serves one connected client through its welcome and transactions, as a
// connection thread does after its accept, and prints the fingerprint `sha`
// when the connection ends. Exposed for tests that drive it over a socket pair.
void serveObjectConnection(Socket& client, const uint32_t sha[5]);

// Starts a detached thread with system contention scope running `entry`;
// on failure reports `what` on standard error and aborts.
void startDetachedThread(void* (*entry)(void*), const char* what, int line);
