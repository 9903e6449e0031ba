// The server's atom constructors. Each fills a header, allocates the atom with
// allocateAtom (zero-filled, so no word carries old heap contents) and fills
// the payload. Every constructor returns a new atom owned by the caller, who
// passes it on or frees it with bFree.
#pragma once

#include <cstdint>

#include "records.h"

inline constexpr int allocateRetryTimeout = 60; // ticks between allocation attempts

uint32_t* allocateAtom(const uint32_t* header);
uint32_t* copyAtom(const uint32_t* atom);

uint32_t* makeProtocolAtom(uint32_t source);
uint32_t* makeErrorAtom(uint32_t source);
uint32_t* makePingAtom();
uint32_t* makeNetworkShutdownAtom();
uint32_t* makeNetworkConnectAtom(int socket);
uint32_t* makeSlicerAtom(int resetFlag, const SlicerRunTimes& runTimes);
uint32_t* makeCommandAtom(uint32_t command);
uint32_t* makeMSEWriteAtom(int n, const xActionType* operations);
uint32_t* makeMSEPollAtom(int n, uint32_t muxAddress, const xActionType* operations);

// Short commands built on the command atom (command 0, type changed).
uint32_t* makeSystemEngineSuspendAtom();
uint32_t* makeSystemEngineResumeAtom();
uint32_t* makeSuspendAcquisitionAtom();
uint32_t* makeResumeAcquisitionAtom();

// The high-voltage controller board's power-control register, traced on every write.
inline constexpr uint32_t kZanborPowerControlAddress = 1358;
