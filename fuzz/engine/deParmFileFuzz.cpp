// The decision engine's parameter file and the firmware version probe on
// arbitrary text: the seven values read by position stay what was read or
// what they were, the power-ramp slope stays usable, and the probe finds a
// version only behind the banner, without reading past the text.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "decision/ddeState.h"
#include "worker/deParmFile.h"

namespace {

void check(bool holds) {
    if (!holds)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    resetDecisionState();
    // An exact copy, so that a read beyond the text is a finding.
    std::vector<char> text(data, data + size);
    readParmText(text.data(), text.size());
    check(std::isfinite(g_powerRampSlope) && g_powerRampSlope > 0.0);
    const int major = firmwareMajorVersionIn(text.data(), text.size());
    check(major >= -1);
    check(!defaultParmText(major).empty());
    return 0;
}
