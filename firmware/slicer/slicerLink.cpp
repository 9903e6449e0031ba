// The slicer controller's serial line: opening it as configured, the receiving
// task that queues what the line delivers, the command task that writes the
// commands and interprets the answers, and the answer table with its faults.
// slicerSem serialises the interpretation of answers and the connected flag;
// the recovery that an answer can start runs after the lock is given back.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "faults.h"
#include "settings.h"
#include "slicer.h"
#include "trace.h"

std::atomic<int> g_currentSlicerIndex{0};
std::atomic<int> g_requestedIndex{0};
std::atomic<int> g_slicerOK{0};
std::atomic<int> g_slicerInitialized{0};
std::atomic<int> g_slicerIsConnected{0};
std::atomic<int> g_slicerConsoleFd{-1};
SEM_ID slicerSem = -1;
MSG_Q_ID slicerMsgQ = -1;
MSG_Q_ID slicerReceiveQ = -1;

namespace {

constexpr int kQueueMessages = 20;
constexpr int kReceiveMessageBytes = kSlicerAnswerBytes + 1; // a read and its terminator
constexpr int kEndOfFileTicks = 60;

const char* configuredDevice() {
    return slicerDevice().c_str();
}

bool writeText(const char* text) {
    return writeSerialText(g_slicerConsoleFd, text);
}

// The text of a command, or none for an unknown code.
std::string commandText(int code, int argument) {
    switch (code) {
    case kSlicerVersion:
        return "ver\r";
    case kSlicerHome:
        return "home\r";
    case kSlicerMoveToPos: {
        char text[32];
        std::snprintf(text, sizeof text, "%s%0d\r", "pos ", argument);
        return text;
    }
    case kSlicerGetPos:
        return "pos?\r";
    case kSlicerGetFaults:
        return "fault?\r";
    default:
        return "";
    }
}

void traceWrite(int code, int argument, bool sent) {
    switch (code) {
    case kSlicerVersion:
        debugTrace(1, sent ? "slicerEngine():  sent slicer version request.\r\n"
                           : "slicerEngine():  error sending slicer version request.\r\n");
        break;
    case kSlicerHome:
        debugTrace(1, sent ? "slicerEngine():  sent slicer home command.\r\n"
                           : "slicerEngine():  error sending slicer home command.\r\n");
        break;
    case kSlicerMoveToPos:
        if (sent)
            debugTrace(1, "slicerEngine():  Move slicer index to %d \r\n", argument);
        else
            debugTrace(1, "slicerEngine():  error moving slicer to index.\r\n");
        break;
    case kSlicerGetPos:
        debugTrace(1, sent ? "slicerEngine():  sent slicer position query.\r\n"
                           : "slicerEngine():  error sending slicer position query.\r\n");
        break;
    case kSlicerGetFaults:
        debugTrace(1, sent ? "slicerEngine():  sent slicer fault query.\r\n"
                           : "slicerEngine():  error sending slicer fault query.\r\n");
        break;
    default:
        break;
    }
}

void disableSlicer() {
    debugTrace(1, "parseSlicerResponse():  Slicer is being disabled!!!\r\n");
    g_slicerOK = 0;
}

// The answer table. Returns true when the answer asks for the recovery.
bool interpretAnswer(const char* answer, int code) {
    auto has = [answer](const char* text) { return std::strstr(answer, text) != nullptr; };
    switch (code) {
    case kSlicerVersion:
        if (has("V1.0"))
            debugTrace(1, "parseSlicerResponse():  Slicer version is correct (%s).\r\n", answer);
        else
            debugTrace(1, "parseSlicerResponse():  Slicer version is incorrect (%s)!!\r\n", answer);
        return false;
    case kSlicerHome:
    case kSlicerMoveToPos:
        if (has("OK")) {
            if (code == kSlicerHome) {
                debugTrace(1, "parseSlicerResponse():  Slicer has been successfully homed.\r\n");
            } else {
                debugTrace(1, "parseSlicerResponse():  Slicer has been successfully moved to "
                              "requested position.\r\n");
                markInstrumentStopTime(0);
                g_currentSlicerIndex = g_requestedIndex.load();
                markInstrumentRunTime();
            }
        } else if (has("CAN'T MOVE AWAY FROM HOME.")) {
            debugTrace(1, "parseSlicerResponse():  Slicer can't move from home!\r\n");
            setInternalFault(kSlicerFaultCantMoveFromHome, 0);
        } else if (has("CAN'T FIND HOME.")) {
            debugTrace(1, "parseSlicerResponse():  Slicer can't find home!\r\n");
            setInternalFault(kSlicerFaultCantFindHome, 0);
        } else if (code == kSlicerHome) {
            debugTrace(1, "parseSlicerResponse():  Got an unexpected response from SLICER_HOME "
                          "command!!.\r\n");
        } else {
            debugTrace(1, "parseSlicerResponse():  Got an unexpected response from "
                          "SLICER_MOVETOPOS command!!.\r\n");
        }
        return false;
    case kSlicerGetPos: {
        const bool digit = answer[0] >= '0' && answer[0] <= '9';
        if (digit && !(answer[1] >= '0' && answer[1] <= '9')) {
            g_currentSlicerIndex = answer[0] - '0';
            debugTrace(1, "parseSlicerResponse():  Slicer is at index position %d.\r\n",
                       g_currentSlicerIndex.load());
            g_slicerOK = 1;
        } else if (has("UNKNOWN.")) {
            debugTrace(1, "parseSlicerResponse():  Slicer controller is in a failure state!\r\n");
            disableSlicer();
            setInternalFault(kSlicerFaultPositionUnknown, 0);
        } else {
            debugTrace(1, "parseSlicerResponse():  Got an unexpected response from SLICER_GETPOS "
                          "command!!.\r\n");
            disableSlicer();
            setInternalFault(kSlicerFaultNotResponding, 1);
        }
        return false;
    }
    case kSlicerGetFaults:
        if (has("NO FAULT.")) {
            debugTrace(1, "parseSlicerResponse():  Slicer does not have any faults.\r\n");
        } else if (has("CAN'T MOVE AWAY FROM HOME.")) {
            debugTrace(1, "parseSlicerResponse():  Slicer can't move from home!\r\n");
            return true;
        } else if (has("CAN'T FIND HOME.")) {
            debugTrace(1, "parseSlicerResponse():  Slicer can't find home!\r\n");
            return true;
        } else if (has("DRIVER FAULT.")) {
            debugTrace(1, "parseSlicerResponse():  Slicer driver has a fault!\r\n");
            setInternalFault(kSlicerFaultDriver, 0);
        } else {
            debugTrace(1, "parseSlicerResponse():  Got an unexpected response from "
                          "SLICER_GETFAULTS command!!.\r\n");
        }
        return false;
    default:
        return false;
    }
}

void setConnected(int connected) {
    semTake(slicerSem, WAIT_FOREVER);
    if (!connected && g_slicerIsConnected) {
        debugTrace(1, "slicerEngine():  Did not receive slicer response.\r\n");
        setInternalFault(kSlicerFaultCableUnplugged, 0);
    }
    g_slicerIsConnected = connected;
    semGive(slicerSem);
}

// One message of received text, without waiting, terminated; false for none.
bool takeOneAnswer(char (&answer)[kReceiveMessageBytes + 1]) {
    const int n = slicerReceiveQ >= 0
                      ? msgQReceive(slicerReceiveQ, answer, kReceiveMessageBytes, NO_WAIT)
                      : -1;
    if (n <= 0)
        return false;
    answer[n] = '\0';
    return true;
}

// The answer to a query, taken as soon as it has come and at most
// kSlicerQueryTicks after the query; false when none came by then or the
// task is asked to stop (then quietly: `stopped` is set).
bool awaitAnswer(char (&answer)[kReceiveMessageBytes + 1], bool* stopped) {
    for (int waited = 0;; ++waited) {
        if (taskStopRequested()) {
            *stopped = true;
            return false;
        }
        if (takeOneAnswer(answer))
            return true;
        if (waited == kSlicerQueryTicks)
            return false;
        taskDelay(1);
    }
}

// One start-up query: false (fault 61, commands disabled) when no answer came,
// or, quietly, when the task is asked to stop.
bool startupQuery(int code, const char* noAnswer) {
    const bool sent = writeText(commandText(code, 0).c_str());
    if (!sent)
        traceWrite(code, 0, false);
    char answer[kReceiveMessageBytes + 1] = {};
    bool stopped = false;
    if (!awaitAnswer(answer, &stopped)) {
        if (stopped)
            return false;
        debugTrace(1, "%s", noAnswer);
        setInternalFault(kSlicerFaultNotResponding, 1);
        g_slicerOK = 0;
        return false;
    }
    parseSlicerResponse(answer, code);
    return true;
}

} // namespace

