// The road of a setpoint: processParameterAtom decides whether a parameter
// atom is applied now or parked in the run table; applied, its changes become
// bus writes, high-voltage sequences and one DSP parameter set on the DSP
// queue, the block becomes the current setpoint, every client gets the
// response and the state is saved under the next parameter index. Also the
// makers of parameter atoms. Processing runs on the main task only and holds
// the parameter lock while it applies a block; the makers take it themselves.
#pragma once

#include <cstdint>

#include "atomQueue.h"

inline constexpr float kImmediateRunTimeLimit = 0.1f; // above it an atom waits in the run table
inline constexpr float kMinParmAtomPoints = 50'000.0f;
inline constexpr float kFragmentorSkimmerSpan = 365.0f;
inline constexpr int64_t kZanborTickleTicks = 3'600; // a quiet minute
inline constexpr int kPullerOffsetFault = 106;
inline constexpr int kStaticMaskedAtoms = 4; // fault 106 masked for 4 atoms in 5
inline constexpr uint32_t kFunnelTurboModeAddress = 2070;
inline constexpr uint32_t kFunnelExitAddress = 2064;

// Mode state kept between atoms (main task only).
extern int g_zanborStaticCount;     // static-mode atoms since fault 106 was last unmasked
extern int g_firstParmAtomReceived; // 1 until the first DSP set has gone out
extern int g_tallowbrookEnable;     // the chromatography client's parameter handling is on
extern int g_lockPoints;            // console: acquisition values of clients are ignored
extern int g_XRMFrames;             // console: frames of the special-mode experiments
extern int g_disableFunnelStep;     // console: above 0 skips the funnel comparison

// Snapshot of the last applied block before its unlink offsets, read by the
// tune, ramp and experiment builders.
extern float g_m_analyzer;
extern float g_m_numberOfPoints;
extern float g_m_numberOfTransients;
extern float g_m_valve_3;
extern float g_m_esCap;
extern float g_m_lens2[8];
extern float g_m_esl2dc[8];
extern float g_m_fragment[8];
extern float g_m_skim1[8];
extern float g_m_lens1[8];
extern float g_m_quaddc[8];
extern float g_m_octDC1[8];
extern float g_m_octDC3[8];
extern float g_m_esExtra1[8];
extern float g_m_esExtra2[8];
extern float g_m_apciChamber[8];

// Takes the 795-word atom. pushAllParms: every row counts as changed; DDERun:
// no high-voltage tickle (a cycle's restore).
void processParameterAtom(uint32_t* incomingAtom, atomQStruct* dspQ, int pushAllParms, int DDERun);

// The 410-word setpoint atom of a 795-word parameter atom, or none.
uint32_t* extractParmAtom(const uint32_t* atom);
// Client-dependent adjustment of a new block; may write the current block.
void clientDependentTweaks(uint32_t* newParms, uint32_t* currentParms, int clientTag);
// Static mode: pushes the sequences a liner change needs; 1 when the supplies
// were enabled or switched.
int checkForZanborPolaritySwitchNew(uint32_t* currentParms, uint32_t* newParms, int wasSwitching,
                                    atomQStruct* dspQ);
// 1 when the block asks for fast polarity switching (traced).
int checkForFastPolaritySwitch(const uint32_t* block);
void disableAcquisition(atomQStruct* dspQ);
void enableAcquisition(atomQStruct* dspQ);
// Hook for a block that leaves standby; the board needs no resync here.
void resyncAcquisition();

// Makers; each returns a new atom owned by the caller.
uint32_t* newParameterAtom();        // 410 words, type 800, source 3
uint32_t* getCurrentParameterAtom(); // 795 words: current setpoint and readback blocks
// The current state as saved and stamped: readback header, both blocks, word 5
// the run time, readback word 62 the run state; none without the current atoms.
uint32_t* getCurrentParmState();
// Start-up: applies the instrument-off baseline and parks its twin as the run
// table's first entry.
void firstParmAtom(atomQStruct* dspQ);
