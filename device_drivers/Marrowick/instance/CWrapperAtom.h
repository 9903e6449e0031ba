// CWrapperAtom: one decoded firmware atom or internal event on its way from
// the receive thread to the worker. Spectrum wrappers (kind 0) belong to the
// spectrum pool (CArrayOfSpectralAtom) and go back to it; every other kind
// belongs to whoever holds it (the incoming list, then the worker, which
// frees it). Not synchronised: one thread holds a wrapper at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "parameterBlock.h"

class CDataInstance;

enum WrapperKind : int32_t {
    ATOMTYPE_SPECTRUM = 0,
    ATOMTYPE_SECONDPAYLOAD = 1,
    ATOMTYPE_RESERVED = 2,
    ATOMTYPE_CHROMATOGRAM = 3,
    ATOMTYPE_ADDCHROMATOGRAM = 4,
    ATOMTYPE_DELETECHROMATOGRAM = 5,
    ATOMTYPE_GENERIC = 6,
    ATOMTYPE_RECEIVETUNEPROFILE = 7,
};

// The firmware's two blocks as a wrapper holds them: the control parameter
// block (words 0 to 384), then the readback block (words 385 to 769).
inline constexpr int32_t kBlockPairWords = 2 * kBlockWords;
inline constexpr int32_t kReadbackOffset = kBlockWords;

struct WrapperPointArrays {
    int32_t count = 0;
    int32_t reserved = 0;
    std::vector<int32_t> abundances;
    std::vector<double> masses;
    std::vector<double> times;
};

class CWrapperAtom {
  public:
    // Allocates by kind: kind 0 `length` samples and the block copy, kind 6
    // the block copy, kind 1 the second payload, kinds 2 to 5 the payload; a
    // length of 0 or less, and kind 7, allocate nothing. On an allocation
    // failure reports information 8322 (samples), 8323 (blocks) or 8324
    // (payload) through `reporter` (may be null) and rethrows std::bad_alloc.
    CWrapperAtom(int32_t kind, int32_t length, CDataInstance* reporter = nullptr);

    // Frees by kind, then the point arrays.
    void ReleaseData();

    int32_t m_nKind;
    std::vector<int32_t> m_payload;       // kind 0 samples; kinds 2-5 payload words
    std::vector<int32_t> m_secondPayload; // kind 1
    int32_t m_nReserved = 0;
    std::vector<uint32_t> m_blocks; // kinds 0 and 6: kBlockPairWords words
    int32_t m_nPoints = 0;          // kind 0: the sample capacity
    int32_t m_nPayloadLength = 0;
    int32_t m_nSecondPayloadLength = 0;
    int32_t m_nBlockWords = 0;
    int32_t m_nScanSegment = 0;
    int32_t m_nTimeSegment = 0;
    double m_dStart = 0.0;
    double m_dEnd = 0.0;
    int32_t m_nCurrentTimeMs = 0;
    int32_t m_nReceiverValue1 = 0;
    int32_t m_nReceiverValue2 = 0;
    WrapperPointArrays m_points;
    int32_t m_trailing[3] = {0, -1, -1};

    // Block word n of the control parameter block, and readback word n.
    uint32_t BlockWord(int32_t n) const;
    uint32_t ReadbackWord(int32_t n) const;
};
