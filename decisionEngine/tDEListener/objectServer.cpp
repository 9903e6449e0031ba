// Listener threads, the connection cap and the transaction loop.
#include "objectServer.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "deShutdown.h"
#include "runtime/deSettings.h"
#include "runtime/deTrace.h"
#include "serializableObjects.h"
#include "serializeableStream.h"
#include "sha1.h"

ServerSocket* serverSocket = nullptr;

namespace {

constexpr int kResend = 1;
constexpr int kNextTransaction = 0;
constexpr int kShutdownCode = 88;
constexpr int kTerminateRequest = 6666;
constexpr int kUnknownRequestCode = 20;
constexpr int kArrayPoints = 200;
constexpr unsigned kLingerSeconds = 2;
// After a failed accept (the process out of descriptors, the peer gone
// before it was taken) the listener waits this long, in engine seconds,
// before it tries again.
constexpr double kAcceptRetrySeconds = 1.0;

std::mutex SemServerCounter;
int numServers = 0; // guarded by SemServerCounter
std::mutex SemSHA;

// The program file's last fingerprint and what stat told of the file just
// before it was read, guarded by SemSHA. The file (the engine's own program)
// may be replaced or rewritten while the engine runs, so each connection
// still looks at it, but it is read again only when its identity, size or
// times differ. A file changed less than kSettledNs ago is read again every
// time: a second write within the same tick of the file system's clock would
// leave its times as they were.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};
};
constexpr int64_t kSettledNs = 1'000'000'000;
std::string g_fingerprintPath;
FileStamp g_fingerprintStamp;
bool g_fingerprintKept = false; // g_fingerprint stands for g_fingerprintPath as stamped
uint32_t g_fingerprint[5] = {};

bool stampOf(const std::string& path, FileStamp* stamp) {
    struct stat s {};
    if (stat(path.c_str(), &s) != 0)
        return false;
    *stamp = FileStamp{s.st_dev, s.st_ino, s.st_size, s.st_mtim, s.st_ctim};
    return true;
}

bool sameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool sameStamp(const FileStamp& a, const FileStamp& b) {
    return a.device == b.device && a.inode == b.inode && a.size == b.size &&
           sameTime(a.modified, b.modified) && sameTime(a.changed, b.changed);
}

int64_t nanoseconds(const timespec& t) {
    return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

bool settled(const FileStamp& stamp) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const int64_t latest = std::max(nanoseconds(stamp.modified), nanoseconds(stamp.changed));
    return nanoseconds(now) - latest >= kSettledNs;
}

// Clients being served, at most --object-connections.
std::mutex g_slotLock;
std::condition_variable g_slotFreed;
int g_activeConnections = 0; // guarded by g_slotLock

void takeConnectionSlot() {
    std::unique_lock<std::mutex> hold(g_slotLock);
    g_slotFreed.wait(hold, [] { return g_activeConnections < g_deSettings.objectConnections; });
    ++g_activeConnections;
}

void releaseConnectionSlot() {
    {
        std::lock_guard<std::mutex> hold(g_slotLock);
        --g_activeConnections;
    }
    g_slotFreed.notify_one();
}

// The objects of one connection, set to their fixed answers.
struct Answers {
    CWelcome welcome;
    TimeDate date;
    TestObject test;
    DArray2D array;
    confirmationObject none;
    confirmationObject unknown;

    Answers() {
        copyField(date.month_, sizeof date.month_, "Dec");
        copyField(date.day_, sizeof date.day_, "Sat");
        date.year_ = 2000;
        date.date_ = 30;
        date.hour_ = 6;
        date.minutes_ = 10;
        date.seconds_ = 20;
        copyField(test.myText_, kTestTextChars, "Greetings!");
        test.myInt_ = 12345678;
        test.myDouble_ = 3.14159265358;
        copyField(array.title_, kTitleChars, "This is an example title");
        array.resize(kArrayPoints);
        for (int i = 0; i < kArrayPoints; ++i) {
            array.pDVectorX_[i] = i;
            array.pDVectorY_[i] = static_cast<double>(i) * i;
        }
        none.set(0, "none");
        unknown.set(kUnknownRequestCode, "unknown request");
    }

    // The answer to a request id; nullptr for the request to terminate.
    SerializableObject* to(int request) {
        switch (request) {
        case kWelcomeID:
            return &welcome;
        case kTimeDateID:
            return &date;
        case kTestObjectID:
            return &test;
        case kDArray2DID:
            return &array;
        case kConfirmationID:
            return &none;
        case kTerminateRequest:
            return nullptr;
        default:
            return &unknown;
        }
    }
};

