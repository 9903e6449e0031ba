// The service console on the console port: the acceptor task
// "backDoorConnectD", one task "backdoorDaemon" per connection, and the
// interpreter of the 160 command words (consoleLine.h holds the text rules).
// While a connection is open the process's standard output goes to the most
// recent live connection; the registry of connections is under its own mutex.
// The console's switches are plain words that other tasks read unlocked.
#pragma once

#include <cstddef>

#include "consoleLine.h"
#include "osMap.h"

// Console state kept between commands.
extern int g_lastTotalDataAtoms; // the last data mark: data atoms then
extern float g_lastRunTime;      // and the run time then
// How long the output may wait on a console peer that does not read before
// that connection is dropped.
extern int g_consoleSendTimeoutMs;
extern int g_memTrace; // the C library's allocation trace is on
extern int g_appiLamp_ON;
extern int g_lens2RF_Table_ON;
extern int g_metadata_ON; // the atom server traces every atom it sends
extern int g_trackDataForDropouts;
extern int g_dropoutThreshhold;
extern int g_EnableDualGainInterpolation;
extern int g_FractionalDelaySelect;

int initBackdoor();
// Ends the acceptor and every connection's task and closes the listening
// socket (tests, a restart of the console); a connection handed to the
// engine's output stays.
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
// Makes the connection the process's standard output (the newest live
// connection receives it); 0, or -1 when the output could not be moved.
int backdoorOutputDaemon(int socket);
// Gives the standard output back to the newest connection still open, or to
// the server's own output when none is.
void backdoorOutputRelease(int socket);

int backdoorParse(const char* line);
void backdoorScript(const char* line);
void listCommands();
void semCheck();
void miscFunction(int n);

// Connections whose output is registered, newest last (tests).
size_t backdoorOutputConnections();