// ---------------------------------------------------------------- line

int linuxTermioInitSlicer(int fd) {
    if (setSerialLine9600(fd) != 0) {
        debugTrace(1, "linuxTermioInit():  ERROR!  Could not initialize serial port(%s)\r\n",
                   configuredDevice());
        setInternalFault(kSlicerFaultPort, 0);
        return -1;
    }
    debugTrace(1, "linuxTermioInit():  %s initialized to 9600-8-n-1.\r\n", configuredDevice());
    return 0;
}

int initSlicerSerialPort() {
    const char* device = configuredDevice();
    debugTrace(1, "initSlicerSerialPort():  Initialize device:  %s\r\n", device);
    if (slicerDevice() == kNoSerialDevice) {
        debugTrace(1, "initSlicerSerialPort():  No slicer device configured.\r\n");
        return -1;
    }
    // The device is opened as configured: never created, never given other rights.
    const int fd = open(device, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        debugTrace(1, "initSlicerSerialPort():  ERROR opening device: %s\r\n", device);
        setInternalFault(kSlicerFaultPort, 0);
        return -1;
    }
    debugTrace(1, "initSlicerSerialPort(): trying to open device: %s\r\n", device);
    if (linuxTermioInitSlicer(fd) != 0) {
        close(fd);
        return -1;
    }
    g_slicerConsoleFd = fd;
    return fd;
}