void transactions(Socket& client, SerializeableInputStream& in, SerializeableOutputStream& out) {
    Answers answers;
    requestObject request;
    confirmationObject confirmation;
    CWelcome welcome;
    in.readObject(welcome);
    printLine("DE: readObject CWelcome");
    out.writeObject(answers.welcome);
    printLine("DE: writeObject CWelcome");
    int code = kNextTransaction;
    for (;;) {
        if (code == kResend) {
            std::printf("DE: resend-request with requestToken = %d\n", request.requestID_);
        } else {
            in.readObject(request);
            std::printf("DE: new transaction with requestToken = %d\n", request.requestID_);
        }
        printLine("DE: serve request...");
        SerializableObject* answer = answers.to(request.requestID_);
        if (!answer) {
            printLine("DE: Client requests immediate terminate");
            return;
        }
        out.writeObject(*answer);
        in.readObject(confirmation);
        code = confirmation.code_;
        std::printf("DE: received confirmationID = %d from client\n", code);
        std::fflush(stdout);
        if (code == kShutdownCode) {
            if (!shutdownAllowedFrom(client.peer())) {
                std::printf("DE: shutdown refused for peer %s\n", client.peer().c_str());
                std::fflush(stdout);
                return;
            }
            printLine("shutdown sent -> server shuts down.");
            requestShutdown();
            return;
        }
        if (code != kNextTransaction && code != kResend)
            return;
    }
}

} // namespace

void countServer() {
    std::lock_guard<std::mutex> hold(SemServerCounter);
    ++numServers;
}

void fingerprintProgram(uint32_t sha[5]) {
    std::lock_guard<std::mutex> hold(SemSHA);
    const std::string& path = g_deSettings.programFile;
    FileStamp stamp;
    const bool stamped = stampOf(path, &stamp);
    if (!stamped || !g_fingerprintKept || path != g_fingerprintPath ||
        !sameStamp(stamp, g_fingerprintStamp)) {
        sha_file(path.c_str(), g_fingerprint);
        g_fingerprintPath = path;
        g_fingerprintStamp = stamp;
        g_fingerprintKept = stamped && settled(stamp);
    }
    std::memcpy(sha, g_fingerprint, sizeof g_fingerprint);
}

void serveObjectConnection(Socket& client, const uint32_t sha[5]) {
    SerializeableInputStream in(client);
    SerializeableOutputStream out(client);
    bool idle = false;
    try {
        transactions(client, in, out);
    } catch (const SocketError& failure) {
        idle = failure.timedOut;
        if (failure.overDeadline)
            std::printf("DE: client %s did not pass a whole object within %d s\n",
                        client.peer().c_str(), g_deSettings.objectIdleTimeout);
        else if (idle)
            std::printf("DE: client %s sent or took nothing for %d s\n", client.peer().c_str(),
                        g_deSettings.objectIdleTimeout);
        printLine("DE: TCP error in send/recv");
        std::printf("error in %s\n", "ServerThreadProc");
    }
    printLine("Server connection terminated...");
    std::printf("SHA-1 of DE = %08lx %08lx %08lx %08lx %08lx\n\n",
                static_cast<unsigned long>(sha[0]), static_cast<unsigned long>(sha[1]),
                static_cast<unsigned long>(sha[2]), static_cast<unsigned long>(sha[3]),
                static_cast<unsigned long>(sha[4]));
    std::fflush(stdout);
    if (idle)
        client.reset();
    else
        client.close();
}

void startDetachedThread(void* (*entry)(void*), const char* what, int line) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setscope(&attributes, PTHREAD_SCOPE_SYSTEM);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const int rc = pthread_create(&thread, &attributes, entry, nullptr);
    pthread_attr_destroy(&attributes);
    if (rc != 0) {
        std::fprintf(stderr, "%s at \"%s\":%d: %s\n", what, "tDEListener/tDEListener", line,
                     std::strerror(rc));
        std::abort();
    }
}

namespace {

// The next client. A failed accept is reported (the first of a run of
// failures, and the accept that ends the run) and tried again after a pause,
// so that the port is always served.
std::unique_ptr<Socket> acceptClient() {
    int failures = 0;
    for (;;) {
        try {
            std::unique_ptr<Socket> client = serverSocket->accept();
            if (failures > 0) {
                std::printf("DE: ServerSocket->accept() at port %d works again after %d failures\n",
                            serverSocket->port(), failures);
                std::fflush(stdout);
            }
            return client;
        } catch (const SocketError& failure) {
            if (failures++ == 0) {
                std::printf("DE: error in ServerSocket->accept() at port %d: %s; trying again\n",
                            serverSocket->port(), std::strerror(failure.error));
                std::printf("error in %s\n", "ServerThreadProc");
                std::fflush(stdout);
            }
            enginePause(kAcceptRetrySeconds);
        }
    }
}

} // namespace

void* ServerThreadProc(void*) {
    takeConnectionSlot();
    std::unique_ptr<Socket> client = acceptClient();
    // A client that sends nothing, or takes nothing of an answer, for the
    // idle time-out, or does not pass an object whole within it, loses its
    // connection and its place among the served.
    client->setTimeouts(g_deSettings.objectIdleTimeout * g_deSettings.waitScale);
    uint32_t sha[5];
    fingerprintProgram(sha);
    countServer();
    startDetachedThread(ServerThreadProc, "Create ServerThreadProc", __LINE__);
    serveObjectConnection(*client, sha);
    client.reset();
    releaseConnectionSlot();
    enginePause(kLingerSeconds);
    return nullptr;
}
