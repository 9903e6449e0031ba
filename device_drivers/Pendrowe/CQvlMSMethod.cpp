// The values of one method (see CQvlMSMethod.h).
#include "CQvlMSMethod.h"

#include <cstdint>
#include <new>

#include "CTraceScope.h"
#include "safeArray.h"

namespace {

// A flag question to the configuration: true only when it answered true.
bool asked(IQvlMSSetpoints& setpoints, HRESULT (IQvlMSSetpoints::*question)(int32_t, VARIANT_BOOL*),
           int32_t index) {
    VARIANT_BOOL answer = VARIANT_FALSE;
    return SUCCEEDED((setpoints.*question)(index, &answer)) && answer != VARIANT_FALSE;
}

// The default of the opposite polarity's bank: integers negated, doubles
// times -1.0, every other type unchanged.
Variant negated(const Variant& value) {
    switch (value.vt()) {
    case VT_I2:
        return Variant(static_cast<int16_t>(-static_cast<int32_t>(value.iVal())));
    case VT_I4:
        return Variant(static_cast<int32_t>(-static_cast<int64_t>(value.lVal())));
    case VT_R8:
        return Variant(value.dblVal() * -1.0);
    default:
        return value;
    }
}

} // namespace

CQvlMSMethod::CQvlMSMethod(IQvlMSGeneral* general, MethodInterfaceType kind, bool addDefaultSignal)
    : general_(general), interfaceType_(kind) {
    CTraceScope scope(1, "CQvlMSMethod::CQvlMSMethodIQvlMSGeneral* pIQvlMSGeneral");
    if (general_) {
        general_.queryInterface(setpoints_);
        general_.queryInterface(calibrations_);
        general_.queryInterface(signals_);
        general_.queryInterface(dataDependent_);
    }
    if (setpoints_) {
        int32_t count = 0;
        if (SUCCEEDED(setpoints_->NumberOfSetpoints(&count)) && count > 0)
            numberOfParameters_ = count;
        if (SUCCEEDED(setpoints_->NumberOfMaxExperiments(&count)) && count > 0)
            scanSegmentLimit_ = count;
    }
    const bool tune = kind == kMethodTune;
    if (!tune) {
        // The configuration's default reference masses.
        for (int32_t polarity = 0; polarity < 2; ++polarity) {
            referenceMasses_[polarity] = std::make_unique<CReferenceMasses>();
            Variant masses;
            bool changed = false;
            if (calibrations_ && SUCCEEDED(calibrations_->GetReferenceMasses(polarity, &masses)))
                referenceMasses_[polarity]->Put(masses, &changed);
        }
    }
    auto segment = std::make_unique<CParameterBlock>(
        setpoints_.get(), tune ? kBlockTune : kBlockAcquisition, numberOfParameters_,
        tune ? kTuneBanks : scanSegmentLimit_);
    if (tune)
        for (int32_t bank = 1; bank < kTuneBanks; ++bank)
            segment->AppendScanSegment(true);
    storeDefaults(*segment);
    if (!tune) {
        signalList_ = std::make_unique<CSignals>(signals_.get());
        if (addDefaultSignal)
            signalList_->AddSignal(CSignalEntry::defaultSignal());
    }
    timeSegments_.push_back(std::move(segment));
    if (!tune)
        createDataDependentSegment();
}

CQvlMSMethod::CQvlMSMethod(IQvlMSCalibrations* calibrations)
    : calibrations_(calibrations), interfaceType_(kMethodCalibration),
      scanSegmentLimit_(kCalibrationColumns) {
    CTraceScope scope(1, "CQvlMSMethod::CQvlMSMethod(IQvlMSCalibrations* m_pIQvlMSCalibrations)");
    int32_t count = 0;
    if (calibrations_ && SUCCEEDED(calibrations_->NumberOfCalibrationValues(&count)) && count > 0)
        numberOfParameters_ = count;
    auto block = std::make_unique<CParameterBlock>(calibrations_.get(), numberOfParameters_);
    for (int32_t row = 0; row < numberOfParameters_; ++row) {
        Variant value;
        if (FAILED(calibrations_->CalibrationDefaultValue(row, &value)))
            continue;
        for (int32_t polarity = 0; polarity < kCalibrationColumns; ++polarity)
            block->PutValue(row, polarity, value, kStoreCalibration, nullptr, false);
    }
    // Linked whatever the last default did: a calibration method without
    // its block would refuse every calibration value for good.
    timeSegments_.push_back(std::move(block));
}

