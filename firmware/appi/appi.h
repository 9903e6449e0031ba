// The APPI lamp supply on its serial line: the task that queues every received
// byte, the command task that writes lamp on, off and status queries and reads
// the status replies, and the drive-voltage commands that callers write
// directly. appiSem guards the lamp status, drive voltage and connected flag;
// the line's descriptor and the driver flags are words read and written whole.
#pragma once

#include <atomic>
#include <string>

#include "osMap.h"

// Command codes of the command task.
inline constexpr int kAppiLampOn = 0;
inline constexpr int kAppiLampOff = 1;
inline constexpr int kAppiStatus = 4;
struct appiMessageType {
    int command;
    int argument; // always 0
};
static_assert(sizeof(appiMessageType) == 8);

inline constexpr int kAppiDefaultVoltage = 750;
inline constexpr int kAppiStatusBytes = 999;   // one status text, at most
inline constexpr int kAppiGreetTicks = 300;    // from the task's start to the first query
inline constexpr int kAppiRepeatTicks = 60;    // between the two start-up queries
inline constexpr int kAppiResponseTicks = 300; // for the start-up queries' answers
inline constexpr int kAppiStatusTicks = 180;   // for a status reply
inline constexpr int kAppiIonSourceType = 2;   // the ion source that carries the lamp
inline constexpr const char* kAppiSerialRelease = "2.4.20"; // kernel with the 9-pin port

extern std::string console2Name; // the lamp's serial device
extern std::atomic<int> g_consoleFd;
extern SEM_ID appiSem;
extern int g_lampStatus;      // under appiSem
extern int g_driveVoltage;    // under appiSem
extern int g_appiIsConnected; // under appiSem
extern std::atomic<int> g_appiOK;
extern std::atomic<int> g_appiInitialized;
extern MSG_Q_ID appiMsgQ;
extern MSG_Q_ID serialReceiveQ;

// Start-up (main task): the device chosen and opened, the two tasks started.
int initAppi();
// Ends the two tasks and waits until they have, then closes the line: the
// lamp as before initAppi (tests, a restart of the driver).
void stopAppi();
int initializeDevice();
// The device the lamp is looked for on, for a kernel release text.
const char* appiDeviceForRelease(const char* release);
int initSerialPort2(); // the descriptor, or -1
int linuxTermioInit(int fd);
int closeSerialPort2(); // 0, or -1 when it was not open

void appiSendCommand(int code, int argument);
int appiLampOn(); // drive voltage first, then lamp on
int appiLampOff();
int appiQueryStatus();
void appiSetVoltageDefault();
void appiSetVoltageOff();
int appiSetVoltage(int volts); // the parameter's request: the voltage stays 750
int appiLampIsOn();
int appiVoltage();

void parseLampStatus(const char* status);
int inString(const char* text, const char* pattern, int length); // position, or -1

int serialReceiveEngine(TaskArgs args);
int appiEngine(TaskArgs args);
