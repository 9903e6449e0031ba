// The framework's peak finder: a finder that searches a run of 32-bit
// abundances for peaks (the search of peakSearch.h), its settings object and
// the peak list that a search yields. Callers make a new finder for each
// search: read its settings, change them, hand them back, find. The list's
// records are in ns as found; a conversion through a mass-time calculator
// turns positions and widths into m/z. Lists also serve as plain tables of
// records (empty, append, replace). Each object serves one caller at a time
// (no lock); a finder hands out copies of its settings, never its own.
#pragma once

#include <cstdint>
#include <vector>

#include "QvlTskMTCalc.h"
#include "comObject.h"
#include "comPtr.h"
#include "peakSearch.h"
#include "safeArray.h"
#include "unknown.h"

// The settings, in the order of their positions 1 to 10. A put of a value the
// search does not take (validPeakFindSettings) answers E_INVALIDARG and keeps
// the old one.
struct IQvlTskPeakFindParams : IDispatch {
    static constexpr IID iid = makeGuid("{4D8F7451-7F0F-11D6-A6E7-444553544200}");
    virtual HRESULT get_ThresholdSigmas(double* v) = 0; // 1: threshold in noise sigmas
    virtual HRESULT put_ThresholdSigmas(double v) = 0;
    virtual HRESULT get_MinimumHeight(double* v) = 0; // 2: counts above the baseline
    virtual HRESULT put_MinimumHeight(double v) = 0;
    virtual HRESULT get_SamplingInterval(double* ns) = 0; // 3: ns per sample
    virtual HRESULT put_SamplingInterval(double ns) = 0;
    virtual HRESULT get_XStartNS(double* ns) = 0; // 4: the window, centres in [start, end]
    virtual HRESULT put_XStartNS(double ns) = 0;
    virtual HRESULT get_XEndNS(double* ns) = 0; // 5
    virtual HRESULT put_XEndNS(double ns) = 0;
    virtual HRESULT get_BaselineMethod(int32_t* v) = 0; // 6: 3, the robust baseline
    virtual HRESULT put_BaselineMethod(int32_t v) = 0;
    virtual HRESULT get_BaselineSpanSamples(int32_t* v) = 0; // 7: least baseline span
    virtual HRESULT put_BaselineSpanSamples(int32_t v) = 0;
    virtual HRESULT get_MinimumFWHMNS(double* ns) = 0; // 8: narrower peaks are dropped
    virtual HRESULT put_MinimumFWHMNS(double ns) = 0;
    virtual HRESULT get_MaxPeakCount(int32_t* v) = 0; // 9: 0 or less, no maximum
    virtual HRESULT put_MaxPeakCount(int32_t v) = 0;
    virtual HRESULT get_CenterMethod(int32_t* v) = 0; // 10: 1, the Gaussian apex
    virtual HRESULT put_CenterMethod(int32_t v) = 0;
};

// Unit codes of a list's x values.
inline constexpr int32_t kPeakUnitsNs = 0;
inline constexpr int32_t kPeakUnitsAmu = 2;

// Sort keys: the field's position in PeakAttribs from 0 (5 is pkHeight);
// orders: 0 highest first, 1 lowest first. Sorts are stable.
inline constexpr int32_t kPeakSortHeight = 5;
inline constexpr int32_t kPeakSortDescending = 0;
inline constexpr int32_t kPeakSortAscending = 1;

struct IQvlTskPeakList : IDispatch {
    static constexpr IID iid = makeGuid("{1FBC7891-7E5E-11D6-A6E6-444553544200}");
    virtual HRESULT get_PeakCount(int32_t* count) = 0;
    // E_INVALIDARG for a key outside 0 to 7 or an order other than 0 and 1.
    virtual HRESULT Sort(int32_t key, int32_t order) = 0;
    // Converts every record's positions, width and resolution to the unit
    // (ns or amu) through the calculator: centre and apex by its conversion,
    // the width as the span between the conversions of centre -/+ half the
    // width, the resolution as m / FWHM (t / (2 FWHM) back in ns); height,
    // area and signal-to-noise stay. A list already in the unit is left as it
    // is. E_INVALIDARG for another unit; a failing conversion (E_FAIL for a
    // mass without a time) changes nothing.
    virtual HRESULT ConvertUnits(IQvlTskMTCalc* calculator, int32_t unit) = 0;
    virtual HRESULT get_Units(int32_t* unit) = 0;
    // The record at the index: from 0 when zeroBased, else from 1;
    // DISP_E_BADINDEX outside the list.
    virtual HRESULT GetPeakAttributeInfo(int32_t index, bool zeroBased, PeakAttribs* record) = 0;
    virtual HRESULT get_Baseline(PeakBaseline* record) = 0;
    virtual HRESULT Empty() = 0; // no entries, a zero baseline record, unit ns
    // Adds a blank (all-zero) record at the end; *index receives its index from 0.
    virtual HRESULT Append(int32_t* index) = 0;
    // DISP_E_BADINDEX for an index (from 0) outside the list.
    virtual HRESULT Replace(int32_t index, const PeakAttribs& record) = 0;
};

