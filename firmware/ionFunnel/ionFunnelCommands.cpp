// The funnel boards' text command channel (eIonFunnelCMDSet, 940) and its
// answers, the register write that waits for its reply, and the programming of
// a board's firmware from a hex file. Each text command's answer is paired
// with it through gIonFunnelCMDResponseSem, which every sender first drains.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "atom.h"
#include "atomMakers.h"
#include "ionFunnel.h"
#include "settings.h"
#include "trace.h"
#include "velmond.h"

char gIonFunnelCMDResponseString[kFunnelResponseChars] = {};
SEM_ID gIonFunnelCMDResponseSem = -1;
SEM_ID gIonFunnelMSEResponseSem = -1;
std::atomic<int> gFunnelBurnSemEnable{0};

namespace {

constexpr int kCommandHeaderWords = 3; // board, 0, n
constexpr int kResetPulseTicks = 10;
constexpr int kBootSeconds = 10;

void drain(SEM_ID sem) {
    if (sem < 0)
        return;
    while (semTake(sem, NO_WAIT) == 1) {
    }
}

bool pushToDsp(uint32_t* atom) {
    if (!g_dspQ) {
        bFree(atom);
        return false;
    }
    dspQAtomPush(g_dspQ, atom);
    return true;
}

// The command atom: board, 0, n, the characters one per word, the rest 0.
uint32_t* commandAtom(uint32_t words, int board, const char* chars, int n) {
    uint32_t header[kAtomHeaderWords] = {};
    header[CAtom::ulLen] = words;
    header[CAtom::ulType] = eIonFunnelCMDSet;
    header[CAtom::ulSrc] = kSrcServer;
    uint32_t* atom = allocateAtom(header);
    uint32_t* payload = atomPayload(atom);
    payload[0] = static_cast<uint32_t>(board);
    payload[1] = 0;
    payload[2] = static_cast<uint32_t>(n);
    for (int i = 0; i < n; ++i)
        payload[kCommandHeaderWords + i] = static_cast<unsigned char>(chars[i]);
    return atom;
}

// The first character of the next answer, or none when none came in 10 s.
bool awaitAnswer(char* first) {
    if (semTake(gIonFunnelCMDResponseSem, kFunnelAnswerTicks) != 1) {
        debugTrace(1, "burnIonFunnel():  No answer from the funnel board within 10 seconds; "
                      "programming stopped.\r\n");
        return false;
    }
    *first = gIonFunnelCMDResponseString[0];
    return true;
}

// The boards' boot loader starts.
void waitForBootLoader() {
    for (int s = kBootSeconds; s > 0; --s) {
        debugTrace(1, "burnIonFunnel():  Waiting %d seconds\r\n", s);
        startupPause(kTicksPerSecond);
    }
}

// Sends the program lines of the file, each until the board took it. A line
// ends in a line feed as sent: its own, or one added to a last line that had
// none (its last character is data). A line longer than a send holds is
// skipped whole, never sent cut short.
void programLines(FILE* file, int board) {
    char line[kFunnelBurnLineChars + 2]; // the characters, an added line feed, the terminator
    while (std::fgets(line, kFunnelBurnLineChars + 1, file)) {
        size_t length = std::strlen(line);
        const bool ended = length > 0 && line[length - 1] == '\n';
        if (!ended && length == kFunnelBurnLineChars) {
            // Whole when its line end (or the file's end) comes next.
            int c = std::fgetc(file);
            if (c != EOF && c != '\n') {
                while ((c = std::fgetc(file)) != EOF && c != '\n') {
                }
                debugTrace(1, "burnIonFunnel():  Line longer than %d characters skipped\r\n",
                           kFunnelBurnLineChars);
                continue;
            }
        }
        if (line[0] != ':') {
            debugTrace(1, "burnFunnel(): Skipping comment line\r\n");
            continue;
        }
        if (!ended) {
            line[length++] = '\n';
            line[length] = '\0';
        }
        for (int send = 1;; ++send) {
            if (send > kFunnelBurnSends) {
                debugTrace(1, "burnIonFunnel():  MAX RETRIES!!\r\n");
                return;
            }
            debugTrace(1, "burnIonFunnel():  Sending data:[l=%d]: %s\r\n", static_cast<int>(length),
                       line);
            sendToIonFunnel(board, line);
            char status = 0;
            if (!awaitAnswer(&status))
                return;
            if (status == kFunnelLineProgrammed) {
                debugTrace(1, "burnIonFunnel():  LINE PROGRAMMED\r\n");
                break;
            }
            if (status == kFunnelProgramDone) {
                debugTrace(1, "burnIonFunnel():  PROGRAM DONE!\r\n");
                return;
            }
            if (status == kFunnelLineReadBackFail)
                debugTrace(1, "burnIonFunnel():  LINE PROGRAM RBFAIL!\r\n");
            else if (status == kFunnelLineChecksumFail)
                debugTrace(1, "burnIonFunnel():  LINE PROGRAM CSFAIL!\r\n");
            else
                debugTrace(1, "burnIonFunnel():  UNKNOWN LINE STATUS(0x%x)!\r\n",
                           static_cast<unsigned>(static_cast<unsigned char>(status)));
        }
    }
}

} // namespace

