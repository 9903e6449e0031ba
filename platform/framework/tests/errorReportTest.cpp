#include <gtest/gtest.h>

#include <thread>

#include "BrolErrorReport.h"
#include "IBrolNotifyDevice.h"
#include "classRegistry.h"
#include "connectionPoint.h"
#include "executor.h"

namespace {

// A host's sink: keeps the fields of each report it receives.
class CDeviceSink : public ComObjectRoot, public IBrolNotifyDevice {
  public:
    using Interfaces = ComInterfaces<ComInterface<IBrolNotifyDevice>>;
    HRESULT OnError(IDispatch* report) override { return keep(report, errors); }
    HRESULT OnEvent(IDispatch* report) override { return keep(report, events); }
    std::vector<ErrorReportFields> errors, events;

  private:
    HRESULT keep(IDispatch* report, std::vector<ErrorReportFields>& into) {
        ComPtr<IBrolErrorReport> fields = ComPtr<IDispatch>(report).as<IBrolErrorReport>();
        if (!fields)
            return E_NOINTERFACE;
        into.emplace_back();
        return fields->GetFields(&into.back());
    }
};

// The raising side, as the driver object holds its device connection point.
class CReporter : public ComObjectRoot, public IConnectionPointContainer {
  public:
    using Interfaces = ComInterfaces<ComInterface<IConnectionPointContainer>>;
    CReporter() : device(static_cast<IConnectionPointContainer&>(*this), objectLock()) {}
    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override {
        return findConnectionPoint(iid, point, device);
    }
    ConnectionPoint<IBrolNotifyDevice> device;
};

TEST(ErrorReport, ASinkReadsTheReportItWasRaisedWith) {
    auto owner = std::make_shared<QueueExecutor>();
    ExecutorBinding binding(owner);
    ComPtr<CDeviceSink> sink = makeComObject<CDeviceSink>();
    ComPtr<CReporter> reporter = makeComObject<CReporter>();
    uint32_t cookie = 0;
    ASSERT_EQ(reporter->device.Advise(sink->rootIdentity(), &cookie), S_OK);

    // The worker thread fills a report and raises it; the host's thread reads it.
    std::thread worker([&] {
        ComPtr<IBrolErrorReport> report;
        ASSERT_EQ(createInstance(CLSID_BrolErrorReport, report), S_OK);
        ASSERT_EQ(report->Fill("No more than nine driver objects.", kReportSeverityInformation,
                               "R4801A_1 (US00000000)", "Marrowick:1:1", 2, 0, 0, 0, 0, 56601, 0),
                  S_OK);
        ComPtr<IDispatch> dispatch = report.as<IDispatch>();
        EXPECT_EQ(reporter->device.raise(
                      [dispatch](IBrolNotifyDevice& s) { return s.OnEvent(dispatch.get()); }),
                  S_OK);
    });
    worker.join();
    EXPECT_TRUE(sink->events.empty());
    owner->pump();
    ASSERT_EQ(sink->events.size(), 1u);
    const ErrorReportFields& f = sink->events[0];
    EXPECT_EQ(f.message.str(), "No more than nine driver objects.");
    EXPECT_EQ(f.severity, 64);
    EXPECT_EQ(f.component.str(), "R4801A_1 (US00000000)");
    EXPECT_EQ(f.origin.str(), "Marrowick:1:1");
    EXPECT_EQ(f.kind, 2);
    EXPECT_EQ(f.sourceCode, 56601);
    EXPECT_TRUE(sink->errors.empty());
}

TEST(ErrorReport, OnlyTheTwoSeveritiesAreTaken) {
    ComPtr<IBrolErrorReport> report;
    ASSERT_EQ(createInstance(CLSID_BrolErrorReport, report), S_OK);
    EXPECT_EQ(report->Fill("x", 1, "", "", 2, 0, 0, 0, 0, 56601, 0), E_INVALIDARG);
    EXPECT_EQ(report->Fill("x", kReportSeverityError, "", "", 2, 0, 0, 0, 0, 56618, 0), S_OK);
    ErrorReportFields fields;
    EXPECT_EQ(report->GetFields(&fields), S_OK);
    EXPECT_EQ(fields.severity, 32);
    EXPECT_EQ(report->GetFields(nullptr), E_POINTER);
}

} // namespace
