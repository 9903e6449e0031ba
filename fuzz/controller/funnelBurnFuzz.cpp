// Funnel firmware files as the console's "ifburn" programs them: any text as
// the hex file (comment lines, lines longer than a send holds, no line end,
// bytes of any value), sent line by line to funnel boards that answer each
// line as the input's answer script says (programmed, done, read-back or
// checksum failure, an unknown status, or silence). Byte 0 picks the board,
// bytes 1-8 are the script, the rest is the file. Programming ends, every
// line sent is one the file holds, and the burn flag is down again.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "atom.h"
#include "atomMakers.h"
#include "atomQueue.h"
#include "controller/ownKeys.h"
#include "ionFunnel.h"
#include "osMap.h"
#include "settings.h"
#include "velmond.h"

namespace {

constexpr size_t kScriptBytes = 8;
constexpr uint32_t kStop = 0x2FFFFFFF;
constexpr uint32_t kSync = 0x2FFFFFFE;

char g_folder[] = "/tmp/funnelBurnFuzzXXXXXX";
atomQStruct* g_queue = nullptr;
std::thread g_boards;

// The current input's answers and file, read by the boards' thread while
// the burn runs.
uint8_t g_script[kScriptBytes];
std::atomic<size_t> g_answered{0};
std::atomic<bool> g_synced{false};
const uint8_t* g_file = nullptr;
size_t g_fileSize = 0;

void check(bool holds) {
    if (!holds)
        __builtin_trap();
}

// A text the boards got is "\ry" or one of the file's lines, its line end
// made a line feed (a line cut by the send size keeps what it had).
void checkSentText(const std::string& text) {
    if (text == "\ry")
        return;
    check(!text.empty() && text[0] == ':');
    const std::string file(reinterpret_cast<const char*>(g_file), g_fileSize);
    const std::string body = text.substr(0, text.size() - 1);
    check(file.find(body) != std::string::npos);
}

void answerText(const uint32_t* atom) {
    const uint32_t* payload = atomPayload(atom);
    std::string text;
    const uint32_t present = atom[CAtom::ulLen] - kAtomHeaderWords - 3;
    for (uint32_t i = 0; i < payload[2] && i < present; ++i)
        text += static_cast<char>(payload[3 + i]);
    checkSentText(text);
    std::string answer = "y";
    if (text != "\ry") {
        const uint8_t step = g_script[g_answered++ % kScriptBytes];
        switch (step % 6) {
        case 0:
            answer = std::string(1, kFunnelLineProgrammed);
            break;
        case 1:
            answer = std::string(1, kFunnelProgramDone);
            break;
        case 2:
            answer = std::string(1, kFunnelLineReadBackFail);
            break;
        case 3:
            answer = std::string(1, kFunnelLineChecksumFail);
            break;
        case 4:
            return; // silent
        default:
            answer = std::string(1, static_cast<char>(step));
            break;
        }
    }
    uint32_t reply[kAtomHeaderWords + 3 + 4] = {};
    reply[CAtom::ulLen] = static_cast<uint32_t>(kAtomHeaderWords + 3 + answer.size());
    reply[CAtom::ulType] = replyType(eIonFunnelCMDSet);
    reply[kAtomHeaderWords + 2] = static_cast<uint32_t>(answer.size());
    for (size_t i = 0; i < answer.size(); ++i)
        reply[kAtomHeaderWords + 3 + i] = static_cast<unsigned char>(answer[i]);
    processIonFunnelCMDResponse(reply);
}

// The two boards behind the DSP board: register writes are answered at
// once, text commands by the script.
void serveBoards() {
    for (;;) {
        uint32_t* atom = getAtom(g_queue);
        if (!atom)
            continue;
        const uint32_t type = atom[CAtom::ulType];
        if (type == kStop) {
            bFree(atom);
            return;
        }
        if (type == kSync) {
            bFree(atom);
            g_synced = true;
            continue;
        }
        if (type == eMSEWrite) {
            atom[CAtom::ulType] = replyType(eMSEWrite);
            processIonFunnelMSEResponse(atom);
            continue;
        }
        if (type == eIonFunnelCMDSet)
            answerText(atom);
        bFree(atom);
    }
}

void sendBoards(uint32_t type) {
    uint32_t header[kAtomHeaderWords] = {};
    header[CAtom::ulLen] = kAtomHeaderWords;
    header[CAtom::ulType] = type;
    dspQAtomPush(g_queue, allocateAtom(header));
}

// Returns when the boards have taken everything the burn sent them (after a
// time-out some may still be queued), so that none is judged against the
// next input's file.
void syncBoards() {
    g_synced = false;
    sendBoards(kSync);
    while (!g_synced)
        std::this_thread::yield();
}

void stopBoards() {
    sendBoards(kStop);
    g_boards.join();
    removeIpcObjects();
    std::error_code ignored;
    std::filesystem::remove_all(g_folder, ignored);
}

const std::string& hexFile() {
    static const std::string path = [] {
        useOwnIpcKeys();
        if (!mkdtemp(g_folder))
            std::abort();
        // No hardware waits; a second of the server's time lasts 2 ms, so
        // that a silent board ends the burn within 20 ms.
        setSetting(Setting::pauseScale, "0");
        setSetting(Setting::waitScale, "0.002");
        initTasks();
        gIonFunnelCMDResponseSem = semCCreate(0, 0);
        gIonFunnelMSEResponseSem = semCCreate(0, 0);
        g_queue = initAtomQueue(dspQAtomPush, atomPop, dataAvail, "DSP");
        g_dspQ = g_queue;
        g_boards = std::thread(serveBoards);
        std::atexit(stopBoards);
        return std::string(g_folder) + "/funnel.hex";
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = hexFile();
    if (size < 1 + kScriptBytes)
        return 0;
    const int board = data[0] & 1;
    std::memcpy(g_script, data + 1, kScriptBytes);
    g_answered = 0;
    g_file = data + 1 + kScriptBytes;
    g_fileSize = size - 1 - kScriptBytes;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        std::abort();
    if (g_fileSize && std::fwrite(g_file, 1, g_fileSize, file) != g_fileSize)
        std::abort();
    std::fclose(file);

    burnIonFunnel(("ifburn " + std::to_string(board) + " " + path).c_str());
    check(gFunnelBurnSemEnable == 0);
    syncBoards();
    return 0;
}