uint32_t* TavrillCmd(const char* commandText) {
    drain(gIonFunnelCMDResponseSem);
    // A word, a board word, then the characters: the first that is not blank
    // and every one after it unchanged, blanks and the line end included.
    const char* p = commandText ? commandText : "";
    std::string words[2];
    int fields = 0;
    for (std::string& w : words) {
        while (*p && std::isspace(static_cast<unsigned char>(*p)))
            ++p;
        while (*p && !std::isspace(static_cast<unsigned char>(*p)))
            w += *p++;
        if (w.empty())
            break;
        ++fields;
    }
    char chars[kFunnelCommandChars] = {};
    int n = fields - 2;
    if (fields == 2) {
        while (*p && std::isspace(static_cast<unsigned char>(*p)))
            ++p;
        while (*p && n < kFunnelCommandChars)
            chars[n++] = *p++;
    }
    if (n < 0) {
        debugTrace(1, "%s:  INVALID FORMAT.\r\n", words[0].c_str());
        debugTrace(1, "USAGE:  %s <DC|RF> <char> <char> <char> ...\r\n", words[0].c_str());
        return nullptr;
    }
    const int board = words[1][0] == 'd' || words[1][0] == 'D' ? kFunnelDcBoard : kFunnelRfBoard;
    std::string codes;
    for (int i = 0; i < n; ++i)
        codes += " " + std::to_string(static_cast<unsigned char>(chars[i]));
    debugTrace(1, "TavrillCmd():   processing -> %s %s%s\r\n", words[0].c_str(),
               board == kFunnelDcBoard ? "DC " : "RF ", codes.c_str());
    uint32_t* atom = commandAtom(kFunnelCommandAtomWords, board, chars, n);
    if (!pushToDsp(atom))
        return nullptr;
    debugTrace(1, "TavrillCmd():  Pushing IFPOKE atom to dsp...\r\n");
    return atom;
}

void sendToIonFunnel(int board, const char* text) {
    debugTrace(1, "sendToIonFunnel(): PCA=%d  %s\r\n", board, text);
    drain(gIonFunnelCMDResponseSem);
    std::memset(gIonFunnelCMDResponseString, 0, sizeof gIonFunnelCMDResponseString);
    const int n = static_cast<int>(std::strlen(text));
    if (!pushToDsp(
            commandAtom(kFunnelTextAtomBaseWords + static_cast<uint32_t>(n), board, text, n)))
        return;
    debugTrace(1, "sendToIonFunnel():  Pushing IFPOKE atom to dsp...\r\n");
}

