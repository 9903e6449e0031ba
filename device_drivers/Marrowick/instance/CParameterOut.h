// The outgoing requests: ParameterOut (one typed request) and its queue
// CParameterOut, with the parameter handshake's state (busy while a
// parameter atom awaits its acknowledgement, the pending-atom flag, the
// sequence number stamped into block word 54). The data instance holds two
// queues, the outgoing one and the delayed one; both are guarded by the
// process-wide lock (g_csGlobal), which their callers hold. The queue owns
// its requests.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>

#include "comVariant.h"
#include "safeArray.h"

enum ParameterOutType : int32_t {
    kParameterOutSegment0 = 0, // 0 to 3: the parameter block of one time segment
    kParameterOutSegment1 = 1,
    kParameterOutMethodChange = 2,
    kParameterOutSegmentChange = 3,
    kParameterOutCommand = 4,
    kParameterOutDDECommand = 5,
    kParameterOutDDESetup = 6,
    kParameterOutTuneProfile = 7,
    kParameterOutLinkedElements = 8,
    kParameterOutIsolationWidths = 9,
    kParameterOutLens2RF = 10,
    kParameterOutLens2DC = 11,
};

inline constexpr bool isParameterBlockRequest(int32_t type) {
    return type >= kParameterOutSegment0 && type <= kParameterOutSegmentChange;
}

// The first sequence number, and the modulus the numbers advance in.
inline constexpr int32_t kFirstParameterSequence = 16384;
inline constexpr int32_t kParameterSequenceModulus = 16384;

struct ParameterOut {
    int32_t m_ParameterOutType = 0;
    int32_t m_nValue = 0;    // 0-3 the time segment; 4 the current segment; 5/6 command or segment
    int32_t m_nArgument = 0; // 4 the firmware command; 9-11 the table argument
    int32_t m_nReserved = 0;
    double m_dValues[5] = {}; // 7: the tune-profile request
    int32_t m_nCount = 0;     // 7 and 8
    int32_t m_nIndex = 0;
    Variant m_vValues[3]; // 8: linked elements, control values, linked values
};

class CParameterOut {
  public:
    bool m_bIsBusy = false;
    bool m_bPendingAtom = false;
    int32_t m_nSequence = kFirstParameterSequence;

    bool empty() const { return requests_.empty(); }
    size_t size() const { return requests_.size(); }
    void push(std::unique_ptr<ParameterOut> request) { requests_.push_back(std::move(request)); }
    // The first request (null when empty), taken out of the queue.
    std::unique_ptr<ParameterOut> pop();
    const ParameterOut* front() const {
        return requests_.empty() ? nullptr : requests_.front().get();
    }
    // Whether a queued request has the type (and, when given, the value).
    bool contains(int32_t type) const;
    void clear() { requests_.clear(); }
    template <class F>
    void forEach(F visit) const {
        for (const auto& r : requests_)
            visit(*r);
    }
    // Removes every request the predicate holds for; how many went.
    template <class P>
    size_t removeIf(P predicate) {
        return static_cast<size_t>(
            std::erase_if(requests_, [&](const auto& r) { return predicate(*r); }));
    }
    // The next sequence number after an acknowledged one.
    static int32_t nextSequence(int32_t acknowledged) {
        return (acknowledged + 1) % kParameterSequenceModulus;
    }

  private:
    std::deque<std::unique_ptr<ParameterOut>> requests_;
};

// One parameter atom sent and not yet acknowledged.
struct CParameterPreUpdate {
    int32_t m_nReserved = -1;
    int32_t m_nTimeSegment = 0;
    float m_fSequence = 0.0f;
};