struct IQvlTskPeakFinder : IDispatch {
    static constexpr IID iid = makeGuid("{35E2BA1F-7E4F-11D6-A6E6-444553544200}");
    // A new settings object holding a copy of the finder's settings.
    virtual HRESULT get_Parameters(IQvlTskPeakFindParams** params) = 0;
    // Makes the object's settings the finder's (E_INVALIDARG when the settings
    // together are not valid; the finder keeps its own then).
    virtual HRESULT put_Parameters(IQvlTskPeakFindParams* params) = 0;
    // Searches a one-dimensional VT_I4 array (its first element at the start
    // time) and answers a new list in ns; E_INVALIDARG for another array.
    virtual HRESULT FindPeaks(const SafeArray* abundances, double startTimeNs,
                              IQvlTskPeakList** peakList) = 0;
};

inline constexpr CLSID CLSID_QvlTskPeakFinder = makeGuid("{35E2BA20-7E4F-11D6-A6E6-444553544200}");
inline constexpr CLSID CLSID_QvlTskPeakFindParams =
    makeGuid("{4D8F7452-7F0F-11D6-A6E7-444553544200}");

// A new, empty peak list (lists have no class of their own).
ComPtr<IQvlTskPeakList> createPeakList();

class CQvlTskPeakFindParams : public ComObjectRoot, public IQvlTskPeakFindParams {
  public:
    using Interfaces = ComInterfaces<ComInterface<IQvlTskPeakFindParams>,
                                     ComInterface<IDispatch, IQvlTskPeakFindParams>>;
    CQvlTskPeakFindParams() = default;
    explicit CQvlTskPeakFindParams(const PeakFindSettings& settings) : s_(settings) {}

    HRESULT get_ThresholdSigmas(double* v) override;
    HRESULT put_ThresholdSigmas(double v) override;
    HRESULT get_MinimumHeight(double* v) override;
    HRESULT put_MinimumHeight(double v) override;
    HRESULT get_SamplingInterval(double* ns) override;
    HRESULT put_SamplingInterval(double ns) override;
    HRESULT get_XStartNS(double* ns) override;
    HRESULT put_XStartNS(double ns) override;
    HRESULT get_XEndNS(double* ns) override;
    HRESULT put_XEndNS(double ns) override;
    HRESULT get_BaselineMethod(int32_t* v) override;
    HRESULT put_BaselineMethod(int32_t v) override;
    HRESULT get_BaselineSpanSamples(int32_t* v) override;
    HRESULT put_BaselineSpanSamples(int32_t v) override;
    HRESULT get_MinimumFWHMNS(double* ns) override;
    HRESULT put_MinimumFWHMNS(double ns) override;
    HRESULT get_MaxPeakCount(int32_t* v) override;
    HRESULT put_MaxPeakCount(int32_t v) override;
    HRESULT get_CenterMethod(int32_t* v) override;
    HRESULT put_CenterMethod(int32_t v) override;

  private:
    PeakFindSettings s_;
};

class CQvlTskPeakList : public ComObjectRoot, public IQvlTskPeakList {
  public:
    using Interfaces =
        ComInterfaces<ComInterface<IQvlTskPeakList>, ComInterface<IDispatch, IQvlTskPeakList>>;
    CQvlTskPeakList() = default;
    explicit CQvlTskPeakList(PeakSearchResult found)
        : peaks_(std::move(found.peaks)), baseline_(found.baseline) {}
    // A search's list whose records are already in the unit (a search run in m/z).
    CQvlTskPeakList(PeakSearchResult found, int32_t units)
        : peaks_(std::move(found.peaks)), baseline_(found.baseline), units_(units) {}

    HRESULT get_PeakCount(int32_t* count) override;
    HRESULT Sort(int32_t key, int32_t order) override;
    HRESULT ConvertUnits(IQvlTskMTCalc* calculator, int32_t unit) override;
    HRESULT get_Units(int32_t* unit) override;
    HRESULT GetPeakAttributeInfo(int32_t index, bool zeroBased, PeakAttribs* record) override;
    HRESULT get_Baseline(PeakBaseline* record) override;
    HRESULT Empty() override;
    HRESULT Append(int32_t* index) override;
    HRESULT Replace(int32_t index, const PeakAttribs& record) override;

  private:
    std::vector<PeakAttribs> peaks_;
    PeakBaseline baseline_{};
    int32_t units_ = kPeakUnitsNs;
};

class CQvlTskPeakFinder : public ComObjectRoot, public IQvlTskPeakFinder {
  public:
    using Interfaces =
        ComInterfaces<ComInterface<IQvlTskPeakFinder>, ComInterface<IDispatch, IQvlTskPeakFinder>>;

    HRESULT get_Parameters(IQvlTskPeakFindParams** params) override;
    HRESULT put_Parameters(IQvlTskPeakFindParams* params) override;
    HRESULT FindPeaks(const SafeArray* abundances, double startTimeNs,
                      IQvlTskPeakList** peakList) override;

  private:
    PeakFindSettings settings_;
};