// Every parameter's default in the cells the method keeps for it: the
// acquisition method's scan segment 0 for a setpoint that is not
// tune-dependent; the tune method's four banks for one that is (the
// negative banks negated for a polarity-toggled, polarity-dependent one).
void CQvlMSMethod::storeDefaults(CParameterBlock& block) {
    if (!setpoints_)
        return;
    const bool tune = interfaceType_ == kMethodTune;
    for (int32_t p = 0; p < numberOfParameters_; ++p) {
        Variant value;
        if (FAILED(setpoints_->SetpointDefaultValue(p, &value)))
            continue;
        const bool tuneDependent = asked(*setpoints_, &IQvlMSSetpoints::SetpointIsTuneDependent, p);
        if (tune && tuneDependent) {
            block.PutValue(p, 0, value, kStoreTune, nullptr, false);
            block.PutValue(p, 2, value, kStoreTune, nullptr, false);
            const bool flip =
                asked(*setpoints_, &IQvlMSSetpoints::SetpointIsPolarityDependent, p) &&
                asked(*setpoints_, &IQvlMSSetpoints::SetpointPolarityToggle, p);
            const Variant opposite = flip ? negated(value) : value;
            block.PutValue(p, 1, opposite, kStoreTune, nullptr, false);
            block.PutValue(p, 3, opposite, kStoreTune, nullptr, false);
        } else if (!tune && !tuneDependent) {
            block.PutValue(p, 0, value, kStoreAcquisition, nullptr, false);
        }
    }
}

void CQvlMSMethod::createDataDependentSegment() {
    int32_t count = 0;
    if (dataDependent_ && SUCCEEDED(dataDependent_->NumberOfDDESetpoints(&count)) && count > 0)
        numberOfDDESetpoints_ = count;
    auto segment = std::make_unique<CParameterBlock>(dataDependent_.get(), kBlockDataDependent,
                                                     numberOfDDESetpoints_, 1);
    for (int32_t i = 0; i < numberOfDDESetpoints_; ++i) {
        Variant value;
        if (SUCCEEDED(dataDependent_->DDESetpointDefaultValue(i, &value)))
            segment->PutValue(i, 0, value, kStoreDataDependent, nullptr, false);
    }
    ddeSegments_.push_back(std::move(segment));
}

CQvlMSMethod::~CQvlMSMethod() {
    CTraceScope scope(1, "CQvlMSMethod::~CQvlMSMethod");
    scope.TracePrint("m_pDataDependentExperiments=0x%x", addressWord(nullptr));
    while (!timeSegments_.empty()) {
        timeSegments_.erase(timeSegments_.begin());
        scope.TracePrint("Delete m_ScanSegmentParameterList succeded");
    }
    while (!ddeSegments_.empty()) {
        ddeSegments_.erase(ddeSegments_.begin());
        scope.TracePrint("Delete m_DDESetpointList succeded");
    }
    referenceMasses_[0].reset();
    referenceMasses_[1].reset();
    signals_.reset();
    dataDependent_.reset();
    calibrations_.reset();
    setpoints_.reset();
    general_.reset();
    signalList_.reset();
}

HRESULT CQvlMSMethod::GetNumberOfScanSegments(int32_t ts, int32_t* count) const {
    if (!count)
        return E_POINTER;
    const CParameterBlock* block = RetrieveTimeSegmentParameters(ts);
    if (!block)
        return E_INVALIDARG;
    *count = block->scanSegmentsInUse();
    return S_OK;
}

