// Decoded atoms and internal events (see CWrapperAtom.h).
#include "instance/CWrapperAtom.h"

#include <new>

#include "instance/CDataInstance.h"

namespace {

void reportAndRethrow(CDataInstance* reporter, int32_t id) {
    if (reporter)
        reporter->ReportInfoById(id);
    throw;
}

} // namespace

CWrapperAtom::CWrapperAtom(int32_t kind, int32_t length, CDataInstance* reporter) : m_nKind(kind) {
    if (length <= 0 || kind == ATOMTYPE_RECEIVETUNEPROFILE)
        return;
    if (kind == ATOMTYPE_SPECTRUM) {
        try {
            m_payload.assign(static_cast<size_t>(length), 0);
        } catch (const std::bad_alloc&) {
            reportAndRethrow(reporter, 8322);
        }
        m_nPoints = length;
    } else if (kind == ATOMTYPE_SECONDPAYLOAD) {
        try {
            m_secondPayload.assign(static_cast<size_t>(length), 0);
        } catch (const std::bad_alloc&) {
            reportAndRethrow(reporter, 8324);
        }
        m_nSecondPayloadLength = length;
    } else if (kind >= ATOMTYPE_RESERVED && kind <= ATOMTYPE_DELETECHROMATOGRAM) {
        try {
            m_payload.assign(static_cast<size_t>(length), 0);
        } catch (const std::bad_alloc&) {
            reportAndRethrow(reporter, 8324);
        }
        m_nPayloadLength = length;
    }
    if (kind == ATOMTYPE_SPECTRUM || kind == ATOMTYPE_GENERIC) {
        try {
            m_blocks.assign(kBlockPairWords, 0);
            m_nBlockWords = kBlockPairWords; // a decoder sets how many came
        } catch (const std::bad_alloc&) {
            reportAndRethrow(reporter, 8323); // the samples go with the object
        }
    }
}

void CWrapperAtom::ReleaseData() {
    switch (m_nKind) {
    case ATOMTYPE_SPECTRUM:
        m_payload = {};
        m_blocks = {};
        break;
    case ATOMTYPE_SECONDPAYLOAD:
        m_secondPayload = {};
        break;
    case ATOMTYPE_GENERIC:
        m_blocks = {};
        break;
    default:
        m_payload = {};
        break;
    }
    m_points = {};
}

uint32_t CWrapperAtom::BlockWord(int32_t n) const {
    return n >= 0 && n < kBlockWords && m_blocks.size() == kBlockPairWords ? m_blocks[n] : 0;
}

uint32_t CWrapperAtom::ReadbackWord(int32_t n) const {
    return n >= 0 && n < kBlockWords && m_blocks.size() == kBlockPairWords
               ? m_blocks[kReadbackOffset + n]
               : 0;
}
