// The seven exports of libLinkwell.so over the process's one InstrumentLink,
// which is set up when the library loads and ends its connection's threads
// and frees the buffered atoms when it unloads. No exception crosses them.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "InstrumentLink.h"
#include "Linkwell.h"

namespace {

constexpr const char* kDllVersion = "0.50";

InstrumentLink g_link;

} // namespace

extern "C" {

int32_t openInstrument(const char* address) {
    try {
        return g_link.openInstrument(address);
    } catch (...) {
        // No thread or no memory for the connection: what was made is closed.
        g_link.closeInstrument();
        return 0;
    }
}

int32_t sendAtomsToFW(const uint32_t* atom) {
    try {
        return g_link.sendAtomsToFW(atom);
    } catch (...) {
        return 0;
    }
}

int32_t getDataAtom(uint32_t** atom) {
    if (!atom)
        return 0;
    return g_link.getDataAtom(atom);
}

int32_t freeDataAtom(uint32_t** atom) {
    if (atom && *atom) {
        freeAtomWords(*atom);
        *atom = nullptr;
    }
    return 1;
}

int32_t closeInstrument(void) {
    try {
        return g_link.closeInstrument();
    } catch (...) {
        return 1;
    }
}

int32_t isbufferfull(void) {
    return g_link.isBufferFull();
}

int32_t getDllVersion(char* version, int32_t /*unused*/, int32_t maxLength) {
    if (!version || maxLength < 0)
        return 0;
    char text[32];
    std::snprintf(text, sizeof text, "Sarnwick version %s", kDllVersion);
    const size_t length = std::min(std::strlen(text), static_cast<size_t>(maxLength));
    std::memcpy(version, text, length);
    version[length] = '\0';
    return 1;
}

} // extern "C"
