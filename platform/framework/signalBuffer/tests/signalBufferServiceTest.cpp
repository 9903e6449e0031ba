// The signal buffer service as its clients and observers use it: calls from
// a client thread answered by the service's loop, observers told on their
// own event-loop threads, and the refusal of malformed data.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "BrolSignalBuffer.h"
#include "QvlTskMTCalc.h"
#include "RecordingSignalBufferService.h"
#include "safeArray.h"

namespace {

constexpr SignalBufferCookie kCookie = 0x1234;

Variant doubles(std::initializer_list<double> values) {
    SafeArray array = SafeArray::vector(VT_R8, static_cast<uint32_t>(values.size()));
    std::copy(values.begin(), values.end(), array.data<double>().begin());
    return Variant(std::move(array));
}

Variant longs(std::initializer_list<int32_t> values) {
    SafeArray array = SafeArray::vector(VT_I4, static_cast<uint32_t>(values.size()));
    std::copy(values.begin(), values.end(), array.data<int32_t>().begin());
    return Variant(std::move(array));
}

Variant title(const char* text) {
    SafeArray array = SafeArray::vector(VT_BSTR, 1);
    array.data<Bstr>()[0] = Bstr(text);
    return Variant(std::move(array));
}

// An observer whose calls land on the thread of its own executor.
class Observer : public ComObjectRoot, public IBrolSignalBufferEvents {
  public:
    using Interfaces = ComInterfaces<ComInterface<IBrolSignalBufferEvents>>;
    HRESULT OnDeviceChanged(SignalBufferCookie) override { return note(devices); }
    HRESULT OnSpectrumChanged(SignalBufferCookie, int32_t) override { return note(spectra); }
    HRESULT OnSignalChanged(SignalBufferCookie, int32_t) override { return note(signals); }

    std::atomic<int> devices{0}, spectra{0}, signals{0};
    std::atomic<bool> offThread{false};
    std::thread::id expected;

  private:
    HRESULT note(std::atomic<int>& counter) {
        if (std::this_thread::get_id() != expected)
            offThread = true;
        ++counter;
        return S_OK;
    }
};

class SignalBufferServiceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(createInstance(CLSID_BrolSignalBuffer, service, CLSCTX_LOCAL_SERVER), S_OK);
        ASSERT_EQ(service.queryInterface(spectrum), S_OK);
        ASSERT_EQ(service.queryInterface(view), S_OK);
    }
    void addDeviceWithStreams() {
        ASSERT_EQ(service->AddDevice(Bstr("Q-TOF"), 1, kCookie), S_OK);
        ASSERT_EQ(spectrum->AddSpectrumDevice(Bstr("Q-TOF"), 2, kCookie), S_OK);
        ASSERT_EQ(service->AddStream(kCookie, kProfileStream, 0, 1, Bstr("Profile"), 0), S_OK);
        ASSERT_EQ(spectrum->AddSpectrumStream(kCookie, kProfileStream, Variant("MT,PF,SP")), S_OK);
        ASSERT_EQ(service->AddStream(kCookie, kCentroidStream, 0, 0, Bstr("Centroid"), 1), S_OK);
        ASSERT_EQ(spectrum->AddSpectrumStream(kCookie, kCentroidStream, Variant("SP")), S_OK);
    }
    ComPtr<IBrolSignalBuffer> service;
    ComPtr<IBrolTOFSpectrum> spectrum;
    ComPtr<IBrolSignalBufferView> view;
};