int closeSlicerSerialPort() {
    const int fd = g_slicerConsoleFd.exchange(-1);
    if (fd < 0 || close(fd) != 0) {
        debugTrace(1, "closeSlicerSerialPort(): device already closed or does not exist. %s\r\n",
                   configuredDevice());
        return -1;
    }
    debugTrace(1, "closeSlicerSerialPort():  Device Closed.  %s\r\n", configuredDevice());
    return 0;
}

void stopSlicer() {
    for (const char* task : {"slicerEngine", "slicerSerialEngine", "slicerRecordEngine"})
        taskStop(task);
    if (g_slicerConsoleFd >= 0)
        closeSlicerSerialPort();
    g_slicerInitialized = 0;
    g_slicerIsConnected = 0;
    g_slicerOK = 0;
    g_currentSlicerIndex = 0;
    g_requestedIndex = 0;
}

void initSlicer() {
    g_slicerInitialized = 0;
    g_slicerIsConnected = 0;
    if (slicerSem < 0)
        slicerSem = semCCreate(0, 1);
    if (initSlicerSerialPort() < 0) {
        debugTrace(1, "initSlicer():  Init Failed. No Serial Port Available.\n\r");
        return;
    }
    slicerMsgQ = msgQCreate(kQueueMessages, static_cast<int>(sizeof(slicerMessageType)), 0);
    if (slicerMsgQ < 0) {
        debugTrace(1, "initSlicer():  Error initializing message Q!\n\r");
        setInternalFault(kSlicerFaultQueue, 0);
        return;
    }
    slicerReceiveQ = msgQCreate(kQueueMessages, kReceiveMessageBytes, 0);
    if (slicerReceiveQ < 0) {
        debugTrace(1, "initSlicer():  g_slicerConsoleFd = %d\r\n", g_slicerConsoleFd.load());
        setInternalFault(kSlicerFaultQueue, 0);
        return;
    }
    g_currentSlicerIndex = 0;
    readInOldSlicerRunTimes();
    taskSpawn("slicerSerialEngine", 100, 0, 20000, serialSlicerReceiveEngine);
    taskSpawn("slicerEngine", 100, 0, 20000, slicerEngine);
    taskSpawn("slicerRecordEngine", 100, 0, 20000, slicerRecordEngine);
}

// ---------------------------------------------------------------- commands

void slicerSendCommand(int code, int argument) {
    if (!g_slicerOK) {
        debugTrace(1, "slicerSendCommand():  Driver disabled, request ignored(%d,%d)\r\n", code,
                   argument);
        return;
    }
    if (!g_slicerInitialized || slicerMsgQ < 0)
        return;
    const slicerMessageType message{code, argument};
    msgQSend(slicerMsgQ, &message, sizeof message, WAIT_FOREVER, 0);
}

