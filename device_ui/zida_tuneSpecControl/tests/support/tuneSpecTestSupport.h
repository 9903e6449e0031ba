// The control over seven recording plots, with its trace lines and message
// boxes captured: what each test of the control starts from.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RecordingSpectrumPlot.h"
#include "ZIDATuneSpecCtl.h"
#include "comObject.h"
#include "comPtr.h"
#include "prompt.h"
#include "traceLibrary.h"
#include "tuneTestSupport.h"

class TuneSpecControlTest : public ::testing::Test {
  protected:
    TuneSpecControlTest()
        : traces("all"), promptOverride(prompts), control(makeComObject<ZIDATuneSpecCtl>()),
          plots(std::make_unique<RecordingPlots>(control->form())) {}
    ~TuneSpecControlTest() override { control.reset(); }

    // The control's printed lines as "Procedure: text" (entries and exits left out).
    std::vector<std::string> printed() const {
        std::vector<std::string> lines;
        for (const std::string& record : traces.records()) {
            if (record.find(" vavode_TuneSpecCtl ") == std::string::npos)
                continue;
            const size_t at = record.find(" - ZIDATuneSpecCtl.");
            if (at != std::string::npos)
                lines.push_back(record.substr(at + 19));
        }
        return lines;
    }
    // The procedures entered, as "level Procedure".
    std::vector<std::string> entries() const {
        std::vector<std::string> lines;
        for (const std::string& record : traces.records()) {
            const size_t at = record.find(" > ZIDATuneSpecCtl.");
            if (at == std::string::npos || at < 2)
                continue;
            lines.push_back(record.substr(at - 1, 1) + " " + record.substr(at + 19));
        }
        return lines;
    }
    std::vector<std::string>& calls() { return plots->log.calls; }
    void fail(const std::string& operation, VbError error = VbError(5, "plot refused")) {
        plots->log.failures[operation] = std::move(error);
    }
    // Init with a service object and the single display, as the tune panel starts.
    void initialise() { ASSERT_EQ(control->Init(service()), S_OK); }
    IUnknown* service() { return serviceStandIn.get(); }
    HRESULT display(int32_t mode, bool attach, int16_t count, std::vector<float> masses = {},
                    std::vector<float> windows = {}) {
        return control->SetSpecDisplay(mode, attach, count, masses, windows);
    }

    TraceCapture traces;
    ScriptedPrompt prompts;
    PromptOverride promptOverride;
    ComPtr<ZIDATuneSpecCtl> control;
    std::unique_ptr<RecordingPlots> plots;

    // The control only keeps and hands on the service; a real one is not needed here.
    class ServiceStandIn : public ComObjectRoot, public IDispatch {
      public:
        using Interfaces = ComInterfaces<ComInterface<IDispatch>>;
    };
    ComPtr<ServiceStandIn> serviceStandIn = makeComObject<ServiceStandIn>();
};
