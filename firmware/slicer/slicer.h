// The beam slicer: its controller on a serial line (three tasks: one passes the
// received text on, one sends the commands and interprets the answers, one
// books the instrument-on time hourly), index moves, and the per-index run-time
// counters kept in memory and in "slicerIndexInfo.txt". slicerSem is held while
// an answer is interpreted and while the connected flag changes; the counters
// and flags are single words read and written whole.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>

#include "osMap.h"
#include "records.h"

inline constexpr const char* kSlicerRunTimesFile = "slicerIndexInfo.txt";
inline constexpr int kSlicerFileLines = 3 * kSlicerIndexes;

// Command codes and their message.
inline constexpr int kSlicerVersion = 0;
inline constexpr int kSlicerHome = 1;
inline constexpr int kSlicerMoveToPos = 2;
inline constexpr int kSlicerGetPos = 3;
inline constexpr int kSlicerGetFaults = 4;
struct slicerMessageType {
    int command;
    int argument;
};
static_assert(sizeof(slicerMessageType) == 8);

// Faults of the slicer.
inline constexpr int kSlicerFaultCantMoveFromHome = 44;
inline constexpr int kSlicerFaultCantFindHome = 45;
inline constexpr int kSlicerFaultDriver = 46;
inline constexpr int kSlicerFaultPositionUnknown = 47;
inline constexpr int kSlicerFaultCableUnplugged = 60;
inline constexpr int kSlicerFaultNotResponding = 61;
inline constexpr int kSlicerFaultPort = 62;
inline constexpr int kSlicerFaultQueue = 63;

// Ticks of the command task.
inline constexpr int kSlicerStartTicks = 300;  // before the start-up queries
inline constexpr int kSlicerQueryTicks = 60;   // an answer to a start-up query
inline constexpr int kSlicerMoveTicks = 3'000; // a home or move takes the motor this long
inline constexpr int kSlicerAnswerTicks = 180; // an answer to a command
inline constexpr int kSlicerAnswerBytes = 399; // one answer text, at most
inline constexpr double kSlicerLongestRunSeconds = 36'000.0;

extern SlicerRunTimes slicerRunTimes; // minutes per index; the clients' 941 atoms
extern int gNumChanges[kSlicerIndexes];
extern std::atomic<int> g_currentSlicerIndex;
extern std::atomic<int> g_requestedIndex;
extern std::atomic<int> g_slicerOK;          // 1: commands are served
extern std::atomic<int> g_slicerInitialized; // 1 once the command task runs
extern std::atomic<int> g_slicerIsConnected; // 1 while the controller answers
extern std::atomic<int> g_slicerConsoleFd;
extern SEM_ID slicerSem;
extern MSG_Q_ID slicerMsgQ;
extern MSG_Q_ID slicerReceiveQ;

// Start-up (main task) and the console: opens the line, loads the counters and
// starts the three tasks.
void initSlicer();
// Ends the three tasks and waits until they have, then closes the line: the
// slicer as before initSlicer (tests, a restart of the driver).
void stopSlicer();
int initSlicerSerialPort();        // the descriptor, or -1 (fault 62)
int linuxTermioInitSlicer(int fd); // 0, or -1 (fault 62)
int closeSlicerSerialPort();       // 0, or -1 when it was not open

void slicerSendCommand(int code, int argument);
void slicerVersion();
void slicerHome();
void slicerQueryPosition();
void slicerQueryFaults();
// Asks for a move; an index outside 0-9 is refused (-1). Returns the index.
int slicerMoveToIndex(int index);
int getCurrentSlicerIndex();

// An answer text for a command code, under slicerSem; a homing problem reported
// to a fault query then starts the recovery, after the lock is given back.
void parseSlicerResponse(const char* answer, int code);
void attemptSlicerRecovery();

// Acquisition runs and instrument-on periods, booked on the current index.
void markRunTime();
void markRunTime(double now);
void markStopTime();
void markStopTime(double now);
void markInstrumentRunTime();
void markInstrumentRunTime(time_t now);
void markInstrumentStopTime(int writeToFile);
void markInstrumentStopTime(int writeToFile, time_t now);
void initSlicerRunTimes(); // every counter 0, written to the file
// Every counter and mark in memory as the process starts; the file is left.
void resetSlicerRunTimes();
int writeSlicerTimesToFile(); // 1, or -1 when it could not be written
int fileExists();
int readInOldSlicerRunTimes(); // 1, or -1 when the file could not be read
void createSlicerRunTimesFile();

int serialSlicerReceiveEngine(TaskArgs args);
int slicerEngine(TaskArgs args);
int slicerRecordEngine(TaskArgs args);