void slicerVersion() {
    slicerSendCommand(kSlicerVersion, 0);
}
void slicerHome() {
    slicerSendCommand(kSlicerHome, 0);
}
void slicerQueryPosition() {
    slicerSendCommand(kSlicerGetPos, 0);
}
void slicerQueryFaults() {
    slicerSendCommand(kSlicerGetFaults, 0);
}

int slicerMoveToIndex(int index) {
    if (index < 0 || index >= kSlicerIndexes) {
        debugTrace(1, "slicerMoveToIndex():  index %d is outside 0 to %d; request ignored.\r\n",
                   index, kSlicerIndexes - 1);
        return -1;
    }
    slicerSendCommand(kSlicerMoveToPos, index);
    if (index != g_currentSlicerIndex) {
        ++gNumChanges[index];
        g_requestedIndex = index;
    }
    return index;
}

int getCurrentSlicerIndex() {
    return g_currentSlicerIndex;
}

// ---------------------------------------------------------------- answers

void parseSlicerResponse(const char* answer, int code) {
    if (!answer)
        return;
    semTake(slicerSem, WAIT_FOREVER);
    const bool recover = interpretAnswer(answer, code);
    semGive(slicerSem);
    if (recover)
        attemptSlicerRecovery();
}

void attemptSlicerRecovery() {
    // The command task sends the home command once the current answer is handled.
    slicerHome();
    char answer[kReceiveMessageBytes + 1] = {};
    bool stopped = false;
    if (!awaitAnswer(answer, &stopped)) {
        if (stopped)
            return; // the command task ends (stopSlicer)
        debugTrace(1, "attemptSlicerRecovery():  Got an error trying to get re-home slicer!\r\n");
        setInternalFault(kSlicerFaultNotResponding, 1);
        g_slicerOK = 0;
        return;
    }
    parseSlicerResponse(answer, kSlicerHome);
}

// ---------------------------------------------------------------- tasks

int serialSlicerReceiveEngine(TaskArgs) {
    char text[kReceiveMessageBytes];
    while (!taskStopRequested()) {
        const ssize_t n = read(g_slicerConsoleFd, text, kSlicerAnswerBytes);
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0) {
            // The line reports its end without an error: look again later.
            taskDelay(kEndOfFileTicks);
            continue;
        }
        if (n < 0) {
            g_slicerOK = 0;
            debugTrace(1, "serialReceiveEngine():  ERROR reading from serial port. Exiting "
                          "serialReceiveEngine Thread.\r\n");
            setInternalFault(kSlicerFaultNotResponding, 0);
            return 0;
        }
        text[n] = '\0';
        msgQSend(slicerReceiveQ, text, static_cast<int>(n), WAIT_FOREVER, 0);
    }
    return 0;
}

int slicerEngine(TaskArgs) {
    g_slicerInitialized = 1;
    startupPause(kSlicerStartTicks);
    if (!startupQuery(kSlicerVersion,
                      "slicerEngine():  Got an error trying to get slicer version!\r\n") ||
        !startupQuery(kSlicerGetFaults,
                      "slicerEngine():  Got an error trying to get slicer faults!\r\n") ||
        !startupQuery(kSlicerGetPos,
                      "slicerEngine():  Got an error trying to get slicer position!\r\n"))
        return 0;
    while (!taskStopRequested()) {
        slicerMessageType message{};
        if (msgQReceive(slicerMsgQ, &message, sizeof message, WAIT_FOREVER) !=
            static_cast<int>(sizeof message)) {
            if (!taskStopRequested())
                debugTrace(1, "slicerEngine():  error receiving message!\n\r");
            return 0;
        }
        const std::string text = commandText(message.command, message.argument);
        if (text.empty())
            continue;
        const bool sent = writeText(text.c_str());
        traceWrite(message.command, message.argument, sent);
        if (sent && (message.command == kSlicerHome || message.command == kSlicerMoveToPos))
            startupPause(kSlicerMoveTicks); // the motor's travel
        taskDelay(kSlicerAnswerTicks);
        if (taskStopRequested())
            break;
        char answer[kSlicerAnswerBytes + 1] = {};
        const int n = msgQCollect(slicerReceiveQ, answer, kSlicerAnswerBytes);
        if (n <= 0) {
            setConnected(0);
            continue;
        }
        answer[n] = '\0';
        parseSlicerResponse(answer, message.command);
        setConnected(1);
    }
    return 0;
}
