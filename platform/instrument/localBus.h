// The acquisition board's local-bus map, as the PCI bridge's BAR 2 reaches
// it: byte addresses, every access one 32-bit word. The static RAM window
// holds the output slice (host to board) and the input slices (board to
// host); the registers of the interface FPGA follow. Which addresses carry
// the control, status and incoming-atom registers depends on the FPGA version.
#pragma once

#include <cstdint>

namespace localBus {

inline constexpr uint32_t kSramBase = 0x200000;  // output slice; the boot image goes here too
inline constexpr uint32_t kSliceBytes = 0x40000; // input slice k at kSramBase + k x kSliceBytes
inline constexpr uint32_t kSliceWords = kSliceBytes / 4; // 65,536
inline constexpr uint32_t kMaxSlices = 16;               // the output slice included
inline constexpr uint32_t kSramEnd = kSramBase + kMaxSlices * kSliceBytes; // 0x600000
inline constexpr uint32_t kSramWords = kMaxSlices * kSliceWords;

inline constexpr uint32_t kHostAddress = 0x600000; // written with kSramBase after an atom is in
inline constexpr uint32_t kHostCount = 0x600004;   // the atom's words; this write hands it over
inline constexpr uint32_t kDspPointer = 0x700008;  // the slice the board fills next
inline constexpr uint32_t kDspPosition = 0x70000C; // the host's slice position, modulo the slices
inline constexpr uint32_t kFpgaVersion = 0xD00000;
// The remote start/stop lines to the chromatograph (APG), driven by the host.
inline constexpr uint32_t kApgLines = 0xB00000;
inline constexpr uint32_t kApgEnable = 0xB00004;
inline constexpr uint32_t kApgPowerOn = 0x80;
inline constexpr uint32_t kApgStartLine = 0x82;
inline constexpr uint32_t kApgShutdownLine = 0x84;
inline constexpr uint32_t kApgReadyArm = 0xA0;
inline constexpr uint32_t kApgStopLine = 0xC0;
inline constexpr uint32_t kResetStrobe = 0xF00000; // any write resets the interface and the DSP

// The interface registers of the two FPGA generations.
struct InterfaceRegisters {
    uint32_t control;    // 0 holds the DSP in reset, 1 releases it
    uint32_t status;     // bit 0 output slice busy, bits 1-15 input slices holding an atom
    uint32_t dspAddress; // slice of the next incoming atom, 0 = nothing waiting
    uint32_t dspCount;   // its length in words
    uint32_t slices;     // slices, the output slice included
};
inline constexpr InterfaceRegisters kOldInterface = {0x500000, 0x500004, 0x900000, 0xA00000, 8};
inline constexpr InterfaceRegisters kNewInterface = {0x900000, 0x900004, 0x600008, 0x60000C, 16};

inline constexpr uint32_t kStatusOutputBusy = 0x1;
inline constexpr uint32_t kControlRelease = 0x1;

// BAR 2 decodes 16 MiB of local address space.
inline constexpr uint32_t kWindowBytes = 0x1000000;

// All ones (nothing answers) or a low byte below 0x40 is the old interface.
constexpr bool oldInterfaceVersion(uint32_t fpgaVersion) {
    return fpgaVersion == 0xFFFFFFFFu || (fpgaVersion & 0xFFu) < 0x40u;
}

constexpr uint32_t sliceAddress(uint32_t slice) {
    return kSramBase + slice * kSliceBytes;
}

} // namespace localBus
