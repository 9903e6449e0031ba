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

// The dip frequency (MHz) and the quadrupole polarity bit that a reload of
// the stored settings traces ("setDDSf(...)" and
// "QUAD Optimization: analyzerControlRegisterMB1(Bit0)[0x..]").
std::optional<float> tracedDipFrequency(std::string_view text);
std::optional<int32_t> tracedPolarityBit(std::string_view text);

// True when the console answered the line as no command ("unknown ...").
bool answeredUnknown(std::string_view answer);

// The console line of a command word and its argument, built only from the
// caller's numbers: "msepoke 0x84C 0x1F".
std::string pokeLine(uint32_t address, uint32_t value);
std::string peekLine(uint32_t address);
// "setdds f" with the frequency in the C locale.
std::string setDdsLine(float megahertz);
