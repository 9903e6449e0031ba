// The chromatogram signal record (see CChromatogramSignal.h).
#include "signalBuffer/CChromatogramSignal.h"

#include <algorithm>
#include <cctype>

#include "safeArray.h"

namespace {

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool oneDimensional(const Variant& value, VARTYPE element) {
    return value.vt() == (VT_ARRAY | element) && value.parray() && value.parray()->dims() == 1;
}

} // namespace

CChromatogramSignal::CChromatogramSignal(int32_t slot, ComPtr<IQvlMSSignalObject> object,
                                         const std::vector<std::string>& typeNames)
    : m_nSlot(slot), m_pSignal(object.get()), m_Signal(std::move(object)) {
    if (!m_pSignal)
        return;
    int32_t spectrumType = 0;
    if (SUCCEEDED(m_pSignal->get_SpectrumType(&spectrumType)))
        m_nSpectrumType = spectrumType;
    Bstr name;
    if (FAILED(m_pSignal->get_Name(&name)))
        return;
    const std::string wanted = lowerCase(name.str());
    for (size_t i = typeNames.size(); i-- > 0;)
        if (typeNames[i] == wanted) {
            m_nType = static_cast<int32_t>(i);
            break;
        }
}

HRESULT CChromatogramSignal::FillExperimentEnabled() {
    Variant segments;
    const HRESULT hr = m_pSignal->GetArrayOfScanSegments(&segments);
    if (FAILED(hr))
        return hr;
    if (segments.isEmpty())
        return S_OK;
    if (oneDimensional(segments, VT_BOOL)) {
        const auto flags = segments.parray()->data<int16_t>();
        for (size_t i = 0; i < flags.size() && i < m_bScanSegments.size(); ++i)
            m_bScanSegments[i] = flags[i] ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    // The form the signal object and the method file store: the numbers of
    // the scan segments the signal takes points in.
    if (oneDimensional(segments, VT_I4)) {
        m_bScanSegments.fill(VARIANT_FALSE);
        for (const int32_t number : segments.parray()->data<int32_t>())
            if (number >= 0 && number < kScanSegmentFlags)
                m_bScanSegments[static_cast<size_t>(number)] = VARIANT_TRUE;
        return S_OK;
    }
    return E_INVALIDARG;
}

HRESULT CChromatogramSignal::FillPeriodEnabled() {
    m_TimeSegments.clear();
    Variant segments;
    const HRESULT hr = m_pSignal->GetArrayOfTimeSegments(&segments);
    if (FAILED(hr))
        return hr;
    if (segments.isEmpty())
        return S_OK;
    if (!oneDimensional(segments, VT_I4))
        return E_INVALIDARG;
    const auto numbers = segments.parray()->data<int32_t>();
    m_TimeSegments.assign(numbers.begin(), numbers.end());
    return S_OK;
}

HRESULT CChromatogramSignal::FillEICSegments() {
    m_EICWindows.clear();
    m_bEICIndexesValid = 0;
    Variant ranges;
    const HRESULT hr = m_pSignal->get_ArrayOfMassRanges(&ranges);
    if (FAILED(hr))
        return hr;
    if (ranges.isEmpty())
        return S_OK;
    if (ranges.vt() != (VT_ARRAY | VT_R8) || !ranges.parray() || ranges.parray()->dims() != 2 ||
        ranges.parray()->bounds()[1].elements != 2)
        return E_INVALIDARG;
    const SafeArray& array = *ranges.parray();
    const uint32_t rows = array.bounds()[0].elements;
    const auto values = array.data<double>();
    try {
        m_EICWindows.resize(rows);
    } catch (const std::bad_alloc&) {
        m_EICWindows.clear();
        return E_OUTOFMEMORY;
    }
    // Dimension 1 (rows) varies fastest: column c of row r is at c * rows + r.
    for (uint32_t r = 0; r < rows; ++r) {
        m_EICWindows[r].lowMass = values[r];
        m_EICWindows[r].highMass = values[rows + r];
    }
    return S_OK;
}

HRESULT CChromatogramSignal::Fill() {
    HRESULT hr = FillExperimentEnabled();
    const HRESULT periods = FillPeriodEnabled();
    const HRESULT windows = FillEICSegments();
    if (SUCCEEDED(hr))
        hr = FAILED(periods) ? periods : windows;
    return hr;
}

bool CChromatogramSignal::TakesPoint(int32_t timeSegment, int32_t scanSegment,
                                     int32_t experimentKind) const {
    if (m_nSpectrumType != 0 && m_nSpectrumType != experimentKind)
        return false;
    if (scanSegment < 0 || scanSegment >= kScanSegmentFlags ||
        !m_bScanSegments[static_cast<size_t>(scanSegment)])
        return false;
    return m_bAllTimeSegments == VARIANT_TRUE ||
           std::find(m_TimeSegments.begin(), m_TimeSegments.end(), timeSegment) !=
               m_TimeSegments.end();
}
