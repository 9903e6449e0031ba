// The APPI lamp supply: its serial line, the receiving task that queues one
// byte per message, the command task, and the status text. The drive-voltage
// commands are written from the caller's task; each write is one whole command.
#include "appi.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include "ionSource.h"
#include "settings.h"
#include "trace.h"
#include "velmond.h"

std::string console2Name;
std::atomic<int> g_consoleFd{-1};
SEM_ID appiSem = -1;
int g_lampStatus = 0;
int g_driveVoltage = 0;
int g_appiIsConnected = 0;
std::atomic<int> g_appiOK{1};
std::atomic<int> g_appiInitialized{0};
MSG_Q_ID appiMsgQ = -1;
MSG_Q_ID serialReceiveQ = -1;

namespace {

constexpr int kCommandMessages = 20;
constexpr int kEndOfFileTicks = 60;

void lockAppi() {
    if (appiSem >= 0)
        semTake(appiSem, WAIT_FOREVER);
}

void unlockAppi() {
    if (appiSem >= 0)
        semGive(appiSem);
}

bool writeText(const char* text) {
    return writeSerialText(g_consoleFd, text);
}

bool writeVoltage(int volts) {
    char text[32];
    std::snprintf(text, sizeof text, "%s%0d\r", "V", volts);
    return writeText(text);
}

void sendVoltage(const char* function, int volts) {
    if (writeVoltage(volts))
        debugTrace(1, "%s():  Setting drive voltage to %d\r\n", function, volts);
    else
        debugTrace(1, "%s():  ERROR Setting drive voltage to %d\r\n", function, volts);
}

// Takes one byte without waiting.
bool takeByte(char* byte) {
    return serialReceiveQ >= 0 && msgQReceive(serialReceiveQ, byte, 1, NO_WAIT) == 1;
}

void statusQuery() {
    writeText("S\r");
    taskDelay(kAppiStatusTicks);
    if (taskStopRequested())
        return; // the command task ends (stopAppi)
    char text[kAppiStatusBytes + 1] = {};
    const int n = msgQCollect(serialReceiveQ, text, kAppiStatusBytes);
    const bool appiSource = sourceType() == kAppiIonSourceType;
    if (n <= 0) {
        lockAppi();
        if (g_appiIsConnected && appiSource)
            debugTrace(1, "appiEngine():  Spray chamber is offline.\r\n");
        g_appiIsConnected = 0;
        unlockAppi();
        return;
    }
    text[n] = '\0';
    debugTrace(2, "appiEngine():  APPI Lamp Status:\n%s", text);
    parseLampStatus(text);
    lockAppi();
    if (!g_appiIsConnected && appiSource)
        debugTrace(1, "appiEngine():  Spray chamber is online.\r\n");
    g_appiIsConnected = 1;
    unlockAppi();
}

} // namespace

// ---------------------------------------------------------------- line

const char* appiDeviceForRelease(const char* release) {
    return release && strcasecmp(release, kAppiSerialRelease) == 0 ? "/dev/ttyS0" : "/dev/ttyUSB0";
}

int initializeDevice() {
    const std::string& configured = lampDevice();
    if (!configured.empty()) {
        console2Name = configured;
        debugTrace(1, "initializeDevice(): Initializing lamp line %s.\r\n", console2Name.c_str());
        return 0;
    }
    console2Name = appiDeviceForRelease(uts);
    if (console2Name == "/dev/ttyS0")
        debugTrace(1, "initializeDevice(): Initializing  9-pin Serial Com1 on KB4.\r\n");
    else
        debugTrace(1, "initializeDevice(): Initializing USB2Serial Adapter connected to KB4 "
                      "USB.\r\n");
    return 0;
}

int linuxTermioInit(int fd) {
    if (setSerialLine9600(fd) != 0) {
        debugTrace(1, "linuxTermioInit():  ERROR!  Could not initialize serial port(%s)\r\n",
                   console2Name.c_str());
        return -1;
    }
    debugTrace(1, "linuxTermioInit():  %s initialized to 9600-8-n-1.\r\n", console2Name.c_str());
    return 0;
}

int initSerialPort2() {
    if (console2Name == kNoSerialDevice) {
        debugTrace(1, "initSerialPort2():  No lamp device configured.\r\n");
        return -1;
    }
    const int fd = open(console2Name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        debugTrace(1, "initSerialPort2():  ERROR opening device: %s\r\n", console2Name.c_str());
        return -1;
    }
    if (linuxTermioInit(fd) != 0) {
        close(fd);
        return -1;
    }
    // A reopened line replaces the old one; the receiving task reads the new one.
    const int old = g_consoleFd.exchange(fd);
    if (old >= 0)
        close(old);
    return fd;
}

int closeSerialPort2() {
    const int fd = g_consoleFd.exchange(-1);
    if (fd < 0 || close(fd) != 0) {
        debugTrace(1, "closeSerialPort2(): device already closed or does not exist. %s\r\n",
                   console2Name.c_str());
        return -1;
    }
    debugTrace(1, "closeSerialPort2():  Device Closed.  %s\r\n", console2Name.c_str());
    return 0;
}

void stopAppi() {
    taskStop("appiEngine");
    taskStop("serialEngine");
    if (g_consoleFd >= 0)
        closeSerialPort2();
    g_appiInitialized = 0;
    g_appiIsConnected = 0;
    g_lampStatus = 0;
    g_driveVoltage = 0;
}

