// A recording spectrum plot for the control's tests: every call goes with
// its arguments into one log that the seven plots of a form share, as
// "specPlot(2).SetXRange(99.5,100.5)"; a call whose operation was named in
// failOn() fails with that error (tuneErrors.h) and is logged with "!".
#pragma once

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "SpectrumPlot.h"
#include "comObject.h"
#include "tuneErrors.h"
#include "tuneSpecForm.h"

struct PlotLog {
    std::vector<std::string> calls;
    // Operation name -> error raised by every call of it (all plots, or
    // "specPlot(n)." / "specPlotFull." prefixed for one).
    std::map<std::string, VbError> failures;
    void clear() { calls.clear(); }
};

class RecordingSpectrumPlot : public SpectrumPlot {
  public:
    RecordingSpectrumPlot(std::string name, PlotLog& log) : name_(std::move(name)), log_(log) {}

    HRESULT Connect(IUnknown* service) override {
        connected = service;
        return note("Connect", service ? "sbs" : "Nothing");
    }
    HRESULT Disconnect() override { return note("Disconnect", ""); }
    HRESULT ExportImage(int32_t format, const std::string& path, IUnknown*, const Variant&,
                        const Variant&, int32_t width, int32_t height) override {
        return note("ExportImage", args(format, path, width, height));
    }
    HRESULT TwoValueSetting(int32_t a, int32_t b) override {
        return note("TwoValueSetting", args(a, b));
    }
    HRESULT ThreeValueSetting(int32_t a, int32_t b, int32_t flag) override {
        return note("ThreeValueSetting", args(a, b, flag));
    }
    HRESULT Redraw(int32_t a, int32_t b) override { return note("Redraw", args(a, b)); }
    HRESULT put_Enabled(bool on) override { return note("put_Enabled", on ? "True" : "False"); }
    HRESULT SetXRange(double minimum, double maximum) override {
        return note("SetXRange", args(minimum, maximum));
    }
    HRESULT OneValueSetting(int32_t value) override { return note("OneValueSetting", args(value)); }
    HRESULT Freeze() override { return note("Freeze", ""); }
    HRESULT Unfreeze() override { return note("Unfreeze", ""); }
    HRESULT ResetFirstView() override { return note("ResetFirstView", ""); }
    HRESULT ResetSecondView() override { return note("ResetSecondView", ""); }
    HRESULT SetDisplayOption(int32_t option, bool on) override {
        return note("SetDisplayOption", args(option, on ? "True" : "False"));
    }
    HRESULT put_DisplayStyle(int32_t style) override {
        return note("put_DisplayStyle", args(style));
    }
    HRESULT RegisterStream(const std::string& instrument, int16_t stream, int32_t device) override {
        return note("RegisterStream", args(instrument, stream, device));
    }
    HRESULT AddProfileTrace(int32_t device, int32_t stream, int32_t a, int32_t b,
                            const std::string& kind, int32_t c) override {
        return note("AddProfileTrace", args(device, stream, a, b, kind, c));
    }
    HRESULT SelectStream(int32_t device, int16_t stream) override {
        return note("SelectStream", args(device, stream));
    }
    // Logged with the arrays' lengths, the labels joined by "|" and the
    // list's peak count (Nothing without one); the arrays kept whole.
    HRESULT ShowProfileSpectrum(int32_t device, int16_t stream, const std::vector<float>& mz,
                                const std::vector<int32_t>& abundances,
                                const std::vector<std::string>& labels, int32_t a, int32_t b,
                                IQvlTskPeakList* peaks, int32_t polarity, int32_t c) override {
        std::string joined;
        for (const std::string& label : labels)
            joined += (joined.empty() ? "" : "|") + label;
        int32_t count = 0;
        if (peaks)
            (void)peaks->get_PeakCount(&count);
        shownMz = mz;
        shownAbundances = abundances;
        return note("ShowProfileSpectrum",
                    args(device, stream, "mz[" + std::to_string(mz.size()) + "]",
                         "y[" + std::to_string(abundances.size()) + "]", joined, a, b,
                         peaks ? "peaks(" + std::to_string(count) + ")" : std::string("Nothing"),
                         polarity, c));
    }
    HRESULT PutProperty(const std::string& name, const Variant& value) override {
        return note("PutProperty", args(name, value.vt() == VT_I2 ? value.iVal() : -1));
    }

    IUnknown* connected = nullptr;
    std::vector<float> shownMz;
    std::vector<int32_t> shownAbundances;

  private:
    template <class... T>
    static std::string args(const T&... values) {
        std::ostringstream out;
        out.precision(9);
        const char* separator = "";
        ((out << separator << values, separator = ","), ...);
        return out.str();
    }
    HRESULT note(const std::string& operation, const std::string& arguments) {
        const std::string call = name_ + "." + operation + "(" + arguments + ")";
        for (const std::string& key : {name_ + "." + operation, operation}) {
            const auto failure = log_.failures.find(key);
            if (failure != log_.failures.end()) {
                log_.calls.push_back(call + "!");
                return raiseVbError(failure->second);
            }
        }
        log_.calls.push_back(call);
        return S_OK;
    }

    std::string name_;
    PlotLog& log_;
};

// Seven recording plots in a form's plots.
struct RecordingPlots {
    explicit RecordingPlots(TuneSpecForm& form) {
        for (int n = 0; n < kSmallPlots; ++n) {
            small.push_back(std::make_unique<RecordingSpectrumPlot>(
                "specPlot(" + std::to_string(n) + ")", log));
            form.specPlot[static_cast<size_t>(n)].object = small.back().get();
        }
        full = std::make_unique<RecordingSpectrumPlot>("specPlotFull", log);
        form.specPlotFull.object = full.get();
    }
    PlotLog log;
    std::vector<std::unique_ptr<RecordingSpectrumPlot>> small;
    std::unique_ptr<RecordingSpectrumPlot> full;
};

// A control with recording plots that outlive its termination.
template <class Control>
struct RecordedControl {
    RecordedControl() : control(makeComObject<Control>()), recording(control->form()) {}
    ~RecordedControl() { control.reset(); }
    Control* operator->() { return control.get(); }
    ComPtr<Control> control;
    RecordingPlots recording;
};
