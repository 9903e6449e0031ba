// The service console on the console port: the acceptor task
// "backDoorConnectD", one task "backdoorDaemon" per connection, and the
// interpreter of the 160 command words (consoleLine.h holds the text rules).
// Each connection gets what its own task writes (the prompt, the answers to
// its commands), and every connection the live trace of the other tasks,
// which goes to the server's own output while none is open; the registry of
// connections is under its own mutex. The console's switches are plain words
// that other tasks read unlocked.
#pragma once

#include <cstddef>

#include "consoleLine.h"
#include "osMap.h"

// Console state kept between commands.
extern int g_lastTotalDataAtoms; // the last data mark: data atoms then
extern float g_lastRunTime;      // and the run time then
// How long the output may wait on a console peer that does not read before
// that connection is dropped (milliseconds of server time).
extern int g_consoleSendTimeoutMs;
extern int g_memTrace; // the C library's allocation trace is on
extern int g_appiLamp_ON;
extern int g_lens2RF_Table_ON;
extern int g_metadata_ON; // the atom server traces every atom it sends
extern int g_trackDataForDropouts;
extern int g_dropoutThreshhold;
extern int g_EnableDualGainInterpolation;
extern int g_FractionalDelaySelect;

// Puts the console's output stream in place of the standard output and
// starts the acceptor.
int initBackdoor();
// Ends the acceptor and every connection's task, closes the listening socket
// and gives the standard output back (tests, a restart of the console); a
// connection handed to the engine's output stays.
void stopBackdoor();
// The port the console listens on (the one the kernel chose for a port
// setting of 0); 0 while it listens on none.
int consoleServerPort();
int initBackdoorConnectDaemon(int port);
int backdoorConnectDaemon(TaskArgs args);
// One accepted connection (its socket, the peer's dotted address in a new
// string in *peer, freed with bFree), creating the listening socket in
// *listenSocket on the first call; -1 on failure.
int backdoorInputConnect(char** peer, int port, int* listenSocket);
int initBackdoorInputDaemon(int socket);
int backdoorInputDaemon(TaskArgs args);
// Makes the connection the calling task's own output and a receiver of the
// live trace; 0, or -1 when the console's stream is not in place.
int backdoorOutputDaemon(int socket);
// The connection no longer receives output; the calling task's output goes
// where any other task's goes.
void backdoorOutputRelease(int socket);

int backdoorParse(const char* line);
void backdoorScript(const char* line);
void listCommands();
void semCheck();
void miscFunction(int n);

// Connections that receive the live trace (tests).
size_t backdoorOutputConnections();