int initAppi() {
    g_appiInitialized = 0;
    g_lampStatus = 0;
    g_driveVoltage = 0;
    g_appiIsConnected = 0;
    g_appiOK = 1;
    if (appiSem < 0)
        appiSem = semCCreate(0, 1);
    initializeDevice();
    if (initSerialPort2() < 0) {
        debugTrace(1, "initAppi():  Init Failed. No Serial Port Available.\n\r");
        return 0;
    }
    appiMsgQ = msgQCreate(kCommandMessages, static_cast<int>(sizeof(appiMessageType)), 0);
    if (appiMsgQ < 0) {
        debugTrace(1, "initAppi():  Error initializing message Q!\n\r");
        return 0;
    }
    serialReceiveQ = msgQCreate(kAppiStatusBytes, 1, 0);
    if (serialReceiveQ < 0)
        return 0;
    taskSpawn("serialEngine", 100, 0, 20000, serialReceiveEngine);
    taskSpawn("appiEngine", 100, 0, 20000, appiEngine);
    return 1;
}

// ---------------------------------------------------------------- commands

void appiSendCommand(int code, int argument) {
    if (!g_appiOK) {
        debugTrace(1, "appiSendCommand():  Driver disabled, request ignored(%d,%d)\r\n", code,
                   argument);
        return;
    }
    if (!g_appiInitialized || appiMsgQ < 0)
        return;
    const appiMessageType message{code, argument};
    msgQSend(appiMsgQ, &message, sizeof message, WAIT_FOREVER, 0);
}

int appiLampOn() {
    appiSetVoltageDefault();
    appiSendCommand(kAppiLampOn, 0);
    return 1;
}

int appiLampOff() {
    appiSendCommand(kAppiLampOff, 0);
    return 1;
}

int appiQueryStatus() {
    appiSendCommand(kAppiStatus, 0);
    return 1;
}

void appiSetVoltageDefault() {
    sendVoltage("appiSetVoltageDefault", kAppiDefaultVoltage);
}

void appiSetVoltageOff() {
    sendVoltage("appiSetVoltageOff", 0);
}

int appiSetVoltage(int) {
    debugTrace(1, "appiSetVoltage():  request ignored, Default %d Volts \r\n", kAppiDefaultVoltage);
    return 1;
}

int appiLampIsOn() {
    lockAppi();
    const int on = g_lampStatus;
    unlockAppi();
    return on;
}

int appiVoltage() {
    lockAppi();
    const int volts = g_driveVoltage;
    unlockAppi();
    return volts;
}

// ---------------------------------------------------------------- status text

int inString(const char* text, const char* pattern, int length) {
    if (!text || !pattern || length <= 0)
        return -1;
    const size_t p = std::strlen(pattern);
    const size_t n = strnlen(text, static_cast<size_t>(length));
    if (p == 0 || p > n)
        return p == 0 ? 0 : -1;
    for (size_t i = 0; i + p <= n; ++i)
        if (std::memcmp(text + i, pattern, p) == 0)
            return static_cast<int>(i);
    return -1;
}

void parseLampStatus(const char* status) {
    if (!status)
        return;
    const int length = static_cast<int>(strnlen(status, kAppiStatusBytes));
    lockAppi();
    g_lampStatus = inString(status, "Enabled", length) >= 0 ? 1 : 0;
    const int drive = inString(status, "Drive", length);
    if (drive >= 0) {
        char word[kAppiStatusBytes + 1];
        int volts = 0;
        if (std::sscanf(status + drive, "%999s %d", word, &volts) < 2)
            volts = 0;
        g_driveVoltage = volts;
    }
    unlockAppi();
}

// ---------------------------------------------------------------- tasks

int serialReceiveEngine(TaskArgs) {
    while (!taskStopRequested()) {
        char byte = 0;
        const ssize_t n = read(g_consoleFd, &byte, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0) {
            // The line reports its end without an error: look again later.
            taskDelay(kEndOfFileTicks);
            continue;
        }
        if (n < 0) {
            g_appiOK = 0;
            debugTrace(1, "serialReceiveEngine():  ERROR reading from serial port. Exiting "
                          "serialReceiveEngine Thread.\r\n");
            return 0;
        }
        msgQSend(serialReceiveQ, &byte, 1, WAIT_FOREVER, 0);
    }
    return 0;
}

int appiEngine(TaskArgs) {
    g_appiInitialized = 1;
    startupPause(kAppiGreetTicks);
    debugTrace(1, "appiEngine():  Sending status query\r\n");
    writeText("S\r");
    taskDelay(kAppiRepeatTicks);
    writeText("S\r");
    debugTrace(1, "appiEngine():  Waiting for status query response\r\n");
    taskDelay(kAppiResponseTicks);
    if (taskStopRequested())
        return 0;
    char byte = 0;
    if (!takeByte(&byte)) {
        debugTrace(1, "appiEngine():  APPI source not detected.\r\n");
    } else {
        debugTrace(1, "appiEngine():  APPI source detected.\r\n");
        sendVoltage("appiEngine", kAppiDefaultVoltage);
    }
    for (int held = 0; held < kAppiStatusBytes && takeByte(&byte); ++held) {
    }
    while (!taskStopRequested()) {
        appiMessageType message{};
        if (msgQReceive(appiMsgQ, &message, sizeof message, WAIT_FOREVER) !=
            static_cast<int>(sizeof message)) {
            if (!taskStopRequested())
                debugTrace(1, "appiEngine():  error receiving message!\n\r");
            return 0;
        }
        switch (message.command) {
        case kAppiLampOff:
            debugTrace(1, writeText("X\r") ? "appiEngine():  APPI lamp off.\r\n"
                                           : "appiEngine():  error turning APPI lamp off.\r\n");
            break;
        case kAppiLampOn:
            debugTrace(1, writeText("O\r") ? "appiEngine():  APPI lamp on.\r\n"
                                           : "appiEngine():  error turning APPI lamp on.\r\n");
            break;
        case kAppiStatus:
            statusQuery();
            break;
        default:
            break;
        }
    }
    return 0;
}