void processIonFunnelCMDResponse(const uint32_t* atom) {
    if (!atom || atom[CAtom::ulLen] < kAtomHeaderWords + kCommandHeaderWords) {
        debugTrace(1, "processIonFunnelCMDResponse():  answer too short; dropped.\r\n");
        return;
    }
    const uint32_t* payload = atomPayload(atom);
    // Only the characters the answer really holds.
    const uint32_t present = atom[CAtom::ulLen] - kAtomHeaderWords - kCommandHeaderWords;
    uint32_t n = payload[2] < present ? payload[2] : present;
    if (n > kFunnelResponseChars - 1)
        n = kFunnelResponseChars - 1;
    for (uint32_t i = 0; i < n; ++i)
        gIonFunnelCMDResponseString[i] = static_cast<char>(payload[kCommandHeaderWords + i]);
    gIonFunnelCMDResponseString[n] = '\0';
    debugTrace(1, "processIonFunnelCMDResponse(): \r\n");
    debugTrace(1, "  Command type: %d\r\n", static_cast<int>(payload[0]));
    debugTrace(1, "  Execute status: %d\r\n", static_cast<int>(payload[1]));
    debugTrace(1, "  Command count: %d\r\n", static_cast<int>(payload[2]));
    debugTrace(1, "  Data: %s\r\n", gIonFunnelCMDResponseString);
    if (gIonFunnelCMDResponseSem >= 0)
        semGive(gIonFunnelCMDResponseSem);
}

void funnelPoke(uint32_t address, uint32_t value) {
    drain(gIonFunnelMSEResponseSem);
    for (;;) {
        MSEPoke(address, value);
        if (semTake(gIonFunnelMSEResponseSem, kFunnelAnswerTicks) == 1)
            return;
        // A late reply: write again. No reply at all: give up.
        if (semTake(gIonFunnelMSEResponseSem, kFunnelAnswerTicks) != 1) {
            debugTrace(1, "funnelPoke() No DSP Funnel Response.\r\n");
            return;
        }
    }
}

void burnIonFunnel(const char* line) {
    int board = 0;
    char fileName[256] = {};
    if (!line || std::sscanf(line, "%*s %d %255s", &board, fileName) != 2) {
        debugTrace(1, "burnIonFunnel():  USAGE:  ifburn <0|1> <file>\r\n");
        return;
    }
    debugTrace(1, "burnIonFunnel():  PCA=%d  fileName=%s\r\n", board, fileName);
    debugTrace(1, "burnIonFunnel():  initialized=%d\r\n", gFunnelInitialized.load());
    FILE* file = std::fopen(fileName, "r");
    if (!file) {
        debugTrace(1, "burnIonFunnel():  Error.  Could not open %s\r\n", fileName);
        return;
    }
    killIFThread();
    debugTrace(1, "burnIonFunnel():  Ion funnel thead terminated\r\n");

    gFunnelBurnSemEnable = 1;
    uint32_t control = board == kFunnelDcBoard ? 0x03 : 0x33;
    debugTrace(1, "burnIonFunnel():  RESET+ sending 0x%x\r\n", control);
    funnelPoke(kFunnelControlRegister, control);
    taskDelay(kResetPulseTicks);
    control &= ~kFunnelReset;
    debugTrace(1, "burnIonFunnel():  RESET- sending 0x%x\r\n", control);
    funnelPoke(kFunnelControlRegister, control);
    waitForBootLoader();

    drain(gIonFunnelCMDResponseSem);
    debugTrace(1, "burnIonFunnel():  Sending y.\r\n");
    sendToIonFunnel(board, "\ry");
    char first = 0;
    if (awaitAnswer(&first)) {
        debugTrace(1, "burnIonFunnel():  Rcv(%c)\r\n", first);
        programLines(file, board);
    }
    std::fclose(file);
    gFunnelBurnSemEnable = 0;
}