CParameterBlock* CQvlMSMethod::RetrieveTimeSegmentParameters(int32_t ts) const {
    CTraceScope scope(6, "CQvlMSMethod::RetrieveTimeSegmentParameters");
    if (ts < 0 || ts >= GetNumberOfTimeSegments())
        return nullptr;
    return timeSegments_[static_cast<size_t>(ts)].get();
}

CParameterBlock* CQvlMSMethod::RetrieveDDESegmentParameters(int32_t segment) const {
    CTraceScope scope(6, "CQvlMSMethod::RetrieveDDESegmentParameters");
    if (segment < 0 || segment >= GetNumberOfDDESegments())
        return nullptr;
    return ddeSegments_[static_cast<size_t>(segment)].get();
}

HRESULT CQvlMSMethod::insertInto(SegmentList& list, std::unique_ptr<CParameterBlock> block,
                                 int32_t after) {
    if (!block || after < -1 || static_cast<int64_t>(after) + 1 > static_cast<int64_t>(list.size()))
        return E_FAIL;
    try {
        list.insert(list.begin() + (after + 1), std::move(block));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT CQvlMSMethod::removeFrom(SegmentList& list, int32_t index,
                                 std::unique_ptr<CParameterBlock>* removed) {
    if (index < 0 || static_cast<size_t>(index) >= list.size())
        return E_FAIL;
    std::unique_ptr<CParameterBlock> block = std::move(list[static_cast<size_t>(index)]);
    list.erase(list.begin() + index);
    if (removed)
        *removed = std::move(block);
    return S_OK;
}

HRESULT CQvlMSMethod::InsertTimeSegment(std::unique_ptr<CParameterBlock> block, int32_t after) {
    CTraceScope scope(7, "CMethod::InsertTimeSegment");
    return insertInto(timeSegments_, std::move(block), after);
}

HRESULT CQvlMSMethod::InsertDDESegment(std::unique_ptr<CParameterBlock> block, int32_t after) {
    CTraceScope scope(7, "CMethod::InsertDDESegment");
    return insertInto(ddeSegments_, std::move(block), after);
}

HRESULT CQvlMSMethod::RemoveTimeSegment(int32_t ts, std::unique_ptr<CParameterBlock>* removed) {
    CTraceScope scope(6, "CQvlMSMethod::RemoveTimeSegment");
    return removeFrom(timeSegments_, ts, removed);
}

HRESULT CQvlMSMethod::RemoveDDESegment(int32_t segment, std::unique_ptr<CParameterBlock>* removed) {
    CTraceScope scope(6, "CQvlMSMethod::RemoveDDESegment");
    return removeFrom(ddeSegments_, segment, removed);
}

HRESULT CQvlMSMethod::GetValue(int32_t index, int32_t ts, int32_t ss, Variant* value) const {
    if (!value)
        return E_POINTER;
    value->clear();
    const CParameterBlock* block = RetrieveTimeSegmentParameters(ts);
    if (!block || ss < 0 || ss >= block->scanSegmentsInUse() || index < 0 || index >= block->rows())
        return E_INVALIDARG;
    return block->GetValue(index, ss, value);
}

HRESULT CQvlMSMethod::PutValue(int32_t index, int32_t ts, int32_t ss, const Variant& value,
                               ValueStoreMode mode, int32_t* changed, bool substitutionAllowed) {
    if (changed)
        *changed = 0;
    CParameterBlock* block = RetrieveTimeSegmentParameters(ts);
    if (!block || ss < 0 || ss >= block->scanSegmentsInUse() || index < 0 || index >= block->rows())
        return E_INVALIDARG;
    return block->PutValue(index, ss, value, mode, changed, substitutionAllowed);
}

HRESULT CQvlMSMethod::GetDDEValue(int32_t segment, int32_t index, Variant* value) const {
    if (!value)
        return E_POINTER;
    value->clear();
    const CParameterBlock* block = RetrieveDDESegmentParameters(segment);
    if (!block || index < 0 || index >= block->rows())
        return E_INVALIDARG;
    return block->GetValue(index, 0, value);
}

HRESULT CQvlMSMethod::PutDDEValue(int32_t segment, int32_t index, const Variant& value,
                                  int32_t* changed, bool substitutionAllowed) {
    if (changed)
        *changed = 0;
    CParameterBlock* block = RetrieveDDESegmentParameters(segment);
    if (!block || index < 0 || index >= block->rows())
        return E_INVALIDARG;
    return block->PutValue(index, 0, value, kStoreDataDependent, changed, substitutionAllowed);
}

HRESULT CQvlMSMethod::CopyTuneValuesToFPSBanks() {
    if (!setpoints_)
        return E_POINTER;
    for (int32_t p = 0; p < numberOfParameters_; ++p) {
        VARIANT_BOOL tuneDependent = VARIANT_FALSE;
        HRESULT hr = setpoints_->SetpointIsTuneDependent(p, &tuneDependent);
        if (FAILED(hr))
            return hr;
        if (!tuneDependent)
            continue;
        for (int32_t bank = 0; bank < 2; ++bank) {
            Variant value;
            hr = GetValue(p, 0, bank, &value);
            if (SUCCEEDED(hr))
                hr = PutValue(p, 0, bank + 2, value, kStoreTune, nullptr, false);
            if (FAILED(hr))
                return hr;
        }
    }
    return S_OK;
}

HRESULT CQvlMSMethod::ParameterIndexFromName(const Bstr& name, int32_t* index) const {
    if (!index)
        return E_POINTER;
    return setpoints_ ? setpoints_->SetpointIndex(name, index) : E_POINTER;
}

HRESULT CQvlMSMethod::PutSignal(int32_t index, IQvlMSSignalObject* signal, int32_t* change) {
    return signalList_ ? signalList_->PutSignal(index, signal, change) : E_POINTER;
}

HRESULT CQvlMSMethod::AddSignal(CSignalEntry entry) {
    return signalList_ ? signalList_->AddSignal(std::move(entry)) : E_POINTER;
}

HRESULT CQvlMSMethod::GetSignal(int32_t index, IQvlMSSignalObject** signal) const {
    return signalList_ ? signalList_->GetSignal(index, signal) : E_POINTER;
}

HRESULT CQvlMSMethod::GetSignalAt(int32_t position, CSignalEntry* entry) const {
    return signalList_ ? signalList_->GetSignalAt(position, entry) : E_POINTER;
}

HRESULT CQvlMSMethod::GetSignalIdList(Variant* indexes) const {
    return signalList_ ? signalList_->GetSignalIdList(indexes) : E_POINTER;
}

HRESULT CQvlMSMethod::GetReferenceMasses(int32_t polarity, Variant* masses) const {
    const CReferenceMasses* list = referenceMasses_[polarity == 0 ? 0 : 1].get();
    return list ? list->Get(masses) : E_POINTER;
}

HRESULT CQvlMSMethod::PutReferenceMasses(int32_t polarity, const Variant& masses, bool* changed) {
    CTraceScope scope(7, "CQvlMSMethod::PutReferenceMasses");
    bool listChanged = false;
    CReferenceMasses* list = referenceMasses_[polarity == 0 ? 0 : 1].get();
    const HRESULT hr = list ? list->Put(masses, &listChanged) : E_POINTER;
    if (changed)
        *changed = listChanged;
    return hr;
}

HRESULT CQvlMSMethod::copySegments(IQvlMSSetpoints& source, IQvlMSDataDependentExperiments& dde) {
    CTraceScope scope(5, "CQvlMSMethod::CopySetpoints");
    int32_t count = 0;
    HRESULT hr = source.NumberOfTimeSegments(&count);
    if (FAILED(hr))
        return hr;
    try {
        if (GetNumberOfTimeSegments() < count)
            scope.TracePrint("Add new time segment");
        while (GetNumberOfTimeSegments() < count)
            timeSegments_.push_back(std::make_unique<CParameterBlock>(
                setpoints_.get(), kBlockAcquisition, numberOfParameters_, scanSegmentLimit_));
        if (GetNumberOfTimeSegments() > count)
            scope.TracePrint("Add delete time segment");
        while (GetNumberOfTimeSegments() > count)
            timeSegments_.pop_back();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    scope.TracePrint("Copy the Setpoints");
    for (int32_t ts = 0; ts < count; ++ts) {
        CParameterBlock& block = *timeSegments_[static_cast<size_t>(ts)];
        double start = 0.0;
        int32_t scans = 0;
        if (FAILED(hr = source.GetStartTimeSegment(ts, &start)) ||
            FAILED(hr = source.NumberOfScanSegments(ts, &scans)))
            return hr;
        if (scans < 1 || scans > block.capacity())
            return E_INVALIDARG;
        block.setStartTime(start);
        block.setScanSegmentsInUse(scans);
        for (int32_t p = 0; p < numberOfParameters_; ++p) {
            for (int32_t ss = 0; ss < scans; ++ss) {
                Variant value;
                if (FAILED(hr = source.get_SetpointValue(p, ts, ss, &value)) ||
                    FAILED(hr = block.PutValue(p, ss, value, kStoreAcquisition, nullptr, false)))
                    return hr;
            }
        }
    }

    int32_t segments = 0;
    int32_t setpoints = 0;
    if (FAILED(hr = dde.NumberOfDDESegments(&segments)) ||
        FAILED(hr = dde.NumberOfDDESetpoints(&setpoints)))
        return hr;
    scope.TracePrint("Adjust number of  the DDE segments: lNumberOfDDESegments=%d, "
                     "lNumberOfDDESegmentSource=%d",
                     GetNumberOfDDESegments(), segments);
    try {
        while (GetNumberOfDDESegments() < segments) {
            scope.TracePrint("Add new DDE segment");
            ddeSegments_.push_back(std::make_unique<CParameterBlock>(
                dataDependent_.get(), kBlockDataDependent, setpoints, 1));
        }
        while (GetNumberOfDDESegments() > segments) {
            scope.TracePrint("Add delete DDE segment");
            ddeSegments_.pop_back();
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    scope.TracePrint("Copy the DDE Setpoints");
    for (int32_t d = 0; d < segments; ++d) {
        scope.TracePrint("TimeSegment=%d", d);
        for (int32_t i = 0; i < setpoints; ++i) {
            Variant value;
            if (FAILED(hr = dde.get_DDEValues(d, i, &value)))
                return hr;
            scope.TracePrint("DDESetpointIndex=%d VariantType=%d", i, value.vt());
            if (FAILED(hr = PutDDEValue(d, i, value, nullptr, false)))
                return hr;
        }
    }
    return S_OK;
}

HRESULT CQvlMSMethod::copySignals(IQvlMSSignals& signals, IQvlMSCalibrations& calibrations) {
    CTraceScope scope(5, "CQvlMSMethod::CopySetpoints");
    if (!signalList_)
        return E_POINTER;
    scope.TracePrint("Copy Signals");
    signalList_->clear();
    Variant indexes;
    HRESULT hr = signals.GetSignalIndexes(&indexes);
    if (FAILED(hr))
        return hr;
    if (const SafeArray* array = indexes.parray(); array && indexes.vt() == (VT_ARRAY | VT_I4)) {
        int32_t low = 0, high = -1;
        if (FAILED(hr = array->lowerBound(1, &low)) || FAILED(hr = array->upperBound(1, &high)))
            return hr;
        for (int32_t at = low; at <= high; ++at) {
            Variant index;
            const int32_t position[] = {at};
            if (FAILED(hr = array->getElement(position, index)))
                return hr;
            ComPtr<IQvlMSSignalObject> signal;
            if (FAILED(hr = signals.GetSignal(index.lVal(), signal.put())) ||
                FAILED(hr = signalList_->PutSignal(index.lVal(), signal.get(), nullptr)))
                return hr;
        }
    }
    for (int32_t polarity = 0; polarity < 2; ++polarity) {
        bool changed = false;
        PutReferenceMasses(polarity, Variant(), &changed);
        Variant masses;
        if (FAILED(hr = calibrations.GetReferenceMasses(polarity, &masses)))
            return hr;
        if (!masses.isEmpty() && FAILED(hr = PutReferenceMasses(polarity, masses, &changed)))
            return hr;
        scope.TracePrint("Copy Reference Masses");
    }
    return S_OK;
}

HRESULT CQvlMSMethod::CopySetpoints(IUnknown* source) {
    CTraceScope scope(5, "CQvlMSMethod::CopySetpoints");
    if (!source)
        return E_POINTER;
    const ComPtr<IUnknown> unknown(source);
    ComPtr<IQvlMSSetpoints> setpoints;
    ComPtr<IQvlMSSignals> signals;
    ComPtr<IQvlMSCalibrations> calibrations;
    ComPtr<IQvlMSDataDependentExperiments> dde;
    HRESULT hr = S_OK;
    if (FAILED(hr = unknown.queryInterface(setpoints)) ||
        FAILED(hr = unknown.queryInterface(signals)) ||
        FAILED(hr = unknown.queryInterface(calibrations)) ||
        FAILED(hr = unknown.queryInterface(dde)))
        return hr;
    hr = copySegments(*setpoints, *dde);
    if (SUCCEEDED(hr))
        hr = copySignals(*signals, *calibrations);
    scope.TracePrint("hr=0x%x", static_cast<unsigned>(hr));
    return hr;
}

HRESULT CQvlMSMethod::ExchangeMethodHeaderBlock(MethodHeaderBlock* header, int direction) {
    CTraceScope scope(2, "CQvlMSMethod::ExchangeMethodHeaderBlock");
    scope.TracePrint("bClassToStructure=%d", direction);
    if (direction == 1) {
        *header = MethodHeaderBlock{};
        header->m_InterfaceType = interfaceType_;
        header->m_lNumberOfTimeSegments = GetNumberOfTimeSegments();
        header->m_lNumberOfParameters = numberOfParameters_;
        header->m_lMaxScanSegments = scanSegmentLimit_;
        header->m_lNumberOfSignals = GetNumberOfSignals();
        header->m_lNumberOfDDESegments = GetNumberOfDDESegments();
        header->m_lNumberOfDDESetpoints = numberOfDDESetpoints_;
        return S_OK;
    }
    interfaceType_ = static_cast<MethodInterfaceType>(header->m_InterfaceType);
    numberOfParameters_ = header->m_lNumberOfParameters;
    if (header->m_lMaxScanSegments >= 1 && header->m_lMaxScanSegments <= scanSegmentLimit_)
        scanSegmentLimit_ = header->m_lMaxScanSegments;
    numberOfDDESetpoints_ = header->m_lNumberOfDDESetpoints;
    try {
        if (header->m_lNumberOfTimeSegments > 1) {
            scope.TracePrint("Append time segment is needed: %d", header->m_lNumberOfTimeSegments);
            for (int32_t i = 1; i < header->m_lNumberOfTimeSegments; ++i) {
                HRESULT hr = InsertTimeSegment(
                    std::make_unique<CParameterBlock>(*timeSegments_.front()), i - 1);
                if (FAILED(hr))
                    return hr;
            }
        }
        if (header->m_lNumberOfDDESegments > 1 && !ddeSegments_.empty()) {
            scope.TracePrint("Append dde segments is needed: %d", header->m_lNumberOfDDESegments);
            for (int32_t i = 1; i < header->m_lNumberOfDDESegments; ++i) {
                HRESULT hr = InsertDDESegment(
                    std::make_unique<CParameterBlock>(*ddeSegments_.front()), i - 1);
                if (FAILED(hr))
                    return hr;
            }
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}