TEST_F(SignalBufferServiceTest, ProfileSpectrumKeepsTheLatestWithMassesFromThePolarityCalculator) {
    addDeviceWithStreams();
    ComPtr<IQvlTskMTCalc> positive, negative;
    ASSERT_EQ(createInstance(CLSID_QvlTskMTCalc, positive), S_OK);
    ASSERT_EQ(createInstance(CLSID_QvlTskMTCalc, negative), S_OK);
    ASSERT_EQ(spectrum->SetMassCalculators(kCookie, kProfileStream, positive.get(), negative.get()),
              S_OK);
    ASSERT_EQ(spectrum->SetSpectrumXRange(kCookie, kProfileStream, 100.0, 5000.0), S_OK);
    const Variant empty;
    ASSERT_EQ(spectrum->AddTOFProfileSpectrumData(kCookie, kProfileStream, Variant(1000.0),
                                                  Variant(0.5), longs({1, 2, 3}), title("first"),
                                                  empty, empty, 0, empty, empty),
              S_OK);
    ASSERT_EQ(spectrum->AddTOFProfileSpectrumData(kCookie, kProfileStream, Variant(2000.0),
                                                  Variant(0.5), longs({7, 8}), title("second"),
                                                  empty, empty, 0, empty, empty),
              S_OK);
    TofSpectrumSnapshot latest;
    ASSERT_EQ(view->GetSpectrum(kCookie, kProfileStream, &latest), S_OK);
    EXPECT_TRUE(latest.present);
    EXPECT_EQ(latest.title, "second");
    EXPECT_EQ(latest.intensities, (std::vector<int32_t>{7, 8}));
    EXPECT_EQ(latest.timesNs, (std::vector<double>{2000.0, 2000.5}));
    ASSERT_EQ(latest.masses.size(), 2u);
    double expected = 0.0;
    ASSERT_EQ(positive->ConvertTimeToMass(2000.5, &expected), S_OK);
    EXPECT_DOUBLE_EQ(latest.masses[1], expected);
    EXPECT_EQ(latest.xMinimum, 100.0);
    EXPECT_EQ(latest.xMaximum, 5000.0);

    ASSERT_EQ(spectrum->ClearSpectrum(kCookie, kProfileStream), S_OK);
    ASSERT_EQ(view->GetSpectrum(kCookie, kProfileStream, &latest), S_OK);
    EXPECT_FALSE(latest.present);
    EXPECT_TRUE(latest.intensities.empty());
    EXPECT_EQ(latest.xMaximum, 5000.0); // the range outlives a clear
}

TEST_F(SignalBufferServiceTest, MalformedDataAndUnknownNamesAreRefused) {
    const Variant empty;
    EXPECT_EQ(service->AddStream(kCookie, kProfileStream, 0, 1, Bstr("Profile"), 0), E_INVALIDARG);
    addDeviceWithStreams();
    EXPECT_EQ(service->AddDevice(Bstr("again"), 1, kCookie), E_INVALIDARG);
    EXPECT_EQ(spectrum->AddTOFProfileSpectrumData(kCookie, 103, Variant(0.0), Variant(1.0),
                                                  longs({1}), title("t"), empty, empty, 0, empty,
                                                  empty),
              E_INVALIDARG);
    EXPECT_EQ(spectrum->AddTOFProfileSpectrumData(kCookie, kProfileStream, Variant(0.0),
                                                  Variant(1.0), doubles({1.0}), title("t"), empty,
                                                  empty, 0, empty, empty),
              E_INVALIDARG);
    EXPECT_EQ(spectrum->AddTOFCentroidedSpectrumData(kCookie, kCentroidStream, doubles({1, 2}),
                                                     doubles({1}), longs({1, 2}), title("t"), empty,
                                                     empty, -1, empty, empty),
              E_INVALIDARG);
    EXPECT_EQ(spectrum->SetSpectrumXRange(kCookie, kProfileStream, 5.0, 5.0), E_INVALIDARG);
    ASSERT_EQ(service->AddNewSignal(kCookie, 30, Bstr("TIC"), Bstr(""), 100), S_OK);
    EXPECT_EQ(service->AddNewSignal(kCookie, 30, Bstr("TIC"), Bstr(""), 100), E_INVALIDARG);
    EXPECT_EQ(service->AddSignalXYData(kCookie, 30, doubles({1, 2}), doubles({1})), E_INVALIDARG);
    EXPECT_EQ(service->AddSignalXYData(kCookie, 31, doubles({1}), doubles({1})), E_INVALIDARG);
    EXPECT_EQ(service->ClearSignal(kCookie + 1, 30), E_INVALIDARG);
}

