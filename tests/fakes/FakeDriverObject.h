// A driver object for tests of the data instance: like the driver's COM
// class it makes the process's data instance when there is none and
// registers with it (AddClient) when made, and unregisters when it goes.
// It records every host notification, every report (the fields of the
// error report it was handed, with OnError or OnEvent), every spectrum
// event and every method-object notification forwarded to it, and answers
// the data-access reads of the reports from a table. Like the driver's
// control interface it answers GetNextSpectrum and GetNextTuneProfile
// through the shared waits (clientWaits.h: 50,000 ms on the process clock,
// so a test's clock moves them). A mutex guards the records: the worker and
// test threads call it at once.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "BrolErrorReport.h"
#include "ChangeSignal.h"
#include "instance/IDriverObject.h"

class CDataInstance;

struct RecordedNotification {
    std::string location;
    std::string type;
    Variant value;
};

struct RecordedReport {
    bool error = false; // OnError, else OnEvent
    ErrorReportFields fields;
};

struct RecordedSpectrum {
    double tic = 0.0;
    double minutes = 0.0;
    int32_t experiment = 0;
    std::vector<double> masses;      // the VT_R8 array's elements (empty for another type)
    std::vector<int32_t> abundances; // the VT_I4 array's elements
};

class FakeDriverObject : public IDriverObject {
  public:
    // Registers with the process's data instance (made when there is none).
    FakeDriverObject();
    // Virtual: tests derive drivers of their own from it.
    virtual ~FakeDriverObject();
    FakeDriverObject(const FakeDriverObject&) = delete;
    FakeDriverObject& operator=(const FakeDriverObject&) = delete;

    HRESULT addResult() const { return addResult_; }
    HRESULT deleteResult() const { return deleteResult_; }
    // Unregisters now (the destructor then does nothing).
    HRESULT unregister();

    std::vector<RecordedNotification> notifications() const;
    std::vector<RecordedNotification> notificationsAt(const std::string& location) const;
    // The last host run state notified (REG[ACTUAL].OBJ[1].NDR[RUNSTATE]), -1 before any.
    int32_t lastRunState() const;
    std::vector<RecordedReport> reports() const;
    std::vector<RecordedNotification> intercepted() const;
    std::vector<RecordedSpectrum> spectra() const;
    size_t exchanged() const;
    void clear();
    // Waits until `predicate` holds for the records (or timeoutMs passes).
    bool waitFor(const std::function<bool(const FakeDriverObject&)>& predicate, unsigned timeoutMs);
    // The answer of a data-access location (upper case).
    void setDataAccess(const std::string& location, Variant value);

    HRESULT NotifyChanged(const Bstr& location, const Bstr& type, const Variant& value) override;
    HRESULT Fire_OnError(IDispatch* report) override;
    HRESULT Fire_OnEvent(IDispatch* report) override;
    HRESULT Fire_SpectrumAsPairs(double tic, double minutes, int32_t experiment, Variant masses,
                                 Variant abundances, Variant metadata) override;
    HRESULT DataAccessGet(const Bstr& location, int32_t element, Variant* value) override;
    HRESULT MyNotifyCreated(int32_t cookie, const Bstr& location, const Bstr& format,
                            const Variant& value) override;
    HRESULT MyNotifyDeleted(int32_t cookie, const Bstr& location) override;
    HRESULT MyNotifyChanged(int32_t cookie, const Bstr& location, const Bstr& format,
                            const Variant& value) override;
    HRESULT MyNotifyExchanged(int32_t cookie, const Bstr& oldLocation,
                              const Bstr& newLocation) override;

    // The control interface's two waits; every output may be null. The
    // metadata stays empty (the driver's COM class fills it).
    HRESULT GetNextSpectrum(double* tic, double* minutes, int32_t* experiment, Variant* masses,
                            Variant* abundances, Variant* metadata, double* startNs, double* endNs);
    HRESULT GetNextTuneProfile(Variant* masses, Variant* intensities);

  private:
    HRESULT record(bool error, IDispatch* report);
    HRESULT intercept(const Bstr& location, const Bstr& format, const Variant& value);

    mutable std::mutex mutex_;
    ChangeSignal signal_;
    std::vector<RecordedNotification> notifications_;
    std::vector<RecordedReport> reports_;
    std::vector<RecordedNotification> intercepted_;
    std::vector<RecordedSpectrum> spectra_;
    size_t exchanged_ = 0;
    std::map<std::string, Variant> dataAccess_;
    HRESULT addResult_ = E_FAIL;
    HRESULT deleteResult_ = E_FAIL;
    bool registered_ = false;
};
