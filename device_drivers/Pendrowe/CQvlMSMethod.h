// CQvlMSMethod: the values of one method (the acquisition method, the tune
// setpoints or the calibration values), kept in value grids by parameter
// index, time segment and scan segment; an acquisition method also keeps its
// data-dependent segments, its signals and the reference masses of both
// polarities. Names, limits, types, defaults and dependencies
// belong to the instrument configuration server, which the method asks
// through the interfaces it was made from. No lock of its own: the method
// object's data lock is held by every caller.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "CParameterBlock.h"
#include "CSignals.h"
#include "QvlMSParameterInterfaces.h"
#include "comPtr.h"
#include "methodStream.h"

enum MethodInterfaceType : int32_t {
    kMethodAcquisition = 0,
    kMethodTune = 1,
    kMethodCalibration = 2,
};

class CQvlMSMethod {
  public:
    // An acquisition (kind 0) or tune (kind 1) method from the general
    // interface, which it asks for the other configuration interfaces. A
    // null interface makes a method without parameters.
    CQvlMSMethod(IQvlMSGeneral* general, MethodInterfaceType kind, bool addDefaultSignal);
    // The calibration method.
    explicit CQvlMSMethod(IQvlMSCalibrations* calibrations);
    virtual ~CQvlMSMethod();
    CQvlMSMethod(const CQvlMSMethod&) = delete;
    CQvlMSMethod& operator=(const CQvlMSMethod&) = delete;

    MethodInterfaceType interfaceType() const { return interfaceType_; }
    int32_t numberOfParameters() const { return numberOfParameters_; }
    int32_t numberOfDDESetpoints() const { return numberOfDDESetpoints_; }
    int32_t scanSegmentLimit() const { return scanSegmentLimit_; }

    int32_t GetNumberOfTimeSegments() const { return static_cast<int32_t>(timeSegments_.size()); }
    int32_t GetNumberOfDDESegments() const { return static_cast<int32_t>(ddeSegments_.size()); }
    // E_INVALIDARG when the time segment does not exist.
    HRESULT GetNumberOfScanSegments(int32_t ts, int32_t* count) const;

    // The segment's grid, or null outside the list.
    CParameterBlock* RetrieveTimeSegmentParameters(int32_t ts) const;
    CParameterBlock* RetrieveDDESegmentParameters(int32_t segment) const;
    // Links the block after segment `after` (-1: at the front); it takes
    // number after + 1. E_FAIL when fewer than after + 1 segments exist.
    HRESULT InsertTimeSegment(std::unique_ptr<CParameterBlock> block, int32_t after);
    HRESULT InsertDDESegment(std::unique_ptr<CParameterBlock> block, int32_t after);
    // Unlinks segment i and hands it out (destroys it when removed is null);
    // E_FAIL when it does not exist.
    HRESULT RemoveTimeSegment(int32_t ts, std::unique_ptr<CParameterBlock>* removed = nullptr);
    HRESULT RemoveDDESegment(int32_t segment, std::unique_ptr<CParameterBlock>* removed = nullptr);

    // Values: E_INVALIDARG for a missing segment, a scan segment outside
    // those in use or a parameter outside the grid.
    HRESULT GetValue(int32_t index, int32_t ts, int32_t ss, Variant* value) const;
    HRESULT PutValue(int32_t index, int32_t ts, int32_t ss, const Variant& value,
                     ValueStoreMode mode, int32_t* changed, bool substitutionAllowed);
    HRESULT GetDDEValue(int32_t segment, int32_t index, Variant* value) const;
    HRESULT PutDDEValue(int32_t segment, int32_t index, const Variant& value, int32_t* changed,
                        bool substitutionAllowed);

    // The time segments or the data-dependent segments, for the operations
    // that treat both lists alike.
    enum class Segments { Time, DataDependent };
    int32_t GetNumberOf(Segments which) const { return static_cast<int32_t>(list(which).size()); }
    CParameterBlock* Retrieve(Segments which, int32_t i) const {
        return which == Segments::Time ? RetrieveTimeSegmentParameters(i)
                                       : RetrieveDDESegmentParameters(i);
    }
    HRESULT Insert(Segments which, std::unique_ptr<CParameterBlock> block, int32_t after) {
        return which == Segments::Time ? InsertTimeSegment(std::move(block), after)
                                       : InsertDDESegment(std::move(block), after);
    }
    HRESULT Remove(Segments which, int32_t i, std::unique_ptr<CParameterBlock>* removed = nullptr) {
        return which == Segments::Time ? RemoveTimeSegment(i, removed)
                                       : RemoveDDESegment(i, removed);
    }