TEST_F(SignalBufferServiceTest, SignalsCollectPointsUntilClearedAndKeepTheirRuns) {
    addDeviceWithStreams();
    ASSERT_EQ(service->AddNewSignal(kCookie, 31, Bstr("EIC 500"), Bstr(""), 100), S_OK);
    ASSERT_EQ(service->SetSignalYRange(kCookie, 31, 10.0, 100.0), S_OK);
    ASSERT_EQ(service->AddSignalXYData(kCookie, 31, doubles({0.1, 0.2}), doubles({5, 6})), S_OK);
    ASSERT_EQ(service->AddSignalXYData(kCookie, 31, doubles({0.3}), doubles({7})), S_OK);
    ASSERT_EQ(service->StartSignalRun(kCookie, 31, 1.5), S_OK);
    ASSERT_EQ(service->RenameSignal(kCookie, 31, Bstr("EIC 501")), S_OK);
    SignalSnapshot signal;
    ASSERT_EQ(view->GetSignal(kCookie, 31, &signal), S_OK);
    EXPECT_EQ(signal.label, "EIC 501");
    EXPECT_EQ(signal.x, (std::vector<double>{0.1, 0.2, 0.3}));
    EXPECT_EQ(signal.y, (std::vector<double>{5, 6, 7}));
    EXPECT_EQ(signal.runs, 1);
    EXPECT_EQ(signal.runOffsetMinutes, 1.5);
    EXPECT_EQ(signal.yMaximum, 100.0);
    ASSERT_EQ(service->ClearSignal(kCookie, 31), S_OK);
    ASSERT_EQ(view->GetSignal(kCookie, 31, &signal), S_OK);
    EXPECT_TRUE(signal.x.empty());
    ASSERT_EQ(service->DeleteSignal(kCookie, 31), S_OK);
    std::vector<int32_t> ids{1};
    ASSERT_EQ(view->GetSignalIds(kCookie, &ids), S_OK);
    EXPECT_TRUE(ids.empty());
    ASSERT_EQ(service->RemoveDevice(kCookie), S_OK);
    std::vector<SignalBufferCookie> devices{1};
    ASSERT_EQ(view->GetDevices(&devices), S_OK);
    EXPECT_TRUE(devices.empty());
}

// A client thread pushes while an observer, advised on an event-loop thread
// of its own, is told of every change on that thread.
TEST_F(SignalBufferServiceTest, ClientThreadCallsReachAnObserverOnItsEventLoop) {
    auto observerLoop = ThreadExecutor::start("observer");
    ComPtr<Observer> observer = makeComObject<Observer>();
    observer->expected = observerLoop->threadId();
    ComPtr<IConnectionPointContainer> container;
    ASSERT_EQ(service.queryInterface(container), S_OK);
    ComPtr<IConnectionPoint> point;
    ASSERT_EQ(container->FindConnectionPoint(IBrolSignalBufferEvents::iid, point.put()), S_OK);
    uint32_t cookie = 0;
    std::promise<HRESULT> advised;
    observerLoop->post([&] {
        advised.set_value(
            point->Advise(static_cast<IBrolSignalBufferEvents*>(observer.get()), &cookie));
    });
    ASSERT_EQ(advised.get_future().get(), S_OK);

    constexpr int kPoints = 200;
    std::thread client([&] {
        EXPECT_EQ(service->AddDevice(Bstr("Q-TOF"), 1, kCookie), S_OK);
        EXPECT_EQ(service->AddNewSignal(kCookie, 30, Bstr("TIC"), Bstr(""), 100), S_OK);
        for (int i = 0; i < kPoints; ++i)
            EXPECT_EQ(
                service->AddSignalXYData(kCookie, 30, doubles({i / 60.0}), doubles({1.0 * i})),
                S_OK);
    });
    client.join();
    // Everything the client was answered is visible to a reader at once.
    SignalSnapshot signal;
    ASSERT_EQ(view->GetSignal(kCookie, 30, &signal), S_OK);
    EXPECT_EQ(signal.y.size(), static_cast<size_t>(kPoints));
    for (int i = 0; i < 500 && observer->signals.load() < kPoints + 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(observer->devices.load(), 1);
    EXPECT_EQ(observer->signals.load(), kPoints + 1);
    EXPECT_FALSE(observer->offThread.load());
    std::promise<HRESULT> unadvised;
    observerLoop->post([&] { unadvised.set_value(point->Unadvise(cookie)); });
    EXPECT_EQ(unadvised.get_future().get(), S_OK);
    observerLoop->stop();
}

TEST(RecordingSignalBufferTest, RecordsFailsAndHangsOnCommand) {
    ComPtr<signalBufferService::RecordingSignalBuffer> fake =
        makeComObject<signalBufferService::RecordingSignalBuffer>();
    fake->setResult("ClearSignal", E_FAIL);
    EXPECT_EQ(fake->ClearSignal(0xab, 30), E_FAIL);
    EXPECT_EQ(fake->AddSignalXYData(0xab, 30, doubles({0.5}), doubles({2})), S_OK);
    fake->hangOn("ClearSpectrum");
    std::thread caller([&] { EXPECT_EQ(fake->ClearSpectrum(0xab, 101), S_OK); });
    for (int i = 0; i < 500 && fake->hungCalls() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(fake->hungCalls(), 1);
    fake->releaseHangs();
    caller.join();
    EXPECT_EQ(fake->calls(),
              (std::vector<std::string>{"ClearSignal(ab,30)", "AddSignalXYData(ab,30,[0.5],[2])",
                                        "ClearSpectrum(ab,101)"}));
}

} // namespace
