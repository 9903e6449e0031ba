// The worker's link to the firmware: one TCP connection to the atom server
// at 127.0.0.1 (words in the controller's own order both ways), whole atoms
// sent and received on it, the atoms the engine builds for the link, and the
// attachment of the shared data segment the firmware grants. Worker thread
// only. Sends never raise SIGPIPE.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sys/types.h>

inline constexpr uint32_t kDEProtocolMajor = 5;
inline constexpr uint32_t kDEProtocolMinor = 1;
inline constexpr const char* kFirmwareAddress = "127.0.0.1";

// An atom in memory: ulLen words from malloc, freed when the owner lets go.
struct AtomFree {
    void operator()(uint32_t* atom) const { std::free(atom); }
};
using AtomPtr = std::unique_ptr<uint32_t[], AtomFree>;

// A connected TCP socket to address:port, or -1 after printing the system's
// error behind "SOCKET CREATION", "ADDRESS RESOLUTION" or "CONNECT".
int openOutputSocket(const char* address, int port);

// Writes all ulLen words, continuing after partial writes; 1 when every byte
// went out, 0 when the peer is gone (the loss shows at the next receive).
int sendAtom(int socket, const uint32_t* atom);

// The next whole atom, or nothing when the peer closed, the receive failed or
// the length word lies outside 25 to 2,296,940 words (nothing is allocated
// for it then); the caller treats nothing as the loss of the link.
AtomPtr getAtom(int socket);

// ulLen words with ulLen, ulType and ulSrc of the template and every other
// header word 0; out of memory ends the process with status 1.
AtomPtr allocateAtom(const uint32_t* headerTemplate);
AtomPtr makeAtomOfType(uint32_t type, uint32_t words);
AtomPtr makeProtocolAtom();
AtomPtr makeRequestSharedMemAtom();
AtomPtr makeReleaseSharedDataAtom(uint32_t offset);

// The segment of `key` attached for reading and writing, looked up with
// `size` and never created; nullptr after the system's error behind
// "getSharedMemory(): Could not create." or "... Could not attach.".
void* accessSharedMemory(key_t key, uint32_t size);
