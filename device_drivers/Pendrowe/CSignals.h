// The chromatogram signals and the reference masses of an acquisition
// method. CSignals keeps signal entries (CSignalEntry) in the order they were
// last created or replaced, keyed by the caller's signal index, and turns
// them into signal objects and back. CReferenceMasses keeps one polarity's
// reference masses, handed in and out as [n x 2] doubles (enabled -1.0 or
// 0.0, m/z). No lock: the method object's data lock guards both.
#pragma once

#include <cstdint>
#include <list>
#include <utility>
#include <vector>

#include "QvlMSParameterInterfaces.h"
#include "comVariant.h"

// What CSignals::PutSignal did.
enum SignalChange : int32_t {
    kSignalUnchanged = 0,
    kSignalCreated = 1,
    kSignalDeleted = 2,
    kSignalReplaced = 3,
};

inline constexpr int32_t kDefaultSignalTag = 0x7F0000;

struct CSignalEntry {
    int32_t signalIndex = 0;
    VARIANT_BOOL isParameter = VARIANT_FALSE;
    VARIANT_BOOL isMassRange = VARIANT_FALSE;       // -1: the mass ranges apply
    VARIANT_BOOL isAllTimeSegments = VARIANT_FALSE; // 0: the time segments apply
    VARIANT_BOOL isAllScanSegments = VARIANT_FALSE; // 0: the scan segments apply
    int32_t polarityType = 2;
    int32_t spectrumType = 1;
    int32_t parameterIndex = -1;
    int32_t signalTag = kDefaultSignalTag;
    int32_t nameIndex = 0; // position in the configuration's signal names
    double offsetYMinimum = 10.0;
    double rangeYMaximum = 100.0;
    Bstr label;
    Variant massRanges;   // VT_EMPTY or [n x 2] doubles
    Variant timeSegments; // VT_EMPTY or VT_ARRAY | VT_I4
    Variant scanSegments; // VT_EMPTY or VT_ARRAY | VT_I4

    // The signal "TIC" of a new acquisition method.
    static CSignalEntry defaultSignal();
};

// Equal arrays as a signal compares them: same type, same extent of
// dimension 1, every element equal.
bool IsSameArray(const Variant& a, const Variant& b);

class CSignals {
  public:
    // Reads the signal names from the configuration (none without it).
    explicit CSignals(IQvlMSSignals* signals);

    // Replaces, deletes (signal null) or creates the entry of the index;
    // the change code is written only when something happened.
    HRESULT PutSignal(int32_t index, IQvlMSSignalObject* signal, int32_t* change);
    HRESULT AddSignal(CSignalEntry entry);
    // A new signal object with the entry's definition; E_INVALIDARG when no
    // entry has the index.
    HRESULT GetSignal(int32_t index, IQvlMSSignalObject** signal) const;
    HRESULT GetSignalAt(int32_t position, CSignalEntry* entry) const;
    // VT_EMPTY, or the signal indexes in list order as VT_ARRAY | VT_I4.
    HRESULT GetSignalIdList(Variant* indexes) const;
    int32_t count() const { return static_cast<int32_t>(entries_.size()); }
    void clear() { entries_.clear(); }
    const std::vector<Bstr>& names() const { return names_; }

  private:
    std::vector<Bstr> names_;
    std::list<CSignalEntry> entries_;
};

class CReferenceMasses {
  public:
    // VT_EMPTY empties the list; else [n x 2] doubles. Reports whether the
    // list changed.
    HRESULT Put(const Variant& masses, bool* changed);
    HRESULT Get(Variant* masses) const;
    int32_t count() const { return static_cast<int32_t>(entries_.size()); }

  private:
    std::vector<std::pair<VARIANT_BOOL, double>> entries_; // enabled, m/z
};
