// SpectrumPackage: the spectrum the worker hands to a client waiting in
// GetNextSpectrum, kept by the data instance under g_csGlobal. Masses in
// m/z, abundances in counts (one per point), the 770-word block pair the
// spectrum came with, and its flight-time span in ns.
#pragma once

#include <cstdint>
#include <vector>

struct SpectrumPackage {
    double m_dTic = 0.0;
    double m_dMinutes = 0.0;
    int32_t m_nScanSegment = 0;
    int32_t m_nPoints = 0;
    std::vector<double> m_Masses;      // at least m_nPoints entries
    std::vector<int32_t> m_Abundances; // at least m_nPoints entries
    std::vector<uint32_t> m_Blocks;    // setpoint block, then readback block
    double m_dOverallStartNs = 0.0;    // flight time of bin 0
    double m_dOverallEndNs = 0.0;      // flight time after the last bin
};
