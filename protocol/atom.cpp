// The atom rules that every peer applies: length limits, byte order, tag names.
#include "atom.h"

#include <arpa/inet.h>

const char* clientTagName(int32_t tag) {
    switch (tag) {
    case kTagAcquisitionClient:
        return "ZAZOZIZEDO";
    case kTagControlClient:
        return "DIDEZARIVO";
    case kTagDataSystemClient:
        return "TALLOWBROOK";
    default:
        return "UNKNOWN";
    }
}

int checkAtomLength(const uint32_t* header, uint32_t maxWords) {
    const uint32_t len = header[CAtom::ulLen];
    return (len >= static_cast<uint32_t>(kAtomHeaderWords) && len <= maxWords) ? 1 : 0;
}

int convertWordsIn(int count, uint32_t* buffer) {
    for (int i = 0; i < count; ++i)
        buffer[i] = ntohl(buffer[i]);
    return count;
}

int convertWordsOut(int count, uint32_t* buffer) {
    for (int i = 0; i < count; ++i)
        buffer[i] = htonl(buffer[i]);
    return count;
}
