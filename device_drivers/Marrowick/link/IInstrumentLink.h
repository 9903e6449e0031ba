// The five calls of the link library that the firmware communication driver
// makes (openInstrument, sendAtomsToFW, getDataAtom, freeDataAtom,
// closeInstrument), behind one interface so that tests can put a recording
// link in the library's place. linkwellInstrumentLink() is the library
// itself: one connection per process, thread-safe as the library is.
#pragma once

#include <cstdint>
#include <memory>

class IInstrumentLink {
  public:
    virtual ~IInstrumentLink() = default;
    // 1 when connected to the controller at the dotted address.
    virtual int32_t openInstrument(const char* address) = 0;
    // 1 when the whole atom (its first word-0 words) was handed to the link.
    virtual int32_t sendAtomsToFW(const uint32_t* atom) = 0;
    // Waits up to 1000 ms; *atom is the oldest atom (the caller's until it
    // gives it back) or null. 1, 0 only for a null out-pointer.
    virtual int32_t getDataAtom(uint32_t** atom) = 0;
    virtual int32_t freeDataAtom(uint32_t** atom) = 0;
    virtual int32_t closeInstrument() = 0;
};

// The link library Linkwell (libLinkwell.so, linked at load time).
std::shared_ptr<IInstrumentLink> linkwellInstrumentLink();
