// The diagnostics link library's readers of the firmware console's text on
// arbitrary input: the register peek line, the 28 board values, the dip
// frequency, polarity and quadrupole settings traces, the electrometer's
// traces, the revisions section, the "unknown" answer and the newest whole
// lines that fit a caller's buffer. Every reader answers within the text it
// was given; a buffer is filled within its size and terminated.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "consoleAnswers.h"

namespace {

void check(bool holds) {
    if (!holds)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const uint32_t address =
        size >= 4 ? data[0] | data[1] << 8 | data[2] << 16 | uint32_t(data[3]) << 24 : 0;
    (void)peekedValue(text, address);
    (void)peekedValue(text, 0x100);
    (void)zanborValues(text);
    (void)tracedDipFrequency(text);
    if (const auto bit = tracedPolarityBit(text))
        check(*bit == 0 || *bit == 1);
    if (const auto settings = tracedQuadSettings(text))
        check(settings->polarityBit == 0 || settings->polarityBit == 1);
    (void)tracedElectrometerOn(text);
    (void)tracedSlicerCurrent(text);
    (void)tracedElectrometerOff(text);
    check(subsystemRevisions(text).rfind("Subsystem revisions\r\n", 0) == 0);
    (void)answeredUnknown(text);
    for (int32_t room : {1, 2, 17, 200, 100000}) {
        const std::string lines = newestWholeLines(text, room);
        check(lines.size() < static_cast<size_t>(room));
        check(text.size() >= lines.size() &&
              text.compare(text.size() - lines.size(), lines.size(), lines) == 0);
        char buffer[64];
        std::memset(buffer, 'x', sizeof buffer);
        const int32_t fit = room < 64 ? room : 64;
        check(fillTextBuffer(text, buffer, fit));
        check(std::memchr(buffer, '\0', static_cast<size_t>(fit)) != nullptr);
    }
    return 0;
}
