// A client of the real signal buffer service as the driver's bridge is: one
// device with a profile stream whose m/z come from a default mass-time
// calculator, and profile spectra pushed from the test's thread.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "BrolSignalBuffer.h"
#include "QvlTskMTCalc.h"
#include "safeArray.h"

class SignalBufferFeeder {
  public:
    static constexpr SignalBufferCookie kDevice = 0x5150;

    SignalBufferFeeder() {
        EXPECT_EQ(createInstance(CLSID_BrolSignalBuffer, service, CLSCTX_LOCAL_SERVER), S_OK);
        EXPECT_EQ(service.queryInterface(spectrum), S_OK);
        EXPECT_EQ(service->AddDevice(Bstr("Q-TOF"), 1, kDevice), S_OK);
        EXPECT_EQ(spectrum->AddSpectrumDevice(Bstr("Q-TOF"), 2, kDevice), S_OK);
        EXPECT_EQ(service->AddStream(kDevice, kProfileStream, 0, 1, Bstr("Profile"), 0), S_OK);
        EXPECT_EQ(spectrum->AddSpectrumStream(kDevice, kProfileStream, Variant("MT,PF,SP")), S_OK);
        EXPECT_EQ(createInstance(CLSID_QvlTskMTCalc, calculator), S_OK);
        EXPECT_EQ(spectrum->SetMassCalculators(kDevice, kProfileStream, calculator.get(),
                                               calculator.get()),
                  S_OK);
    }
    // A profile spectrum from holdOff (ns) in steps of xScale (ns).
    void push(const std::vector<int32_t>& intensities, double holdOffNs = 10000.0,
              double xScaleNs = 0.5, const char* title = "spectrum") {
        SafeArray y = SafeArray::vector(VT_I4, static_cast<uint32_t>(intensities.size()));
        std::copy(intensities.begin(), intensities.end(), y.data<int32_t>().begin());
        SafeArray titles = SafeArray::vector(VT_BSTR, 1);
        titles.data<Bstr>()[0] = Bstr(title);
        const Variant empty;
        EXPECT_EQ(spectrum->AddTOFProfileSpectrumData(kDevice, kProfileStream, Variant(holdOffNs),
                                                      Variant(xScaleNs), Variant(std::move(y)),
                                                      Variant(std::move(titles)), empty, empty, 0,
                                                      empty, empty),
                  S_OK);
    }
    // The m/z of a sample as the service computes it.
    double massAt(size_t index, double holdOffNs = 10000.0, double xScaleNs = 0.5) const {
        double mass = 0.0;
        EXPECT_EQ(
            calculator->ConvertTimeToMass(holdOffNs + xScaleNs * static_cast<double>(index), &mass),
            S_OK);
        return mass;
    }

    ComPtr<IBrolSignalBuffer> service;
    ComPtr<IBrolTOFSpectrum> spectrum;
    ComPtr<IQvlTskMTCalc> calculator;
};