    // Signals (E_POINTER for a method without a signal list: tune, calibration).
    HRESULT PutSignal(int32_t index, IQvlMSSignalObject* signal, int32_t* change);
    HRESULT AddSignal(CSignalEntry entry);
    HRESULT GetSignal(int32_t index, IQvlMSSignalObject** signal) const;
    HRESULT GetSignalAt(int32_t position, CSignalEntry* entry) const;
    HRESULT GetSignalIdList(Variant* indexes) const;
    int32_t GetNumberOfSignals() const { return signalList_ ? signalList_->count() : 0; }
    // Reference masses of polarity 0, or of polarity 1 for any other value
    // (E_POINTER for a method without them).
    HRESULT GetReferenceMasses(int32_t polarity, Variant* masses) const;
    HRESULT PutReferenceMasses(int32_t polarity, const Variant& masses, bool* changed);

    // Everything of an acquisition method from an object answering the
    // parameter interfaces (another method object, the driver): segments,
    // values, data-dependent values, signals, reference masses. Stops at the
    // first failure and answers it; what was copied stays.
    HRESULT CopySetpoints(IUnknown* source);

    // Direction 1: the method's counts into the header; direction 0: the
    // header's into a method just made (each list holding one segment),
    // which gets that many time and data-dependent segments, copies of its
    // first. A scan-segment limit outside 1 to the configuration's is not
    // taken over: the grids were made with the configuration's.
    HRESULT ExchangeMethodHeaderBlock(MethodHeaderBlock* header, int direction);

    // Tune method: banks 0 and 1 of every tune-dependent setpoint copied
    // into banks 2 and 3 (the fast polarity switching pair).
    HRESULT CopyTuneValuesToFPSBanks();
    // The configuration's index of a setpoint name.
    HRESULT ParameterIndexFromName(const Bstr& name, int32_t* index) const;

    // Answers the previous state.
    bool SetModified(bool modified) { return std::exchange(modified_, modified); }
    bool IsModified() const { return modified_; }

    IQvlMSSetpoints* setpoints() const { return setpoints_.get(); }
    IQvlMSGeneral* general() const { return general_.get(); }
    IQvlMSCalibrations* calibrations() const { return calibrations_.get(); }
    IQvlMSDataDependentExperiments* dataDependent() const { return dataDependent_.get(); }
    IQvlMSSignals* signals() const { return signals_.get(); }

  private:
    using SegmentList = std::vector<std::unique_ptr<CParameterBlock>>;
    const SegmentList& list(Segments which) const {
        return which == Segments::Time ? timeSegments_ : ddeSegments_;
    }
    HRESULT copySegments(IQvlMSSetpoints& setpoints, IQvlMSDataDependentExperiments& dde);
    HRESULT copySignals(IQvlMSSignals& signals, IQvlMSCalibrations& calibrations);
    static HRESULT insertInto(SegmentList& list, std::unique_ptr<CParameterBlock> block,
                              int32_t after);
    static HRESULT removeFrom(SegmentList& list, int32_t index,
                              std::unique_ptr<CParameterBlock>* removed);
    void storeDefaults(CParameterBlock& block);
    void createDataDependentSegment();

    ComPtr<IQvlMSSetpoints> setpoints_;
    ComPtr<IQvlMSGeneral> general_;
    ComPtr<IQvlMSSignals> signals_;
    ComPtr<IQvlMSCalibrations> calibrations_;
    ComPtr<IQvlMSDataDependentExperiments> dataDependent_;
    // Acquisition method only: by polarity, and the signal list.
    std::unique_ptr<CReferenceMasses> referenceMasses_[2];
    std::unique_ptr<CSignals> signalList_;
    MethodInterfaceType interfaceType_ = kMethodAcquisition;
    int32_t numberOfParameters_ = 0;
    int32_t numberOfDDESetpoints_ = 0;
    int32_t scanSegmentLimit_ = 1; // column capacity of an acquisition time segment
    SegmentList timeSegments_;
    SegmentList ddeSegments_;
    bool modified_ = false;
};
