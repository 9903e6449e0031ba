// The atom server: the acceptor on the atom port, one reader task per client,
// and networkOutputDaemon, the one sender that delivers an atom to every
// client. socketSem guards the ten client slots and each whole send; it is
// taken before the send backlogs' lock, which comes before the data pool's
// dSem. Only a connection's reader closes its socket and frees its slot; the
// sender and the writer task only shut a connection down.
// The sender never waits on a client that has room: what a client's socket
// does not take at once is copied into that client's backlog, which the
// writer task "netOutDaemon" drains, so that a client that reads slowly or
// not at all holds neither the sender nor a pool buffer. A client whose
// socket takes nothing for five seconds while bytes wait for it is cut; all
// such clients are cut together, each on its own clock.
// What a connection queued for the main task carries its connection number,
// so that closing the connection drops what it left on the NETWORK queue.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "atomQueue.h"

inline constexpr int kMaxNetworkConnections = 10;
inline constexpr int kListenBacklog = 20;
inline constexpr int kSocketBufferBytes = 2'000'000; // each way
inline constexpr size_t kSendBlockBytes = 2'000'000;
inline constexpr size_t kNetworkOrderBufferBytes = 11'471'980;
// A client's socket that takes no byte for this long while bytes wait for it
// is cut; the sender waits at most as long for room in a full backlog.
inline constexpr double kSendTimeoutSeconds = 5.0;
// Bytes a client may have waiting behind the atom its socket is taking (that
// one may be longer: the longest atom always goes).
inline constexpr size_t kSendBacklogBytes = 4'000'000;
// The reader commits memory for a client atom as its words arrive: this much
// first, then twice what it holds, up to the length the header announced.
inline constexpr size_t kFirstReadChunkBytes = 65'536;
// A client atom that has begun must be whole within the atom read time-out
// and one second (of server time) for every this many bytes it announces:
// 14.2 s for the longest at the default time-out, so that a client
// trickling its bytes gives its slot back in bounded time.
inline constexpr double kMinClientAtomBytesPerSecond = 1'000'000.0;
inline constexpr double kBottleneckSeconds = 0.1;
inline constexpr int kAcceptRetryTicks = 300;
inline constexpr const char* kLocalPeerAddress = "127.0.0.1";

struct networkConnection {
    int socketId;                       // connected socket; 0 marks a free slot
    char* ipAddressString;              // peer address in dotted form, owned by the slot
    std::atomic<int> clientTag;         // header word 8 of the client's last atom; -1 before
    int clientIsLocal;                  // peer 127.0.0.1: words travel in host order
    int clientIsShared;                 // granted the data segment: containers go as offsets
    std::atomic<int> dataAtomsDisabled; // remote client gets 1002 headers only
    std::atomic<int> shutDown;          // the sender cut the connection; its reader closes it
    int connection;                     // number of the connection, 1 up; marks its queued atoms
    std::atomic<int> sharedRequested;   // the client asked for the data segment (type 104)
};
extern networkConnection g_networkPorts[kMaxNetworkConnections];

extern SEM_ID socketSem;       // created by initNetwork; -1 before
extern int g_networkAtomCount; // atoms sent; header word 4 of each atom sent
extern int g_totalConnects;    // connections accepted; numbers the reader tasks
extern int g_disableNetworkTimeout;
extern int g_freezeNetworkInput; // cleared by the console's data dropout detector switch

// The last send handed over: the slot and when it began.
struct socketSendInfo {
    int clientID;
    double sendStartedWhen;
};
extern socketSendInfo g_socketSendInfo;

// Clears the slots, allocates the network-order buffer and the shared offset
// atom, binds the atom port and starts the acceptor "netConnectDaemon" and
// the writer "netOutDaemon".
int initNetwork(atomQStruct* networkQ);
// Ends the acceptor and the writer, shuts every connection down and waits until its reader
// has closed it, then closes the listening socket and frees the buffers: the
// atom server as before initNetwork (tests, a restart of the server).
void stopNetwork();

// The port the atom server listens on (the one the kernel chose for a port
// setting of 0); 0 while it listens on none.
int atomServerPort();

// 1 when an atom server already accepts connections on 127.0.0.1 at the atom port.
int tofFirmwareIsRunning();

// One client atom read from a client's byte stream, as each client's reader
// task reads them (below): the header, byte order (network order unless `local`), the
// length limit, the body, then the layout check of its type. A client may be
// silent between atoms for as long as it likes; once an atom has begun, a
// wait of the atom read time-out (--atom-read-timeout) for its next bytes
// closes the connection, and so does an atom not whole by its deadline (the
// read time-out and a second for every kMinClientAtomBytesPerSecond bytes
// it announces, from its first byte), however its bytes trickle. `atom` gets an
// atom the caller owns only with ClientRead::atom; a refused atom is freed
// and the connection stays open; closed means the stream ended or broke a
// framing rule and the connection must be closed.
enum class ClientRead { atom, refused, closed };

// Where readClientAtom takes a client's bytes from: the connection's socket
// (its reader keeps one source for the connection's life, since a receive may
// take the next atom's first bytes), or any other byte stream (the fuzz target
// feeds it memory).
class ClientByteSource {
  public:
    virtual ~ClientByteSource() = default;
    // Why a receive gave up before the stream ended: no next bytes for the
    // patience, or the atom's deadline reached.
    enum class Stall { none, silent, late };
    // Up to `bytes` into `p`, returning how many came before the stream ended
    // or failed. With `patience` (seconds of server time) a wait that long for
    // the next bytes gives up (*stall silent), and so does one that reaches
    // `deadline` (server time, linuxTime(); negative: none), whatever came
    // before (*stall late). Without patience (negative) it waits as long as
    // it takes for the first bytes and returns those that came with them.
    virtual size_t receive(uint8_t* p, size_t bytes, double patience, double deadline,
                           Stall* stall) = 0;
};
// As above, the bytes from `source`; `socket` names the connection in traces
// and for its client tag (one of no connection: no tag kept).
ClientRead readClientAtom(ClientByteSource& source, int socket, bool local, uint32_t** atom);

// Sends the atom to every client and releases it (data containers back to the
// pool). Called from the main task and its handlers only.
void networkOutputDaemon(uint32_t* atom);

// The connection (its number, as its atoms were dispatched with; 0: none)
// whose atom the main task serves. Atoms other than containers sent meanwhile
// go to that client first: the answer to a client does not wait behind the
// sends to every other client. Main task only.
void setAnsweredConnection(int connection);
// The slots in the order networkOutputDaemon serves them: `first` (a slot;
// -1: none), then the others from the last slot down.
void sendOrder(int first, int (&order)[kMaxNetworkConnections]);

void showNetworkConnections();
int getClientPort(int socket); // slot of a socket; 0 with a trace when none holds it
void updateClientTag(int socket, int tag);
void disableDataAtoms(int socket);
void enableDataAtoms(int socket);
void closeConnection(atomQStruct* networkQ, int socket);

// Slots in use (console, tests).
int networkConnectionCount();
