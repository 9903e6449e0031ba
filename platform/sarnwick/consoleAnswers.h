// What the diagnostics link library reads out of the firmware console's
// answers and trace lines, and how it hands texts to a caller's buffer. Pure
// functions over text; the console may interleave live trace lines of other
// tasks, so every reader looks for its own lines and skips the rest.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sarnwick.h"

// Copies text into the caller's buffer of `size` bytes, NUL-terminated and cut
// to fit; false (nothing written) without a buffer or for a size below 1.
bool fillTextBuffer(std::string_view text, char* buffer, int32_t size);

// The newest whole lines of text that fit `size` bytes with the terminator
// (a line cut by the front is dropped).
std::string newestWholeLines(std::string_view text, int32_t size);

// The value of the register peek line "MSE[0]  address=0x..  value=0x.."
// for `address`; nullopt when the text holds none.
std::optional<uint32_t> peekedValue(std::string_view text, uint32_t address);

// The 28 high-voltage board values, from the monitor lines
// "Vmon(LINER):  0x....:  1234.5678v" that follow a readback request, by
// their labels; nullopt unless every one of the 28 came.
using ZanborValues = std::array<double, kSarnwickZanborValues>;
std::optional<ZanborValues> zanborValues(std::string_view text);
// The monitor label of each of the 28 values.
const std::array<const char*, kSarnwickZanborValues>& zanborLabels();

// The dip frequency (MHz) that a set traces ("setDDSf():  Setting DDS
// frequency to ...") and the quadrupole polarity bit that a set or a reload
// of the stored settings traces ("analyzerControlRegisterMB1(Bit0)[0x..]").
std::optional<float> tracedDipFrequency(std::string_view text);
std::optional<int32_t> tracedPolarityBit(std::string_view text);

// What the console's "quadsettings" traces: the DDS frequency in force, the
// one stored for the start-up (the quadrupole's operating frequency, which
// a dip sweep leaves the DDS at again) and the polarity bit
// ("quadSettings():  DDS frequency %.5f MHz, stored %.5f MHz, ...").
struct QuadSettings {
    float ddsMegahertz = 0;
    float storedMegahertz = 0;
    int32_t polarityBit = 0;
};
std::optional<QuadSettings> tracedQuadSettings(std::string_view text);

// The slicer electrometer's state after "electrometer" ("slicer electrometer
// on." or "off."), a reading of it ("slicer current %.2f pA"), and the
// answer of a reading while it is off.
std::optional<bool> tracedElectrometerOn(std::string_view text);
std::optional<double> tracedSlicerCurrent(std::string_view text);
bool tracedElectrometerOff(std::string_view text);

// The section "Subsystem revisions" of the run-state text, from the
// firmware's revision list ("showrevs": "name:  revision" lines): one line
// "board: revision" with CR LF for each board of the instrument report, in
// its order ("UNKNOWN" where the firmware keeps no revision for the board),
// then the firmware's other revisions.
std::string subsystemRevisions(std::string_view revisions);

// True when the console answered the line as no command ("unknown ...").
bool answeredUnknown(std::string_view answer);

// The console line of a command word and its argument, built only from the
// caller's numbers: "msepoke 0x84C 0x1F".
std::string pokeLine(uint32_t address, uint32_t value);
std::string peekLine(uint32_t address);
// "setdds f" (sets the DDS) and "storedds f" (sets it and keeps it for the
// next start-up) with the frequency in the C locale.
std::string setDdsLine(float megahertz);
std::string storeDdsLine(float megahertz);
