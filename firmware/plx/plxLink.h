// The DSP board link: finds the acquisition board's PCI bridge, resets and
// boots the DSP, and runs the two tasks that carry atoms across its local bus
// ("mseInputDaemon": the board's atoms by interrupt and DMA into pool buffers
// or heap atoms, onto the DSP queue's pop side; "mseOutputDaemon": the DSP
// queue's push side word by word into the output slice). Without a bridge, or
// when the DSP cannot be booted, the DSP simulator takes the board's place.
// g_busAccessSem serialises every access to the local bus.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "atomQueue.h"
#include "dspParmSet.h"
#include "localBus.h"
#include "osMap.h"
#include "pciBridge.h"
#include "plxDevices.h"
#include "records.h"
#include "tuneResponse.h"

inline constexpr const char* kDspBootImage = "QQQ_Test.ldr";

// State of the link (process-wide).
extern PciBridgeDevice PLX_DEVICE;
extern DEVICE_NODE* pDeviceSelected;
// Interface registers chosen by the FPGA version (localBus.h has both sets).
extern uint32_t PLXDSP_CONTROL;
extern uint32_t PLXDSP_STATUS;
extern uint32_t PLXDSP_DSPADDR;
extern uint32_t PLXDSP_DSPCOUNT;
extern uint32_t PLXDSP_SliceNum;

extern SEM_ID g_busAccessSem;       // binary, free: every local-bus access
extern SEM_ID g_dspBootCompleteSem; // counting: one give per memory-check atom
extern SEM_ID g_dspSem;             // binary, free: the simulator's shared state
extern int g_mseAtomInCount;        // replies to bus-write atoms received
extern int g_mseAtomOutCount;       // bus-write atoms sent
extern int g_lockTransients;        // above 0: every DSP set asks for this many transients
extern int g_stopSimData;           // 1: incoming atoms are dropped, no spectra made

// High-voltage board writes 0x500-0x5FF, by address & 0xFF; all ones before the first.
inline constexpr int kZanborWriteMapEntries = 256;
extern uint32_t g_zanborWriteMap[kZanborWriteMapEntries];

// Incoming atoms.
inline constexpr uint32_t kSuspectSramCount = 600'000;    // words; traced, not refused
inline constexpr uint32_t kCorruptAtomLength = 1'000'000; // words; the atom is dropped
inline constexpr uint64_t kInterruptWaitTimeout = 1'000'000;
// Busy polls of the output slice before the interface is declared down.
inline constexpr int kOutputBusyPollLimit = 1000;

enum class PlxLinkState {
    simulated, // no bridge, or the DSP did not boot: the simulator runs
    booting,   // tasks started; the output task waits for the two memory checks
    running,
    down, // the output slice stayed busy: atoms for the board are dropped
};
PlxLinkState plxLinkState();

void initPlx(atomQStruct* dataQ);
// Ends the link's tasks, or the simulator's, and waits until they have
// returned; closes the bridge device and frees the device list, so that
// initPlx may start the link again (tests, a restart of the link).
void stopPlx();
void resetDSP(PciBridgeDevice* device);
int bootDSP(PciBridgeDevice* device, const char* codeFileName); // 1 or -1

uint32_t plxPeek(uint32_t address);
void plxPoke(uint32_t address, uint32_t value);
// The programmable logic's reset: local-bus writes of 3, then 1, to 0x900000.
void fpgaHardReset();

int getDataDma(PciBridgeDevice* device, dmaInfoType* dmaInfo, uint32_t* buffer,
               uint32_t localAddress, uint32_t wordCount);
void xsetMseBusSpeed(int speed);

// The slices an incoming atom at this slice address occupies, as status bits;
// 0 (traced) for an address that is no input slice.
uint32_t sliceMaskForAtom(uint32_t sramAddress, uint32_t wordCount);

int mseInputDaemon(TaskArgs args);  // a0 the device, a1 the DSP queue
int mseOutputDaemon(TaskArgs args); // a0 the device, a1 the DSP queue

// ---- Outgoing atoms (also applied by the simulator) ---------------------------
// A DSP parameter set (type 26 or 30): pulser timing, locked transients, acquisition mode.
void kludge4GParms(uint32_t* atom);
void showDspParms(const uint32_t* atom);
// A bus-write atom: register 0x530 forced to 0xF00, high-voltage writes kept in the map.
void traceZanborAccess(uint32_t* atom);
void zanborTrace();
void traceMSESequence(const uint32_t* atom);

// Operations of a bus-write or sequence atom that its length really holds.
int mseAtomOperations(const uint32_t* atom);
inline constexpr int kMseFirstOpWord = kAtomHeaderWords + kMseWriteOpsWord; // 27
// Words of one experiment set behind a DSP parameter set (type 26 or 30).
inline constexpr size_t kExperimentSetWords = sizeof(DSPExperimentSets) / 4;

// The tunable instrument's low-gain channel sees this fraction's inverse of
// the high-gain channel's signal (a twelfth) and lags it by the spectrum
// model's dualGainDelayNs.
inline constexpr double kTunableDualGainRatio = 12.0;

// Chooses the PCI-bridge backend of the settings (--board) and, for the
// emulated board, its instrument preset, spectra and pauses. Called once at
// start-up before initPlx. Returns 0 when the backend could not be selected.
int selectAcquisitionBoard();
// The tunable instrument answers with the tune response's lines of the model
// of instrument flavour `flavour` from its next acquisition on (the console's
// forceflavor); the file is read again. Nothing for another board.
void pickTuneResponseModel(int flavour);
// What the selection found to say (the tune response's file and its faults),
// kept until the trace runs: traced once, by initPlx.
void traceAcquisitionBoardNotes();
// The tunable instrument's tune response from its file, its channels read
// from the parameter file at parmsPath, with the lines of instrument model
// `model` (linesForModel); null when the file cannot be opened. Every line
// left out is described in *problems.
std::shared_ptr<TuneResponse> tunableResponse(const std::string& responsePath,
                                              const std::string& parmsPath,
                                              std::vector<std::string>* problems,
                                              const std::string& model = {});
// Console "tuneresponse": the tunable instrument's last evaluation of its
// settings, one trace line per modelled row.
void tuneResponseReport();
